#include "sampler/smp_voice_simd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if !defined(Q4_NO_SIMD) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SMP_HAVE_AVX2 1
#include <immintrin.h>
#else
#define SMP_HAVE_AVX2 0
#endif

float smp_resample_reference(float *out, SamplerVoice *v, int32_t count) {
    const float *data = v->data;
    const int32_t len = v->length;
    const float lenf = (float)len;
    float pos = v->position;
    const float step = v->step;
    float gain = v->gain;
    int32_t ramp = v->ramp_left;
    const float ramp_step = v->ramp_step;
    for (int32_t k = 0; k < count; k++) {
        float s = 0.0f;
        if (pos >= 0.0f && pos < lenf) {
            int32_t i = (int32_t)pos;
            float frac = pos - (float)i;
            if (i < len) {
                float a = data[i];
                float b = i + 1 < len ? data[i + 1] : 0.0f;
                s = a + (b - a) * frac;
            }
        }
        out[k] += s * gain;
        if (ramp > 0) {
            gain += ramp_step;
            ramp--;
        }
        pos += step;
    }
    v->gain = gain;
    v->ramp_left = ramp;
    return pos;
}

// A power of two as a double, built from its exponent (no library call on the audio thread).
static inline double smp_pow2(int32_t e) {
    uint64_t b = (uint64_t)(1023 + e) << 52;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Inside one binade [lo, 2 lo) every float is a multiple of u = lo / 2^23, so while a sum stays
// strictly inside it, pos + step rounds to pos + r u with r = step / u rounded to the nearest
// whole number: the j-th position of a run is then pos + j r u exactly, with no chain of
// additions. Not so when step / u ends in exactly one half (the rounding then depends on the
// position) or where a sum reaches the binade's ends (the spacing changes there).
int32_t smp_bulk_plan(float pos, float step, int32_t len, int32_t avail, float *exact_step) {
    if (avail <= 0 || len < 2 || len > (1 << 24)) return 0;
    uint32_t bits;
    std::memcpy(&bits, &pos, sizeof bits);
    const int32_t e = (int32_t)((bits >> 23) & 0xFF);
    if ((bits >> 31) != 0 || e == 0 || e == 255) return 0;
    const double lo = smp_pow2(e - 127), hi = 2.0 * lo;
    const double p = pos, last = (double)(len - 1); // both frames of the pair must exist
    if (!(p > lo) || !(p < last)) return 0;
    const double d = (double)step * smp_pow2(150 - e); // step / u, exact
    if (!(std::fabs(d) < 16777216.0)) return 0;         // also not a number
    const double round = 6755399441055744.0;            // 1.5 * 2^52: rounds to a whole number
    const double r = (d + round) - round;
    if (std::fabs(d - r) == 0.5) return 0;
    const double q = r * smp_pow2(e - 150);
    // The position after n frames is handed on and must stay inside the binade; the n frames
    // read pairs up to the one at position p + (n - 1) q. These tests are exact (small
    // multiples of u).
    auto fits = [&](int32_t n) {
        double end = p + n * q;
        return end < hi && end > lo && end - q < last;
    };
    int32_t n = avail;
    if (!fits(n)) {
        // The run ends before avail: guess its length, then step down to the exact one.
        double bound = q > 0.0 ? (hi - q < last ? hi - q : last) - p : lo - p;
        double guess = bound / q + 1.0;
        if (guess < (double)avail) n = guess > 0.0 ? (int32_t)guess : 0;
        while (n > 0 && !fits(n)) n--;
    }
    *exact_step = (float)q;
    return n;
}

// Bulk frames from..m - 1 one at a time, each position computed from the run's first.
static inline void smp_bulk_frames(float *out, const float *data, float pos, float exact_step, float gain,
                                   int32_t from, int32_t m) {
    for (int32_t j = from; j < m; j++) {
        float p = pos + (float)j * exact_step;
        int32_t i = (int32_t)p;
        float frac = p - (float)i;
        float a = data[i];
        float b = data[i + 1];
        out[j] += (a + (b - a) * frac) * gain;
    }
}

// In the bulk every position is a whole number of units u = 2^-shift (shift = 150 - the
// position's exponent), so the plain loop counts positions in units as integers: the frame index
// is the units shifted down and the fraction is the units below it times u. Both are exactly
// what the float subtraction of the edge code gives (every value involved is a multiple of u
// below 2^24 u), and the loop carries no float conversion the compiler cannot vectorize. The run
// stays inside one binade, so the units stay within [2^23, 2^24) and j * delta cannot overflow.
float smp_bulk_plain(float *__restrict out, const float *__restrict data, float pos, float exact_step, float gain,
                     int32_t m, int32_t len) {
    (void)len;
    uint32_t bits;
    std::memcpy(&bits, &pos, sizeof bits);
    const int32_t shift = 150 - (int32_t)((bits >> 23) & 0xFF);
    if (shift >= 0 && shift <= 30) {
        const float unit = (float)smp_pow2(-shift);
        const int32_t first = (int32_t)((bits & 0x7FFFFF) | 0x800000);
        const int32_t delta = (int32_t)((double)exact_step * smp_pow2(shift)); // exact, |delta| < 2^24
        const int32_t mask = (int32_t)((1u << shift) - 1u);
        for (int32_t j = 0; j < m; j++) {
            int32_t units = first + j * delta;
            int32_t i = units >> shift;
            float frac = (float)(units & mask) * unit;
            float a = data[i];
            float b = data[i + 1];
            out[j] += (a + (b - a) * frac) * gain;
        }
    } else {
        smp_bulk_frames(out, data, pos, exact_step, gain, 0, m);
    }
    return pos + (float)m * exact_step;
}

// The longest run planned at once: a binade holds 2^23 positions, so only a step of no whole
// unit (a position that never moves) meets this.
#define SMP_RUN_MAX (1 << 24)

typedef float (*SmpBulkFn)(float *out, const float *data, float pos, float exact_step, float gain, int32_t m,
                           int32_t len);

static float smp_resample_split(float *out, SamplerVoice *v, int32_t count, SmpBulkFn bulk) {
    const float *data = v->data;
    const int32_t len = v->length;
    const float lenf = (float)len;
    float pos = v->position;
    const float step = v->step;
    float gain = v->gain;
    int32_t ramp = v->ramp_left;
    const float ramp_step = v->ramp_step;
    int32_t k = 0;
    while (k < count) {
        int32_t edge = 1;
        if (ramp > 0) {
            edge = ramp < count - k ? ramp : count - k;
        } else {
            // The run carried from the last render, or a new plan of the whole run: every
            // length up to a run's own gives the same bits, so the rest of a run is a run.
            if (!(v->plan_left > 0 && v->plan_position == pos && v->plan_step == step && v->plan_length == len)) {
                v->plan_left = smp_bulk_plan(pos, step, len, SMP_RUN_MAX, &v->plan_exact);
                v->plan_position = pos;
                v->plan_step = step;
                v->plan_length = len;
            }
            int32_t m = v->plan_left < count - k ? v->plan_left : count - k;
            if (m > 0) {
                pos = bulk(out + k, data, pos, v->plan_exact, gain, m, len);
                v->plan_position = pos;
                v->plan_left -= m;
                k += m;
                continue;
            }
        }
        // Edge frames: the reference code, frame by frame.
        for (int32_t end = k + edge; k < end; k++) {
            float s = 0.0f;
            if (pos >= 0.0f && pos < lenf) {
                int32_t i = (int32_t)pos;
                float frac = pos - (float)i;
                if (i < len) {
                    float a = data[i];
                    float b = i + 1 < len ? data[i + 1] : 0.0f;
                    s = a + (b - a) * frac;
                }
            }
            out[k] += s * gain;
            if (ramp > 0) {
                gain += ramp_step;
                ramp--;
            }
            pos += step;
        }
    }
    v->gain = gain;
    v->ramp_left = ramp;
    return pos;
}

float smp_resample_plain(float *out, SamplerVoice *v, int32_t count) {
    return smp_resample_split(out, v, count, smp_bulk_plain);
}

#if SMP_HAVE_AVX2

// Eight frames at a time: the same operations lane by lane (no fused multiply-add). Pairs of
// source frames come from two loads and a permute when eight positions span at most eight
// frames, from gathers otherwise.
__attribute__((target("avx2"))) float smp_bulk_avx2(float *out, const float *data, float pos, float exact_step,
                                                    float gain, int32_t m, int32_t len) {
    const __m256 p0 = _mm256_set1_ps(pos);
    const __m256 sq = _mm256_set1_ps(exact_step);
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const bool near = std::fabs(exact_step) <= 1.0f;
    const bool forward = exact_step >= 0.0f;
    int32_t k = 0;
    for (; k + 8 <= m; k += 8) {
        __m256 p = _mm256_add_ps(p0, _mm256_mul_ps(j, sq));
        __m256i i = _mm256_cvttps_epi32(p);
        __m256 frac = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
        __m256 a, b;
        // The lowest index is lane 0 forward, lane 7 backward; with steps of at most one frame
        // the eight indexes lie within [base, base + 7], so data[base .. base + 8] holds every
        // pair, when that much data is there.
        int32_t base = forward ? _mm_cvtsi128_si32(_mm256_castsi256_si128(i)) : _mm256_extract_epi32(i, 7);
        if (near && base + 8 < len) {
            __m256i off = _mm256_sub_epi32(i, _mm256_set1_epi32(base));
            a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base), off);
            b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base + 1), off);
        } else {
            a = _mm256_i32gather_ps(data, i, 4);
            b = _mm256_i32gather_ps(data + 1, i, 4);
        }
        __m256 s = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), frac));
        __m256 o = _mm256_loadu_ps(out + k);
        _mm256_storeu_ps(out + k, _mm256_add_ps(o, _mm256_mul_ps(s, g)));
        j = _mm256_add_ps(j, eight);
    }
    smp_bulk_frames(out, data, pos, exact_step, gain, k, m);
    return pos + (float)m * exact_step;
}

static bool smp_avx2_check() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

float smp_bulk_avx2(float *out, const float *data, float pos, float exact_step, float gain, int32_t m, int32_t len) {
    return smp_bulk_plain(out, data, pos, exact_step, gain, m, len);
}

static bool smp_avx2_check() { return false; }

#endif

static const bool smp_avx2_ok = smp_avx2_check();

bool smp_simd_avx2() { return smp_avx2_ok; }

float smp_resample_avx2(float *out, SamplerVoice *v, int32_t count) {
    return smp_resample_split(out, v, count, smp_avx2_ok ? smp_bulk_avx2 : smp_bulk_plain);
}

static SmpResampleFn smp_choose() {
    const char *force = std::getenv("Q4_SIMD");
    if (force && std::strcmp(force, "plain") == 0) return smp_resample_plain;
    return smp_avx2_ok ? smp_resample_avx2 : smp_resample_plain;
}

static const SmpResampleFn smp_chosen = smp_choose();

SmpResampleFn smp_resample_chosen() { return smp_chosen; }
