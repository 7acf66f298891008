/*
 * Echo: a stereo feedback delay, an example external effect module.
 *
 * It mixes its inputs the way the Master does (each input rendered once per block, then
 * added with the edge's volume and pan), then feeds the mix through a delay line whose
 * output is fed back into it. The program runs at 44100 Hz, so times are converted at
 * that rate.
 */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "q4/plugin.h"

#define ECHO_RATE 44100
#define ECHO_MAX_MS 2000.0f
/* A power of two above 2 s of frames, so the ring index wraps with a mask. */
#define ECHO_RING 131072
#define ECHO_MASK (ECHO_RING - 1)

enum { ECHO_TIME, ECHO_FEEDBACK, ECHO_MIX, ECHO_PARAMS };

static PluginParam echo_descriptors[ECHO_PARAMS] = {
    {"Time", "Time", 10.0f, ECHO_MAX_MS, Q4_PARAM_WHEEL, 1},
    {"Feedback", "Feedback", 0.0f, 0.95f, Q4_PARAM_WHEEL, 1},
    {"Mix", "Mix", 0.0f, 1.0f, Q4_PARAM_WHEEL, 1},
};
static const float echo_defaults[ECHO_PARAMS] = {375.0f, 0.4f, 0.35f};

typedef struct EchoState {
    /* Parameters are set from the GUI thread while the audio thread renders. */
    _Atomic float value[ECHO_PARAMS];
    float *ring_left;
    float *ring_right;
    int32_t write;
    /* Frames rendered since a value of half an output step or more went into the delay line
       (audio thread; read by the quiet question, never at the same time). Once it covers the
       whole line, everything the line can still give back is below that. */
    int32_t quiet_frames;
    char text[32];
} EchoState;

/* Half a step of the 16-bit output, on the graph's scale. */
#define ECHO_QUIET_FLOOR 0.5f

/* The record's instance field indexes this table; an int is all the record offers that
 * is the same size on every build. Init and deletion run on the GUI thread only. */
#define ECHO_INSTANCES 128
static EchoState *echo_table[ECHO_INSTANCES];

static EchoState *echo_state(Plugin *p) {
    if (p->instance < 0 || p->instance >= ECHO_INSTANCES) return NULL;
    return echo_table[p->instance];
}

static float echo_get(EchoState *s, int i) {
    return atomic_load_explicit(&s->value[i], memory_order_relaxed);
}

static int32_t echo_set_param(Plugin *p, int32_t index, float value) {
    EchoState *s = echo_state(p);
    if (!s || index < 0 || index >= ECHO_PARAMS) return 0;
    const PluginParam *d = &echo_descriptors[index];
    if (!(value >= d->min)) value = d->min; /* also catches NaN */
    if (value > d->max) value = d->max;
    atomic_store_explicit(&s->value[index], value, memory_order_relaxed);
    return 1;
}

static float echo_get_param(Plugin *p, int32_t index) {
    EchoState *s = echo_state(p);
    if (!s || index < 0 || index >= ECHO_PARAMS) return 0.0f;
    return echo_get(s, index);
}

static const char *echo_param_text(Plugin *p, int32_t index) {
    static char none[1];
    EchoState *s = echo_state(p);
    if (!s) return none;
    switch (index) {
    case ECHO_TIME: snprintf(s->text, sizeof s->text, "%d ms", (int)echo_get(s, ECHO_TIME)); break;
    case ECHO_FEEDBACK:
        snprintf(s->text, sizeof s->text, "%d%%", (int)(echo_get(s, ECHO_FEEDBACK) * 100.0f));
        break;
    case ECHO_MIX: snprintf(s->text, sizeof s->text, "%d%%", (int)(echo_get(s, ECHO_MIX) * 100.0f)); break;
    default: break;
    }
    return s->text;
}

Q4_MODULE_EXPORT int32_t init(Plugin *p) {
    p->active = 0;
    p->name = "Echo";
    p->type = Q4_TYPE_EFFECT;
    p->param_count = 0;
    p->saved_param_count = 0;
    int slot = -1;
    for (int i = 0; i < ECHO_INSTANCES; i++)
        if (!echo_table[i]) {
            slot = i;
            break;
        }
    if (slot < 0) return 0;
    EchoState *s = (EchoState *)calloc(1, sizeof *s);
    if (!s) return 0;
    s->ring_left = (float *)calloc(ECHO_RING, sizeof(float));
    s->ring_right = (float *)calloc(ECHO_RING, sizeof(float));
    if (!s->ring_left || !s->ring_right) {
        free(s->ring_left);
        free(s->ring_right);
        free(s);
        return 0;
    }
    for (int i = 0; i < ECHO_PARAMS; i++) atomic_init(&s->value[i], echo_defaults[i]);
    s->quiet_frames = ECHO_RING; /* the line starts empty */
    echo_table[slot] = s;
    p->instance = slot;
    for (int i = 0; i < ECHO_PARAMS; i++) p->params[i] = &echo_descriptors[i];
    p->param_count = ECHO_PARAMS;
    p->set_param = echo_set_param;
    p->get_param = echo_get_param;
    p->param_text = echo_param_text;
    p->active = 1;
    return 1;
}

