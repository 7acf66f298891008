#include "plugins/plug.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/drv.h"
#include "base/audio_thread.h"
#include "base/fatal.h"
#include "base/mem.h"
#include "base/trace.h"
#include "dsp/mix.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/auto.h"

// Packed without gaps: entries below plug_count are in use, and entry 0 is the Master, which
// plug_delete refuses to remove.
Plugin *plug_list[Q4_MAX_PLUGINS];
std::atomic<int32_t> plug_count{0};
Relaxed<float> plug_master_volume{1.0f};

static char plug_master_name[] = "Master Volume";
static PluginParam plug_master_volume_param = {plug_master_name, plug_master_name, 0.0f, 5.0f,
                                               Q4_PARAM_WHEEL, 0};
static PluginParam *plug_master_params[] = {&plug_master_volume_param, nullptr};
// Shared by calls of plug_master_param_text, so a returned text lasts only until the next call.
static char plug_text[64];

// ---- edges: both threads read them, so every word is read and written whole ----

static int32_t edge_in_count(const Plugin *p) {
    // The acquire pairs with the release stores in plug_connect and edge_remove: a reader that
    // sees a count also sees the entries written before it. The const_cast is there because
    // atomic_ref needs a non-const object; nothing is written.
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(p->input_count)).load(std::memory_order_acquire);
}
static int32_t edge_out_count(const Plugin *p) { return shared_get(p->output_count); }

void plug_pan_gains(float pan, float *left_gain, float *right_gain) {
    // Pan runs from 0 (left) over 1 (both sides full) to 2 (right). Pan 0.5 gives l = 1.5, capped
    // to 1, and r = 0.5, so only the far side is lowered.
    float l = 2.0f - pan, r = pan;
    *left_gain = l < 1.0f ? l : 1.0f;
    *right_gain = r < 1.0f ? r : 1.0f;
}

// ---- plug-ins that hang in their processing ----

// The plugin whose work the audio thread is inside (the innermost one), so that a park that
// waits too long can tell which plug-in holds the thread. plug_hung_mark stands in it once the
// GUI thread has given the audio thread up: a work that returns to find it there must not go
// on, for the GUI thread has since freed what the render was reading. Lock-free: the audio
// thread's rules hold for both.
static std::atomic<Plugin *> plug_in_work{nullptr};
static Plugin plug_hung_mark_record;
static Plugin *const plug_hung_mark = &plug_hung_mark_record;
// Plug-ins given up on (GUI thread only): kept whole for the program's life, since the audio
// thread may still be running their code on their buffers.
static Plugin *plug_hung_list[Q4_MAX_PLUGINS];
static int32_t plug_hung_count;
static char plug_hung_text[256];
static int32_t plug_park_limit_ms = 2000;

