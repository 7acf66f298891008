// The sampler's voice render against a bare linear-interpolation loop over the same data,
// with the same step and loop. "ratio" is voice frames per second over bare frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "sampler/smp_voice_simd.h"

namespace {

const int32_t kLen = 1 << 16;
const int32_t kBlock = 256;
const float kStep = 1.37f;

struct Data {
    std::vector<float> frames;
    Data() : frames(kLen + 1, 0.0f) {
        uint32_t seed = 12345;
        for (int32_t i = 0; i < kLen; i++) {
            seed = seed * 1103515245u + 12345u;
            frames[i] = (float)((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
        }
    }
};

Data &data() {
    static Data d;
    return d;
}

SamplerVoice make_voice() {
    SamplerVoice v{};
    v.active = 1;
    v.data = v.data_right = data().frames.data();
    v.length = kLen;
    v.loop_type = SMP_LOOP_FORWARD;
    v.loop_start = 0;
    v.loop_end = kLen - 1;
    v.step = kStep;
    v.gain = 0.5f;
    return v;
}

struct Bare {
    float pos = 0.0f;
    void render(float *out, int32_t n) {
        const float *d = data().frames.data();
        const float le = (float)(kLen - 1);
        for (int32_t k = 0; k < n; k++) {
            int32_t i = (int32_t)pos;
            float frac = pos - (float)i;
            out[k] += (d[i] + (d[i + 1] - d[i]) * frac) * 0.5f;
            pos += kStep;
            if (pos >= le) pos -= le;
        }
    }
};

void BM_VoiceRender(benchmark::State &state) {
    SamplerVoice v = make_voice();
    float out[kBlock] = {};
    for (auto _ : state) {
        smp_voice_render(out, &v, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BareLerp(benchmark::State &state) {
    Bare b;
    float out[kBlock] = {};
    for (auto _ : state) {
        b.render(out, kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The bulk loop alone: runs of 256 frames with exact positions, as the voice render hands them
// over between edges.
struct Bulk {
    float pos = 1.5f;
    bool avx2;
    explicit Bulk(bool a) : avx2(a) {}
    void render(float *out, int32_t n) {
        const float *d = data().frames.data();
        float exact;
        int32_t m = smp_bulk_plan(pos, kStep, kLen, n, &exact);
        if (m <= 0) {
            pos += kStep; // a binade's end: the voice render takes one frame here
            return;
        }
        pos = avx2 ? smp_bulk_avx2(out, d, pos, exact, 0.5f, m, kLen) : smp_bulk_plain(out, d, pos, exact, 0.5f, m, kLen);
        if (pos >= (float)(kLen - 300)) pos = 1.5f;
    }
};

// The three loops in one run, timed alternately, so the ratios do not depend on machine load
// drift. Argument 0: the plain path, 1: AVX2 (where the CPU has it).
void BM_VoiceVersusBare(benchmark::State &state) {
    const bool avx2 = state.range(0) == 1;
    if (avx2 && !smp_simd_avx2()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    SmpResampleFn fn = avx2 ? smp_resample_avx2 : smp_resample_plain;
    SamplerVoice v = make_voice();
    Bare b;
    Bulk k(avx2);
    float out[kBlock] = {};
    double voice_s = 0, bare_s = 0, bulk_s = 0;
    int64_t frames = 0;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int32_t r = 0; r < 16; r++) smp_voice_render_with(out, &v, kBlock, fn);
        auto t1 = Clock::now();
        for (int32_t r = 0; r < 16; r++) b.render(out, kBlock);
        auto t2 = Clock::now();
        for (int32_t r = 0; r < 16; r++) k.render(out, kBlock);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(out);
        voice_s += std::chrono::duration<double>(t1 - t0).count();
        bare_s += std::chrono::duration<double>(t2 - t1).count();
        bulk_s += std::chrono::duration<double>(t3 - t2).count();
        frames += 16 * kBlock;
    }
    double voice_fps = voice_s > 0 ? frames / voice_s : 0;
    double bare_fps = bare_s > 0 ? frames / bare_s : 0;
    double bulk_fps = bulk_s > 0 ? frames / bulk_s : 0;
    state.counters["voice_frames_per_s"] = voice_fps;
    state.counters["bulk_frames_per_s"] = bulk_fps;
    state.counters["bare_frames_per_s"] = bare_fps;
    state.counters["ratio"] = bare_fps > 0 ? voice_fps / bare_fps : 0;
    state.SetLabel(avx2 ? "avx2" : "plain");
}

// A whole instance: 32 looping voices, the tick and the output scaling.
void BM_ThirtyTwoVoices(benchmark::State &state) {
    SamplerState *st = new SamplerState();
    st->volume = 1.0f;
    for (int32_t i = 0; i < SMP_VOICES; i++) {
        st->voices[i] = make_voice();
        st->voices[i].step = kStep + 0.01f * (float)i;
    }
    float out[kBlock];
    for (auto _ : state) {
        for (int32_t k = 0; k < kBlock; k++) out[k] = 1.0e-7f;
        for (int32_t i = 0; i < SMP_VOICES; i++) smp_voice_render(out, &st->voices[i], kBlock);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * SMP_VOICES);
    delete st;
}

} // namespace

BENCHMARK(BM_VoiceRender);
BENCHMARK(BM_BareLerp);
BENCHMARK(BM_VoiceVersusBare)->Arg(0)->Arg(1);
BENCHMARK(BM_ThirtyTwoVoices);
