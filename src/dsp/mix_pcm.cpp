// The conversion to dithered 16-bit stereo, many draws of the dither generator at once.
//
// The generator's state is kept to its low 31 bits after each step, so it is a linear
// congruential generator modulo 2^31: t steps from state s give (A_t s + C_t) mod 2^31 with
// A_t = A^t and C_t = C (1 + A + ... + A^(t-1)). Eight draws (four frames, right channel first
// in each) then come from one state without a chain between them. The values are computed in
// double exactly as frame by frame; clipping and the NaN rule become compares and blends.
#include <cstdlib>
#include <cstring>

#include "dsp/mix.h"

#if !defined(Q4_NO_SIMD) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MIX_HAVE_AVX2 1
#include <immintrin.h>
#else
#define MIX_HAVE_AVX2 0
#endif

namespace {

const uint32_t MIX_LCG_A = 1103515245u, MIX_LCG_C = 12345u, MIX_LCG_MASK = 0x7FFFFFFFu;

struct MixJump {
    uint32_t a[9], c[9]; // t steps at once, t = 0..8
    MixJump() {
        a[0] = 1u;
        c[0] = 0u;
        for (int t = 1; t <= 8; t++) {
            a[t] = a[t - 1] * MIX_LCG_A;
            c[t] = c[t - 1] * MIX_LCG_A + MIX_LCG_C;
        }
    }
};

const MixJump mix_jump;

inline uint32_t mix_lcg_jump(uint32_t s, int t) { return (mix_jump.a[t] * s + mix_jump.c[t]) & MIX_LCG_MASK; }

// The frame-by-frame rule for one value with a given draw.
inline int32_t mix_pcm_one(float sample, uint32_t draw) {
    double r = (double)sample + draw * (1.0 / 2147483648.0);
    if (!(r > -32767.0)) r = (r != r) ? 0.0 : -32767.0;
    if (r > 32767.0) r = 32767.0;
    const double magic = 6755399441055744.0; // 1.5 * 2^52
    double t = r + magic;
    return (int32_t)(t - magic);
}

inline uint32_t mix_pcm_word(int32_t l, int32_t r) {
    return ((uint32_t)(uint16_t)(int16_t)l) | ((uint32_t)(uint16_t)(int16_t)r << 16);
}

// The last frames one by one, continuing the state.
inline uint32_t mix_pcm_tail(const float *src, uint32_t *dst, int32_t n, uint32_t s) {
    for (int32_t i = 0; i < n; i++) {
        uint32_t dr = mix_lcg_jump(s, 1);
        uint32_t dl = mix_lcg_jump(s, 2);
        s = dl;
        dst[i] = mix_pcm_word(mix_pcm_one(src[2 * i], dl), mix_pcm_one(src[2 * i + 1], dr));
    }
    return s;
}

} // namespace

void mix_to_pcm16_plain(const float *src, uint32_t *dst, int32_t n) {
    uint32_t s = mix_dither_seed;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t d[8];
        for (int t = 0; t < 8; t++) d[t] = mix_lcg_jump(s, t + 1);
        for (int f = 0; f < 4; f++)
            dst[i + f] = mix_pcm_word(mix_pcm_one(src[2 * (i + f)], d[2 * f + 1]),
                                      mix_pcm_one(src[2 * (i + f) + 1], d[2 * f]));
        s = d[7];
    }
    mix_dither_seed = mix_pcm_tail(src + 2 * i, dst + i, n - i, s);
}

#if MIX_HAVE_AVX2

__attribute__((target("avx2"))) void mix_to_pcm16_avx2(const float *src, uint32_t *dst, int32_t n) {
    uint32_t s0 = mix_dither_seed;
    int32_t i = 0;
    if (n >= 4) {
        // Lane e of the eight values (left, right, left, right...) takes draw (e xor 1) + 1.
        const __m256i mask = _mm256_set1_epi32((int32_t)MIX_LCG_MASK);
        const __m256i a8 = _mm256_set1_epi32((int32_t)mix_jump.a[8]);
        const __m256i c8 = _mm256_set1_epi32((int32_t)mix_jump.c[8]);
        __m256i s = _mm256_setr_epi32((int32_t)mix_lcg_jump(s0, 2), (int32_t)mix_lcg_jump(s0, 1),
                                      (int32_t)mix_lcg_jump(s0, 4), (int32_t)mix_lcg_jump(s0, 3),
                                      (int32_t)mix_lcg_jump(s0, 6), (int32_t)mix_lcg_jump(s0, 5),
                                      (int32_t)mix_lcg_jump(s0, 8), (int32_t)mix_lcg_jump(s0, 7));
        const __m256d scale = _mm256_set1_pd(1.0 / 2147483648.0);
        const __m256d lowest = _mm256_set1_pd(-32767.0), highest = _mm256_set1_pd(32767.0);
        const __m256d zero = _mm256_setzero_pd();
        const __m256d magic = _mm256_set1_pd(6755399441055744.0);
        __m256i last = s;
        for (; i + 4 <= n; i += 4) {
            __m256 x = _mm256_loadu_ps(src + 2 * i);
            __m128i q[2];
            for (int h = 0; h < 2; h++) {
                __m128i sh = h ? _mm256_extracti128_si256(s, 1) : _mm256_castsi256_si128(s);
                __m128 xh = h ? _mm256_extractf128_ps(x, 1) : _mm256_castps256_ps128(x);
                __m256d r = _mm256_add_pd(_mm256_cvtps_pd(xh), _mm256_mul_pd(_mm256_cvtepi32_pd(sh), scale));
                __m256d low = _mm256_blendv_pd(lowest, zero, _mm256_cmp_pd(r, r, _CMP_UNORD_Q));
                r = _mm256_blendv_pd(low, r, _mm256_cmp_pd(r, lowest, _CMP_GT_OQ));
                r = _mm256_blendv_pd(r, highest, _mm256_cmp_pd(r, highest, _CMP_GT_OQ));
                __m256d t = _mm256_sub_pd(_mm256_add_pd(r, magic), magic);
                q[h] = _mm256_cvttpd_epi32(t);
            }
            _mm_storeu_si128((__m128i *)(dst + i), _mm_packs_epi32(q[0], q[1]));
            last = s;
            s = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(s, a8), c8), mask);
        }
        s0 = (uint32_t)_mm256_extract_epi32(last, 6); // draw 8 of the last four frames
    }
    mix_dither_seed = mix_pcm_tail(src + 2 * i, dst + i, n - i, s0);
}

static bool mix_avx2_check() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

void mix_to_pcm16_avx2(const float *src, uint32_t *dst, int32_t n) { mix_to_pcm16_plain(src, dst, n); }

static bool mix_avx2_check() { return false; }

#endif

static const bool mix_avx2_ok = mix_avx2_check();

bool mix_simd_avx2() { return mix_avx2_ok; }

typedef void (*MixPcmFn)(const float *src, uint32_t *dst, int32_t n);

static MixPcmFn mix_pcm_choose() {
    const char *force = std::getenv("Q4_SIMD");
    if (force && std::strcmp(force, "plain") == 0) return mix_to_pcm16_plain;
    return mix_avx2_ok ? mix_to_pcm16_avx2 : mix_to_pcm16_plain;
}

static const MixPcmFn mix_pcm_chosen = mix_pcm_choose();

void mix_to_pcm16(const float *src, uint32_t *dst, int32_t n) { mix_pcm_chosen(src, dst, n); }
