/*
 * Turns the output of the plugin at index 0 into packed 16-bit stereo frames. mix_render splits a
 * request into pieces that fit the shared buffers; each piece alternates ticks with short plugin
 * runs, gathers left and right separately, then interleaves and converts them. mix_init_buffers
 * must run first, or nothing is rendered.
 */
#include "engine/mix.h"

#include <cmath>

#include "base/audio_thread.h"
#include "base/mem.h"
#include "engine/play.h"
#include "engine/song.h"
#include "plugins/plug.h"
#include "q4/plugin.h"

float *mix_left;
float *mix_right;
float *mix_interleaved;
uint32_t mix_dither_seed = 0x16BA2118u;
// Raised once on entering and once on leaving a render, so with one render at a time an odd value
// means one is in progress.
std::atomic<uint32_t> mix_render_epoch;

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
    // Keeping 31 bits bounds the result below 1: the largest state, 2147483647, is divided by
    // 2147483648.
    s &= 0x7FFFFFFFu;
    mix_dither_seed = s;
    return s * (1.0 / 2147483648.0);
}

// Adds the dither, rounds to the nearest step (halves to even, by the addition of a
// constant that pushes the fraction out of a double's mantissa) and clips to +-32767.
static inline int32_t mix_pcm_value(float sample) {
    double r = (double)sample + mix_dither_next();
    // The negated test is also true for NaN, which becomes 0 instead of reaching the integer cast.
    if (!(r > -32767.0)) r = (r != r) ? 0.0 : -32767.0;
    if (r > 32767.0) r = 32767.0;
    const double magic = 6755399441055744.0; // 1.5 * 2^52
    // At this magnitude doubles are 1 apart, so 2.5 becomes 2 and 3.5 becomes 4.
    double t = r + magic;
    return (int32_t)(t - magic);
}

void mix_to_pcm16_reference(const float *src, uint32_t *dst, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        // Right is converted first and takes the earlier dither value; swapping the two calls
        // changes the output.
        int32_t r = mix_pcm_value(src[2 * i + 1]);
        int32_t l = mix_pcm_value(src[2 * i]);
        // The uint16_t cast stops a negative left sample from sign-extending over the right half:
        // -1 gives 0x0000FFFF.
        dst[i] = ((uint32_t)(uint16_t)(int16_t)l) | ((uint32_t)(uint16_t)(int16_t)r << 16);
    }
}

// Renders up to MIX_MAX_FRAMES frames: chunks of at most 256 frames that never cross a tick.
static void mix_render_piece(uint32_t *dest, int32_t frames) {
    int32_t remaining = frames;
    int32_t at = 0;
    while (remaining > 0) {
        int32_t n = remaining < Q4_MAX_BLOCK ? remaining : Q4_MAX_BLOCK;
        int32_t to_tick = play_samples_to_tick;
        if (n > to_tick) n = to_tick;
        // A due tick uses a pass without producing frames. With 300 samples to the tick, 600
        // frames start as 256, 44, then the tick. The loop advances again only once play_tick has
        // left a positive count.
        if (to_tick <= 0) {
            play_tick();
            n = 0;
        }
        if (n > 0) {
            Plugin *m = plug_get_count() > 0 ? plug_at(0) : nullptr;
            if (m) {
                m->work(m, m->out_left, m->out_right, n);
                mix_copy(m->out_left, mix_left + at, n);
                mix_copy(m->out_right, mix_right + at, n);
            } else {
                mix_clear(mix_left + at, n);
                mix_clear(mix_right + at, n);
            }
            remaining -= n;
        }
        at += n;
        play_samples_to_tick = play_samples_to_tick - n;
    }
    mix_interleave(mix_left, mix_right, mix_interleaved, frames);
    mix_to_pcm16(mix_interleaved, dest, frames);
}

int32_t mix_render(uint32_t *dest, int32_t frames) {
    // dest stays unwritten and the epoch unchanged here.
    if (!mix_left || !mix_right || !mix_interleaved) return 1;
    audio_thread_enter();
    mix_render_epoch.fetch_add(1, std::memory_order_seq_cst);
    // The engine buffers hold MIX_MAX_FRAMES; a longer request is rendered in pieces.
    while (frames > 0) {
        int32_t piece = frames < MIX_MAX_FRAMES ? frames : MIX_MAX_FRAMES;
        mix_render_piece(dest, piece);
        dest += piece;
        frames -= piece;
    }
    mix_render_epoch.fetch_add(1, std::memory_order_seq_cst);
    audio_thread_leave();
    return 1;
}

void mix_release_buffers() {
    mem_free(mix_left);
    mem_free(mix_right);
    mem_free(mix_interleaved);
    // Null pointers make mix_render return early and let mix_init_buffers allocate again.
    mix_left = mix_right = mix_interleaved = nullptr;
}

void mix_init_buffers() {
    // Each buffer is tested separately, so a repeated call keeps existing ones and retries those
    // still null.
    if (!mix_left) mix_left = (float *)mem_alloc(MIX_BUFFER_BYTES);
    if (!mix_right) mix_right = (float *)mem_alloc(MIX_BUFFER_BYTES);
    if (!mix_interleaved) mix_interleaved = (float *)mem_alloc(MIX_BUFFER_BYTES);
}
