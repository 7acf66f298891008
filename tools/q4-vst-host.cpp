// q4-vst-host: serves one VST plug-in instance to the tracker in a process of its own, so a
// plug-in that crashes or hangs takes only this process down. Started by the tracker, never
// by hand.
#include "vst/vst_serve.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build ends the way a plain one does: by the signal, which the tracker reports.
extern "C" const char *__asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:abort_on_error=1:detect_leaks=0";
}
#endif

int main(int argc, char **argv) {
    int rc = vst_serve_main(argc, argv);
    // What the plug-in and the platform keep is the process's: it ends without handing it back.
    std::_Exit(rc);
}
