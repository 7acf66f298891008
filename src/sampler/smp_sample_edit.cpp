// The sample editor's operations on frames. Sections: bodies and the swap · loop points ·
// the clipboard · operations · the waveform's summary.
#include "sampler/smp_sample_edit.h"

#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"

// Builds edited copies of a sample's frames, exchanges them with the live sample, keeps a
// clipboard of copied frames and reduces a waveform to minimum and maximum pairs. An edit has two
// stages: smp_edit_make only reads the sample and fills a fresh SampleBody, then
// smp_sample_swap_body exchanges that body with the sample's fields under the edit locks.
// Afterwards the body holds the former frames, which the caller frees or swaps back. Mono data may
// have both channel pointers on one buffer, so the pointers are compared before freeing. A
// SampleWave borrows the sample's frame pointers, so it has to be rebuilt once those frames are
// replaced.
SampleClip smp_clip = {nullptr, nullptr, 0, 0};

// ---------------------------------------------------------------------------------------------
// Bodies and the swap

static bool smp_is_stereo(const Sample *s) { return s->stereo == 1 && s->data_right && s->data_right != s->data; }

// Copies pointers and fields, not frames: the body shares the sample's buffers, so it must not be
// freed while the sample still uses them.
void smp_body_of(const Sample *s, SampleBody *b) {
    b->data = s->data;
    b->data_right = s->data_right;
    b->stereo = s->stereo;
    b->length = s->length;
    b->loop_type = s->loop_type;
    b->loop_start = s->loop_start;
    b->loop_end = s->loop_end;
}

// The body must own its buffers. It is reset at the end, so a second call finds null pointers and
// frees nothing.
void smp_body_free(SampleBody *b) {
    if (!b) return;
    if (b->data_right && b->data_right != b->data && b->stereo == 1) mem_free(b->data_right);
    if (b->data) mem_free(b->data);
    *b = SampleBody{};
}

// Nothing is allocated, copied or freed while the locks are held, only fields change hands.
// Because the body receives the old frames and loop, a second call with the same body undoes the
// first.
void smp_sample_swap_body(Sample *s, SampleBody *b) {
    if (!s || !b) return;
    SampleBody old;
    smp_body_of(s, &old);
    // Every instance's render and note-on run under its lock: with all of them held no voice
    // is between reading the sample and playing it. The voices of the old frames stop, and a
    // note started after the unlock reads the new body whole.
    smp_edit_lock();
    // Voices keep their own frame pointers, so a held note would go on reading the old buffer
    // after the caller frees it.
    smp_voices_stop_sample(s);
    s->data = b->data;
    s->data_right = b->data_right ? b->data_right : b->data;
    s->stereo = b->stereo;
    s->length = b->length;
    s->loop_type = b->loop_type;
    s->loop_start = b->loop_start;
    s->loop_end = b->loop_end;
    smp_edit_unlock();
    *b = old;
}

// ---------------------------------------------------------------------------------------------
// Loop points

void smp_loop_fit(int32_t length, int32_t *type, int32_t *start, int32_t *end) {
    if (length < 0) length = 0;
    int32_t a = *start < 0 ? 0 : (*start > length ? length : *start);
    int32_t b = *end < 0 ? 0 : (*end > length ? length : *end);
    // Points that crossed are put back in order after clamping: with length 100, start 120 and end
    // 40 become 100 and 40, then 40 and 100.
    if (b < a) {
        int32_t t = a;
        a = b;
        b = t;
    }
    // A forward or ping-pong loop must hold at least one frame. With length 100, points 150 and
    // 180 both clamp to 100, so the loop is switched off and its points go to 0.
    if ((*type == SMP_LOOP_FORWARD || *type == SMP_LOOP_PINGPONG) && b <= a) {
        *type = SMP_LOOP_NONE;
        a = b = 0;
    }
    *start = a;
    *end = b;
}

void smp_sample_set_loop(Sample *s, int32_t type, int32_t start, int32_t end) {
    if (!s) return;
    // The points are fitted on local copies before the locks are taken. A sample without data
    // counts as length 0, which turns a forward or ping-pong loop off.
    smp_loop_fit(s->data ? s->length : 0, &type, &start, &end);
    smp_edit_lock();
    s->loop_type = type;
    s->loop_start = start;
    s->loop_end = end;
    // Voices carry their own copies of the loop fields, so without this a held note would keep the
    // previous loop.
    smp_voices_follow_loop(s);
    smp_edit_unlock();
}

