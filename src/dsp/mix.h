// The engine's mixing buffers, the block helpers and the 16-bit conversion with its dither.
// Nothing here knows a plugin or the song.
#pragma once
#include <atomic>
#include <cstdint>

#define MIX_BUFFER_BYTES 100000
// One callback renders at most this many frames at once; longer requests go in pieces.
#define MIX_MAX_FRAMES (MIX_BUFFER_BYTES / (2 * (int32_t)sizeof(float)))

extern float *mix_left;
extern float *mix_right;
extern float *mix_interleaved;
extern uint32_t mix_dither_seed;

// The engine's three buffers (once; song_engine_init calls it). Every call here but this
// one runs on the audio thread too: none allocates, locks or does I/O.
void mix_init_buffers();

void mix_clear(float *buf, int32_t n);
void mix_copy(const float *src, float *dst, int32_t n);
void mix_add_scaled(const float *src, float *dst, int32_t n, float gain);
void mix_scale(const float *src, float *dst, int32_t n, float gain);
void mix_interleave(const float *left, const float *right, float *dst, int32_t n);
void mix_to_pcm16(const float *src, uint32_t *dst, int32_t n);
// The same conversion three ways, with the same bits: frame by frame (the reference), eight
// dither draws at a time in plain code, and with AVX2 (only where mix_simd_avx2()).
// mix_to_pcm16 uses AVX2 where the CPU has it, unless Q4_SIMD=plain is set.
void mix_to_pcm16_reference(const float *src, uint32_t *dst, int32_t n);
void mix_to_pcm16_plain(const float *src, uint32_t *dst, int32_t n);
void mix_to_pcm16_avx2(const float *src, uint32_t *dst, int32_t n);
bool mix_simd_avx2();
double mix_dither_next();
