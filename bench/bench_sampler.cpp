// The sampler's voice render against a bare linear-interpolation loop over the same data,
// with the same step and loop. "ratio" is voice frames per second over bare frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"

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

// Both loops in one run, timed alternately, so the ratio does not depend on machine load drift.
void BM_VoiceVersusBare(benchmark::State &state) {
    SamplerVoice v = make_voice();
    Bare b;
    float out[kBlock] = {};
    double voice_s = 0, bare_s = 0;
    int64_t frames = 0;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int32_t r = 0; r < 16; r++) smp_voice_render(out, &v, kBlock);
        auto t1 = Clock::now();
        for (int32_t r = 0; r < 16; r++) b.render(out, kBlock);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(out);
        voice_s += std::chrono::duration<double>(t1 - t0).count();
        bare_s += std::chrono::duration<double>(t2 - t1).count();
        frames += 16 * kBlock;
    }
    double voice_fps = voice_s > 0 ? frames / voice_s : 0;
    double bare_fps = bare_s > 0 ? frames / bare_s : 0;
    state.counters["voice_frames_per_s"] = voice_fps;
    state.counters["bare_frames_per_s"] = bare_fps;
    state.counters["ratio"] = bare_fps > 0 ? voice_fps / bare_fps : 0;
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
BENCHMARK(BM_VoiceVersusBare);
BENCHMARK(BM_ThirtyTwoVoices);