// A loop point after [a, b) was replaced by m frames: points before it stay, points after it
// move with their frames, points inside it stay inside what replaced it.
static int32_t smp_loop_shift(int32_t p, int32_t a, int32_t b, int32_t m) {
    // With a = 10, b = 20 and m = 4, point 12 stays, 18 becomes 14 and 25 becomes 19. This test
    // comes first so that, for an insertion where a equals b, a point exactly at a stays in front
    // of the inserted frames.
    if (p <= a) return p;
    if (p >= b) return (int32_t)((int64_t)p - (b - a) + m);
    return p - a < m ? p : a + m;
}

// ---------------------------------------------------------------------------------------------
// The clipboard

void smp_clip_clear() {
    if (smp_clip.right && smp_clip.right != smp_clip.left) mem_free(smp_clip.right);
    if (smp_clip.left) mem_free(smp_clip.left);
    smp_clip = SampleClip{};
}

// The range [start, end) clipped to the sample's frames.
static bool smp_range(const Sample *s, int32_t *start, int32_t *end) {
    // A null sample or one without frames gives length 0, so both points become 0. A paste relies
    // on this to insert at the start.
    int32_t len = s && s->data && s->length > 0 ? s->length : 0;
    int32_t a = *start < 0 ? 0 : (*start > len ? len : *start);
    int32_t b = *end < 0 ? 0 : (*end > len ? len : *end);
    if (b < a) {
        int32_t t = a;
        a = b;
        b = t;
    }
    *start = a;
    *end = b;
    // Tells whether the sample has frames, not whether the range does; callers check for an empty
    // range themselves.
    return len > 0;
}

