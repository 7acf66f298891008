// The VST wrapper: a VST 2 effect as a plugin of the graph, and the host callback.
//
// Sections: the note queue (both threads) · the plugin's operations · the host callback.
#include "vst/vst.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/drv.h"
#include "base/mem.h"
#include "base/relaxed.h"
#include "base/text.h"
#include "base/trace.h"
#include "dsp/mix.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "vst/vst_proxy.h"

// Constant-initialised (all zero): a dynamic initializer would write every page of it at start-up.
constinit VstInstance vst_instances[VST_INSTANCES]{};

// Below this (at the plug-in's scale) an input frame is the graph's silence marker, not sound.
#define VST_SILENCE_FLOOR 1.0e-9f
int32_t vst_premixed_inputs;
void (*vst_automate_hook)(Plugin *p, int32_t index, float value);
void (*vst_midi_out_hook)(Plugin *p, int32_t status, int32_t data1, int32_t data2);
void (*vst_latency_hook)(Plugin *p, int32_t frames);

// The name a plugin carries while no effect is open. vst_free_record points p->name back here
// before it frees the plug-in's own name.
static char vst_loader_name[] = "VST loader";

// The plugin's name as a trace line; a name from a song file may hold anything.
static void vst_trace_name(Plugin *p) {
    char shown[4 * 256];
    const char *name = shared_get(p->name);
    trace_printf("%s\n", text_printable(name ? name : "", shown, sizeof shown));
}
static char vst_error_text[768];
// The parameter text handed out by vst_param_text (the GUI thread asks for it).
static char vst_param_buffer[VST_TEXT_BYTES];
// For plug-ins that ask for the time before their record knows them.
static VstTimeInfo vst_spare_time;
// Set while this thread renders a plug-in: what the callback would print then waits for the
// GUI thread.
static thread_local int32_t vst_in_render;
// audioMasterAutomate from the audio thread: the plugin whose name is still to be printed.
static std::atomic<Plugin *> vst_automate_pending{nullptr};

const char *vst_error() { return vst_error_text; }

// Returns 0 so that a caller can refuse with one return statement. fmt must take exactly one
// string; a longer message is cut to the buffer.
static int32_t vst_fail(const char *fmt, const char *what) {
    std::snprintf(vst_error_text, sizeof vst_error_text, fmt, what);
    return 0;
}

// The init test matters for plugins of other kinds: their instance number has nothing to do with
// this table and could otherwise match a record by chance.
VstInstance *vst_instance_of(Plugin *p) {
    if (!p || p->init != vst_init || p->instance < 0 || p->instance >= VST_INSTANCES) return nullptr;
    VstInstance *r = &vst_instances[p->instance];
    return r->in_use ? r : nullptr;
}

