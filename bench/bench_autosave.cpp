// The autosave of a 20 MB song: how long one pass of the main loop takes when it makes the
// recovery copy (the song's bytes are made on the GUI thread; a worker writes the file). The
// counter "stall_ms" is the longest such pass seen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/recover.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_import.h"
#include "sampler/smp_plugin.h"
#include "song/song.h"

// A mono 16-bit WAV of `frames` frames of a ramp.
static bool bench_write_wav(const std::string &path, int32_t frames) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + (uint32_t)frames * 2);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32((uint32_t)frames * 2);
    std::vector<int16_t> pcm((size_t)frames);
    for (int32_t i = 0; i < frames; i++) pcm[(size_t)i] = (int16_t)((i * 7) & 0x7FFF);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    return std::fclose(f) == 0;
}

static bool bench_big_song() {
    static int ready = -1;
    if (ready >= 0) return ready == 1;
    ready = 0;
    const std::string root = "/tmp/q4-bench-autosave-" + std::to_string(plat_process_id());
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    AppOptions o{};
    o.backend = PLAT_HEADLESS;
    o.start_folder = Q4_RUN_DIR;
    if (!app_start(&o)) return false;
    const std::string wav = root + "/big.wav";
    plat_make_folders(root.c_str());
    if (!bench_write_wav(wav, 10 * 1000 * 1000)) return false; // 20 MB of samples
    plug_add_sampler();
    smp_current_instrument = 0;
    if (!smp_load_instrument_path(wav.c_str())) return false;
    std::remove(wav.c_str());
    ready = 1;
    return true;
}

static void BM_AutosaveOf20MBSong(benchmark::State &state) {
    if (!bench_big_song()) {
        state.SkipWithError("the song cannot be made (runtime folder, memory)");
        return;
    }
    recover_seconds = 1;
    for (auto _ : state) {
        state.PauseTiming();
        song_mark_changed();
        recover_wait();
        plat_sleep_ms(1050); // the interval passes
        state.ResumeTiming();
        recover_tick();
        state.PauseTiming();
        recover_wait(); // the worker's write, off the loop
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = (double)recover_longest_stall_ms;
    recover_clean_quit();
}
BENCHMARK(BM_AutosaveOf20MBSong)->Unit(benchmark::kMillisecond)->Iterations(5);
