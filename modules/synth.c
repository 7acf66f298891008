/*
 * Synth: a small polyphonic synthesiser, an example external generator module.
 *
 * 32 voices, one per voice number of the note commands (the player uses the track
 * number). Each voice has two detuned oscillators of a chosen wave, a one-pole low-pass
 * filter and a linear ADSR envelope. The program runs at 44100 Hz.
 *
 * Notes may arrive from the GUI thread (keyboard play) while the audio thread renders,
 * so commands only append to a short queue under a spin lock; the render drains the queue
 * at the start of each block.
 *
 * The state is also kept as a chunk (the parameter values behind a tag), so a song keeps
 * the patch even when it is loaded by a host that restores chunks but not parameters.
 */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "q4/plugin.h"

/* Pitch and envelope steps are counted per frame at this rate: 440 Hz moves 440 / 44100 = 0.00998
   of a cycle each frame, and 1 ms lasts 44.1 frames. */
#define SYN_RATE 44100.0f
/* Must stay a power of two, because syn_apply picks the voice by masking with SYN_VOICES - 1. */
#define SYN_VOICES 32
#define SYN_QUEUE 64
#define SYN_INSTANCES 128
#define SYN_PI 3.14159265358979f

/* One index serves the descriptors, the defaults, the live values and the chunk, so the tables
   below must keep this order, and reordering changes what an already saved chunk means. */
enum { SYN_WAVE, SYN_ATTACK, SYN_DECAY, SYN_SUSTAIN, SYN_RELEASE, SYN_CUTOFF, SYN_DETUNE, SYN_VOLUME, SYN_PARAMS };

/* Shared by all instances; the live values sit in SynState. The minimum of 1 ms for attack and
   decay also keeps the divisions in work away from zero. */
static PluginParam syn_descriptors[SYN_PARAMS] = {
    {"Wave", "Wave", 0.0f, 3.0f, Q4_PARAM_WHEEL, 1},
    {"Attack", "Attack", 1.0f, 2000.0f, Q4_PARAM_WHEEL, 1},
    {"Decay", "Decay", 1.0f, 2000.0f, Q4_PARAM_WHEEL, 1},
    {"Sustain", "Sustain", 0.0f, 1.0f, Q4_PARAM_WHEEL, 1},
    {"Release", "Release", 1.0f, 3000.0f, Q4_PARAM_WHEEL, 1},
    {"Cutoff", "Cutoff", 0.0f, 1.0f, Q4_PARAM_WHEEL, 1},
    {"Detune", "Detune", 0.0f, 50.0f, Q4_PARAM_WHEEL, 1},
    {"Volume", "Volume", 0.0f, 1.0f, Q4_PARAM_WHEEL, 1},
};
static const float syn_defaults[SYN_PARAMS] = {2.0f, 5.0f, 300.0f, 0.6f, 250.0f, 0.5f, 8.0f, 0.7f};
static const char *syn_wave_names[4] = {"sine", "triangle", "saw", "square"};

#define SYN_CHUNK_TAG "SYN1"
/* The tag without its terminating zero, then one 4-byte float per parameter: 4 + 4 * 8 = 36 bytes. */
#define SYN_CHUNK_BYTES (4 + 4 * SYN_PARAMS)

/* SYN_OFF has to be 0, since init relies on calloc to start every voice switched off. */
enum { SYN_OFF, SYN_ATTACK_STAGE, SYN_DECAY_STAGE, SYN_SUSTAIN_STAGE, SYN_RELEASE_STAGE };

typedef struct SynVoice {
    int32_t stage;
    /* Position within the wave's cycle, kept from 0 up to but not including 1; the steps are the
       cycles added per frame. */
    float phase1, phase2;
    float step1, step2;
    float level;        /* envelope 0..1 */
    float release_step; /* per frame, fixed when the release starts */
    float filter;       /* low-pass state */
} SynVoice;

typedef struct SynEvent {
    int32_t code;
    int32_t value;
} SynEvent;

/* The parameter values are atomics and need no lock; the lock guards the queue and its count. The
   chunk and text buffers are lent out by pointer, so they live as long as the instance. */
typedef struct SynState {
    _Atomic float value[SYN_PARAMS];
    atomic_flag lock;
    SynEvent queue[SYN_QUEUE];
    int32_t queued;
    SynVoice voices[SYN_VOICES];
    unsigned char chunk[SYN_CHUNK_BYTES];
    char text[32];
} SynState;

