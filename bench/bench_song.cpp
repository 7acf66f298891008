// A whole demo song rendered through the engine: seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"

// Loads a demo song into an engine that is started once per process, then renders it in 512-frame
// blocks. The load runs with play_suspended raised, and the flag is lowered again whether or not
// the load worked. Playback starts once before the timed loop, so each iteration carries on where
// the last one stopped.
static bool bench_load(const char *name) {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        plug_set_start_folder(Q4_RUN_DIR);
        started = true;
    }
    std::string path = std::string(Q4_RUN_DIR) + "/songs/" + name;
    song_new();
    play_suspended = 1;
    int32_t ok = file_load_song(path.c_str());
    play_suspended = 0;
    return ok == 1;
}

static void BM_RenderDemoSong(benchmark::State &state) {
    const char *song = state.range(0) == 1 ? "demo1.q4s" : "demo2.q4s";
    if (!bench_load(song)) {
        state.SkipWithError("the demo song cannot be loaded (build the q4_demo target)");
        return;
    }
    const int32_t frames = 44100 * 10; // ten seconds per iteration
    std::vector<uint32_t> out(512);
    song_cur_pos = 0;
    play_start_song();
    int64_t total = 0;
    for (auto _ : state) {
        // 441,000 frames take 862 calls, as 861 blocks cover only 440,832.
        for (int32_t done = 0; done < frames; done += 512) mix_render(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
        total += frames;
    }
    // Five iterations in half a CPU second are 50 seconds of audio, reported as 100.
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)total / 44100.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_RenderDemoSong)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