static void plug_work_tracked(Plugin *in, int32_t n) {
    Plugin *outer = plug_in_work.load(std::memory_order_relaxed);
    plug_in_work.store(in, std::memory_order_seq_cst);
    in->work(in, in->out_left, in->out_right, n);
    Plugin *expected = in;
    if (!plug_in_work.compare_exchange_strong(expected, outer, std::memory_order_seq_cst)) {
        // Given up while inside this plug-in: everything the render held may be gone, and
        // another feeding thread has taken over. This thread stays out of the way for good.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int32_t plug_is_hung(const Plugin *p) {
    for (int32_t i = 0; i < plug_hung_count; i++)
        if (plug_hung_list[i] == p) return 1;
    return 0;
}

int32_t plug_take_hung_notice(char *buf, int32_t size) {
    if (!plug_hung_text[0]) return 0;
    if (buf && size > 0) std::snprintf(buf, (size_t)size, "%s", plug_hung_text);
    plug_hung_text[0] = 0;
    return 1;
}

void plug_set_park_limit_ms(int32_t ms) { plug_park_limit_ms = ms > 0 ? ms : 2000; }

// The audio thread did not leave its render in time. When it is inside a plug-in's work, that
// plug-in is given up on: silenced, kept, named; the thread is left where it is and the
// output opened afresh on a new one. 1 when the thread was given up, 0 when it is not inside
// a plug-in (then only waiting longer can help).
static int32_t plug_give_up_audio() {
    Plugin *h = plug_in_work.load(std::memory_order_seq_cst);
    if (!h || h == plug_hung_mark || !drv_can_abandon()) return 0;
    // Claimed only while the thread is still inside h: a work that has just returned keeps
    // its thread, and the wait goes on.
    if (!plug_in_work.compare_exchange_strong(h, plug_hung_mark, std::memory_order_seq_cst)) return 0;
    std::atomic_ref<int32_t>(h->disabled).store(1, std::memory_order_seq_cst);
    if (plug_hung_count < Q4_MAX_PLUGINS) plug_hung_list[plug_hung_count++] = h;
    const char *name = h->name && h->name[0] ? h->name : h->path ? h->path : "?";
    std::snprintf(plug_hung_text, sizeof plug_hung_text,
                  "The plug-in \"%s\" hangs in its processing: it is silenced until the tracker is restarted.", name);
    diag_printf("plug-in \"%s\" did not return from its processing within %d ms: silenced\n", name,
                plug_park_limit_ms);
    drv_abandon();
    // The new feeding thread finds no plug-in claimed.
    plug_in_work.store(nullptr, std::memory_order_seq_cst);
    return 1;
}

void plug_mix_inputs(Plugin *p, float *left, float *right, int32_t n) {
    mix_clear(left, n);
    mix_clear(right, n);
    int32_t count = edge_in_count(p);
    for (int32_t i = 0; i < count && i < Q4_MAX_EDGES; i++) {
        Plugin *in = shared_get(p->inputs[i]);
        if (!in) fatal_error("Exception!");
        if (std::atomic_ref<int32_t>(in->disabled).load(std::memory_order_relaxed)) continue;
        if (!in->rendered) plug_work_tracked(in, n);
        float lg, rg;
        plug_pan_gains(shared_get(p->input_pan[i]), &lg, &rg);
        float vol = shared_get(p->input_volume[i]);
        mix_add_scaled(in->out_left, left, n, lg * vol);
        mix_add_scaled(in->out_right, right, n, rg * vol);
    }
}

// ---- the Master ----

int32_t plug_master_work(Plugin *p, float *left, float *right, int32_t n) {
    plug_mix_inputs(p, left, right, n);
    float vol = plug_master_volume;
    mix_scale(left, left, n, vol);
    mix_scale(right, right, n, vol);
    p->rendered = 1;
    int32_t count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *q = plug_at(i);
        q->rendered = 0;
        // A silenced (hung) plug-in is not called into again.
        if (!std::atomic_ref<int32_t>(q->disabled).load(std::memory_order_relaxed))
            q->command(q, Q4_CMD_END_OF_BLOCK, 0);
    }
    return 1;
}

int32_t plug_master_set_param(Plugin *, int32_t index, float value) {
    if (index == 0) plug_master_volume = value;
    return 1;
}

float plug_master_get_param(Plugin *, int32_t index) { return index == 0 ? (float)plug_master_volume : 0.0f; }

const char *plug_master_param_text(Plugin *, int32_t index) {
    // A volume of 1.0 reads "100%"; fractions of a percent are cut off.
    if (index == 0) std::snprintf(plug_text, sizeof plug_text, "%d%c", (int)(plug_master_volume * 100.0f), '%');
    return plug_text;
}

int32_t plug_master_init(Plugin *) { return 1; }
// The Master only mixes its inputs, which answer for themselves.
int32_t plug_master_command(Plugin *, int32_t code, int32_t) { return code == Q4_CMD_QUIET ? Q4_QUIET : 1; }

int32_t plug_quiet() {
    int32_t count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *p = plug_at(i);
        if (!p || std::atomic_ref<int32_t>(p->disabled).load(std::memory_order_relaxed)) continue;
        if (!p->command || p->command(p, Q4_CMD_QUIET, 0) != Q4_QUIET) return 0;
    }
    return 1;
}