static SynState *syn_table[SYN_INSTANCES];

/* Gives NULL for an index outside the table and for an empty slot, so callers check the result
   before using it. */
static SynState *syn_state(Plugin *p) {
    if (p->instance < 0 || p->instance >= SYN_INSTANCES) return NULL;
    return syn_table[p->instance];
}

static float syn_get(SynState *s, int i) { return atomic_load_explicit(&s->value[i], memory_order_relaxed); }

static int32_t syn_set_param(Plugin *p, int32_t index, float value) {
    SynState *s = syn_state(p);
    if (!s || index < 0 || index >= SYN_PARAMS) return 0;
    const PluginParam *d = &syn_descriptors[index];
    if (!(value >= d->min)) value = d->min; /* also catches NaN */
    if (value > d->max) value = d->max;
    atomic_store_explicit(&s->value[index], value, memory_order_relaxed);
    return 1;
}

static float syn_get_param(Plugin *p, int32_t index) {
    SynState *s = syn_state(p);
    if (!s || index < 0 || index >= SYN_PARAMS) return 0.0f;
    return syn_get(s, index);
}

/* The text is written into the instance's own buffer, so the next call for the same instance
   overwrites it. Fractions are cut, not rounded: a wave value of 2.7 shows as "saw". */
static const char *syn_param_text(Plugin *p, int32_t index) {
    static char none[1];
    SynState *s = syn_state(p);
    if (!s) return none;
    float v = (index >= 0 && index < SYN_PARAMS) ? syn_get(s, index) : 0.0f;
    switch (index) {
    case SYN_WAVE: snprintf(s->text, sizeof s->text, "%s", syn_wave_names[(int)v & 3]); break;
    case SYN_ATTACK:
    case SYN_DECAY:
    case SYN_RELEASE: snprintf(s->text, sizeof s->text, "%d ms", (int)v); break;
    case SYN_DETUNE: snprintf(s->text, sizeof s->text, "%d ct", (int)v); break;
    case SYN_SUSTAIN:
    case SYN_CUTOFF:
    case SYN_VOLUME: snprintf(s->text, sizeof s->text, "%d%%", (int)(v * 100.0f)); break;
    default: break;
    }
    return s->text;
}

/* The plugin is marked inactive and without parameters first, so a return of 0, with the table
   full or no memory, leaves it in that state. */
Q4_MODULE_EXPORT int32_t init(Plugin *p) {
    p->active = 0;
    p->name = "Synth";
    p->type = Q4_TYPE_GENERATOR;
    p->param_count = 0;
    p->saved_param_count = 0;
    int slot = -1;
    for (int i = 0; i < SYN_INSTANCES; i++)
        if (!syn_table[i]) {
            slot = i;
            break;
        }
    if (slot < 0) return 0;
    SynState *s = (SynState *)calloc(1, sizeof *s);
    if (!s) return 0;
    atomic_flag_clear(&s->lock);
    for (int i = 0; i < SYN_PARAMS; i++) atomic_init(&s->value[i], syn_defaults[i]);
    /* The slot is filled only after the lock and the defaults are set, and its index becomes the
       instance number that syn_state looks up. */
    syn_table[slot] = s;
    p->instance = slot;
    for (int i = 0; i < SYN_PARAMS; i++) p->params[i] = &syn_descriptors[i];
    p->param_count = SYN_PARAMS;
    p->set_param = syn_set_param;
    p->get_param = syn_get_param;
    p->param_text = syn_param_text;
    p->has_chunk = 1;
    p->chunk_size = 0;
    p->chunk = NULL;
    p->active = 1;
    return 1;
}

static void syn_lock(SynState *s) {
    /* Acquire pairs with the release in syn_unlock, so the next holder sees the queue entries
       written before. The lock is not recursive: taking it twice on one thread would spin forever. */
    while (atomic_flag_test_and_set_explicit(&s->lock, memory_order_acquire)) {
    }
}
static void syn_unlock(SynState *s) { atomic_flag_clear_explicit(&s->lock, memory_order_release); }

static void syn_chunk_fill(SynState *s) {
    memcpy(s->chunk, SYN_CHUNK_TAG, 4);
    for (int i = 0; i < SYN_PARAMS; i++) {
        float v = syn_get(s, i);
        memcpy(s->chunk + 4 + 4 * i, &v, 4);
    }
}

