// The 256 instruments of the built-in sampler: records, ownership and the shared
// operations that create and release samples.
#pragma once
#include <cstdint>

#include "base/relaxed.h"

#define SMP_INSTRUMENTS 256
#define SMP_SLOTS 256
#define SMP_KEYS 256
#define SMP_ENV_POINTS 256
#define SMP_NAME_BYTES 128

enum { SMP_ENV_VOLUME = 0, SMP_ENV_PANNING = 1, SMP_ENV_FILTER = 2, SMP_ENV_LFO = 3, SMP_ENVS = 4 };
enum { SMP_LOOP_NONE = 0, SMP_LOOP_FORWARD = 1, SMP_LOOP_PINGPONG = 2 };

struct EnvelopePoint {
    float value;  // 0..1 for imported envelopes
    int32_t tick; // position on the time axis, in engine ticks
};

struct Envelope {
    int32_t enabled;
    int32_t looped;
    int32_t sustain;
    int32_t point_count; // 0..256
    EnvelopePoint points[SMP_ENV_POINTS];
    int32_t reserved;
    int32_t sustain_point;
    int32_t loop_start;
    int32_t loop_end;
    // Playback cursor, meaningful only in a voice's private copy.
    int32_t seg_from;
    int32_t seg_to;
    int32_t tick;
};

struct Sample {
    char name[SMP_NAME_BYTES];
    int32_t length; // frames in data
    int32_t loop_type;
    int32_t loop_start;
    int32_t loop_end;
    int32_t relative_note;
    float volume;
    float panning;
    float finetune; // whole number -128..127, 1/128 semitone
    int32_t stereo;
    float *data;       // length frames plus one guard frame 0.0
    float *data_right; // == data unless stereo
    // Unique to this record in the run (given by smp_new_sample): an undo step that names a
    // sample finds it by slot and serial, so a sample released and another made at the same
    // address is never taken for it. Not stored in songs.
    uint32_t serial;
};

struct Instrument {
    char name[SMP_NAME_BYTES];
    int32_t keymap[SMP_KEYS];
    Envelope envelopes[SMP_ENVS];
    int32_t vibrato_type;
    int32_t vibrato_sweep;
    int32_t vibrato_depth;
    int32_t vibrato_rate;
    int32_t volume_fadeout;
    int32_t reserved[3];
    int32_t sample_count;
    Sample *samples[SMP_SLOTS];
};

extern Instrument smp_instruments[SMP_INSTRUMENTS];
extern Relaxed<int32_t> smp_current_instrument;

void smp_init_instruments();
void smp_reset_instruments();
// A new zeroed Sample in the slot; what the slot held is released first (voices playing
// it are stopped before its data goes). sample_count is not changed.
Sample *smp_new_sample(Instrument *inst, int32_t slot);
float *smp_alloc_sample_data(int32_t length);
void smp_release_samples(Instrument *inst);
// All 256 instruments taken out whole into out (their voices stopped; the live ones are left
// empty), put back (what is live then goes), or the samples of a taken set freed. GUI thread,
// the audio thread parked for the first two.
void smp_instruments_take(Instrument *out);
void smp_instruments_put(const Instrument *in);
void smp_instruments_free(Instrument *kept);
void smp_clear_instrument(Instrument *inst);

// Changing an instrument while audio runs: smp_silence_instrument stops every voice that
// plays from the instrument and keeps new notes off it; smp_unsilence_instrument lets notes
// start again once the change is complete. Calls nest.
void smp_silence_instrument(int32_t index);
void smp_unsilence_instrument(int32_t index);
// 1 while the instrument is being changed (note-on leaves such voices silent).
int32_t smp_instrument_busy(int32_t index);
int32_t smp_instrument_index(const Instrument *inst);

// The plugin side provides this: stops, in every sampler instance, the voices that play
// from the instrument (or from the given sample when it is not null).
void smp_stop_voices_of(const Instrument *inst, const Sample *sample);
