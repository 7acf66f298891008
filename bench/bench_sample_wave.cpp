// The sample editor's waveform: a 10-minute sample (44.1 kHz) drawn whole into the editor's
// 682 x 107 area from its min/max summary, a second of it zoomed in, the same sample as stereo
// in two lanes, and the making of the summary itself (once per edit). The drawing is what a
// repaint costs; "ms" is the time of one draw.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/smp_editor.h"
#include "platform/plat.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_sample_edit.h"

namespace {

// Times the drawing of a long noise sample at several zooms, and the building of its summary. One
// shared fixture holds the mono and stereo samples, their summaries and the surface, and is built
// on first use. The drawing runs read only the finished summaries; the summary run goes back to
// the mono frames and fills a summary of its own.
const int32_t kRate = 44100;
const int32_t kFrames = 10 * 60 * kRate;
const PlatRect kArea = {20, 415, 702, 522};

struct Long {
    Instrument inst{};
    Sample *mono = nullptr, *stereo = nullptr;
    SampleWave mono_wave{}, stereo_wave{};
    PlatSurface *surface = nullptr;
    Long() {
        plat_init(PLAT_HEADLESS);
        surface = plat_surface_create(723, 604);
        mono = smp_new_sample(&inst, 0);
        stereo = smp_new_sample(&inst, 1);
        mono->data = smp_alloc_sample_data(kFrames);
        // Mono has one buffer: the right channel points at the left one.
        mono->data_right = mono->data;
        mono->length = kFrames;
        stereo->data = smp_alloc_sample_data(kFrames);
        stereo->data_right = smp_alloc_sample_data(kFrames);
        stereo->stereo = 1;
        stereo->length = kFrames;
        uint32_t seed = 99;
        for (int32_t i = 0; i < kFrames; i++) {
            // The unsigned product wraps modulo 2^32, and the fixed seed gives the same noise in
            // every run.
            seed = seed * 1103515245u + 12345u;
            // Sixteen bits of the seed become a value from -0.5 to just under 0.5; 32768 gives 0.
            float v = (float)((seed >> 9) & 0xFFFF) / 65536.0f - 0.5f;
            mono->data[i] = v;
            stereo->data[i] = v;
            stereo->data_right[i] = -v;
        }
        // The summaries are built after the fill, since they are taken from the frames.
        smp_wave_build(&mono_wave, mono);
        smp_wave_build(&stereo_wave, stereo);
    }
};

// The static is built on the first call, which comes before any timed loop, so filling 26,460,000
// frames is not measured.
Long &sample() {
    static Long l;
    return l;
}

void draw(benchmark::State &state, const SampleWave *wave, double first, double frames) {
    Long &l = sample();
    double total = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        smp_editor_draw_wave(l.surface, &kArea, wave, first, frames, kFrames / 3, kFrames / 2, SMP_LOOP_FORWARD,
                             kFrames / 4, kFrames * 3 / 4);
        // Only the draw call lies between the two clock readings; the pixel read that keeps its
        // result in use comes after.
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(plat_get_pixel(l.surface, 300, 450));
    }
    state.counters["ms"] = total / (double)state.iterations();
    state.counters["frames_per_s"] =
        benchmark::Counter(frames * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_WaveWhole10MinMono(benchmark::State &state) { draw(state, &sample().mono_wave, 0.0, kFrames); }
void BM_WaveWhole10MinStereo(benchmark::State &state) { draw(state, &sample().stereo_wave, 0.0, kFrames); }
// Starts at the middle, frame 13,230,000. Across 682 pixels this is about 65 frames per column,
// against about 38,800 for the whole sample.
void BM_WaveOneSecondZoomed(benchmark::State &state) { draw(state, &sample().mono_wave, kFrames / 2.0, kRate); }
// Here 200 frames cover 682 pixels, so one frame is over three pixels wide.
void BM_WaveFramesZoomed(benchmark::State &state) { draw(state, &sample().mono_wave, kFrames / 2.0, 200.0); }

void BM_WaveSummary10Min(benchmark::State &state) {
    Long &l = sample();
    SampleWave w{};
    for (auto _ : state) {
        smp_wave_build(&w, l.mono);
        benchmark::DoNotOptimize(w.max[0]);
    }
    // The summary is freed once, after the last build and the last read of it.
    smp_wave_free(&w);
    state.counters["frames_per_s"] = benchmark::Counter((double)kFrames * (double)state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_WaveWhole10MinMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveWhole10MinStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveOneSecondZoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveFramesZoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveSummary10Min)->Unit(benchmark::kMillisecond);
