// The floor under the engine's render: a bare AVX2 voice loop with nothing of the tracker
// around it (no ticks, envelopes, graph or conversion), doing the bench song's work: 16
// voices, each a looped 16-bit mono sample of 4096 frames played at a new pitch every row,
// linearly interpolated, scaled by a volume and a pan into a stereo float mix. A row is 6
// ticks of 882 frames (speed 6 at 125 BPM); the song is 64 patterns of 64 rows.
//
// BM_BareVoiceLoop reports voice-frames per second. The whole song's work is
// 16 x 4096 x 5292 = 346.8 M voice-frames: its time is that over the rate, the figure to set
// beside the engine's own render of the song (q4-render to /dev/null).
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const int32_t floor_voices = 16;
const int32_t floor_row_frames = 6 * 882;
const int32_t floor_sample_frames = 4096;
const int32_t floor_guard = 64; // frames past the loop's end: a copy of its start

struct FloorVoice {
    double pos, step;
    float left, right;
};

// One voice's frames added into the mix, eight at a time. A step below 0.75 keeps a block's
// eight positions and their right neighbours within eight samples from the first: one load of
// those and two lane permutes give both neighbours of every frame.
__attribute__((target("avx2,fma"))) void floor_voice(const int16_t *smp, FloorVoice *v, float *l, float *r,
                                                      int32_t n) {
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 vl = _mm256_set1_ps(v->left), vr = _mm256_set1_ps(v->right);
    const float step = (float)v->step;
    const __m256 steps = _mm256_mul_ps(lanes, _mm256_set1_ps(step));
    const __m256i one = _mm256_set1_epi32(1);
    double pos = v->pos;
    for (int32_t i = 0; i < n; i += 8) {
        const int32_t at = (int32_t)pos;
        const __m256 p = _mm256_add_ps(_mm256_set1_ps((float)(pos - at)), steps);
        const __m256i off = _mm256_cvttps_epi32(p);
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(off));
        const __m256 w = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(smp + at))));
        const __m256 a = _mm256_permutevar8x32_ps(w, off), b = _mm256_permutevar8x32_ps(w, _mm256_add_epi32(off, one));
        const __m256 s = _mm256_fmadd_ps(_mm256_sub_ps(b, a), f, a);
        _mm256_storeu_ps(l + i, _mm256_fmadd_ps(s, vl, _mm256_loadu_ps(l + i)));
        _mm256_storeu_ps(r + i, _mm256_fmadd_ps(s, vr, _mm256_loadu_ps(r + i)));
        pos += 8 * v->step;
        if (pos >= floor_sample_frames) pos -= floor_sample_frames;
    }
    v->pos = pos;
}

void BM_BareVoiceLoop(benchmark::State &state) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        state.SkipWithError("no AVX2 on this machine");
        return;
    }
    // a tone with a 64-frame period, looped seamlessly over the whole sample
    std::vector<int16_t> smp(floor_sample_frames + floor_guard + 1);
    for (int32_t i = 0; i < (int32_t)smp.size(); i++)
        smp[i] = (int16_t)std::lround(12000.0 * std::sin(2.0 * M_PI * (i % floor_sample_frames) / 64.0));
    std::mt19937 rng(7);
    FloorVoice voices[floor_voices];
    for (int32_t c = 0; c < floor_voices; c++) voices[c] = {0.0, 0.5, 0.5f * (1.0f - c / 15.0f), 0.5f * (c / 15.0f)};
    std::vector<float> l(floor_row_frames + 8), r(floor_row_frames + 8);
    const int32_t frames = (floor_row_frames + 7) / 8 * 8;
    for (auto _ : state) {
        // a new note on every voice, as every row of the song has
        for (FloorVoice &v : voices) v.step = 8363.0 * std::exp2((int32_t)(rng() % 36 - 12) / 12.0) / 44100.0;
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        for (FloorVoice &v : voices) floor_voice(smp.data(), &v, l.data(), r.data(), frames);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)floor_voices * floor_row_frames);
}
BENCHMARK(BM_BareVoiceLoop);

} // namespace
