// q4 [--in-process] [SONG.q4s]: the tracker. Run it from its runtime folder (keyft2.cfg, skins/, plugins/).
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "base/trace.h"
#include "vst/vst_proxy.h"

static void q4_usage(std::FILE *to) {
    std::fprintf(to, "usage: q4 [--in-process] [SONG.q4s]\n"
                     "  --in-process  VST plug-ins run inside the tracker, not in host processes of their own\n");
}

int main(int argc, char **argv) {
    const char *song = nullptr;
    bool in_process = false;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            q4_usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--in-process")) {
            in_process = true;
            continue;
        }
        if (argv[i][0] == '-' && argv[i][1] && std::strcmp(argv[i], "--") != 0) {
            diag_printf("q4: unknown option %s\n", argv[i]);
            q4_usage(stderr);
            return 1;
        }
        if (!std::strcmp(argv[i], "--")) {
            if (i + 1 < argc) song = argv[++i];
            if (i + 1 < argc) {
                q4_usage(stderr);
                return 1;
            }
            break;
        }
        if (song) {
            q4_usage(stderr);
            return 1;
        }
        song = argv[i];
    }
    // Start-up changes the current folder: a song named relative to where q4 was started
    // keeps meaning that file.
    std::string path;
    if (song) {
        path = song;
        char cwd[4096];
        if (path[0] != '/' && plat_get_cwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    // Every VST plug-in in a process of its own: one that crashes or hangs ends only that.
    vst_hosting_enable(in_process ? 0 : 1);
    AppOptions options{};
    options.backend = PLAT_SDL;
    options.song = song ? path.c_str() : nullptr;
    return app_main(&options);
}