static void syn_chunk_take(Plugin *p) {
    /* A chunk of another version or size is ignored rather than half applied. */
    if (!p->chunk || p->chunk_size != SYN_CHUNK_BYTES || memcmp(p->chunk, SYN_CHUNK_TAG, 4) != 0) return;
    for (int i = 0; i < SYN_PARAMS; i++) {
        float v;
        memcpy(&v, p->chunk + 4 + 4 * i, 4);
        /* Going through the setter clamps what the song holds: a stored sustain of 5.0 becomes
           1.0, and a NaN becomes the minimum. */
        syn_set_param(p, i, v);
    }
}

/* Note commands only join the queue; the voices change when work next runs. */
Q4_MODULE_EXPORT int32_t command(Plugin *p, int32_t code, int32_t value) {
    SynState *s = syn_state(p);
    if (!s) return 0;
    switch (code) {
    case Q4_CMD_NOTE_ON:
    case Q4_CMD_NOTE_OFF:
        syn_lock(s);
        /* With 64 commands already waiting, a further one is dropped; work empties the queue on
           its next call. */
        if (s->queued < SYN_QUEUE) {
            s->queue[s->queued].code = code;
            s->queue[s->queued].value = value;
            s->queued++;
        }
        syn_unlock(s);
        break;
    case Q4_CMD_CHUNK_SAVE:
        syn_chunk_fill(s);
        p->has_chunk = 1;
        p->chunk_size = SYN_CHUNK_BYTES;
        /* The plugin borrows this buffer and does not own it, which is why the delete command
           clears the pointer before freeing the state. */
        p->chunk = s->chunk;
        break;
    case Q4_CMD_CHUNK_LOADED: syn_chunk_take(p); break;
    case Q4_CMD_QUIET: {
        /* Quiet with nothing queued and every voice at its end (a released voice rings until
           its level is 0). */
        int sounding = 0;
        syn_lock(s);
        sounding = s->queued > 0;
        for (int32_t k = 0; k < SYN_VOICES && !sounding; k++) sounding = s->voices[k].stage != SYN_OFF;
        syn_unlock(s);
        return sounding ? 1 : Q4_QUIET;
    }
    case Q4_CMD_DELETE:
        syn_table[p->instance] = NULL;
        if (p->chunk == s->chunk) p->chunk = NULL;
        free(s);
        break;
    default: break;
    }
    return 1;
}

/* Takes a phase from 0 to 1 and returns -1 to 1. The triangle gives -1 at phase 0, 0 at 0.25, 1 at
   0.5 and 0 again at 0.75. */
static float syn_wave(int wave, float phase) {
    switch (wave) {
    case 0: return sinf(2.0f * SYN_PI * phase);
    case 1: return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    case 2: return 2.0f * phase - 1.0f;
    default: return phase < 0.5f ? 1.0f : -1.0f;
    }
}

/* The value packs the voice above bit 16 and the note in the low 16 bits: 0x00030039 is voice 3,
   note 57, 440 Hz. A voice number of 33 wraps to voice 1. */
static void syn_apply(SynState *s, const SynEvent *e) {
    int32_t voice = (e->value >> 16) & (SYN_VOICES - 1);
    SynVoice *v = &s->voices[voice];
    if (e->code == Q4_CMD_NOTE_ON) {
        int32_t note = e->value & 0xFFFF;
        if (note > 127) note = 127;
        /* Note number 57 is A-4 (octave 4, the tenth key). */
        float freq = 440.0f * powf(2.0f, (float)(note - 57) / 12.0f);
        float cents = syn_get(s, SYN_DETUNE);
        v->step1 = freq / SYN_RATE;
        /* Only the second oscillator is detuned: 8 cents turns 440 Hz into about 442 Hz. Detune is
           read here, so a change is heard from the next note on. */
        v->step2 = freq * powf(2.0f, cents / 1200.0f) / SYN_RATE;
        if (v->stage == SYN_OFF) {
            v->phase1 = v->phase2 = 0.0f;
            v->level = 0.0f;
            v->filter = 0.0f;
        }
        /* Retriggering keeps the level, so a repeated note does not click. */
        v->stage = SYN_ATTACK_STAGE;
    } else if (v->stage != SYN_OFF && v->stage != SYN_RELEASE_STAGE) {
        float frames = syn_get(s, SYN_RELEASE) * (SYN_RATE / 1000.0f);
        /* Dividing the present level makes the fade last the set time from wherever it starts:
           level 0.6 over 250 ms is 0.6 / 11025 per frame. */
        v->release_step = v->level / (frames < 1.0f ? 1.0f : frames);
        v->stage = SYN_RELEASE_STAGE;
    }
}

