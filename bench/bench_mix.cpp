// Render rate of the render callback with the Master and N sources connected.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"

namespace {

// Measures two parts of the audio path separately: a whole graph render, and the final conversion
// to 16-bit on its own. For the graph, a new song is filled with records built by hand around the
// small callbacks here, so no plug-in file is loaded. Each source is a sine whose running phase
// sits in this array under its instance number, which is why every source needs its own number
// below the array's size.
float g_phase[Q4_MAX_PLUGINS];

int32_t sine_work(Plugin *p, float *l, float *r, int32_t n) {
    float ph = g_phase[p->instance], step = 0.01f + 0.001f * (float)p->instance;
    for (int32_t i = 0; i < n; i++) {
        float v = 8000.0f * std::sin(ph);
        l[i] = r[i] = v;
        ph += step;
        // One subtraction is enough: with 32 sources the largest step is 0.01 + 0.031 = 0.041, far
        // less than a turn.
        if (ph > 6.2831853f) ph -= 6.2831853f;
    }
    g_phase[p->instance] = ph;
    p->rendered = 1;
    return 1;
}
int32_t sine_init(Plugin *p) {
    p->name = mem_strdup("Sine");
    p->type = Q4_TYPE_GENERATOR;
    p->active = 1;
    return 1;
}
int32_t sine_command(Plugin *, int32_t, int32_t) { return 1; }

// A submix bus: mixes its inputs like the Master does.
int32_t bus_work(Plugin *p, float *l, float *r, int32_t n) {
    plug_mix_inputs(p, l, r, n);
    p->rendered = 1;
    return 1;
}
int32_t bus_init(Plugin *p) {
    p->name = mem_strdup("Bus");
    p->type = Q4_TYPE_EFFECT;
    p->active = 1;
    return 1;
}

// The callbacks and the instance number are set before the record is handed over. The returned
// slot is the last one in use, and the connect calls take it.
int32_t add(Q4InitFn init, Q4WorkFn work, int32_t instance) {
    Plugin *p = plug_new_record();
    p->path = mem_strdup("bench:plugin");
    p->init = init;
    p->command = sine_command;
    p->work = work;
    p->instance = instance;
    plug_add_prepared(p);
    return plug_get_count() - 1;
}

// The engine is started once per process, but the song is made anew on each call, so sources of an
// earlier run do not add up.
void setup(int32_t sources) {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        started = true;
    }
    song_new();
    // The Master takes 16 inputs: beyond that, sources go through buses of 16.
    int32_t bus = 0;
    for (int32_t i = 0; i < sources; i++) {
        int32_t dst = 0;
        if (sources > Q4_MAX_EDGES) {
            // With 32 sources and 16 inputs, a new bus opens at i = 0 and i = 16; with 8 there is
            // no bus and each source feeds slot 0.
            if (i % Q4_MAX_EDGES == 0) {
                bus = add(bus_init, bus_work, 0);
                plug_connect(bus, 0);
            }
            dst = bus;
        }
        int32_t s = add(sine_init, sine_work, i);
        plug_connect(s, dst);
        plug_set_volume(s, dst, 0.5f);
        plug_set_pan(s, dst, (float)(i % 5) / 4.0f);
    }
    song_pattern(0);
    play_start_song();
}

void BM_MixRender(benchmark::State &state) {
    int32_t sources = (int32_t)state.range(0);
    setup(sources);
    std::vector<uint32_t> buf(512);
    for (auto _ : state) {
        mix_render(buf.data(), 512);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations() * 512, benchmark::Counter::kIsRate);
    // 1000 calls in one second are 512,000 frames, or about 11.6 times real time.
    state.counters["realtime_x"] =
        benchmark::Counter((double)state.iterations() * 512 / 44100.0, benchmark::Counter::kIsRate);
}

// The 16-bit conversion of one 512-frame call: frame by frame (the reference), plain, AVX2.
void BM_ToPcm16(benchmark::State &state) {
    typedef void (*Fn)(const float *, uint32_t *, int32_t);
    static const Fn fns[] = {mix_to_pcm16_reference, mix_to_pcm16_plain, mix_to_pcm16_avx2};
    static const char *names[] = {"reference", "plain", "avx2"};
    const int64_t which = state.range(0);
    // Checked before the loop, since calling the AVX2 version on a CPU without it would be an
    // illegal instruction.
    if (which == 2 && !mix_simd_avx2()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    // Two floats go in and one 32-bit word comes out per frame. The peak of 20000 stays inside the
    // 16-bit range.
    std::vector<float> src(2 * 512);
    for (size_t i = 0; i < src.size(); i++) src[i] = 20000.0f * std::sin(0.01f * (float)i);
    std::vector<uint32_t> dst(512);
    for (auto _ : state) {
        fns[which](src.data(), dst.data(), 512);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
    state.SetLabel(names[which]);
}

} // namespace

BENCHMARK(BM_ToPcm16)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_MixRender)->Arg(0)->Arg(1)->Arg(8)->Arg(32);
