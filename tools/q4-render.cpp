// q4-render: plays a song offline, without a window or a sound card, into a WAV file.
//
//   q4-render [-q] [--strict] [--start-folder DIR] [--seconds S] SONG.q4s OUT.wav   (q4-render --help)
//
// The song plays in song mode from order entry 0, rendered by the engine's own render
// callback in 512-frame calls, for one pass of the order list (songs otherwise loop
// forever) or for S seconds. Output: 16-bit stereo at 44100 Hz; "-" writes it to standard
// output. The loaders' trace lines go to standard error (-q silences them), so standard
// output carries nothing but the WAV.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h> // isatty: progress only on a terminal

#include "session/run_folder.h"
#include "base/mem.h"
#include "base/trace.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "platform/plat.h"
#include "plugins/plug_module.h"
#include "render_wav.h"
#include "sampler/smp_plugin.h"
#include "songfile/file_song.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

#define RENDER_RATE 44100
#define RENDER_CALL 512
// A song whose end cannot be seen (one pattern of one row) stops after this long.
#define RENDER_MAX_SECONDS (20 * 60)

static const char render_usage_line[] = "usage: q4-render [options] SONG.q4s OUT.wav\n";

static void render_help() {
    std::fputs(render_usage_line, stdout);
    std::printf("\n"
                "Plays SONG.q4s once through its order list, without a window or a sound card, and\n"
                "writes it to OUT.wav as 16-bit stereo at %d Hz (\"-\" writes the WAV to standard\n"
                "output). A SONG.q4s named relative to the runtime folder (songs/demo1.q4s) is\n"
                "found there when the current folder has no such file.\n"
                "\n"
                "Options:\n"
                "  --start-folder DIR  the folder whose plugins/ holds the song's plug-ins\n"
                "                      (default: the runtime folder: the current folder when it\n"
                "                      holds keyft2.cfg, otherwise the one q4-render is in)\n"
                "  --seconds S         render S seconds instead of one pass (more than 0, at most %d)\n"
                "  --in-process        run VST plug-ins inside q4-render instead of in host\n"
                "                      processes of their own (a crashing plug-in ends it)\n"
                "  --strict            refuse a song whose plug-ins are not all there, and fail\n"
                "                      when a VST plug-in's host crashes or stops answering (by\n"
                "                      default each is silent, and a warning names it)\n"
                "  -q, --quiet         no trace lines, no summary, no progress\n"
                "  -h, --help          this text\n"
                "\n"
                "Trace lines and messages go to standard error; the exit code is 0 when the WAV was\n"
                "written, 1 otherwise.\n",
                RENDER_RATE, RENDER_MAX_SECONDS);
}

static int render_usage_error(const char *fmt, const char *what) {
    std::fprintf(stderr, "q4-render: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\n%sTry q4-render --help.\n", render_usage_line);
    return 1;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; nullptr when argv[*i]
// is not that option. *missing is set when the value is not there.
static const char *render_option(int argc, char **argv, int *i, const char *name, bool *missing) {
    const char *a = argv[*i];
    size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return nullptr;
    if (a[n] == '=') return a + n + 1;
    if (a[n] != 0) return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*i];
}

// One line for each plug-in whose host failed; a host that has just gone is given a moment to
// be collected, so that the line can name the signal.
static void render_host_failures(bool fatal) {
    char msg[1400];
    for (int32_t tries = 0; tries < 50; tries++) {
        vst_proxy_poll();
        while (vst_proxy_take_report(msg, sizeof msg))
            std::fprintf(stderr, "q4-render: %s%s\n", fatal ? "" : "warning: ", msg);
        if (!vst_proxy_unreported()) break;
        plat_sleep_ms(20);
    }
}