// Does not check e, so callers test the effect pointer first.
static intptr_t vst_dispatch(VstEffect *e, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// A text the plug-in wrote into a buffer of ours: never trusted to be terminated.
static void vst_cut(char *buf, size_t size) { buf[size - 1] = 0; }

// The text must already be terminated, so vst_cut comes first on text from a plug-in. A text of
// spaces only becomes empty.
static void vst_trim_leading_spaces(char *buf) {
    size_t k = 0;
    while (buf[k] == ' ') k++;
    // The ranges overlap, hence memmove. For "  Gain" k is 2 and five bytes move: four letters and
    // the terminating zero.
    if (k) std::memmove(buf, buf + k, std::strlen(buf + k) + 1);
}

// ---- the transport the plug-ins see ----

static void vst_fill_spare_time() {
    std::memset(&vst_spare_time, 0, sizeof vst_spare_time);
    vst_spare_time.sampleRate = (double)drv_sample_rate;
    vst_spare_time.tempo = (double)plug_host_bpm;
    vst_spare_time.timeSigNumerator = 4;
    vst_spare_time.timeSigDenominator = 4;
    vst_spare_time.flags = kVstTempoValid | kVstTimeSigValid;
}

// The record a plug-in's audioMasterGetTime returns, from the player's position: beats are
// rows over the lines per beat, a bar four beats. Audio thread (or before the plug-in is
// known to it).
static void vst_fill_time(VstInstance *r) {
    PlugTransport pt;
    plug_host_transport(&pt);
    VstTimeInfo *t = &r->time_info;
    double rate = (double)drv_sample_rate;
    t->sampleRate = rate;
    t->tempo = pt.bpm;
    t->ppqPos = pt.beats;
    t->samplePos = pt.beats * 60.0 / pt.bpm * rate;
    t->nanoSeconds = 0.0;
    t->barStartPos = 4.0 * (double)(int64_t)(pt.beats / 4.0);
    t->cycleStartPos = 0.0;
    t->cycleEndPos = 0.0;
    t->timeSigNumerator = 4;
    t->timeSigDenominator = 4;
    t->smpteOffset = 0;
    t->smpteFrameRate = 0;
    t->samplesToNextClock = 0;
    int32_t flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    if (pt.playing) flags |= kVstTransportPlaying;
    if (pt.playing != r->was_playing) flags |= kVstTransportChanged;
    r->was_playing = pt.playing;
    t->flags = flags;
}

// ---- the note queue (both threads) ----

static void vst_lock(VstInstance *r) {
    // A spin lock that is not re-entrant: a thread that takes it twice hangs. Hold it only for
    // short work on the queue, never across a call into the plug-in.
    while (r->lock.test_and_set(std::memory_order_acquire)) {
    }
}
static void vst_unlock(VstInstance *r) { r->lock.clear(std::memory_order_release); }

// The caller holds the lock. When the queue is full the event is dropped, so the array is never
// overrun.
static void vst_queue_event(VstInstance *r, int32_t status, int32_t data1, int32_t data2) {
    if (r->event_count >= VST_QUEUE) return;
    VstMidiEvent &e = r->events[r->event_count++];
    // Clearing the whole event leaves its frame offset at 0, which places it at the start of the
    // next block.
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    // By the VST convention the size leaves out the type and byteSize fields themselves: a 32-byte
    // event gives 24.
    e.byteSize = 24;
    e.midiData[0] = (char)(uint8_t)status;
    e.midiData[1] = (char)(uint8_t)data1;
    e.midiData[2] = (char)(uint8_t)data2;
    e.noteOffVelocity = 127;
}

// Caller holds the lock.
static void vst_queue_note_off(VstInstance *r, int32_t voice) {
    // The note to release comes from held_notes, not from the command, because a note-off command
    // names only the voice. With note 60 held on voice 2 the event is 0x82, 60, 0. A voice that
    // holds nothing queues nothing.
    if (r->held_notes[voice] == VST_NO_NOTE) return;
    vst_queue_event(r, 0x80 | voice, r->held_notes[voice], 0);
    r->held_notes[voice] = VST_NO_NOTE;
}

// The caller holds the lock and has already released the voice's previous note, so a note of 121
// or more only silences the voice. The voice becomes the MIDI channel, and the velocity is fixed
// at 127.
static void vst_queue_note_on(VstInstance *r, int32_t note, int32_t voice) {
    if (note >= 121) return;
    vst_queue_event(r, 0x90 | voice, note, 127);
    r->held_notes[voice] = (uint8_t)note;
}

// The queue is copied out under the lock and handed over after it, so the other thread never
// waits for the plug-in.
static VstMidiEvent vst_sending[VST_INSTANCES][VST_QUEUE];

// Empties the queue into this record's row of vst_sending and passes the plug-in pointers into
// that row. The row is overwritten at the next send, so the pointers hold good only until then.
static void vst_send_events(VstInstance *r) {
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    vst_lock(r);
    int32_t n = r->event_count;
    int32_t index = (int32_t)(r - vst_instances);
    if (n > 0) std::memcpy(vst_sending[index], r->events, (size_t)n * sizeof(VstMidiEvent));
    // The queue is emptied even when there is no effect to receive it, so old notes do not burst
    // out once one is opened.
    r->event_count = 0;
    vst_unlock(r);
    if (n <= 0 || !e) return;
    r->event_list.numEvents = n;
    r->event_list.reserved = 0;
    for (int32_t i = 0; i < n; i++) r->event_list.events[i] = (VstEvent *)&vst_sending[index][i];
    vst_dispatch(e, effProcessEvents, 0, 0, &r->event_list, 0.0f);
}

// MIDI a plug-in sends (audioMasterProcessEvents, from its processing): handed on to the VST
// plugins it feeds, which get it with their next block. No allocation; the queues' short lock.
static void vst_midi_out(VstEffect *effect, const VstEvents *list) {
    if (!list || list->numEvents <= 0) return;
    Plugin *p = vst_find_plugin(effect);
    if (!p) return;
    if (vst_midi_out_hook) {
        // In a host process the tracker hands it on, with the block.
        for (int32_t i = 0; i < list->numEvents && i < 256; i++) {
            const VstEvent *ev = list->events[i];
            if (!ev || ev->type != kVstMidiType) continue;
            const VstMidiEvent *m = (const VstMidiEvent *)ev;
            vst_midi_out_hook(p, (uint8_t)m->midiData[0], (uint8_t)m->midiData[1], (uint8_t)m->midiData[2]);
        }
        return;
    }
    int32_t outs = shared_get(p->output_count);
    for (int32_t k = 0; k < outs && k < Q4_MAX_EDGES; k++) {
        Plugin *to = shared_get(p->outputs[k]);
        if (vst_proxy_is(to)) {
            for (int32_t i = 0; i < list->numEvents && i < 256; i++) {
                const VstEvent *ev = list->events[i];
                if (!ev || ev->type != kVstMidiType) continue;
                const VstMidiEvent *m = (const VstMidiEvent *)ev;
                vst_proxy_queue_midi(to, (uint8_t)m->midiData[0], (uint8_t)m->midiData[1], (uint8_t)m->midiData[2]);
            }
            continue;
        }
        VstInstance *d = vst_instance_of(to);
        if (!d) continue;
        vst_lock(d);
        for (int32_t i = 0; i < list->numEvents && i < 256; i++) {
            const VstEvent *ev = list->events[i];
            if (!ev || ev->type != kVstMidiType) continue;
            const VstMidiEvent *m = (const VstMidiEvent *)ev;
            vst_queue_event(d, (uint8_t)m->midiData[0], (uint8_t)m->midiData[1], (uint8_t)m->midiData[2]);
        }
        vst_unlock(d);
    }
}

int32_t vst_is_plugin(Plugin *p) { return vst_instance_of(p) || vst_proxy_is(p); }

void vst_queue_midi(Plugin *p, int32_t status, int32_t data1, int32_t data2) {
    if (vst_proxy_is(p)) {
        vst_proxy_queue_midi(p, status, data1, data2);
        return;
    }
    VstInstance *d = vst_instance_of(p);
    if (!d) return;
    vst_lock(d);
    vst_queue_event(d, status & 0xFF, data1 & 0x7F, data2 & 0x7F);
    vst_unlock(d);
}

// ---- the plugin's operations ----

void vst_init_record(Plugin *p, char *name, int32_t (*set_param)(Plugin *, int32_t, float),
                     float (*get_param)(Plugin *, int32_t), const char *(*param_text)(Plugin *, int32_t)) {
    p->active = 0;
    p->name = name;
    p->param_count = 0;
    p->set_param = set_param;
    p->get_param = get_param;
    p->param_text = param_text;
    p->type = Q4_TYPE_EFFECT;
    p->input_count = 0;
    p->output_count = 0;
    p->rendered = 1;
    p->disabled = 0;
    p->has_chunk = 0;
    p->chunk = nullptr;
}

int32_t vst_init(Plugin *p) {
    vst_init_record(p, vst_loader_name, vst_set_param, vst_get_param, vst_param_text);
    p->active = 1;
    // A record deleted plugins gave back is taken again; the table never runs out while
    // plugins come and go.
    p->instance = -1;
    for (int32_t i = 0; i < VST_INSTANCES; i++) {
        VstInstance *r = &vst_instances[i];
        if (r->in_use) continue;
        r->in_use = 1;
        r->main_entry = nullptr;
        r->effect.store(nullptr, std::memory_order_release);
        r->owner.store(nullptr, std::memory_order_release);
        std::memset(r->product_name, 0, sizeof r->product_name);
        r->library = nullptr;
        r->effect_type = Q4_TYPE_EFFECT;
        r->event_count = 0;
        std::memset(r->held_notes, VST_NO_NOTE, sizeof r->held_notes);
        r->lock.clear();
        r->effect_out_left = (float *)mem_alloc(VST_EFFECT_FRAMES * (int32_t)sizeof(float));
        r->effect_out_right = (float *)mem_alloc(VST_EFFECT_FRAMES * (int32_t)sizeof(float));
        r->param_values = nullptr;
        r->param_table = nullptr;
        r->param_count = 0;
        r->idle_countdown = VST_IDLE_BLOCKS;
        r->idle_pending.store(0);
        r->editor_window = nullptr;
        r->own_name = nullptr;
        r->chunk_copy = nullptr;
        r->extra_in = nullptr;
        r->extra_out = nullptr;
        r->in_channels = 2;
        r->out_channels = 2;
        std::memset(r->in_left, 0, sizeof r->in_left);
        std::memset(r->in_right, 0, sizeof r->in_right);
        r->latency.store(0);
        r->bypass.store(0);
        r->was_playing = 0;
        p->instance = i;
        break;
    }
    return 1;
}

// The check the plugin's own operations use. It gives null after a release, because instance is
// then -1, so those operations fall back to their defaults.
static VstInstance *vst_record(Plugin *p) {
    if (!p || p->instance < 0 || p->instance >= VST_INSTANCES) return nullptr;
    VstInstance *r = &vst_instances[p->instance];
    return r->in_use ? r : nullptr;
}

// Gives back everything the record and the plugin's descriptors hold; the effect is closed.
static void vst_free_record(Plugin *p, VstInstance *r) {
    // param_count covers only descriptors that were completely built and stored, so this also
    // works when vst_open fails halfway. If descriptor 5 fails, entries 0 to 4 are freed here and
    // vst_open frees the partial one itself.
    for (int32_t i = 0; i < r->param_count; i++) {
        PluginParam *d = r->param_table ? r->param_table[i] : nullptr;
        if (!d) continue;
        mem_free(d->name);
        mem_free(d->label);
        mem_free(d);
    }
    // These pointers refer to the descriptors just freed, so they must not outlive them.
    for (int32_t i = 0; i < p->param_count && i < Q4_MAX_PARAMS; i++) p->params[i] = nullptr;
    p->param_count = 0;
    mem_free(r->param_table);
    mem_free(r->param_values);
    mem_free(r->effect_out_left);
    mem_free(r->effect_out_right);
    mem_free(r->extra_in);
    mem_free(r->extra_out);
    // p->chunk may also point to data this record does not own; it is dropped only when it is the
    // record's own copy.
    if (p->chunk == r->chunk_copy) {
        p->chunk = nullptr;
        p->chunk_size = 0;
    }
    mem_free(r->chunk_copy);
    // Only the plug-in's own name is ours: a name the song file gave the plugin belongs to the
    // host, which releases it with the plugin.
    shared_set(p->name, vst_loader_name);
    // Freed only after p->name has been pointed elsewhere, so that the name does not refer to
    // released memory.
    mem_free(r->own_name);
    r->param_table = nullptr;
    r->param_values = nullptr;
    r->effect_out_left = r->effect_out_right = nullptr;
    r->extra_in = r->extra_out = nullptr;
    r->chunk_copy = nullptr;
    r->own_name = nullptr;
    r->param_count = 0;
    r->owner.store(nullptr, std::memory_order_release);
    // Cleared after all the pointers, since vst_init may hand the slot out again as soon as this
    // is 0.
    r->in_use = 0;
    p->instance = -1;
}

void vst_release(Plugin *p) {
    VstInstance *r = vst_record(p);
    if (!r) return;
    // The editor goes first, while the effect still exists.
    vst_close_editor(p);
    VstEffect *e = r->effect.exchange(nullptr, std::memory_order_acq_rel);
    if (e) {
        vst_dispatch(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        vst_dispatch(e, effClose, 0, 0, nullptr, 0.0f);
    }
    vst_free_record(p, r);
}

// VSTPluginMain is the newer name of the VST 2 entry point; older plug-ins export main instead.
VstEntryFn vst_find_entry(PlatLib *library) {
    VstEntryFn f = (VstEntryFn)plat_lib_own_symbol(library, "VSTPluginMain");
    if (!f) f = (VstEntryFn)plat_lib_own_symbol(library, "main");
    return f;
}

int32_t vst_open(Plugin *p, PlatLib *library) {
    vst_error_text[0] = 0;
    VstInstance *r = vst_record(p);
    if (!r) return vst_fail("%s", "all VST instance records are in use");
    if (!r->effect_out_left || !r->effect_out_right) return vst_fail("%s", "there is no memory for the VST buffers");
    r->library = library;
    p->tick = nullptr;
    r->owner.store(nullptr, std::memory_order_release);
    r->main_entry = vst_find_entry(library);
    if (!r->main_entry) return vst_fail("%s", "it is not a q4 plug-in module, nor a VST plug-in: it has no entry point VSTPluginMain or main");
    vst_fill_spare_time();
    VstEffect *e = r->main_entry(vst_host_callback);
    if (!e) return vst_fail("%s", "its entry point returned no effect");
    if (e->magic != VST_EFFECT_MAGIC || !e->dispatcher)
        return vst_fail("%s", "its entry point returned something that is not a VST effect");
    r->owner.store(p, std::memory_order_release);
    // Not yet published to the audio thread: the time info is filled here once.
    r->was_playing = 0;
    vst_fill_time(r);
    r->effect.store(e, std::memory_order_release);
    r->effect_type = (e->flags & effFlagsIsSynth) ? Q4_TYPE_GENERATOR : Q4_TYPE_EFFECT;

    vst_dispatch(e, effOpen, 0, 0, nullptr, 0.0f);
    vst_dispatch(e, effSetProgram, 0, 0, nullptr, 0.0f);
    vst_dispatch(e, effSetSampleRate, 0, 0, nullptr, (float)drv_sample_rate);
    vst_dispatch(e, effSetBlockSize, 0, Q4_MAX_BLOCK, nullptr, 0.0f);
    vst_dispatch(e, effMainsChanged, 0, 1, nullptr, 0.0f);

    // The graph is stereo; a plug-in with more pins gets scratch buffers for the others.
    int32_t ins = e->numInputs, outs = e->numOutputs;
    if (ins < 2) ins = 2;
    if (outs < 2) outs = 2;
    if (ins > VST_MAX_PINS || outs > VST_MAX_PINS) {
        vst_release(p);
        return vst_fail("%s", "it has more audio channels than the tracker can give it");
    }
    r->in_channels = ins;
    r->out_channels = outs;
    if (ins > 2) r->extra_in = (float *)mem_alloc((ins - 2) * Q4_MAX_BLOCK * (int32_t)sizeof(float));
    if (outs > 2) r->extra_out = (float *)mem_alloc((outs - 2) * Q4_MAX_BLOCK * (int32_t)sizeof(float));
    if ((ins > 2 && !r->extra_in) || (outs > 2 && !r->extra_out)) {
        vst_release(p);
        return vst_fail("%s", "there is no memory for the VST buffers");
    }

    // The editor opens only when the musician asks for it (Plugins > Plug-in editor). What
    // the panel shows and the song stores stays as if it had opened here, wherever a desktop
    // could hold it: a song's bytes must not depend on whether a window is open.
    r->editor_window = nullptr;
    const int32_t editor_possible = (e->flags & effFlagsHasEditor) && plat_native_windows_available() ? 1 : 0;

    int32_t n = e->numParams;
    if (n < 0) n = 0;
    if (n > VST_MAX_PARAMS) n = VST_MAX_PARAMS;
    r->param_table = (PluginParam **)mem_alloc((n + 1) * (int32_t)sizeof(PluginParam *));
    r->param_values = (float *)mem_alloc((n > 0 ? n : 1) * (int32_t)sizeof(float));
    if (!r->param_table || !r->param_values) {
        vst_release(p);
        return vst_fail("%s", "there is no memory for its parameters");
    }
    for (int32_t i = 0; i < n; i++) {
        char name[VST_TEXT_BYTES];
        std::memset(name, 0, sizeof name);
        vst_dispatch(e, effGetParamName, i, 0, name, 0.0f);
        vst_cut(name, sizeof name);
        int32_t automatable = (int32_t)vst_dispatch(e, effCanBeAutomated, i, 0, nullptr, 0.0f);
        vst_trim_leading_spaces(name);
        PluginParam *d = (PluginParam *)mem_alloc((int32_t)sizeof(PluginParam));
        if (d) {
            d->name = mem_strdup(name);
            d->label = mem_strdup(name);
            d->min = 0.0f;
            d->max = 1.0f;
            d->kind = editor_possible ? Q4_PARAM_HIDDEN : Q4_PARAM_WHEEL;
            d->automatable = automatable;
        }
        if (!d || !d->name || !d->label) {
            if (d) {
                mem_free(d->name);
                mem_free(d->label);
                mem_free(d);
            }
            vst_release(p);
            return vst_fail("%s", "there is no memory for its parameters");
        }
        r->param_table[i] = d;
        r->param_count = i + 1;
    }
    r->param_table[n] = nullptr;
    for (int32_t i = 0; i < n; i++) p->params[i] = r->param_table[i];
    p->param_count = n;
    p->saved_param_count = editor_possible ? n : 0;
    for (int32_t i = 0; i < n; i++) r->param_values[i] = -1000.0f;

    std::memset(r->product_name, 0, sizeof r->product_name);
    if (vst_dispatch(e, effGetProductString, 0, 0, r->product_name, 0.0f) == 0)
        std::snprintf(r->product_name, sizeof r->product_name, "%s", "no info here...");
    vst_cut(r->product_name, sizeof r->product_name);
    r->own_name = mem_strdup(r->product_name);
    if (!r->own_name) {
        vst_release(p);
        return vst_fail("%s", "there is no memory for its name");
    }
    shared_set(p->name, r->own_name);
    vst_editor_named(p);
    // The song file's chunk block stays as the format lays it out (nothing for a VST plugin);
    // a plug-in's chunk goes into the file's extension block instead (vst_take_chunk).
    p->has_chunk = 0;
    r->latency.store(e->initialDelay > 0 ? e->initialDelay : 0, std::memory_order_relaxed);
    // The editors' idle, closing and the automation traces go with the main loop.
    plat_set_idle_hook(vst_gui_idle);
    p->type = r->effect_type;
    p->input_count = 0;
    p->output_count = 0;
    return 1;
}

// Passes a value on only when it differs from the last one set here. A missing effect or an index
// out of range is ignored, and the result is 1 in every case.
int32_t vst_set_param(Plugin *p, int32_t index, float value) {
    VstInstance *r = vst_record(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || index < 0 || index >= r->param_count) return 1;
    // The array holds plain floats, so atomic_ref makes each access atomic when two threads set
    // the same parameter.
    std::atomic_ref<float> last(r->param_values[index]);
    // Repeating a value costs nothing.
    if (value != last.load(std::memory_order_relaxed) && e->setParameter) e->setParameter(e, index, value);
    last.store(value, std::memory_order_relaxed);
    return 1;
}

// Asks the plug-in itself, not param_values. Without an effect the answer is 1; for an index out
// of range it is 0.
float vst_get_param(Plugin *p, int32_t index) {
    VstInstance *r = vst_record(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e) return 1.0f;
    if (index < 0 || index >= r->param_count || !e->getParameter) return 0.0f;
    return e->getParameter(e, index);
}

// The result points to one buffer shared by all plugins and is overwritten by the next call. It is
// empty when there is no effect or no such parameter.
const char *vst_param_text(Plugin *p, int32_t index) {
    std::memset(vst_param_buffer, 0, sizeof vst_param_buffer);
    VstInstance *r = vst_record(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || index < 0 || index >= r->param_count) return vst_param_buffer;
    vst_dispatch(e, effGetParamDisplay, index, 0, vst_param_buffer, 0.0f);
    vst_cut(vst_param_buffer, sizeof vst_param_buffer);
    vst_trim_leading_spaces(vst_param_buffer);
    return vst_param_buffer;
}

// Once per rendered block (audio thread): every tenth block an editor idle is due; the GUI
// thread, which owns the editor, sends it.
static std::atomic<int32_t> vst_idle_direct{0};
void vst_set_idle_direct(int32_t on) { vst_idle_direct.store(on ? 1 : 0, std::memory_order_relaxed); }

static void vst_editor_idle(VstInstance *r) {
    int32_t taken = r->idle_countdown--;
    if (taken >= 0) return;
    r->idle_countdown = VST_IDLE_BLOCKS;
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    if (!e) return;
    if (vst_idle_direct.load(std::memory_order_relaxed))
        vst_dispatch(e, effEditIdle, 0, 0, nullptr, 0.0f);
    else
        r->idle_pending.fetch_add(1, std::memory_order_relaxed);
}

// Asks the plug-in for its state and keeps a copy, because the memory it hands back belongs to the
// plug-in. The trace texts are Polish for "there is a chunk" and "it has size".
static void vst_chunk_save(Plugin *p, VstInstance *r, VstEffect *e) {
    trace_printf("jest chunk!\n");
    void *data = nullptr;
    intptr_t size = vst_dispatch(e, effGetChunk, 0, 0, &data, 0.0f);
    // p->chunk is cleared first when it points to the old copy, which is freed on the next line.
    if (p->chunk == r->chunk_copy) p->chunk = nullptr;
    mem_free(r->chunk_copy);
    r->chunk_copy = nullptr;
    p->chunk_size = 0;
    if (size <= 0 || !data) return;
    trace_printf("ma wielkosc %d\n", (int)size);
    // mem_alloc and chunk_size take a 32-bit size, so a larger state is not kept.
    if (size > 0x7FFFFFF0) return;
    r->chunk_copy = (unsigned char *)mem_alloc((int32_t)size);
    if (!r->chunk_copy) return;
    std::memcpy(r->chunk_copy, data, (size_t)size);
    p->chunk = r->chunk_copy;
    p->chunk_size = (int32_t)size;
}

int32_t vst_command(Plugin *p, int32_t code, int32_t value) {
    VstInstance *r = vst_record(p);
    if (!r) return 1;
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    // Note commands carry the voice in the upper 16 bits and the note in the lowest 8. 0x0003003C
    // is voice 3, note 60, and queues 0x93, 60, 127. A negative value gives a negative voice,
    // which the cases below reject.
    int32_t voice = value >> 16;
    switch (code) {
    case Q4_CMD_NOTE_ON:
        if (voice < 0 || voice >= VST_VOICES) break;
        // Both events go in under one lock, so the sender cannot take the queue between the
        // release of the old note and the start of the new one.
        vst_lock(r);
        vst_queue_note_off(r, voice);
        vst_queue_note_on(r, value & 0xFF, voice);
        vst_unlock(r);
        break;
    case Q4_CMD_NOTE_OFF:
        if (voice < 0 || voice >= VST_VOICES) break;
        vst_lock(r);
        vst_queue_note_off(r, voice);
        vst_unlock(r);
        break;
    case Q4_CMD_END_OF_BLOCK:
        vst_editor_idle(r);
        break;
    case Q4_CMD_CHUNK_SAVE:
        if (e && p->has_chunk == 1) vst_chunk_save(p, r, e);
        break;
    case Q4_CMD_CHUNK_LOADED:
        // The stored state goes back with the set-chunk call once the plug-in is open.
        if (e && p->has_chunk == 1 && p->chunk && p->chunk_size > 0)
            vst_dispatch(e, effSetChunk, 0, p->chunk_size, p->chunk, 0.0f);
        break;
    // Only the record's own copy is freed; a chunk that came from elsewhere stays with the plugin.
    case Q4_CMD_CHUNK_DONE:
        // The copy taken for a save is not needed once it is written.
        if (r->chunk_copy && p->chunk == r->chunk_copy) {
            p->chunk = nullptr;
            p->chunk_size = 0;
            mem_free(r->chunk_copy);
            r->chunk_copy = nullptr;
        }
        break;
    case Q4_CMD_DELETE:
        vst_release(p);
        break;
    default:
        break;
    }
    return 1;
}

int32_t vst_work(Plugin *p, float *left, float *right, int32_t frames) {
    VstInstance *r = vst_record(p);
    if (!r) {
        mix_clear(left, frames);
        mix_clear(right, frames);
        p->rendered = 1;
        return 0;
    }
    vst_in_render++;
    // Generators and effects alike get their MIDI events (an effect may follow notes too).
    vst_send_events(r);
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    if (!r->library || !e) {
        mix_clear(left, frames);
        mix_clear(right, frames);
        vst_in_render--;
        return 0;
    }
    if (frames > Q4_MAX_BLOCK) frames = Q4_MAX_BLOCK;
    // The inputs mixed as the Master mixes them, at the plug-in's scale of +-1.
    // In a host process the tracker has mixed them already.
    if (!vst_premixed_inputs) plug_mix_inputs(p, left, right, frames);
    if (r->bypass.load(std::memory_order_relaxed)) {
        // Bypassed: an effect hands its input on untouched, a generator is silent.
        if (p->type == Q4_TYPE_GENERATOR) {
            mix_clear(left, frames);
            mix_clear(right, frames);
        }
        p->rendered = 1;
        vst_in_render--;
        return 1;
    }
    mix_scale(left, left, frames, 3.0517578125e-05f);
    mix_scale(right, right, frames, 3.0517578125e-05f);
    // The plug-in's own buffers, whole blocks: silence past the frames it is given. The
    // graph's silence marker (1e-7 at graph scale, 3e-12 here) reaches the plug-in as true
    // silence: a quantising effect (a bit crusher) turns the marker into a full step of DC.
    for (int32_t i = 0; i < frames; i++) {
        r->in_left[i] = std::fabs(left[i]) < VST_SILENCE_FLOOR ? 0.0f : left[i];
        r->in_right[i] = std::fabs(right[i]) < VST_SILENCE_FLOOR ? 0.0f : right[i];
    }
    if (frames < Q4_MAX_BLOCK) {
        std::memset(r->in_left + frames, 0, (size_t)(Q4_MAX_BLOCK - frames) * sizeof(float));
        std::memset(r->in_right + frames, 0, (size_t)(Q4_MAX_BLOCK - frames) * sizeof(float));
    }
    std::memset(r->effect_out_left, 0, Q4_MAX_BLOCK * sizeof(float));
    std::memset(r->effect_out_right, 0, Q4_MAX_BLOCK * sizeof(float));
    mix_clear(r->effect_out_left, frames);
    mix_clear(r->effect_out_right, frames);
    // The time info is written here only, on the audio thread, before the plug-in asks.
    vst_fill_time(r);
    float *ins[VST_MAX_PINS], *outs[VST_MAX_PINS];
    ins[0] = r->in_left;
    ins[1] = r->in_right;
    outs[0] = r->effect_out_left;
    outs[1] = r->effect_out_right;
    for (int32_t c = 2; c < r->in_channels; c++) {
        ins[c] = r->extra_in + (c - 2) * Q4_MAX_BLOCK;
        std::memset(ins[c], 0, Q4_MAX_BLOCK * sizeof(float));
        mix_clear(ins[c], frames);
    }
    for (int32_t c = 2; c < r->out_channels; c++) {
        outs[c] = r->extra_out + (c - 2) * Q4_MAX_BLOCK;
        std::memset(outs[c], 0, Q4_MAX_BLOCK * sizeof(float));
        mix_clear(outs[c], frames);
    }
    if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
        e->processReplacing(e, ins, outs, frames);
    else if (e->process)
        e->process(e, ins, outs, frames);
    mix_add_scaled(r->effect_out_left, left, frames, 32767.0f);
    mix_add_scaled(r->effect_out_right, right, frames, 32767.0f);
    p->rendered = 1;
    vst_in_render--;
    return 1;
}

// ---- what the song file and the panel ask ----

int32_t vst_keeps_chunk(Plugin *p) {
    if (vst_proxy_is(p)) return vst_proxy_keeps_chunk(p);
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    return e && (e->flags & effFlagsProgramChunks) ? 1 : 0;
}

int32_t vst_take_chunk(Plugin *p, const unsigned char **data) {
    *data = nullptr;
    if (vst_proxy_is(p)) return vst_proxy_take_chunk(p, data);
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || !(e->flags & effFlagsProgramChunks)) return 0;
    void *bytes = nullptr;
    intptr_t size = vst_dispatch(e, effGetChunk, 0, 0, &bytes, 0.0f);
    // A chunk the file's 32-bit length cannot hold is not kept.
    if (size <= 0 || !bytes || size > 0x7FFFFFF0) return 0;
    *data = (const unsigned char *)bytes;
    return (int32_t)size;
}

void vst_restore_chunk(Plugin *p, const unsigned char *data, int32_t size) {
    if (vst_proxy_is(p)) {
        vst_proxy_restore_chunk(p, data, size);
        return;
    }
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || !data || size <= 0) return;
    vst_dispatch(e, effSetChunk, 0, size, (void *)data, 0.0f);
}

