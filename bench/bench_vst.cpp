// A Debian VST synth (Kars, from dpf-plugins-vst) playing 8 notes, rendered through the graph,
// against the same plug-in called directly with the same block size. "wrapper_pct" is the
// wrapper's and the graph's own time per block (event queue, scaling, buffers, the Master's
// mix) as a share of the plug-in's time. A second run with our own trivial test synth shows
// that cost alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "dsp/mix.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "vst/vst.h"

namespace {

namespace fs = std::filesystem;
const int32_t kBlock = 256;
const int32_t kRetrigger = 64; // blocks between new notes, so the plucked strings keep ringing

Plugin *add_plugin(const std::string &from, const std::string &file) {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
        started = true;
    }
    fs::path dir = fs::temp_directory_path() / ("q4bench-vst-" + std::to_string(::getpid()));
    fs::create_directories(dir / "plugins");
    // Copied once: the library stays loaded, and writing over a loaded library breaks it.
    std::error_code ec;
    if (!fs::exists(dir / "plugins" / file)) fs::copy_file(from, dir / "plugins" / file, ec);
    plug_set_start_folder(dir.string().c_str());
    for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
    if (!plug_add_from_file(file.c_str())) return nullptr;
    int32_t slot = plug_get_count() - 1;
    plug_connect(slot, 0);
    return plug_at(slot);
}

void eight_notes(Plugin *p) {
    for (int32_t v = 0; v < 8; v++) p->command(p, Q4_CMD_NOTE_ON, (v << 16) + 48 + 3 * v);
}

void run(benchmark::State &state, const std::string &from, const std::string &file) {
    Plugin *p = add_plugin(from, file);
    if (!p) {
        state.SkipWithError(("cannot add " + file + ": " + plug_module_error()).c_str());
        return;
    }
    Plugin *master = plug_at(0);
    VstEffect *e = vst_instance_of(p)->effect.load();
    static float direct[4][kBlock];
    float *ins[2] = {direct[0], direct[1]}, *outs[2] = {direct[2], direct[3]};
    VstMidiEvent notes[8];
    std::memset(notes, 0, sizeof notes);
    VstEventList list{};
    for (int32_t v = 0; v < 8; v++) {
        notes[v].type = kVstMidiType;
        notes[v].byteSize = 24;
        notes[v].midiData[0] = (char)(0x90 | v);
        notes[v].midiData[1] = (char)(48 + 3 * v);
        notes[v].midiData[2] = 127;
        list.events[v] = (VstEvent *)&notes[v];
    }
    list.numEvents = 8;
    using clock = std::chrono::steady_clock;
    double graph_ns = 0, plugin_ns = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        if (blocks % kRetrigger == 0) eight_notes(p);
        auto t0 = clock::now();
        plug_master_work(master, master->out_left, master->out_right, kBlock);
        auto t1 = clock::now();
        if (blocks % kRetrigger == 0) e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
        std::memset(direct, 0, sizeof direct);
        if (e->flags & effFlagsCanReplacing)
            e->processReplacing(e, ins, outs, kBlock);
        else
            e->process(e, ins, outs, kBlock);
        auto t2 = clock::now();
        benchmark::DoNotOptimize(master->out_left[0]);
        benchmark::DoNotOptimize(direct[2][0]);
        graph_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plugin_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        blocks++;
    }
    double g = graph_ns / (double)blocks, d = plugin_ns / (double)blocks;
    state.counters["graph_ns"] = g;
    state.counters["plugin_ns"] = d;
    state.counters["wrapper_ns"] = g - d;
    state.counters["wrapper_pct"] = d > 0 ? 100.0 * (g - d) / d : 0.0;
    state.SetItemsProcessed(blocks * kBlock);
    for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
}

void BM_VstKarsEightNotes(benchmark::State &state) {
    if (!fs::exists("/usr/lib/vst/Kars-vst.so")) {
        state.SkipWithError("Kars-vst.so is not installed (package dpf-plugins-vst)");
        return;
    }
    run(state, "/usr/lib/vst/Kars-vst.so", "Kars-vst.so");
}
BENCHMARK(BM_VstKarsEightNotes)->Unit(benchmark::kMicrosecond);

void BM_VstTrivialSynthEightNotes(benchmark::State &state) {
    run(state, Q4_BINARY_DIR "/vst-test-plugins/q4test_vst_synth.so", "q4test_vst_synth.so");
}
BENCHMARK(BM_VstTrivialSynthEightNotes)->Unit(benchmark::kMicrosecond);

} // namespace