int main(int argc, char **argv) {
    const char *folder = nullptr, *song = nullptr, *out = nullptr;
    double seconds = -1.0;
    bool quiet = false, options_done = false, in_process = false, strict = false;
    // No main loop here: plug-ins get their idle on the rendering thread.
    vst_set_idle_direct(1);
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool missing = false;
        const char *v = nullptr;
        if (options_done || a[0] != '-' || a[1] == 0) {
            // A plain word, or "-" (standard output)
            if (!song) song = a;
            else if (!out) out = a;
            else return render_usage_error("one song and one output only (\"%s\" is a third)", a);
        } else if (std::strcmp(a, "--") == 0) {
            options_done = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            render_help();
            return 0;
        } else if (std::strcmp(a, "--in-process") == 0) {
            in_process = true;
        } else if (std::strcmp(a, "--strict") == 0) {
            strict = true;
        } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
            quiet = true;
        } else if ((v = render_option(argc, argv, &i, "--start-folder", &missing)) != nullptr) {
            folder = v;
        } else if ((v = render_option(argc, argv, &i, "--seconds", &missing)) != nullptr) {
            char *end = nullptr;
            errno = 0;
            seconds = std::strtod(v, &end);
            if (errno || !end || end == v || *end || !std::isfinite(seconds) || seconds <= 0.0 ||
                seconds > RENDER_MAX_SECONDS) {
                std::fprintf(stderr, "q4-render: \"%s\" is not a number of seconds above 0 and at most %d\n", v,
                             RENDER_MAX_SECONDS);
                return 1;
            }
        } else if (missing) {
            return render_usage_error("%s needs a value", a);
        } else {
            return render_usage_error("unknown option %s", a);
        }
    }
    if (!song || !out) return render_usage_error("%s", !song ? "no song given" : "no output given");
    const bool to_stdout = std::strcmp(out, "-") == 0;
    if (to_stdout && isatty(fileno(stdout))) {
        std::fprintf(stderr, "q4-render: standard output is a terminal; send the WAV to a file or a pipe\n");
        return 1;
    }

    // Trace lines are for a person watching, never part of the WAV's stream.
    trace_set_output(quiet ? nullptr : stderr);
    // Standard output carries the WAV only: the WAV gets its own handle on it, and anything
    // else that writes to standard output (a plug-in module's own printing) lands on
    // standard error.
    std::FILE *wav_out = nullptr;
    if (to_stdout) {
        std::fflush(stdout);
        plat_fd_binary(fileno(stdout));
        int fd = dup(fileno(stdout));
        plat_fd_binary(fd);
        wav_out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!wav_out || dup2(fileno(stderr), fileno(stdout)) < 0) {
            std::fprintf(stderr, "q4-render: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
    }

    song_engine_start_headless();
    // Every VST plug-in in a host process of its own; offline, a block waits for its host as
    // long as a host may take before it counts as not answering, so nothing is lost to time.
    vst_hosting_enable(in_process ? 0 : 1);
    vst_proxy_set_hang_ms(1000);
    vst_proxy_set_block_deadline_us(1000000);
    // The plug-ins of the runtime folder: the current folder when it is one, otherwise the
    // one beside the program, wherever it is started from.
    char runtime[RUN_FOLDER_BYTES] = "";
    char here[PLUG_PATH_BYTES];
    if (!run_find_runtime_folder(runtime, sizeof runtime) && !folder && plat_executable_folder(here, sizeof here))
        folder = here;
    if (!folder && runtime[0]) folder = runtime;
    if (folder) plug_set_start_folder(folder);
    // A song named as the runtime folder names it (songs/demo1.q4s) is found from anywhere.
    char song_path[RUN_FOLDER_BYTES];
    std::error_code no_song;
    if (!std::filesystem::exists(song, no_song) && run_resolve_argument(song, runtime, song_path, sizeof song_path))
        song = song_path;

    char error[FILE_ERROR_BYTES];
    if (!file_check_song(song, error, sizeof error)) {
        std::fprintf(stderr, "q4-render: cannot load %s: %s\n", song, error);
        return 1;
    }
    // An output that cannot be written is refused before anything is rendered.
    if (!to_stdout) {
        wav_out = std::fopen(out, "wb");
        if (!wav_out) {
            std::fprintf(stderr, "q4-render: cannot write %s: %s\n", out, std::strerror(errno));
            return 1;
        }
    }
    song_new();
    play_suspended = 1;
    int32_t loaded = file_load_song(song);
    play_suspended = 0;
    if (loaded && file_placeholders()[0]) {
        // Warnings even with -q: the render is not the whole song.
        const char *at = file_placeholders();
        while (*at) {
            const char *end = std::strchr(at, '\n');
            int n = end ? (int)(end - at) : (int)std::strlen(at);
            std::fprintf(stderr, "q4-render: %s: %.*s%s\n", strict ? "refused" : "warning", n, at,
                         strict ? "" : " (rendered silent)");
            at += n + (end ? 1 : 0);
        }
        if (strict) loaded = 0;
    }
    if (!loaded) {
        if (!strict || !file_placeholders()[0]) std::fprintf(stderr, "q4-render: cannot load %s: %s\n", song, file_error());
        std::fclose(wav_out);
        if (!to_stdout) std::remove(out);
        return 1;
    }

    song_cur_pos = 0;
    play_start_song();

    // Progress only on a terminal, and only on standard error: standard output may be the WAV.
    std::FILE *tty = !quiet && isatty(fileno(stderr)) ? stderr : nullptr;
    const bool progress = tty != nullptr;
    const int64_t wanted = seconds > 0.0 ? (int64_t)std::llround(seconds * RENDER_RATE) : -1;
    // A length given in seconds is exact, even one shorter than a frame.
    const int64_t limit = wanted >= 0 ? wanted : (int64_t)RENDER_MAX_SECONDS * RENDER_RATE;
    RenderWav wav;
    errno = 0;
    if (!render_wav_begin(&wav, wav_out, RENDER_RATE)) {
        if (wav.file) std::fclose(wav.file);
        std::fprintf(stderr, "q4-render: cannot write %s: %s\n", out, std::strerror(errno ? errno : EIO));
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
        if (vst_proxy_poll() > 0 && strict) {
            if (progress) std::fprintf(tty, "\n");
            render_host_failures(true);
            std::fclose(wav.file);
            if (!to_stdout) std::remove(out);
            std::fprintf(stderr, "q4-render: %s not written (--strict)\n", to_stdout ? "the WAV was" : out);
            return 1;
        }
        // One pass: the player came back from the last order entry to entry 0.
        if (wanted < 0 && play_song_passes != passes) break;
        if (progress && (int32_t)(done / RENDER_RATE) != last_shown) {
            last_shown = (int32_t)(done / RENDER_RATE);
            std::fprintf(tty, "\rq4-render: %d:%02d rendered", last_shown / 60, last_shown % 60);
            std::fflush(tty);
        }
    }
    if (progress) std::fprintf(tty, "\n");
    errno = 0;
    if (!render_wav_end(&wav, RENDER_RATE)) {
        std::fprintf(stderr, "q4-render: cannot write %s: %s\n", out, std::strerror(errno ? errno : EIO));
        return 1;
    }
    render_host_failures(false);
    if (!quiet)
        std::fprintf(stderr, "q4-render: %s: %.2f s written to %s\n", song, (double)done / RENDER_RATE,
                     to_stdout ? "standard output" : out);
    trace_flush();
    return 0;
}