int32_t plug_master_create() {
    Plugin *p = (Plugin *)mem_alloc((int32_t)Q4_PLUGIN_ALLOC_BYTES);
    if (!p) return 0;
    // The Master takes entry 0 outright, so it must be created before other plugins are published.
    shared_set(plug_list[0], p);
    p->active = 0;
    p->name = mem_strdup("Master");
    p->type = Q4_TYPE_MASTER;
    p->out_left = (float *)mem_alloc(Q4_OUT_FRAMES * (int32_t)sizeof(float));
    p->out_right = (float *)mem_alloc(Q4_OUT_FRAMES * (int32_t)sizeof(float));
    if (!p->out_left || !p->out_right) return 0;
    mix_clear(p->out_left, Q4_OUT_FRAMES);
    mix_clear(p->out_right, Q4_OUT_FRAMES);
    p->active = 1;
    int32_t n = 0;
    // The parameter array ends with a null pointer, which gives the count.
    while (plug_master_params[n]) {
        p->params[n] = plug_master_params[n];
        n++;
    }
    p->param_count = n;
    p->saved_param_count = 0;
    p->set_param = plug_master_set_param;
    p->get_param = plug_master_get_param;
    p->param_text = plug_master_param_text;
    p->init = plug_master_init;
    p->command = plug_master_command;
    p->work = plug_master_work;
    p->tick = nullptr;
    plug_master_volume = 1.0f;
    // Stored after the record is filled in, so a thread that reads a count of 1 finds a usable
    // Master.
    plug_count.store(1, std::memory_order_release);
    plug_create_envelopes(p);
    return 1;
}

// ---- the parts above ----

static void plug_no_stop() {}
static void plug_no_forget(Plugin *, int32_t) {}
static PlugHooks plug_hooks = {plug_no_stop, plug_no_forget, nullptr};
Relaxed<int32_t> plug_host_bpm{125};

void plug_stop_player() { plug_hooks.stop_player(); }

void plug_install_hooks(const PlugHooks *hooks) {
    plug_hooks.stop_player = hooks && hooks->stop_player ? hooks->stop_player : plug_no_stop;
    plug_hooks.forget_plugin = hooks && hooks->forget_plugin ? hooks->forget_plugin : plug_no_forget;
    plug_hooks.transport = hooks ? hooks->transport : nullptr;
}

void plug_host_transport(PlugTransport *t) {
    if (plug_hooks.transport) {
        plug_hooks.transport(t);
        return;
    }
    t->beats = 0.0;
    t->bpm = (double)plug_host_bpm;
    t->playing = 0;
}

// ---- adding ----

Plugin *plug_new_record() {
    plug_hooks.stop_player();
    // The list has room for 128 plugins; a full list refuses the new one.
    if (plug_get_count() >= Q4_MAX_PLUGINS) return nullptr;
    return (Plugin *)mem_alloc((int32_t)Q4_PLUGIN_ALLOC_BYTES);
}

// Frees the path, the buffers and the record, but not the name or the envelopes: those need
// plug_release_name and plug_release_envelopes first, while the record still exists.
void plug_discard_record(Plugin *p) {
    if (!p) return;
    mem_free(p->path);
    mem_free(p->out_left);
    mem_free(p->out_right);
    mem_free(p);
}

int32_t plug_obtain_buffers(Plugin *p) {
    p->input_count = 0;
    p->output_count = 0;
    // Buffers the record already has are kept. If one allocation fails, the other stays on the
    // record for plug_discard_record to free.
    if (!p->out_left) p->out_left = (float *)mem_alloc(Q4_OUT_FRAMES * (int32_t)sizeof(float));
    if (!p->out_right) p->out_right = (float *)mem_alloc(Q4_OUT_FRAMES * (int32_t)sizeof(float));
    return p->out_left && p->out_right;
}

int32_t plug_publish(Plugin *p) {
    int32_t n = plug_get_count();
    if (n >= Q4_MAX_PLUGINS) return 0;
    plug_create_envelopes(p);
    shared_set(plug_list[n], p);
    plug_count.store(n + 1, std::memory_order_release);
    if (p->active == 1) plug_rebuild_cparams();
    song_mark_changed();
    return 1;
}

// ---- display names ----

// Names the host gave plugins of modules, whose own names belong to the module: each is
// released when its plugin goes. A built-in plugin's name always comes from the host.
struct PlugGivenName {
    Plugin *plugin;
    char *name;
};
// An entry with a null plugin is free, so looking up nullptr finds room for a new name.
static PlugGivenName plug_given_names[Q4_MAX_PLUGINS];

