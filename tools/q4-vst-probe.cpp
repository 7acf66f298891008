// q4-vst-probe: tries one plug-in library on behalf of the tracker (load, open, a few blocks
// of audio, close) and reports on its standard output how far it got. The tracker runs it
// before it loads a library itself, so a plug-in that crashes or hangs takes only this
// program down.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "vst/vst.h"

static void emit(const char *line, void *) {
    // Written at once: if the plug-in crashes next, the tracker knows where.
    char buf[1100];
    int n = std::snprintf(buf, sizeof buf, "\n" VST_PROBE_PREFIX "%s\n", line);
    if (n <= 0) return;
    if (n > (int)sizeof buf - 1) n = (int)sizeof buf - 1;
    ssize_t off = 0;
    while (off < n) {
        ssize_t w = write(1, buf + off, (size_t)(n - off));
        if (w <= 0) break;
        off += w;
    }
}

// In a sanitizer build the plug-in's crash must still end this program by its signal, which
// is what the tracker reports; the sanitizer would turn it into exit code 1.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: q4-vst-probe <library>\n");
        return 2;
    }
    std::fflush(stdout);
    plat_fd_binary(1);
    vst_probe_run(argv[1], emit, nullptr);
    // Straight out: a plug-in's own clean-up at exit is not part of the check, and the
    // libraries stay loaded on purpose.
    std::fflush(stdout);
    _exit(0);
}
