// The built-in sampler plugin: instances, voices and their render.
//
// Sections: trace queue (lines the audio thread leaves for the GUI thread) · instance lock ·
// pitch, envelope, gain · render · plugin operations (init, commands, parameters, adding,
// the built-in kind).
#include "sampler/smp_plugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/drv.h"
#include "base/mem.h"
#include "base/trace.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "sampler/smp_voice_simd.h"

SamplerState *smp_state_table[SMP_MAX_INSTANCES];
int32_t smp_instance_count;
Relaxed<float> smp_output_rate{44100.0f};

static char smp_volume_name[] = "Volume";
static PluginParam smp_volume_param = {smp_volume_name, smp_volume_name, 0.0f, 5.0f, Q4_PARAM_WHEEL, 0};
static PluginParam *smp_param_list[] = {&smp_volume_param, nullptr};
static char smp_text_buffer[64];

static const float smp_silence = Q4_SILENCE;

// ---------------------------------------------------------------------------------------------
// Trace queue: many producers (audio thread, GUI note-offs), one consumer (the main thread).

enum { SMP_TRACE_SLOTS = 1024, SMP_TRACE_NOTE_OFF = 1, SMP_TRACE_BACKWARD = 2, SMP_TRACE_FORWARD = 3 };

// A slot's turn is kept relative to its index, so the zero-filled ring starts ready.
struct SmpTraceSlot {
    std::atomic<uint32_t> turn;
    int32_t code;
    int32_t arg;
};

static SmpTraceSlot smp_trace_ring[SMP_TRACE_SLOTS];
static std::atomic<uint32_t> smp_trace_head{0};
static uint32_t smp_trace_tail;
static std::atomic<int32_t> smp_trace_lost{0};

static uint32_t smp_trace_seq(uint32_t pos) {
    return smp_trace_ring[pos % SMP_TRACE_SLOTS].turn.load(std::memory_order_acquire) + pos % SMP_TRACE_SLOTS;
}
static void smp_trace_set_seq(uint32_t pos, uint32_t seq) {
    smp_trace_ring[pos % SMP_TRACE_SLOTS].turn.store(seq - pos % SMP_TRACE_SLOTS, std::memory_order_release);
}

static void smp_trace(int32_t code, int32_t arg) {
    uint32_t pos = smp_trace_head.load(std::memory_order_relaxed);
    for (;;) {
        SmpTraceSlot &s = smp_trace_ring[pos % SMP_TRACE_SLOTS];
        uint32_t seq = smp_trace_seq(pos);
        int32_t dif = (int32_t)(seq - pos);
        if (dif == 0) {
            if (smp_trace_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                s.code = code;
                s.arg = arg;
                smp_trace_set_seq(pos, pos + 1);
                return;
            }
        } else if (dif < 0) {
            // Full: nobody printed for a while. Losing a diagnostic line is better than waiting.
            smp_trace_lost.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            pos = smp_trace_head.load(std::memory_order_relaxed);
        }
    }
}

static int32_t smp_trace_pop(int32_t *code, int32_t *arg) {
    SmpTraceSlot &s = smp_trace_ring[smp_trace_tail % SMP_TRACE_SLOTS];
    if (smp_trace_seq(smp_trace_tail) != smp_trace_tail + 1) return 0;
    *code = s.code;
    *arg = s.arg;
    smp_trace_set_seq(smp_trace_tail, smp_trace_tail + SMP_TRACE_SLOTS);
    smp_trace_tail++;
    return 1;
}

static int32_t smp_trace_format(char *out, int32_t size, int32_t code, int32_t arg) {
    switch (code) {
    case SMP_TRACE_NOTE_OFF: return std::snprintf(out, (size_t)size, "note off! %d\n", arg);
    case SMP_TRACE_BACKWARD: return std::snprintf(out, (size_t)size, "do tylu!\n");
    case SMP_TRACE_FORWARD: return std::snprintf(out, (size_t)size, "do przodu!\n");
    }
    if (size > 0) out[0] = 0;
    return 0;
}

void smp_trace_flush() {
    int32_t code, arg;
    char line[64];
    bool any = false;
    while (smp_trace_pop(&code, &arg)) {
        smp_trace_format(line, (int32_t)sizeof line, code, arg);
        trace_printf("%s", line);
        any = true;
    }
    if (any) trace_flush();
}

