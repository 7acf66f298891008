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
#include <vector>
#include <unistd.h> // isatty: progress only on a terminal

#include "app/mem.h"
#include "engine/mix.h"
#include "engine/play.h"
#include "engine/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "sampler/smp_plugin.h"
#include "songfile/file_song.h"

#define RENDER_RATE 44100
#define RENDER_CALL 512
// A song whose end cannot be seen (one pattern of one row) stops after this long.
#define RENDER_MAX_SECONDS (20 * 60)

static void render_usage() {
    std::fprintf(stderr, "usage: q4-render [--start-folder DIR] [--seconds S] SONG.q4s OUT.wav\n");
}

static void render_put16(std::FILE *f, uint32_t v) {
    std::fputc((int)(v & 0xFF), f);
    std::fputc((int)((v >> 8) & 0xFF), f);
}
static void render_put32(std::FILE *f, uint32_t v) {
    render_put16(f, v & 0xFFFF);
    render_put16(f, v >> 16);
}

static bool render_write_wav(const char *path, const uint32_t *frames, int64_t count) {
    std::FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    uint32_t data = (uint32_t)(count * 4);
    std::fwrite("RIFF", 1, 4, f);
    render_put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    render_put32(f, 16);
    render_put16(f, 1); // PCM
    render_put16(f, 2);
    render_put32(f, RENDER_RATE);
    render_put32(f, RENDER_RATE * 4);
    render_put16(f, 4);
    render_put16(f, 16);
    std::fwrite("data", 1, 4, f);
    render_put32(f, data);
    // Each frame word already holds left in its low half and right in its high half.
    for (int64_t i = 0; i < count; i++) render_put32(f, frames[i]);
    bool ok = !std::ferror(f);
    return (std::fclose(f) == 0) && ok;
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
    std::vector<uint32_t> frames;
    int64_t done = 0;
    const int32_t passes = play_song_passes;
    int32_t last_shown = -1;
    while (done < limit) {
        int32_t n = RENDER_CALL;
        if (limit - done < n) n = (int32_t)(limit - done);
        frames.resize((size_t)(done + n));
        mix_render(frames.data() + done, n);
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
    if (!render_write_wav(out, frames.data(), done)) {
        std::fprintf(stderr, "q4-render: cannot write %s\n", out);
        return 1;
    }
    std::printf("q4-render: %s: %.2f s written to %s\n", song, (double)done / RENDER_RATE, out);
    return 0;
}
