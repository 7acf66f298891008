// The render callback: the player's ticks, the graph's work through the Master and the
// conversion to 16-bit stereo, in chunks that never cross a tick.
#include "player/render.h"

#include "base/audio_thread.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "plugins/plug.h"
#include "q4/plugin.h"

std::atomic<uint32_t> mix_render_epoch;
std::atomic<int32_t> mix_quiet;
std::atomic<float> mix_peak_left, mix_peak_right;
std::atomic<int32_t> mix_clip_left, mix_clip_right;

// Raises the kept peak of one channel to this piece's. Audio thread: no lock, no wait.
static void mix_note_peak(const float *buf, int32_t n, std::atomic<float> &peak, std::atomic<int32_t> &clip) {
    float hi = 0.0f;
    for (int32_t i = 0; i < n; i++) {
        float a = buf[i] < 0.0f ? -buf[i] : buf[i];
        if (a > hi) hi = a; // not-a-number never wins a compare
    }
    if (hi > peak.load(std::memory_order_relaxed)) peak.store(hi, std::memory_order_relaxed);
    if (hi > 32767.0f) clip.store(1, std::memory_order_relaxed);
}

// Renders up to MIX_MAX_FRAMES frames: chunks of at most 256 frames that never cross a tick.
static void mix_render_piece(uint32_t *dest, int32_t frames) {
    int32_t remaining = frames;
    int32_t at = 0;
    while (remaining > 0) {
        int32_t n = remaining < Q4_MAX_BLOCK ? remaining : Q4_MAX_BLOCK;
        int32_t to_tick = play_samples_to_tick;
        if (n > to_tick) n = to_tick;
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
    mix_note_peak(mix_left, frames, mix_peak_left, mix_clip_left);
    mix_note_peak(mix_right, frames, mix_peak_right, mix_clip_right);
    mix_interleave(mix_left, mix_right, mix_interleaved, frames);
    mix_to_pcm16(mix_interleaved, dest, frames);
}

int32_t mix_render(uint32_t *dest, int32_t frames) {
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
    mix_quiet.store(mix_engine_quiet(), std::memory_order_relaxed);
    mix_render_epoch.fetch_add(1, std::memory_order_seq_cst);
    audio_thread_leave();
    return 1;
}

int32_t mix_engine_quiet() { return play_playing == 0 && plug_quiet(); }
