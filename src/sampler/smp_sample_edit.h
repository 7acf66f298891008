// Editing a sample's frames: the operations of the sample editor (cut, paste, clear, reverse,
// normalise, fades) built as a new body beside the playing one, the sample clipboard, the
// swap that puts a body in place while the audio thread plays, loop points kept valid, and
// the min/max summary the waveform is drawn from.
//
// Everything here runs on the GUI thread. The audio thread never sees a half-made body: a new
// body is built in buffers of its own, then published by smp_sample_swap_body under every
// sampler instance's lock, which also stops the voices that play the old frames; after the
// swap no voice holds the old buffers and the caller may free them (or keep them for undo).
#pragma once
#include <cstdint>

struct Sample;

// What a data edit replaces at once: the frames of both channels, their length and the loop
// (kept inside the frames). data_right is data unless stereo is 1.
struct SampleBody {
    float *data;
    float *data_right;
    int32_t stereo;
    int32_t length;
    int32_t loop_type;
    int32_t loop_start;
    int32_t loop_end;
};

// Frames copied or cut, for a later paste. right is left unless stereo is 1.
struct SampleClip {
    float *left;
    float *right;
    int32_t length;
    int32_t stereo;
};
extern SampleClip smp_clip;

enum {
    SMP_EDIT_CUT = 0,    // frames [start, end) removed (into the clipboard: smp_clip_copy first)
    SMP_EDIT_PASTE,      // the clipboard in place of [start, end) (inserted where start == end)
    SMP_EDIT_CLEAR,      // [start, end) silenced
    SMP_EDIT_REVERSE,    // [start, end) played backwards
    SMP_EDIT_NORMALISE,  // [start, end) scaled so its peak is the loudest frame a song keeps
    SMP_EDIT_FADE_IN,    // [start, end) from silence up to full level
    SMP_EDIT_FADE_OUT,   // [start, end) from full level down to silence
    SMP_EDIT_OPS
};
// The loudest frame normalising aims at: +1.0 would be cut to 32767/32768 when saved.
#define SMP_EDIT_PEAK (32767.0f / 32768.0f)

// The body the operation gives on frames [start, end) of the sample (clipped to its frames),
// in new buffers; the sample is not touched. Loop points move with the frames around them and
// are kept valid (smp_loop_fit). 1 with out filled; 0 with nothing allocated when there is
// nothing to change (no frames, an empty range where one is needed, an empty clipboard for a
// paste, silence to normalise), the result would be too long, or memory ran out.
int32_t smp_edit_make(const Sample *s, int32_t op, int32_t start, int32_t end, const SampleClip *clip,
                      SampleBody *out);
// Frames [start, end) of the sample into smp_clip (what it held goes). 0 when the range is
// empty or memory ran out (the clipboard then keeps what it had).
int32_t smp_clip_copy(const Sample *s, int32_t start, int32_t end);
void smp_clip_clear();

// The body a sample has now (its buffers, not a copy).
void smp_body_of(const Sample *s, SampleBody *b);
// Frees a body's buffers (one buffer when mono) and empties it. Never a live sample's body.
void smp_body_free(SampleBody *b);
// Puts the body in the sample and gives back, in the same record, the body it had. Every
// sampler instance's lock is held for the exchange and the voices that play the sample are
// stopped, so once it returns nothing on the audio thread reads the old buffers. GUI thread.
void smp_sample_swap_body(Sample *s, SampleBody *b);
// The sample's loop type and points changed under the instances' locks; voices that play it
// take the new loop at once. The points are kept valid first. GUI thread.
void smp_sample_set_loop(Sample *s, int32_t type, int32_t start, int32_t end);
// Loop points inside a sample of the given length: 0 <= start <= end <= length, and a forward
// or ping-pong loop that can no longer hold a frame is turned off (type 0, points 0).
void smp_loop_fit(int32_t length, int32_t *type, int32_t *start, int32_t *end);

// The waveform's summary: the lowest and highest frame of each block of SMP_WAVE_BLOCK frames,
// per channel, so that a column of the view covering many blocks reads a few values each.
#define SMP_WAVE_BLOCK 256
struct SampleWave {
    const float *data[2]; // the channels summarised (the sample's buffers)
    int32_t channels;     // 1, or 2 for a stereo sample
    int32_t length;
    int32_t blocks;
    float *min[2];
    float *max[2];
};
// Builds the summary of the sample's frames (wave emptied first). 0 without memory or frames.
int32_t smp_wave_build(SampleWave *wave, const Sample *s);
void smp_wave_free(SampleWave *wave);
// The lowest and highest frame of each of columns pixel columns, column c covering frames
// [first + c * per_column, first + (c + 1) * per_column) of the channel (at least one frame;
// a column past the frames gives 0 and 0). per_column > 0.
void smp_wave_columns(const SampleWave *wave, int32_t channel, double first, double per_column, int32_t columns,
                      float *min, float *max);
