// The built-in sampler plugin: 32 voices per instance playing the global instruments.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/relaxed.h"
#include "q4/plugin.h"
#include "sampler/smp_instrument.h"

#define SMP_VOICES 32
#define SMP_MAX_INSTANCES 256
#define SMP_RAMP_FRAMES 32
#define SMP_PATH "q4:sampler"

struct SamplerVoice {
    int32_t active;
    Envelope envelope; // private copy of the instrument's volume envelope, cursor included
    int32_t key_held;
    float volume;
    float env_value;
    float ramp_step;
    int32_t ramp_left;
    float gain;
    float prev_gain;
    float *data;
    float *data_right;
    float position;
    float step;
    int32_t loop_type;
    int32_t loop_start;
    int32_t loop_end;
    int32_t length;
    Instrument *instrument;
    // What the voice plays from, so that a sample can be stopped before it is released.
    Instrument *source;
    const Sample *sample;
    // The bulk run the voice is in (smp_voice_simd.cpp): from plan_position with plan_step in a
    // sample of plan_length frames, plan_left more frames may run with the exact step
    // plan_exact. It depends on those three alone, so it is carried from one render to the next
    // while the step and the length stay and the position is where the run left it (a loop's
    // jump or a new note moves the position and ends it). Audio thread only.
    float plan_position, plan_step, plan_exact;
    int32_t plan_length, plan_left;
};

struct SamplerState {
    Relaxed<float> volume;
    SamplerVoice voices[SMP_VOICES];
    // Serialises commands and ticks with the render of this instance; held for short work.
    std::atomic<int32_t> lock;
};

extern SamplerState *smp_state_table[SMP_MAX_INSTANCES];
extern int32_t smp_instance_count;
extern Relaxed<float> smp_output_rate;

// Appends a sampler to the plugin list ("q4:sampler"). 1, or 0 without a change to the list.
int32_t plug_add_sampler();
// Registers the sampler as the built-in plugin kind "q4:sampler" (at engine start-up).
void smp_register_kind();

int32_t smp_plugin_init(Plugin *p);
int32_t smp_plugin_command(Plugin *p, int32_t code, int32_t value);
int32_t smp_plugin_work(Plugin *p, float *left, float *right, int32_t frames);
int32_t smp_plugin_tick(Plugin *p);
int32_t smp_set_param(Plugin *p, int32_t index, float value);
float smp_get_param(Plugin *p, int32_t index);
const char *smp_param_text(Plugin *p, int32_t index);

// The instance state of a sampler plugin, or none.
SamplerState *smp_state_of(const Plugin *p);

// The sampler editor changes an instrument's keymap, envelopes and a sample's base note while
// notes may start: note-on reads them under its instance's lock, so the editor writes them
// holding every instance's lock (GUI thread only; keep the work between the two calls short
// and call nothing that sends a sampler command).
void smp_edit_lock();
void smp_edit_unlock();
// GUI thread, between smp_edit_lock and smp_edit_unlock (so no render or note-on runs), after
// a sample's loop fields changed: the voices that play the sample take the new loop at once,
// so a held note follows the loop being dragged. Its data must be the same buffer (a data
// change stops the voices instead).
void smp_voices_follow_loop(const Sample *s);
// GUI thread, between smp_edit_lock and smp_edit_unlock: the voices that play the sample stop
// (its frames are about to be replaced; none reads them once the locks are let go).
void smp_voices_stop_sample(const Sample *s);

// Building blocks of the render, exposed for the editor, tests and benchmarks.
float smp_note_step(int32_t note, int32_t finetune);
float smp_env_step(int32_t key_held, Envelope *env);
void smp_env_start(Envelope *env);
void smp_voice_update_gain(SamplerVoice *v);
void smp_voice_render(float *out, SamplerVoice *v, int32_t frames);
void smp_voice_note_on(SamplerVoice *v, int32_t note);

// Trace lines of the render ("do tylu!" and friends) are queued without I/O on the audio
// thread; the main thread prints them with smp_trace_flush. smp_trace_drain appends the
// queued lines to buf (NUL-terminated, cut to size) and returns the number of lines taken.
void smp_trace_flush();
int32_t smp_trace_drain(char *buf, int32_t size);
int32_t smp_trace_dropped();