Q4_MODULE_EXPORT int32_t command(Plugin *p, int32_t code, int32_t value) {
    (void)value;
    if (code == Q4_CMD_QUIET) {
        /* Quiet inputs (each answers for itself) keep a quiet line quiet: the feedback is below
           1, and what they add is far below the floor. */
        EchoState *s = echo_state(p);
        return s && s->quiet_frames >= ECHO_RING ? Q4_QUIET : 1;
    }
    if (code == Q4_CMD_DELETE) {
        EchoState *s = echo_state(p);
        if (s) {
            echo_table[p->instance] = NULL;
            free(s->ring_left);
            free(s->ring_right);
            free(s);
        }
    }
    return 1;
}

/* The Master's input mixing: silence first, then every input that is not disabled,
 * rendered if it has not been this block, added with the edge's gains. */
static void echo_mix_inputs(Plugin *p, float *left, float *right, int32_t frames) {
    for (int32_t i = 0; i < frames; i++) left[i] = right[i] = Q4_SILENCE;
    int32_t count = __atomic_load_n(&p->input_count, __ATOMIC_ACQUIRE);
    if (count > Q4_MAX_EDGES) count = Q4_MAX_EDGES;
    for (int32_t k = 0; k < count; k++) {
        Plugin *in = __atomic_load_n(&p->inputs[k], __ATOMIC_RELAXED);
        if (!in || __atomic_load_n(&in->disabled, __ATOMIC_RELAXED)) continue;
        if (!__atomic_load_n(&in->rendered, __ATOMIC_RELAXED)) in->work(in, in->out_left, in->out_right, frames);
        float pan, vol;
        __atomic_load(&p->input_pan[k], &pan, __ATOMIC_RELAXED);
        __atomic_load(&p->input_volume[k], &vol, __ATOMIC_RELAXED);
        float gl = 2.0f - pan < 1.0f ? 2.0f - pan : 1.0f;
        float gr = pan < 1.0f ? pan : 1.0f;
        float l = gl * vol, r = gr * vol;
        for (int32_t i = 0; i < frames; i++) {
            left[i] += l * in->out_left[i];
            right[i] += r * in->out_right[i];
        }
    }
}

Q4_MODULE_EXPORT int32_t work(Plugin *p, float *left, float *right, int32_t frames) {
    EchoState *s = echo_state(p);
    if (frames < 0) frames = 0;
    if (frames > Q4_MAX_BLOCK) frames = Q4_MAX_BLOCK;
    echo_mix_inputs(p, left, right, frames);
    if (s) {
        int32_t delay = (int32_t)(echo_get(s, ECHO_TIME) * (ECHO_RATE / 1000.0f));
        if (delay < 1) delay = 1;
        if (delay > ECHO_RING - 1) delay = ECHO_RING - 1;
        float fb = echo_get(s, ECHO_FEEDBACK), mix = echo_get(s, ECHO_MIX);
        int32_t w = s->write;
        int loud = 0;
        for (int32_t i = 0; i < frames; i++) {
            int32_t r = (w - delay) & ECHO_MASK;
            float dl = s->ring_left[r], dr = s->ring_right[r];
            /* The right channel's echo feeds the left one and back: a gentle ping-pong. */
            float nl = left[i] + fb * dr, nr = right[i] + fb * dl;
            s->ring_left[w] = nl;
            s->ring_right[w] = nr;
            /* not-a-number counts as loud */
            loud |= !(fabsf(nl) < ECHO_QUIET_FLOOR) | !(fabsf(nr) < ECHO_QUIET_FLOOR);
            left[i] += mix * dl;
            right[i] += mix * dr;
            w = (w + 1) & ECHO_MASK;
        }
        s->write = w;
        if (loud) s->quiet_frames = 0;
        else if (s->quiet_frames < ECHO_RING) s->quiet_frames += frames;
    }
    __atomic_store_n(&p->rendered, 1, __ATOMIC_RELAXED);
    return 1;
}