int32_t smp_trace_drain(char *buf, int32_t size) {
    int32_t code, arg, n = 0, used = 0;
    char line[64];
    if (buf && size > 0) buf[0] = 0;
    while (smp_trace_pop(&code, &arg)) {
        int32_t len = smp_trace_format(line, (int32_t)sizeof line, code, arg);
        if (buf && len > 0 && used + len < size) {
            std::memcpy(buf + used, line, (size_t)len + 1);
            used += len;
        }
        n++;
    }
    return n;
}

int32_t smp_trace_dropped() { return smp_trace_lost.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Instance lock.

static void smp_lock(SamplerState *st) {
    int32_t spins = 0;
    for (;;) {
        int32_t expected = 0;
        if (st->lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        while (st->lock.load(std::memory_order_relaxed) != 0) {
            if (++spins > 64) std::this_thread::yield();
        }
    }
}

static void smp_unlock(SamplerState *st) { st->lock.store(0, std::memory_order_release); }

static SamplerState *smp_table_get(int32_t i) {
    return std::atomic_ref<SamplerState *>(smp_state_table[i]).load(std::memory_order_acquire);
}

SamplerState *smp_state_of(const Plugin *p) {
    if (!p) return nullptr;
    int32_t i = shared_get(p->instance);
    if (i < 0 || i >= SMP_MAX_INSTANCES) return nullptr;
    return smp_table_get(i);
}

static void smp_voice_stop(SamplerVoice *v) {
    v->active = 0;
    v->data = nullptr;
    v->data_right = nullptr;
    v->source = nullptr;
    v->sample = nullptr;
}

void smp_stop_voices_of(const Instrument *inst, const Sample *sample) {
    if (!inst) return;
    for (int32_t i = 0; i < SMP_MAX_INSTANCES; i++) {
        SamplerState *st = smp_table_get(i);
        if (!st) continue;
        smp_lock(st);
        for (int32_t v = 0; v < SMP_VOICES; v++) {
            SamplerVoice *vo = &st->voices[v];
            if (vo->source == inst && (!sample || vo->sample == sample)) smp_voice_stop(vo);
        }
        smp_unlock(st);
    }
}

// The instances the editor holds, in table order (the only order anyone takes several in).
static SamplerState *smp_edit_held[SMP_MAX_INSTANCES];
static int32_t smp_edit_held_count = 0;

void smp_edit_lock() {
    smp_edit_held_count = 0;
    for (int32_t i = 0; i < SMP_MAX_INSTANCES; i++) {
        SamplerState *st = smp_table_get(i);
        if (!st) continue;
        smp_lock(st);
        smp_edit_held[smp_edit_held_count++] = st;
    }
}

void smp_edit_unlock() {
    for (int32_t i = smp_edit_held_count; i-- > 0;) smp_unlock(smp_edit_held[i]);
    smp_edit_held_count = 0;
}

// ---------------------------------------------------------------------------------------------
// Pitch, envelope, gain.

float smp_note_step(int32_t note, int32_t finetune) {
    float period = 7680.0f - 64.0f * (float)note - 0.5f * (float)finetune;
    float freq = (float)(8363.0 * std::pow(2.0, (4608.0 - (double)period) / 768.0));
    return freq / (float)smp_output_rate;
}

void smp_env_start(Envelope *env) {
    env->seg_from = 0;
    env->seg_to = 1;
    env->tick = 0;
}

static int32_t smp_clamp_point(int32_t i, int32_t count) {
    if (i < 0) return 0;
    if (i >= count) return count - 1;
    return i;
}

float smp_env_step(int32_t key_held, Envelope *env) {
    if (env->enabled == 0) return 1.0f;
    int32_t count = env->point_count;
    if (count > SMP_ENV_POINTS) count = SMP_ENV_POINTS;
    // No points at all: nothing to follow, so the envelope is silent.
    if (count <= 0) return 0.0f;
    if (count == 1) return env->points[0].value;

    // Cursor indexes come from files and may point anywhere; read only existing points.
    int32_t a = smp_clamp_point(env->seg_from, count);
    int32_t b = smp_clamp_point(env->seg_to, count);
    const EnvelopePoint &pa = env->points[a];
    const EnvelopePoint &pb = env->points[b];
    float result;
    if (pa.tick == pb.tick) {
        result = pa.value;
    } else {
        // Ticks come from song files and may lie far apart: differences are taken in 64 bits.
        result = pa.value + (pb.value - pa.value) * (float)((int64_t)env->tick - pa.tick) /
                                (float)((int64_t)pb.tick - pa.tick);
    }

    if (env->sustain == 1 && key_held == 1 && env->seg_from == env->sustain_point) return result;

    // At the end of the time axis the cursor stays put (no point can lie beyond it).
    if (env->tick < INT32_MAX) env->tick += 1;
    if (env->tick > pb.tick) {
        env->seg_from = env->seg_to;
        env->seg_to = env->seg_to + 1;
        if (env->looped == 0 && env->seg_to >= env->point_count) {
            env->tick -= 1;
            env->seg_to -= 1;
        }
        if (env->looped == 1 && env->seg_to > env->loop_end) {
            int32_t ls = smp_clamp_point(env->loop_start, count);
            env->seg_from = ls;
            env->seg_to = ls + 1;
            env->tick = env->points[ls].tick;
        }
        // A loop end far beyond the points would walk the cursor for ever; park it on the last.
        if (env->seg_from >= SMP_ENV_POINTS || env->seg_to > SMP_ENV_POINTS) {
            env->seg_from = count - 1;
            env->seg_to = count - 1;
        }
    }
    return result;
}

void smp_voice_update_gain(SamplerVoice *v) {
    v->prev_gain = v->gain;
    v->gain = v->env_value * v->volume;
    v->ramp_left = 0;
    v->ramp_step = 0.0f;
    if (std::fabs(v->gain - v->prev_gain) > 0.001f) {
        v->ramp_left = SMP_RAMP_FRAMES;
        v->ramp_step = (v->gain - v->prev_gain) / 32.0f;
        v->gain = v->prev_gain;
    }
}

// ---------------------------------------------------------------------------------------------
// Render.

// Folds a position that overshot a loop by more than the loop's length back inside it, so a
// step longer than the loop still advances (the plain wrap would leave it outside for ever).
static void smp_fold_forward(SamplerVoice *v, float ls, float le) {
    float span = le - ls;
    v->position = ls + std::fmod(v->position - ls, span);
    if (!(v->position >= ls && v->position < le)) v->position = ls;
}

static void smp_fold_pingpong(SamplerVoice *v, float ls, float le) {
    float span = le - ls;
    float d = std::fmod(v->position - ls, 2.0f * span);
    if (d < 0.0f) d += 2.0f * span;
    float mag = std::fabs(v->step);
    if (d < span) {
        v->position = ls + d;
        v->step = mag;
    } else {
        v->position = le - (d - span);
        v->step = -mag;
    }
    if (!(v->position >= ls && v->position <= le)) {
        v->position = ls;
        v->step = mag;
    }
}

void smp_voice_render(float *out, SamplerVoice *v, int32_t frames) {
    smp_voice_render_with(out, v, frames, smp_resample_chosen());
}

void smp_voice_render_with(float *out, SamplerVoice *v, int32_t frames, SmpResampleFn resample) {
    if (!v->data) return;
    const float ls = (float)v->loop_start;
    const float le = (float)v->loop_end;
    const float len = (float)v->length;
    int32_t written = 0;
    while (frames > 0) {
        if (v->step < 0.0f) {
            if (v->loop_type == SMP_LOOP_PINGPONG && v->position <= ls) {
                smp_trace(SMP_TRACE_FORWARD, 0);
                v->position = 2.0f * ls - v->position;
                v->step = -v->step;
                if (v->position > le) smp_fold_pingpong(v, ls, le);
            }
            // A ping-pong loop from frame 0 that turns exactly at 0 plays on forward; only a
            // voice still moving backward ends here.
            if (v->step < 0.0f && v->position <= 0.0f) {
                v->active = 0;
                return;
            }
        } else {
            if (v->loop_type == SMP_LOOP_PINGPONG && v->position >= le) {
                smp_trace(SMP_TRACE_BACKWARD, 0);
                v->step = -v->step;
                v->position = 2.0f * le - v->position;
                if (v->position < ls) smp_fold_pingpong(v, ls, le);
            }
            if (v->loop_type == SMP_LOOP_FORWARD && v->position >= le) {
                v->position = v->position + ls - le;
                if (v->position >= le) smp_fold_forward(v, ls, le);
            }
            if (v->loop_type == SMP_LOOP_NONE && v->position >= len) {
                v->active = 0;
                return;
            }
        }
        float target;
        if (v->loop_type == SMP_LOOP_NONE) target = len;
        else if (v->loop_type == SMP_LOOP_FORWARD) target = le;
        else target = v->step < 0.0f ? ls : le;

        if (v->position == target || v->step == 0.0f) {
            v->active = 0;
            return;
        }
        float count = (target - v->position) / v->step + 1.0f;
        if ((float)frames <= count) count = (float)frames;
        // Below one frame (or not a number) the voice could not advance: it ends instead.
        if (!(count >= 1.0f)) {
            v->active = 0;
            return;
        }
        int32_t n = (int32_t)count;
        v->position = resample(out + written, v, n);
        written += n;
        frames -= n;
    }
}

// The furthest position a voice moving by `step` frames per output frame can reach and still
// advance: below it a float position's spacing is at most the step. Song files may hold any
// length or loop point; past this limit the arithmetic would stand still.
static int32_t smp_position_limit(float step) {
    float mag = std::fabs(step);
    if (!(mag > 0.0f) || !std::isfinite(mag)) return 0;
    int exp = 0;
    std::frexp(mag, &exp); // mag = m * 2^exp, 0.5 <= m < 1
    int32_t bits = exp - 1 + 24;
    if (bits > 30) return 1 << 30;
    if (bits < 0) return 0;
    return (int32_t)1 << bits;
}

// Loop settings as the render can use them: loops that cannot play (type 3, an end not
// after the start, a negative start) play as a sample without a loop. A loop end past the
// data is kept: its silent stretch plays on every pass. Positions beyond what the voice's
// arithmetic holds are cut for this voice only; the sample keeps what the song stores.
static void smp_voice_take_loop(SamplerVoice *v, const Sample *s) {
    int32_t limit = smp_position_limit(v->step);
    int32_t type = s->loop_type;
    int32_t ls = s->loop_start;
    int32_t le = s->loop_end;
    int32_t len = s->length < 0 ? 0 : s->length;
    if (len > limit) len = limit;
    if (type == SMP_LOOP_FORWARD || type == SMP_LOOP_PINGPONG) {
        if (le > limit) le = limit;
        if (ls < 0 || le <= ls) type = SMP_LOOP_NONE;
    } else {
        type = SMP_LOOP_NONE;
    }
    v->loop_type = type;
    v->loop_start = ls;
    v->loop_end = le;
    v->length = len;
}

void smp_voices_stop_sample(const Sample *s) {
    if (!s) return;
    for (int32_t i = 0; i < SMP_MAX_INSTANCES; i++) {
        SamplerState *st = smp_table_get(i);
        if (!st) continue;
        for (int32_t k = 0; k < SMP_VOICES; k++)
            if (st->voices[k].sample == s) smp_voice_stop(&st->voices[k]);
    }
}

void smp_voices_follow_loop(const Sample *s) {
    if (!s) return;
    for (int32_t i = 0; i < SMP_MAX_INSTANCES; i++) {
        SamplerState *st = smp_table_get(i);
        if (!st) continue;
        for (int32_t k = 0; k < SMP_VOICES; k++) {
            SamplerVoice *v = &st->voices[k];
            if (v->active != 1 || v->sample != s || v->data != s->data) continue;
            smp_voice_take_loop(v, s);
            // Only a ping-pong loop runs backward; without one the voice plays on forward.
            if (v->loop_type != SMP_LOOP_PINGPONG && v->step < 0.0f) v->step = -v->step;
        }
    }
}

// The played note and the finetune as the pitch function takes them: a sum that an int32
// cannot hold and a finetune that is no int32 number are kept within range (far out, they
// give a step of 0 or one that is not finite, and so no sound, either way).
static float smp_voice_step(int32_t note, const Sample *s) {
    int64_t n = (int64_t)note + s->relative_note;
    if (n > (1 << 20)) n = 1 << 20;
    if (n < -(1 << 20)) n = -(1 << 20);
    float f = s->finetune;
    if (!(f == f)) f = 0.0f;
    if (f > (float)(1 << 20)) f = (float)(1 << 20);
    if (f < -(float)(1 << 20)) f = -(float)(1 << 20);
    return smp_note_step((int32_t)n, (int32_t)f);
}

void smp_voice_note_on(SamplerVoice *v, int32_t note) {
    v->active = 0;
    v->position = 0.0f;
    v->step = 0.0f;
    v->data = nullptr;
    v->data_right = nullptr;
    v->source = nullptr;
    v->sample = nullptr;
    Instrument *inst = v->instrument;
    if (!inst) return;
    int32_t index = smp_instrument_index(inst);
    if (index >= 0 && smp_instrument_busy(index)) return;
    v->active = 1;
    int32_t slot = (note >= 0 && note < SMP_KEYS) ? inst->keymap[note] : -1;
    Sample *s = (slot >= 0 && slot < SMP_SLOTS)
                    ? std::atomic_ref<Sample *>(inst->samples[slot]).load(std::memory_order_acquire)
                    : nullptr;
    if (!s) {
        v->active = 0;
        return;
    }
    v->step = smp_voice_step(note, s);
    v->data = s->data;
    v->data_right = s->data;
    // A pitch too high for a float step plays nothing rather than Inf and NaN.
    if (!v->data || !std::isfinite(v->step)) v->active = 0;
    smp_voice_take_loop(v, s);
    v->volume = s->volume;
    std::memcpy(&v->envelope, &inst->envelopes[SMP_ENV_VOLUME], sizeof(Envelope));
    smp_env_start(&v->envelope);
    v->key_held = 1;
    v->source = inst;
    v->sample = s;
}

// ---------------------------------------------------------------------------------------------
// Plugin operations.

int32_t smp_plugin_init(Plugin *p) {
    if (!p) return 0;
    p->active = 0;
    p->name = mem_strdup("Sampler");
    p->param_count = 0;
    p->saved_param_count = 0;
    int32_t n = 0;
    while (smp_param_list[n] && n < Q4_MAX_PARAMS) {
        p->params[n] = smp_param_list[n];
        n++;
    }
    p->param_count = n;
    p->set_param = smp_set_param;
    p->get_param = smp_get_param;
    p->param_text = smp_param_text;
    p->tick = smp_plugin_tick;
    p->type = Q4_TYPE_SAMPLER;
    p->input_count = 0;
    p->output_count = 0;
    p->rendered = 0;
    p->disabled = 0;
    p->has_chunk = 0;
    p->chunk_size = 0;
    p->chunk = nullptr;

    // A new entry while the table has room; after that, entries of deleted samplers.
    int32_t instance = -1;
    if (smp_instance_count < SMP_MAX_INSTANCES) {
        instance = smp_instance_count++;
    } else {
        for (int32_t i = 0; i < SMP_MAX_INSTANCES; i++)
            if (!smp_table_get(i)) {
                instance = i;
                break;
            }
    }
    if (instance < 0) {
        diag_printf("sampler: no room for another instance\n");
        p->instance = -1;
        return 0;
    }
    SamplerState *st = mem_new<SamplerState>();
    if (!st) {
        p->instance = -1;
        return 0;
    }
    for (int32_t v = 0; v < SMP_VOICES; v++) {
        st->voices[v].prev_gain = 0.0f;
        st->voices[v].gain = 0.0f;
    }
    st->volume = 1.0f;
    p->instance = instance;
    std::atomic_ref<SamplerState *>(smp_state_table[instance]).store(st, std::memory_order_release);
    smp_output_rate = (float)drv_sample_rate;
    p->active = 1;
    return 1;
}

int32_t smp_plugin_command(Plugin *p, int32_t code, int32_t value) {
    SamplerState *st = smp_state_of(p);
    if (!st) return code == Q4_CMD_QUIET ? Q4_QUIET : 1;
    if (code == Q4_CMD_DELETE) {
        // Deletion parks the audio thread, so nothing renders this state any more.
        int32_t i = p->instance;
        std::atomic_ref<SamplerState *>(smp_state_table[i]).store(nullptr, std::memory_order_release);
        p->instance = -1;
        mem_delete(st);
        return 1;
    }
    if (code == Q4_CMD_QUIET) {
        // Silent with no voice playing: an idle sampler renders the silence value alone.
        int32_t sounding = 0;
        smp_lock(st);
        for (int32_t v = 0; v < SMP_VOICES && !sounding; v++) sounding = st->voices[v].active == 1;
        smp_unlock(st);
        return sounding ? 1 : Q4_QUIET;
    }
    int32_t voice = value >> 16;
    int32_t byte = value & 255;
    if (voice < 0 || voice >= SMP_VOICES) return 1;
    if (code != Q4_CMD_NOTE_ON && code != Q4_CMD_NOTE_OFF && code != Q4_CMD_INSTRUMENT && code != 13) return 1;
    smp_lock(st);
    SamplerVoice *v = &st->voices[voice];
    switch (code) {
    case Q4_CMD_NOTE_ON: smp_voice_note_on(v, byte); break;
    case Q4_CMD_NOTE_OFF:
        v->key_held = 0;
        smp_trace(SMP_TRACE_NOTE_OFF, voice);
        break;
    case Q4_CMD_INSTRUMENT: v->instrument = &smp_instruments[byte]; break;
    case 13:
        v->volume = (float)(byte / 256.0);
        smp_voice_update_gain(v);
        break;
    }
    smp_unlock(st);
    return 1;
}

int32_t smp_plugin_work(Plugin *p, float *left, float *right, int32_t frames) {
    (void)left;
    (void)right;
    if (!p) return 1;
    float *l = p->out_left;
    float *r = p->out_right;
    if (frames > Q4_OUT_FRAMES) frames = Q4_OUT_FRAMES;
    SamplerState *st = smp_state_of(p);
    if (!l || !r || frames <= 0) {
        p->rendered = 1;
        return 1;
    }
    for (int32_t i = 0; i < frames; i++) l[i] = smp_silence;
    if (st) {
        smp_lock(st);
        for (int32_t v = 0; v < SMP_VOICES; v++)
            if (st->voices[v].active == 1) smp_voice_render(l, &st->voices[v], frames);
        smp_unlock(st);
        float g = 32768.0f * (float)st->volume;
        for (int32_t i = 0; i < frames; i++) l[i] = l[i] * g;
    }
    std::memcpy(r, l, (size_t)frames * sizeof(float));
    p->rendered = 1;
    return 1;
}

int32_t smp_plugin_tick(Plugin *p) {
    SamplerState *st = smp_state_of(p);
    if (!st) return 1;
    smp_lock(st);
    for (int32_t i = 0; i < SMP_VOICES; i++) {
        SamplerVoice *v = &st->voices[i];
        if (v->active != 1) continue;
        v->env_value = smp_env_step(v->key_held, &v->envelope);
        smp_voice_update_gain(v);
    }
    smp_unlock(st);
    return 1;
}

int32_t smp_set_param(Plugin *p, int32_t index, float value) {
    SamplerState *st = smp_state_of(p);
    if (st && index == 0) st->volume = value;
    return 1;
}

float smp_get_param(Plugin *p, int32_t index) {
    SamplerState *st = smp_state_of(p);
    if (st && index == 0) return st->volume;
    return 0.0f;
}

const char *smp_param_text(Plugin *p, int32_t index) {
    SamplerState *st = smp_state_of(p);
    if (st && index == 0) {
        // A value from a file may be anything finite; keep the percentage within an int.
        float pc = (float)st->volume * 100.0f;
        if (!(pc > -2.0e9f)) pc = -2.0e9f;
        if (pc > 2.0e9f) pc = 2.0e9f;
        std::snprintf(smp_text_buffer, sizeof smp_text_buffer, "%d%c", (int)pc, '%');
    }
    return smp_text_buffer;
}

int32_t plug_add_sampler() {
    Plugin *p = plug_new_record();
    if (!p) return 0;
    p->path = mem_strdup(SMP_PATH);
    p->init = smp_plugin_init;
    p->command = smp_plugin_command;
    p->work = smp_plugin_work;
    p->input_count = 0;
    p->output_count = 0;
    return plug_add_prepared(p);
}

// A new sampler has the parameters of its table and no chunk.
static int32_t smp_kind_probe(int32_t *param_count, int32_t *has_chunk) {
    int32_t n = 0;
    while (smp_param_list[n] && n < Q4_MAX_PARAMS) n++;
    *param_count = n;
    *has_chunk = 0;
    return 1;
}

void smp_register_kind() {
    static const PlugKind kind = {SMP_PATH, smp_kind_probe, plug_add_sampler};
    plug_register_kind(&kind);
}
