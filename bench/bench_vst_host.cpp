// The cost of the crossing to a VST host process per block: a pass-through test plug-in
// (tests/vst/q4test_vst.c, "pass") played in 256-frame blocks through the graph, in the
// tracker's process and through host processes, with 1, 8 and 32 instances side by side.
// "us_per_instance" is the time of one block divided by the number of instances: for the
// hosted runs minus the in-process ones, that is the crossing's own cost.
// BM_VstCrossing renders the blocks back to back, as q4-render does (and the player where a
// tick splits an output segment); BM_VstCrossingPaced waits a millisecond before each block,
// as a sound card's pace leaves the hosts asleep between blocks, and times the blocks alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/audio_thread.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

namespace {

namespace fs = std::filesystem;

void setup(int32_t instances, bool hosted) {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
        vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
        started = true;
    }
    fs::path dir = fs::temp_directory_path() / ("q4bench-vsthost-" + std::to_string(::getpid()));
    fs::create_directories(dir / "plugins");
    std::error_code ec;
    if (!fs::exists(dir / "plugins/q4test_vst_pass.so"))
        fs::copy_file(Q4_BINARY_DIR "/vst-test-plugins/q4test_vst_pass.so", dir / "plugins/q4test_vst_pass.so", ec);
    plug_set_start_folder(dir.string().c_str());
    song_new();
    vst_hosting_enable(hosted ? 1 : 0);
    // Generous: a block lost to a busy machine would make the figure look better than it is.
    vst_proxy_set_block_deadline_us(1000000);
    for (int32_t i = 0; i < instances; i++) {
        if (!plug_add_from_file("q4test_vst_pass.so")) return;
        plug_connect(plug_get_count() - 1, 0);
    }
}

// The setup of both benchmarks; a plug-in that did not load skips the run with the reason.
bool setup_or_skip(benchmark::State &state, int32_t instances, bool hosted) {
    setup(instances, hosted);
    if (plug_get_count() == instances + 1) return true;
    state.SkipWithError(plug_module_error());
    return false;
}

void BM_VstCrossing(benchmark::State &state) {
    const int32_t instances = (int32_t)state.range(0);
    const bool hosted = state.range(1) != 0;
    if (!setup_or_skip(state, instances, hosted)) return;
    Plugin *m = plug_at(0);
    audio_thread_enter();
    for (auto _ : state) {
        m->work(m, m->out_left, m->out_right, 256);
        benchmark::DoNotOptimize(m->out_left[0]);
    }
    audio_thread_leave();
    state.SetLabel(hosted ? "host processes" : "in process");
    // Time over (blocks x instances / 1e6): microseconds per block per instance.
    state.counters["us_per_instance"] = benchmark::Counter((double)state.iterations() * instances / 1e6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    song_new();
    vst_hosting_enable(0);
}

void BM_VstCrossingPaced(benchmark::State &state) {
    const int32_t instances = (int32_t)state.range(0);
    const bool hosted = state.range(1) != 0;
    if (!setup_or_skip(state, instances, hosted)) return;
    Plugin *m = plug_at(0);
    int64_t total_ns = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        audio_thread_enter();
        auto t0 = std::chrono::steady_clock::now();
        m->work(m, m->out_left, m->out_right, 256);
        auto t1 = std::chrono::steady_clock::now();
        audio_thread_leave();
        benchmark::DoNotOptimize(m->out_left[0]);
        int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        total_ns += ns;
        state.SetIterationTime((double)ns / 1e9);
    }
    state.SetLabel(hosted ? "host processes" : "in process");
    state.counters["us_per_instance"] = (double)total_ns / 1000.0 / (double)state.iterations() / instances;
    song_new();
    vst_hosting_enable(0);
}

} // namespace

BENCHMARK(BM_VstCrossingPaced)
    ->ArgsProduct({{1, 8, 32}, {0, 1}})
    ->ArgNames({"instances", "hosted"})
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK(BM_VstCrossing)->ArgsProduct({{1, 8, 32}, {0, 1}})->ArgNames({"instances", "hosted"})->UseRealTime();
