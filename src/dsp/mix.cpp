// The engine's buffers and the block helpers every plugin and the render use.
#include "dsp/mix.h"

#include "base/mem.h"
#include "q4/plugin.h"

float *mix_left;
float *mix_right;
float *mix_interleaved;
uint32_t mix_dither_seed = 0x16BA2118u;

void mix_clear(float *buf, int32_t n) {
    for (int32_t i = 0; i < n; i++) buf[i] = Q4_SILENCE;
}

void mix_copy(const float *src, float *dst, int32_t n) {
    for (int32_t i = 0; i < n; i++) dst[i] = src[i];
}

void mix_add_scaled(const float *src, float *dst, int32_t n, float gain) {
    for (int32_t i = 0; i < n; i++) dst[i] += gain * src[i];
}

void mix_scale(const float *src, float *dst, int32_t n, float gain) {
    for (int32_t i = 0; i < n; i++) dst[i] = gain * src[i];
}

void mix_interleave(const float *left, const float *right, float *dst, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        dst[2 * i] = left[i];
        dst[2 * i + 1] = right[i];
    }
}

double mix_dither_next() {
    uint32_t s = mix_dither_seed * 1103515245u + 12345u;
    s &= 0x7FFFFFFFu;
    mix_dither_seed = s;
    return s * (1.0 / 2147483648.0);
}

// Adds the dither, rounds to the nearest step (halves to even, by the addition of a
// constant that pushes the fraction out of a double's mantissa) and clips to +-32767.
static inline int32_t mix_pcm_value(float sample) {
    double r = (double)sample + mix_dither_next();
    if (!(r > -32767.0)) r = (r != r) ? 0.0 : -32767.0;
    if (r > 32767.0) r = 32767.0;
    const double magic = 6755399441055744.0; // 1.5 * 2^52
    double t = r + magic;
    return (int32_t)(t - magic);
}

void mix_to_pcm16_reference(const float *src, uint32_t *dst, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        int32_t r = mix_pcm_value(src[2 * i + 1]);
        int32_t l = mix_pcm_value(src[2 * i]);
        dst[i] = ((uint32_t)(uint16_t)(int16_t)l) | ((uint32_t)(uint16_t)(int16_t)r << 16);
    }
}

void mix_init_buffers() {
    if (!mix_left) mix_left = (float *)mem_alloc(MIX_BUFFER_BYTES);
    if (!mix_right) mix_right = (float *)mem_alloc(MIX_BUFFER_BYTES);
    if (!mix_interleaved) mix_interleaved = (float *)mem_alloc(MIX_BUFFER_BYTES);
}
