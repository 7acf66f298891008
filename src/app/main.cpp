// q4 [--in-process] [SONG.q4s]: the tracker. It runs in its runtime folder (keyft2.cfg, skins/,
// plugins/): the current folder when it is one, otherwise the one beside the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "session/run_folder.h"
#include "base/trace.h"
#include "platform/plat.h"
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
    // The current folder first; from elsewhere (the repository's root, an installed program
    // started from the home folder) the runtime folder beside the program.
    char runtime[RUN_FOLDER_BYTES];
    const int32_t elsewhere = run_runtime_folder_elsewhere(runtime, sizeof runtime);
    char found[RUN_FOLDER_BYTES];
    if (!run_find_runtime_folder(found, sizeof found))
        diag_printf("q4: no runtime folder (keyft2.cfg, skins/) here or beside the program\n");
    // Start-up changes the current folder: a song named relative to where q4 was started
    // keeps meaning that file (or the runtime folder's, songs/demo1.q4s, when there is none).
    char path[RUN_FOLDER_BYTES];
    if (song && !run_resolve_argument(song, found, path, sizeof path)) {
        diag_printf("q4: the song's name is too long\n");
        return 1;
    }
    // A quit signal ends the tracker through its own loop, the song kept for the next start.
    plat_catch_quit_signals();
    // Every VST plug-in in a process of its own: one that crashes or hangs ends only that.
    vst_hosting_enable(in_process ? 0 : 1);
    AppOptions options{};
    options.backend = PLAT_DESKTOP;
    options.song = song ? path : nullptr;
    options.start_folder = elsewhere ? runtime : nullptr;
    return app_main(&options);
}