static PlugGivenName *plug_given_name_of(Plugin *p) {
    for (PlugGivenName &g : plug_given_names)
        if (g.plugin == p) return &g;
    return nullptr;
}

int32_t plug_set_name(Plugin *p, const char *name) {
    if (!p) return 0;
    size_t n = name ? std::strlen(name) : 0;
    char *copy = (char *)mem_alloc((int32_t)n + 2);
    if (!copy) return 0;
    if (n) std::memcpy(copy, name, n);
    char *old = p->name;
    if (p->module) {
        PlugGivenName *g = plug_given_name_of(p);
        if (!g) g = plug_given_name_of(nullptr);
        if (!g) {
            // Cannot happen: the list holds fewer plugins than the table has entries.
            mem_free(copy);
            return 0;
        }
        old = g->plugin ? g->name : nullptr;
        g->plugin = p;
        g->name = copy;
    }
    // published whole: the render may read it at once
    std::atomic_ref<char *>(p->name).store(copy, std::memory_order_release);
    song_mark_changed();
    // The render reads the name (the envelope caption, written when the player enters another
    // pattern): the old one goes once no render can still be reading it.
    if (old) {
        plug_park_audio();
        mem_free(old);
        plug_resume_audio();
    }
    return 1;
}

void plug_release_name(Plugin *p) {
    if (!p) return;
    // A module plugin that was never renamed has no table entry, and nothing is freed, as its name
    // belongs to the module. The test reads p->module, so this must run before the record is
    // discarded.
    if (!p->module) {
        mem_free(p->name);
    } else if (PlugGivenName *g = plug_given_name_of(p)) {
        mem_free(g->name);
        g->plugin = nullptr;
        g->name = nullptr;
    }
    p->name = nullptr;
}

// Takes over the record: when this returns 0, p has been freed and the caller must not touch it.
int32_t plug_add_prepared(Plugin *p) {
    if (!plug_obtain_buffers(p)) {
        plug_discard_record(p);
        return 0;
    }
    // Runs before publishing, so the render can't call work on a plugin that isn't initialised.
    p->init(p);
    if (!plug_publish(p)) {
        // Undoes the setup with the record last, since each earlier step still reads it. The
        // plugin releases its own things first.
        p->command(p, Q4_CMD_DELETE, 0);
        plug_release_envelopes(p);
        plug_release_name(p);
        plug_discard_record(p);
        return 0;
    }
    return 1;
}

// ---- parking the audio thread ----