Q4_MODULE_EXPORT int32_t work(Plugin *p, float *left, float *right, int32_t frames) {
    SynState *s = syn_state(p);
    if (frames < 0) frames = 0;
    if (frames > Q4_MAX_BLOCK) frames = Q4_MAX_BLOCK;
    /* The voices add to this buffer, so it must be filled first; without a state or a sounding
       voice it is the whole output. */
    for (int32_t i = 0; i < frames; i++) left[i] = Q4_SILENCE;
    if (s) {
        /* Copying to the stack keeps the lock short: the pitch arithmetic in syn_apply runs after
           it is released, and a note command waits only for the copy. */
        SynEvent events[SYN_QUEUE];
        syn_lock(s);
        int32_t n = s->queued;
        memcpy(events, s->queue, (size_t)n * sizeof events[0]);
        s->queued = 0;
        syn_unlock(s);
        /* Events apply in arrival order, all before the first frame of the block. */
        for (int32_t k = 0; k < n; k++) syn_apply(s, &events[k]);

        /* Parameters are read once per block, so a change made while it renders is heard from the
           next one. */
        int wave = (int)syn_get(s, SYN_WAVE) & 3;
        float attack = 1.0f / (syn_get(s, SYN_ATTACK) * (SYN_RATE / 1000.0f));
        float sustain = syn_get(s, SYN_SUSTAIN);
        /* A sustain of 1 gives a decay step of 0, and the voice then passes to the sustain stage
           on its first decay frame. */
        float decay = (1.0f - sustain) / (syn_get(s, SYN_DECAY) * (SYN_RATE / 1000.0f));
        float cutoff = syn_get(s, SYN_CUTOFF);
        /* Squaring gives finer control at the low end: cutoff 0 gives 0.01, 0.5 gives 0.2575, and
           1 gives 1, where the filter follows its input exactly. */
        float coef = 0.01f + 0.99f * cutoff * cutoff;
        /* Samples are on a 16-bit scale. At full volume one voice peaks near 6553, so five at
           their peak together reach 32767. */
        float gain = 0.2f * 32767.0f * syn_get(s, SYN_VOLUME);
        for (int32_t k = 0; k < SYN_VOICES; k++) {
            SynVoice *v = &s->voices[k];
            if (v->stage == SYN_OFF) continue;
            for (int32_t i = 0; i < frames; i++) {
                switch (v->stage) {
                case SYN_ATTACK_STAGE:
                    v->level += attack;
                    if (v->level >= 1.0f) {
                        v->level = 1.0f;
                        v->stage = SYN_DECAY_STAGE;
                    }
                    break;
                case SYN_DECAY_STAGE:
                    v->level -= decay;
                    if (v->level <= sustain) {
                        v->level = sustain;
                        v->stage = SYN_SUSTAIN_STAGE;
                    }
                    break;
                case SYN_SUSTAIN_STAGE: v->level = sustain; break;
                case SYN_RELEASE_STAGE:
                    v->level -= v->release_step;
                    if (v->level <= 0.0f) {
                        v->level = 0.0f;
                        v->stage = SYN_OFF;
                    }
                    break;
                default: break;
                }
                float x = 0.5f * (syn_wave(wave, v->phase1) + syn_wave(wave, v->phase2));
                v->filter += coef * (x - v->filter);
                left[i] += gain * v->level * v->filter;
                v->phase1 += v->step1;
                /* One subtraction is enough: the highest note, 127, at 50 cents of detune still
                   steps only about 0.59 of a cycle per frame. */
                if (v->phase1 >= 1.0f) v->phase1 -= 1.0f;
                v->phase2 += v->step2;
                if (v->phase2 >= 1.0f) v->phase2 -= 1.0f;
                /* The release has just ended, so the rest of the block needs nothing from this
                   voice. */
                if (v->stage == SYN_OFF) break;
            }
        }
    }
    /* The synth is mono, so the right channel is a copy of the left; the two buffers must not
       overlap. */
    memcpy(right, left, (size_t)frames * sizeof(float));
    __atomic_store_n(&p->rendered, 1, __ATOMIC_RELAXED);
    return 1;
}