int32_t vst_bypassed(Plugin *p) {
    if (vst_proxy_is(p)) return vst_proxy_bypassed(p);
    VstInstance *r = vst_instance_of(p);
    return r ? r->bypass.load(std::memory_order_relaxed) : 0;
}

void vst_set_bypass(Plugin *p, int32_t on) {
    if (vst_proxy_is(p)) {
        vst_proxy_set_bypass(p, on);
        return;
    }
    VstInstance *r = vst_instance_of(p);
    if (r) r->bypass.store(on ? 1 : 0, std::memory_order_relaxed);
}

int32_t vst_latency(Plugin *p) {
    if (vst_proxy_is(p)) return vst_proxy_latency(p);
    VstInstance *r = vst_instance_of(p);
    return r ? r->latency.load(std::memory_order_relaxed) : 0;
}

int32_t vst_has_editor(Plugin *p) {
    if (vst_proxy_is(p)) return vst_proxy_has_editor(p);
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    return e && (e->flags & effFlagsHasEditor) ? 1 : 0;
}

int32_t vst_editor_open(Plugin *p) {
    if (vst_proxy_is(p)) return vst_proxy_editor_is_open(p);
    VstInstance *r = vst_instance_of(p);
    return r && r->editor_window ? 1 : 0;
}

void vst_close_all() {
    vst_proxy_close_all();
    for (int32_t i = 0; i < VST_INSTANCES; i++) {
        VstInstance *r = &vst_instances[i];
        if (!r->in_use) continue;
        Plugin *p = r->owner.load(std::memory_order_acquire);
        // A plug-in hung in its processing is left alone: an abandoned audio thread may still
        // be inside it, and asking it anything would hang again.
        if (p && plug_is_hung(p)) continue;
        if (p) vst_close_editor(p);
        VstEffect *e = r->effect.exchange(nullptr, std::memory_order_acq_rel);
        if (!e) continue;
        vst_dispatch(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        vst_dispatch(e, effClose, 0, 0, nullptr, 0.0f);
    }
}

// ---- the host callback ----

Plugin *vst_find_plugin(VstEffect *effect) {
    // Without this test a null effect would match the first record that has none open.
    if (!effect) return nullptr;
    for (int32_t i = 0; i < VST_INSTANCES; i++)
        if (vst_instances[i].effect.load(std::memory_order_acquire) == effect)
            return vst_instances[i].owner.load(std::memory_order_acquire);
    return nullptr;
}

// The same search as vst_find_plugin, but it gives the record, whose time_info the callback needs.
static VstInstance *vst_find_record(VstEffect *effect) {
    if (!effect) return nullptr;
    for (int32_t i = 0; i < VST_INSTANCES; i++)
        if (vst_instances[i].effect.load(std::memory_order_acquire) == effect) return &vst_instances[i];
    return nullptr;
}

// Copies the terminating zero too. The size of the target is not known here, so only short texts
// belong in this call.
static void vst_copy_text(void *ptr, const char *text) {
    if (ptr) std::memcpy(ptr, text, std::strlen(text) + 1);
}

intptr_t vst_host_callback(VstEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate: {
        Plugin *p = vst_find_plugin(effect);
        if (!p) return 0;
        if (vst_automate_hook) {
            vst_automate_hook(p, index, opt);
            return 0;
        }
        plug_select_cparam(p, index);
        // Printing is no work for the audio thread: the GUI thread prints it for it.
        if (vst_in_render) {
            vst_automate_pending.store(p, std::memory_order_release);
        } else {
            // a knob turned in the plug-in's own editor changes the song
            song_mark_changed();
            vst_trace_name(p);
        }
        return 0;
    }
    case audioMasterVersion:
        return 5;
    case audioMasterCurrentId:
        return 523619;
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetTime: {
        // Handed out as the audio thread last filled it: asking from any thread writes nothing.
        VstInstance *r = vst_find_record(effect);
        return (intptr_t)(r ? &r->time_info : &vst_spare_time);
    }
    case audioMasterGetSampleRate:
        return (intptr_t)drv_sample_rate;
    case audioMasterGetBlockSize:
        return Q4_MAX_BLOCK;
    case audioMasterProcessEvents:
        vst_midi_out(effect, (const VstEvents *)ptr);
        return 1;
    case audioMasterIOChanged: {
        // The pins stay as they were given (the buffers are made at opening); the latency is
        // read again.
        VstInstance *r = vst_find_record(effect);
        if (!r) return 1;
        int32_t frames = effect->initialDelay > 0 ? effect->initialDelay : 0;
        r->latency.store(frames, std::memory_order_relaxed);
        Plugin *p = r->owner.load(std::memory_order_acquire);
        if (vst_latency_hook && p) vst_latency_hook(p, frames);
        return 1;
    }
    case audioMasterSizeWindow: {
        Plugin *p = vst_find_plugin(effect);
        return p ? vst_size_editor(p, index, (int32_t)value) : 0;
    }
    case audioMasterTempoAt:
        return (intptr_t)plug_host_bpm * 10000;
    case audioMasterGetVendorString:
        vst_copy_text(ptr, "Steinberg");
        return 0;
    case audioMasterGetProductString:
        vst_copy_text(ptr, "Cubase VST");
        return 0;
    case audioMasterGetVendorVersion:
        return 5000;
    case audioMasterCanDo: {
        const char *q = (const char *)ptr;
        if (!q) return 0;
        if (!std::strcmp(q, "sendVstEvents") || !std::strcmp(q, "sendVstMidiEvent") || !std::strcmp(q, "sendVstTimeInfo"))
            return 1;
        if (!std::strcmp(q, "acceptIOChanges") || !std::strcmp(q, "supplyIdle") || !std::strcmp(q, "asyncProcessing"))
            return -1;
        return 0;
    }
    case audioMasterGetLanguage:
        return 1;
    default:
        // audioMasterIdle, audioMasterPinConnected (every pin counts as connected),
        // audioMasterUpdateDisplay and everything else.
        return 0;
    }
}

void vst_gui_idle() {
    vst_editor_poll_closed();
    Plugin *p = vst_automate_pending.exchange(nullptr, std::memory_order_acq_rel);
    if (p) {
        for (int32_t i = 0; i < VST_INSTANCES; i++)
            if (vst_instances[i].in_use && vst_instances[i].owner.load(std::memory_order_acquire) == p) {
                vst_trace_name(p);
                break;
            }
    }
    for (int32_t i = 0; i < VST_INSTANCES; i++) {
        VstInstance *r = &vst_instances[i];
        if (!r->in_use) continue;
        VstEffect *e = r->effect.load(std::memory_order_acquire);
        int32_t n = r->idle_pending.exchange(0, std::memory_order_relaxed);
        if (!e) continue;
        if (n > 4) n = 4;
        while (n-- > 0) vst_dispatch(e, effEditIdle, 0, 0, nullptr, 0.0f);
    }
}
