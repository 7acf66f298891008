// q4-render: plays a song offline, without a window or a sound card, into a WAV file.
//
//   q4-render [--start-folder DIR] [--seconds S] SONG.q4s OUT.wav
//
// The song plays in song mode from order entry 0, rendered by the engine's own render
// callback in 512-frame calls, for one pass of the order list (songs otherwise loop
// forever) or for S seconds. Output: 16-bit stereo at 44100 Hz.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h> // isatty: progress only on a terminal

#include "base/mem.h"
#include "engine/mix.h"
#include "engine/play.h"
#include "engine/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "render_wav.h"
#include "sampler/smp_plugin.h"
#include "songfile/file_song.h"

#define RENDER_RATE 44100
#define RENDER_CALL 512
// A song whose end cannot be seen (one pattern of one row) stops after this long.
#define RENDER_MAX_SECONDS (20 * 60)

static void render_usage() {
    std::fprintf(stderr, "usage: q4-render [--start-folder DIR] [--seconds S] SONG.q4s OUT.wav\n");
}

int main(int argc, char **argv) {
    const char *folder = nullptr, *song = nullptr, *out = nullptr;
    double seconds = -1.0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--start-folder") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            seconds = std::strtod(argv[++i], &end);
            if (errno || !end || *end || !std::isfinite(seconds) || seconds <= 0.0 || seconds > RENDER_MAX_SECONDS) {
                std::fprintf(stderr, "q4-render: \"%s\" is not a number of seconds (0 to %d)\n", argv[i],
                             RENDER_MAX_SECONDS);
                return 1;
            }
        } else if (argv[i][0] == '-' && argv[i][1]) {
            render_usage();
            return 1;
        } else if (!song) {
            song = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            render_usage();
            return 1;
        }
    }
    if (!song || !out) {
        render_usage();
        return 1;
    }

    song_engine_start_headless();
    if (folder) plug_set_start_folder(folder);

    char error[FILE_ERROR_BYTES];
    if (!file_check_song(song, error, sizeof error)) {
        std::fprintf(stderr, "q4-render: cannot load %s: %s\n", song, error);
        return 1;
    }
    song_new();
    play_suspended = 1;
    int32_t loaded = file_load_song(song);
    play_suspended = 0;
    if (!loaded) {
        std::fprintf(stderr, "q4-render: cannot load %s: %s\n", song, file_error());
        return 1;
    }

    song_cur_pos = 0;
    play_start_song();

    // Progress goes to whichever of the two streams is a terminal, never into a file.
    std::FILE *tty = isatty(fileno(stderr)) ? stderr : (isatty(fileno(stdout)) ? stdout : nullptr);
    const bool progress = tty != nullptr;
    const int64_t wanted = seconds > 0.0 ? (int64_t)std::llround(seconds * RENDER_RATE) : -1;
    // A length given in seconds is exact, even one shorter than a frame.
    const int64_t limit = wanted >= 0 ? wanted : (int64_t)RENDER_MAX_SECONDS * RENDER_RATE;
    RenderWav wav;
    if (!render_wav_begin(&wav, std::fopen(out, "wb"), RENDER_RATE)) {
        if (wav.file) std::fclose(wav.file);
        std::fprintf(stderr, "q4-render: cannot write %s\n", out);
        return 1;
    }
    uint32_t frames[RENDER_CALL];
    int64_t done = 0;
    const int32_t passes = play_song_passes;
    int32_t last_shown = -1;
    while (done < limit) {
        int32_t n = RENDER_CALL;
        if (limit - done < n) n = (int32_t)(limit - done);
        mix_render(frames, n);
        render_wav_frames(&wav, frames, n);
        smp_trace_flush(); // the sampler's trace lines wait for a thread that may print
        done += n;
        // One pass: the player came back from the last order entry to entry 0.
        if (wanted < 0 && play_song_passes != passes) break;
        if (progress && (int32_t)(done / RENDER_RATE) != last_shown) {
            last_shown = (int32_t)(done / RENDER_RATE);
            std::fprintf(tty, "\rq4-render: %d:%02d rendered", last_shown / 60, last_shown % 60);
            std::fflush(tty);
        }
    }
    if (progress) std::fprintf(tty, "\n");
    if (!render_wav_end(&wav, RENDER_RATE)) {
        std::fprintf(stderr, "q4-render: cannot write %s\n", out);
        return 1;
    }
    std::printf("q4-render: %s: %.2f s written to %s\n", song, (double)done / RENDER_RATE, out);
    return 0;
}