void plug_park_audio() {
    if (audio_thread_current()) fatal_error("the audio thread cannot wait for itself (plug_park_audio)");
    drv_stop();
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(plug_park_limit_ms);
    while (drv_busy()) {
        // A plug-in that never returns from its processing must not freeze the tracker.
        if (std::chrono::steady_clock::now() >= limit) {
            if (plug_give_up_audio()) return;
            limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(plug_park_limit_ms);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void plug_resume_audio() { drv_start(); }

// ---- edges ----

static bool plug_valid(int32_t i) { return i >= 0 && i < plug_get_count(); }

// An unknown plugin gives 0, which is also the Master's index, so the result alone doesn't prove
// that p is in the list.
int32_t plug_index_of(Plugin *p) {
    int32_t n = plug_get_count();
    for (int32_t i = 0; i < n; i++)
        if (plug_at(i) == p) return i;
    return 0;
}

static int32_t edge_find_out(const Plugin *s, const Plugin *d) {
    int32_t n = edge_out_count(s);
    for (int32_t i = 0; i < n && i < Q4_MAX_EDGES; i++)
        if (shared_get(s->outputs[i]) == d) return i;
    return -1;
}

static int32_t edge_find_in(const Plugin *d, const Plugin *s) {
    int32_t n = edge_in_count(d);
    for (int32_t i = 0; i < n && i < Q4_MAX_EDGES; i++)
        if (shared_get(d->inputs[i]) == s) return i;
    return -1;
}

int32_t plug_connected(Plugin *s, Plugin *d) {
    if (!s || !d) return 0;
    // An edge is stored at both ends and counts only when both lists hold it; a half-written one
    // is treated as absent.
    return edge_find_out(s, d) >= 0 && edge_find_in(d, s) >= 0;
}

// Reachability along edges, optionally ignoring the one edge skip_from -> skip_to.
static int32_t plug_reaches_skip(Plugin *a, Plugin *b, Plugin *skip_from, Plugin *skip_to) {
    if (!a || !b) return 0;
    // Depth-first over the outputs, each plugin visited once: the same answer as following
    // every path, without the cost of a dense graph's many paths.
    Plugin *stack[Q4_MAX_PLUGINS * Q4_MAX_EDGES];
    Plugin *seen[Q4_MAX_PLUGINS];
    int32_t top = 0, nseen = 0;
    // The start isn't marked as seen, so a plugin reaches itself only through a real cycle.
    stack[top++] = a;
    while (top > 0) {
        Plugin *p = stack[--top];
        int32_t n = edge_out_count(p);
        for (int32_t i = 0; i < n && i < Q4_MAX_EDGES; i++) {
            Plugin *o = shared_get(p->outputs[i]);
            if (!o || (p == skip_from && o == skip_to)) continue;
            if (o == b && edge_find_in(b, p) >= 0) return 1;
            bool known = false;
            for (int32_t k = 0; k < nseen; k++)
                if (seen[k] == o) known = true;
            if (known || nseen >= Q4_MAX_PLUGINS) continue;
            // Marked when pushed, not when popped, so a plugin found by several paths goes on the
            // stack once and the stack stays within its size.
            seen[nseen++] = o;
            stack[top++] = o;
        }
    }
    return 0;
}

int32_t plug_reaches(Plugin *a, Plugin *b) { return plug_reaches_skip(a, b, nullptr, nullptr); }

// Gives the position in the destination's input arrays, or -1. Removing an edge shifts the later
// slots, so look it up again for each use.
int32_t plug_input_slot(int32_t src, int32_t dst) {
    if (!plug_valid(src) || !plug_valid(dst)) return -1;
    Plugin *s = plug_at(src), *d = plug_at(dst);
    if (!plug_connected(s, d)) return -1;
    return edge_find_in(d, s);
}

static void edge_remove(Plugin *s, Plugin *d) {
    // Shift the entries first, then shrink the counts, so every entry below a count that the
    // audio thread reads names a live plugin.
    int32_t i = edge_find_in(d, s);
    if (i >= 0) {
        int32_t n = edge_in_count(d);
        // Removing B from A, B, C gives A, C, C and then a count of 2. Volume and pan move along
        // with their input, or the remaining edges would take on each other's settings.
        for (int32_t k = i; k + 1 < n; k++) {
            shared_set(d->inputs[k], shared_get(d->inputs[k + 1]));
            shared_set(d->input_volume[k], shared_get(d->input_volume[k + 1]));
            shared_set(d->input_pan[k], shared_get(d->input_pan[k + 1]));
        }
        std::atomic_ref<int32_t>(d->input_count).store(n - 1, std::memory_order_release);
    }
    int32_t o = edge_find_out(s, d);
    if (o >= 0) {
        int32_t n = edge_out_count(s);
        for (int32_t k = o; k + 1 < n; k++) shared_set(s->outputs[k], shared_get(s->outputs[k + 1]));
        shared_set(s->output_count, n - 1);
    }
}

int32_t plug_connect(int32_t src, int32_t dst) {
    if (!plug_valid(src) || !plug_valid(dst)) return 0;
    Plugin *s = plug_at(src), *d = plug_at(dst);
    if (plug_connected(s, d)) return 1;
    // No edge may close a cycle (the render would never end), and the lists hold 16 each;
    // a refused edge changes nothing. The reverse edge, which the new one replaces, does
    // not count as a way back.
    bool reverse = plug_connected(d, s);
    if (s == d || plug_reaches_skip(d, s, reverse ? d : nullptr, reverse ? s : nullptr)) return 0;
    if (edge_in_count(d) >= Q4_MAX_EDGES || edge_out_count(s) >= Q4_MAX_EDGES) return 0;
    if (reverse) edge_remove(d, s);
    int32_t on = edge_out_count(s);
    shared_set(s->outputs[on], d);
    shared_set(s->output_count, on + 1);
    int32_t in = edge_in_count(d);
    shared_set(d->inputs[in], s);
    shared_set(d->input_pan[in], 1.0f);
    shared_set(d->input_volume[in], 1.0f);
    std::atomic_ref<int32_t>(d->input_count).store(in + 1, std::memory_order_release);
    song_mark_changed();
    return 1;
}

int32_t plug_disconnect(int32_t src, int32_t dst) {
    if (!plug_valid(src) || !plug_valid(dst)) return 0;
    Plugin *s = plug_at(src), *d = plug_at(dst);
    if (plug_connected(s, d)) {
        edge_remove(s, d);
        song_mark_changed();
    }
    return 1;
}

static float plug_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

int32_t plug_set_volume(int32_t src, int32_t dst, float v) {
    int32_t k = plug_input_slot(src, dst);
    if (k < 0) return 0;
    float old = shared_get(plug_at(dst)->input_volume[k]);
    shared_set(plug_at(dst)->input_volume[k], plug_clamp01(v));
    if (old != plug_clamp01(v)) song_mark_changed();
    return 1;
}

int32_t plug_set_pan(int32_t src, int32_t dst, float v) {
    int32_t k = plug_input_slot(src, dst);
    if (k < 0) return 0;
    float old = shared_get(plug_at(dst)->input_pan[k]);
    shared_set(plug_at(dst)->input_pan[k], 2.0f * plug_clamp01(v));
    if (old != 2.0f * plug_clamp01(v)) song_mark_changed();
    return 1;
}

// The caller's array needs room for up to one less than the plugin count. Plugins that are already
// connected are listed too.
int32_t plug_destinations(int32_t *out) {
    int32_t sel = song_sel_plugin;
    if (sel <= 0 || !plug_valid(sel)) return 0;
    Plugin *p = plug_at(sel);
    int32_t n = 0, count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *q = plug_at(i);
        if (i == sel || (q->type != Q4_TYPE_MASTER && q->type != Q4_TYPE_EFFECT)) continue;
        // A plugin that already leads to the selected one would close a cycle. This also leaves
        // out a direct reverse edge, which plug_connect itself would turn round.
        if (plug_reaches(q, p)) continue;
        out[n++] = i;
    }
    return n;
}

// ---- a plugin the user added ----

int32_t plug_place_added(int32_t index) {
    if (index < 1 || index >= plug_get_count()) return 0;
    Plugin *p = plug_at(index);
    song_sel_plugin = index;
    // A source sounds at once: into the Master at full volume. An effect has nothing to
    // process yet and waits for the user's connections.
    if (p->type != Q4_TYPE_EFFECT && p->type != Q4_TYPE_MASTER && plug_connect(index, 0)) plug_set_volume(index, 0, 1.0f);
    return 1;
}

// ---- deleting ----

void plug_master_release() {
    if (plug_get_count() != 1) return;
    Plugin *p = plug_at(0);
    plug_release_envelopes(p);
    shared_set(plug_list[0], (Plugin *)nullptr);
    plug_count.store(0, std::memory_order_release);
    plug_rebuild_cparams();
    plug_release_name(p);
    plug_discard_record(p);
}

int32_t plug_detach(int32_t n, PlugDetached *d) {
    if (!d || n < 1 || n >= plug_get_count()) return 0;
    Plugin *p = plug_at(n);
    d->plugin = p;
    d->index = n;
    d->edge_count = 0;
    // Each edge as it stood when it went, so putting them back in the reverse order gives every
    // list its old order (the mix adds inputs in that order).
    auto note = [d](Plugin *s, Plugin *t) {
        if (d->edge_count >= PLUG_DETACHED_EDGES) return;
        int32_t k = edge_find_in(t, s);
        PlugDetachedEdge &e = d->edges[d->edge_count++];
        e.src = s;
        e.dst = t;
        e.out_pos = edge_find_out(s, t);
        e.in_pos = k;
        e.volume = shared_get(t->input_volume[k]);
        e.pan = shared_get(t->input_pan[k]);
    };
    int32_t count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *q = plug_at(i);
        if (q == p) continue;
        if (plug_connected(p, q)) {
            note(p, q);
            edge_remove(p, q);
        }
        if (plug_connected(q, p)) {
            note(q, p);
            edge_remove(q, p);
        }
    }
    for (int32_t i = n; i + 1 < count; i++) shared_set(plug_list[i], plug_at(i + 1));
    shared_set(plug_list[count - 1], (Plugin *)nullptr);
    plug_count.store(count - 1, std::memory_order_release);

    int32_t sel = song_sel_plugin - 1;
    song_sel_plugin = sel < 0 ? 0 : sel;
    plug_rebuild_cparams();
    plug_cur_cparam = 0;
    song_automation_dirty = 1;
    song_mark_changed();
    return 1;
}

int32_t plug_attach(const PlugDetached *d) {
    int32_t count = plug_get_count();
    if (!d || !d->plugin || d->index < 1 || d->index > count || count >= Q4_MAX_PLUGINS) return 0;
    for (int32_t i = count; i > d->index; i--) shared_set(plug_list[i], plug_at(i - 1));
    shared_set(plug_list[d->index], d->plugin);
    plug_count.store(count + 1, std::memory_order_release);
    for (int32_t k = d->edge_count - 1; k >= 0; k--) {
        const PlugDetachedEdge &e = d->edges[k];
        Plugin *s = e.src, *t = e.dst;
        int32_t on = edge_out_count(s), in = edge_in_count(t);
        if (on >= Q4_MAX_EDGES || in >= Q4_MAX_EDGES || e.out_pos < 0 || e.in_pos < 0) continue;
        int32_t o = e.out_pos > on ? on : e.out_pos, j = e.in_pos > in ? in : e.in_pos;
        for (int32_t x = on; x > o; x--) shared_set(s->outputs[x], shared_get(s->outputs[x - 1]));
        shared_set(s->outputs[o], t);
        shared_set(s->output_count, on + 1);
        for (int32_t x = in; x > j; x--) {
            shared_set(t->inputs[x], shared_get(t->inputs[x - 1]));
            shared_set(t->input_volume[x], shared_get(t->input_volume[x - 1]));
            shared_set(t->input_pan[x], shared_get(t->input_pan[x - 1]));
        }
        shared_set(t->inputs[j], s);
        shared_set(t->input_volume[j], e.volume);
        shared_set(t->input_pan[j], e.pan);
        std::atomic_ref<int32_t>(t->input_count).store(in + 1, std::memory_order_release);
    }
    song_sel_plugin = d->index;
    plug_rebuild_cparams();
    plug_cur_cparam = 0;
    song_automation_dirty = 1;
    song_mark_changed();
    return 1;
}

void plug_destroy_detached(Plugin *p) {
    if (!p) return;
    // A hung plug-in is not asked to release anything (it would hang again) and its record
    // stays: the abandoned audio thread may still be running its code on its buffers.
    bool hung = plug_is_hung(p);
    plug_release_envelopes(p);
    if (!hung) p->command(p, Q4_CMD_DELETE, 0);
    // The plugin released what it owns on 253; the host releases what it gave it.
    plug_release_name(p);
    if (!hung) plug_discard_record(p);
}

int32_t plug_delete(int32_t n) {
    plug_hooks.stop_player();
    if (n < 1 || n >= plug_get_count()) return 1;
    plug_park_audio();
    PlugDetached d;
    plug_detach(n, &d);
    Plugin *p = d.plugin;
    scr_panels_refresh();

    plug_hooks.forget_plugin(p, n);
    for (int32_t slot = 0; slot < SONG_PATTERNS; slot++) {
        if (song_pattern_is_default(slot)) continue;
        Pattern *pat = song_patterns[slot].load(std::memory_order_acquire);
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < SONG_ROWS; r++) {
                PatternCell c = song_cell_get(pat, t, r);
                if (c.plugin == n) {
                    song_cell_set(pat, t, r, song_empty_cell);
                } else if (c.plugin > n) {
                    c.plugin -= 1;
                    song_cell_set(pat, t, r, c);
                }
            }
    }
    plug_destroy_detached(p);
    plug_resume_audio();
    return 1;
}