int32_t smp_clip_copy(const Sample *s, int32_t start, int32_t end) {
    if (!smp_range(s, &start, &end) || end == start) return 0;
    int32_t n = end - start;
    bool stereo = smp_is_stereo(s);
    float *l = smp_alloc_sample_data(n);
    float *r = stereo ? smp_alloc_sample_data(n) : l;
    if (!l || !r) {
        if (r && r != l) mem_free(r);
        if (l) mem_free(l);
        return 0;
    }
    std::memcpy(l, s->data + start, (size_t)n * sizeof(float));
    if (stereo) std::memcpy(r, s->data_right + start, (size_t)n * sizeof(float));
    // The old clip is dropped only after both channels have been copied, so a failed allocation
    // leaves the clipboard as it was.
    smp_clip_clear();
    smp_clip = SampleClip{l, r, n, stereo ? 1 : 0};
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Operations

// New buffers for a body of n frames, one per channel; the guard frame after them is 0.
static bool smp_body_alloc(SampleBody *b, int32_t n, bool stereo) {
    *b = SampleBody{};
    b->data = smp_alloc_sample_data(n);
    b->data_right = stereo ? smp_alloc_sample_data(n) : b->data;
    if (!b->data || !b->data_right) {
        if (b->data_right && b->data_right != b->data) mem_free(b->data_right);
        if (b->data) mem_free(b->data);
        *b = SampleBody{};
        return false;
    }
    b->stereo = stereo ? 1 : 0;
    b->length = n;
    return true;
}

// The gain of frame k of n in a fade: a straight line from 0 to 1 over the range.
static float smp_fade_gain(int32_t k, int32_t n, bool in) {
    // A single frame would divide by zero below; a fade in keeps it and a fade out silences it.
    // For n = 5 the fade in gains are 0, 0.25, 0.5, 0.75 and 1.
    if (n <= 1) return in ? 1.0f : 0.0f;
    double g = (double)k / (double)(n - 1);
    return (float)(in ? g : 1.0 - g);
}

// On 1 the caller owns the buffers in out; on 0 a non-null out is left empty. Its previous
// contents are overwritten without being freed, so release them first. An edit with nothing to do,
// such as an empty range to reverse, also returns 0.
int32_t smp_edit_make(const Sample *s, int32_t op, int32_t start, int32_t end, const SampleClip *clip,
                      SampleBody *out) {
    if (!out) return 0;
    *out = SampleBody{};
    if (op < 0 || op >= SMP_EDIT_OPS) return 0;
    // A paste into a sample without frames makes its first frames.
    bool has = smp_range(s, &start, &end);
    if (!s || (!has && op != SMP_EDIT_PASTE)) return 0;
    const int32_t len = has ? s->length : 0;
    const bool stereo = smp_is_stereo(s);
    const int32_t n = end - start;
    int32_t type = s->loop_type, ls = s->loop_start, le = s->loop_end;

    if (op == SMP_EDIT_CUT || op == SMP_EDIT_PASTE) {
        int32_t m = 0;
        if (op == SMP_EDIT_CUT) {
            if (n == 0) return 0;
        } else {
            if (!clip || !clip->left || clip->length <= 0) return 0;
            m = clip->length;
        }
        // A cut is a replacement by zero frames. Replacing 20 to 50 of 100 frames with a clip of
        // 10 gives 80: 20 frames before, the clip, then the 50 tail frames from position 30. The
        // sum is 64-bit because two lengths can exceed int32_t.
        int64_t total = (int64_t)len - n + m;
        // Keeps the size in bytes within int32_t, with two frames to spare.
        if (total > (int64_t)(INT32_MAX / (int32_t)sizeof(float)) - 2) return 0;
        if (!smp_body_alloc(out, (int32_t)total, stereo)) return 0;
        const float *src[2] = {s->data, stereo ? s->data_right : s->data};
        float *dst[2] = {out->data, out->data_right};
        for (int32_t c = 0; c < (stereo ? 2 : 1); c++) {
            if (start > 0) std::memcpy(dst[c], src[c], (size_t)start * sizeof(float));
            if (m > 0) {
                // A stereo clip into a mono sample gives its left channel; a mono clip goes
                // into both channels of a stereo sample.
                const float *from = c == 1 && clip->stereo == 1 && clip->right ? clip->right : clip->left;
                std::memcpy(dst[c] + start, from, (size_t)m * sizeof(float));
            }
            if (len > end) std::memcpy(dst[c] + start + m, src[c] + end, (size_t)(len - end) * sizeof(float));
        }
        // Both points are still in the old frame numbering here. Cutting 20 to 50 around a loop
        // from 30 to 40 moves both points to 20, and the fit then drops the empty loop.
        ls = smp_loop_shift(ls, start, end, m);
        le = smp_loop_shift(le, start, end, m);
        smp_loop_fit((int32_t)total, &type, &ls, &le);
        out->loop_type = type;
        out->loop_start = ls;
        out->loop_end = le;
        return 1;
    }

    if (n == 0) return 0;
    float peak = 0.0f;
    if (op == SMP_EDIT_NORMALISE) {
        for (int32_t i = start; i < end; i++) {
            // One peak is taken over both channels, so they get the same gain and keep their
            // balance.
            peak = std::fmax(peak, std::fabs(s->data[i]));
            if (stereo) peak = std::fmax(peak, std::fabs(s->data_right[i]));
        }
        // A silent range has no peak to scale from, and the gain below would divide by zero.
        if (!(peak > 0.0f)) return 0;
    }
    if (!smp_body_alloc(out, len, stereo)) return 0;
    const float *src[2] = {s->data, stereo ? s->data_right : s->data};
    float *dst[2] = {out->data, out->data_right};
    const float gain = op == SMP_EDIT_NORMALISE ? SMP_EDIT_PEAK / peak : 1.0f;
    for (int32_t c = 0; c < (stereo ? 2 : 1); c++) {
        // The whole channel is copied first, so frames outside the range stay unchanged and the
        // loop rewrites only the range.
        std::memcpy(dst[c], src[c], (size_t)len * sizeof(float));
        float *d = dst[c];
        const float *f = src[c];
        for (int32_t k = 0; k < n; k++) {
            const int32_t i = start + k;
            switch (op) {
            case SMP_EDIT_CLEAR: d[i] = 0.0f; break;
            // Reads the source rather than the copy, whose frames are already being overwritten.
            // For the range 10 to 14, frame 10 takes frame 13 and frame 13 takes frame 10.
            case SMP_EDIT_REVERSE: d[i] = f[end - 1 - k]; break;
            case SMP_EDIT_NORMALISE: d[i] = f[i] * gain; break;
            case SMP_EDIT_FADE_IN: d[i] = f[i] * smp_fade_gain(k, n, true); break;
            case SMP_EDIT_FADE_OUT: d[i] = f[i] * smp_fade_gain(k, n, false); break;
            default: break;
            }
        }
    }
    out->loop_type = type;
    out->loop_start = ls;
    out->loop_end = le;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The waveform's summary

void smp_wave_free(SampleWave *wave) {
    // Only the summary arrays are freed; the data pointers belong to the sample.
    if (!wave) return;
    for (int32_t c = 0; c < 2; c++) {
        mem_free(wave->min[c]);
        mem_free(wave->max[c]);
    }
    *wave = SampleWave{};
}

int32_t smp_wave_build(SampleWave *wave, const Sample *s) {
    if (!wave) return 0;
    // Frees any earlier summary, so the wave must be zeroed or previously built when it is passed
    // in. The reset also lets a failed allocation further down free just what was obtained.
    smp_wave_free(wave);
    if (!s || !s->data || s->length <= 0) return 0;
    const int32_t len = s->length;
    // Rounds up, so a last partial block gets an entry too.
    const int32_t blocks = (int32_t)(((int64_t)len + SMP_WAVE_BLOCK - 1) / SMP_WAVE_BLOCK);
    wave->channels = smp_is_stereo(s) ? 2 : 1;
    wave->data[0] = s->data;
    wave->data[1] = wave->channels == 2 ? s->data_right : s->data;
    wave->length = len;
    wave->blocks = blocks;
    for (int32_t c = 0; c < wave->channels; c++) {
        wave->min[c] = (float *)mem_alloc((int32_t)sizeof(float) * blocks);
        wave->max[c] = (float *)mem_alloc((int32_t)sizeof(float) * blocks);
        if (!wave->min[c] || !wave->max[c]) {
            smp_wave_free(wave);
            return 0;
        }
        const float *d = wave->data[c];
        for (int32_t b = 0; b < blocks; b++) {
            int32_t from = b * SMP_WAVE_BLOCK, to = from + SMP_WAVE_BLOCK < len ? from + SMP_WAVE_BLOCK : len;
            float lo = d[from], hi = d[from];
            for (int32_t i = from + 1; i < to; i++) {
                lo = d[i] < lo ? d[i] : lo;
                hi = d[i] > hi ? d[i] : hi;
            }
            wave->min[c][b] = lo;
            wave->max[c][b] = hi;
        }
    }
    return 1;
}

void smp_wave_columns(const SampleWave *wave, int32_t channel, double first, double per_column, int32_t columns,
                      float *min, float *max) {
    if (!wave || columns <= 0) return;
    // A channel the wave lacks, such as 1 for a mono sample, shows channel 0.
    const int32_t c = channel >= 0 && channel < wave->channels ? channel : 0;
    const float *d = wave->data[c];
    const int64_t len = wave->length;
    for (int32_t col = 0; col < columns; col++) {
        // Each edge is computed from the column number, so rounding does not build up and
        // neighbours meet without gaps. From 0 with 2.5 frames per column, the ranges are 0 to 2,
        // 2 to 5 and 5 to 7.
        int64_t a = (int64_t)std::floor(first + per_column * col);
        int64_t b = (int64_t)std::floor(first + per_column * (col + 1));
        // When zoomed in below one frame per column, each column still covers one frame: at 0.25,
        // columns 0 to 3 all show frame 0.
        if (b <= a) b = a + 1;
        if (a < 0) a = 0;
        if (b > len) b = len;
        // Columns lying wholly before or after the frames are empty after clamping and draw as
        // zero.
        if (!d || a >= b) {
            min[col] = max[col] = 0.0f;
            continue;
        }
        float lo = d[a], hi = d[a];
        // Whole blocks from the summary, the frames at the two ends one by one.
        int64_t ba = (a + SMP_WAVE_BLOCK - 1) / SMP_WAVE_BLOCK, bb = b / SMP_WAVE_BLOCK;
        // A range that contains no whole block has ba at or above bb and is scanned frame by frame
        // instead.
        if (wave->min[c] && ba < bb) {
            for (int64_t i = a; i < ba * SMP_WAVE_BLOCK; i++) {
                lo = d[i] < lo ? d[i] : lo;
                hi = d[i] > hi ? d[i] : hi;
            }
            for (int64_t k = ba; k < bb; k++) {
                lo = wave->min[c][k] < lo ? wave->min[c][k] : lo;
                hi = wave->max[c][k] > hi ? wave->max[c][k] : hi;
            }
            // Since bb rounds down, a partial last block is read here from the frames and not from
            // its summary entry.
            for (int64_t i = bb * SMP_WAVE_BLOCK; i < b; i++) {
                lo = d[i] < lo ? d[i] : lo;
                hi = d[i] > hi ? d[i] : hi;
            }
        } else {
            for (int64_t i = a + 1; i < b; i++) {
                lo = d[i] < lo ? d[i] : lo;
                hi = d[i] > hi ? d[i] : hi;
            }
        }
        min[col] = lo;
        max[col] = hi;
    }
}
