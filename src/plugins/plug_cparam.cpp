// The control-parameter table: one entry per parameter of every plugin, in plugin order,
// each with the parameter's 256 envelopes (one per pattern). The player reads it on the
// audio thread; the GUI thread rebuilds it when plugins come and go.
#include "plugins/plug_cparam.h"

#include <cstdio>

#include "base/mem.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"

ControlParam plug_cparams[PLUG_MAX_CPARAMS];
Relaxed<int32_t> plug_cparam_count;
Relaxed<int32_t> plug_cur_cparam;

int32_t plug_create_envelopes(Plugin *p) {
    if (!p) return 0;
    int32_t n = p->param_count;
    if (n < 0) n = 0;
    if (n > Q4_MAX_PARAMS) n = Q4_MAX_PARAMS;
    AutomationEnvelope ***tables = (AutomationEnvelope ***)mem_alloc(n * (int32_t)sizeof(void *));
    if (!tables) return 0;
    for (int32_t k = 0; k < n; k++) {
        AutomationEnvelope **t = (AutomationEnvelope **)mem_alloc(SONG_PATTERNS * (int32_t)sizeof(void *));
        tables[k] = t;
        if (!t) continue;
        const PluginParam *d = p->params[k];
        for (int32_t pat = 0; pat < SONG_PATTERNS; pat++) {
            AutomationEnvelope *e = auto_envelope_init(nullptr);
            if (!e) continue;
            e->min = d ? d->min : 0.0f;
            e->max = d ? d->max : 1.0f;
            auto_resample(e);
            t[pat] = e;
        }
    }
    // The record of a plugin may reach the audio thread before its envelopes do.
    std::atomic_ref<AutomationEnvelope ***>(p->envelopes).store(tables, std::memory_order_release);
    return 1;
}

static void plug_free_envelope_tables(const Plugin *p, AutomationEnvelope ***tables) {
    if (!p || !tables) return;
    int32_t n = p->param_count;
    if (n > Q4_MAX_PARAMS) n = Q4_MAX_PARAMS;
    for (int32_t k = 0; k < n; k++) {
        AutomationEnvelope **t = tables[k];
        if (!t) continue;
        for (int32_t pat = 0; pat < SONG_PATTERNS; pat++) {
            if (!t[pat]) continue;
            auto_clear(t[pat]);
            mem_delete(t[pat]);
        }
        mem_free(t);
    }
    mem_free(tables);
}

void plug_release_envelopes(Plugin *p) {
    if (!p || !p->envelopes) return;
    AutomationEnvelope ***tables = p->envelopes;
    std::atomic_ref<AutomationEnvelope ***>(p->envelopes).store(nullptr, std::memory_order_release);
    plug_free_envelope_tables(p, tables);
}

AutomationEnvelope ***plug_envelopes_take(Plugin *p) {
    if (!p) return nullptr;
    AutomationEnvelope ***tables = p->envelopes;
    std::atomic_ref<AutomationEnvelope ***>(p->envelopes).store(nullptr, std::memory_order_release);
    plug_create_envelopes(p);
    return tables;
}

void plug_envelopes_put(Plugin *p, AutomationEnvelope ***tables) {
    if (!p) return;
    plug_release_envelopes(p);
    std::atomic_ref<AutomationEnvelope ***>(p->envelopes).store(tables, std::memory_order_release);
}

void plug_envelopes_free(const Plugin *p, AutomationEnvelope ***tables) { plug_free_envelope_tables(p, tables); }

void plug_rebuild_cparams() {
    // Entries are written before the count is published; adding a plugin appends, so the
    // entries that the audio thread may be reading keep their values.
    int32_t n = 0;
    int32_t count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *p = plug_at(i);
        AutomationEnvelope ***tables =
            std::atomic_ref<AutomationEnvelope ***>(p->envelopes).load(std::memory_order_acquire);
        for (int32_t k = 0; k < p->param_count && k < Q4_MAX_PARAMS; k++) {
            if (n >= PLUG_MAX_CPARAMS) break; // the table holds 10000; later parameters are not automated
            ControlParam &c = plug_cparams[n++];
            c.plugin_index = i;
            c.param_index = k;
            c.envelopes.store(tables ? tables[k] : nullptr, std::memory_order_relaxed);
            // Released: a reader that finds the plugin here also sees its record as init left
            // it (the count's release alone reaches only readers that acquire the count).
            c.plugin.store(p, std::memory_order_release);
        }
    }
    plug_cparam_count.v.store(n, std::memory_order_release);
}

int32_t plug_find_cparam(Plugin *p, int32_t param) {
    int32_t n = plug_cparam_count;
    for (int32_t i = 0; i < n; i++)
        if (plug_cparams[i].plugin.load(std::memory_order_relaxed) == p && plug_cparams[i].param_index == param)
            return i;
    return plug_cur_cparam;
}

int32_t plug_select_cparam(Plugin *p, int32_t param) {
    int32_t i = plug_find_cparam(p, param);
    if (i != plug_cur_cparam) {
        plug_cur_cparam = i;
        plug_cparam_caption();
        scr_mark_all_dirty();
    }
    return i;
}

ControlParam *plug_current_cparam() {
    int32_t c = plug_cur_cparam;
    // Acquired: the player builds the caption from here on the audio thread, and the entry's
    // plugin may have been published just now.
    if (c < 0 || c >= plug_cparam_count.v.load(std::memory_order_acquire)) return nullptr;
    return &plug_cparams[c];
}

AutomationEnvelope *plug_envelope(Plugin *p, int32_t param, int32_t pattern) {
    if (!p || param < 0 || param >= p->param_count || pattern < 0 || pattern >= SONG_PATTERNS) return nullptr;
    AutomationEnvelope ***tables = std::atomic_ref<AutomationEnvelope ***>(p->envelopes).load(std::memory_order_acquire);
    if (!tables || !tables[param]) return nullptr;
    return tables[param][pattern];
}

AutomationEnvelope *plug_cparam_envelope(ControlParam *c, int32_t pattern) {
    if (!c || pattern < 0 || pattern >= SONG_PATTERNS) return nullptr;
    AutomationEnvelope **t = c->envelopes.load(std::memory_order_relaxed);
    return t ? t[pattern] : nullptr;
}

void plug_cparam_caption_text(char *out, int32_t size) {
    ControlParam *c = plug_current_cparam();
    Plugin *p = c ? c->plugin.load(std::memory_order_acquire) : nullptr;
    int32_t k = c ? (int32_t)c->param_index : 0;
    if (!p || k < 0 || k >= p->param_count || !p->params[k]) {
        if (size > 0) out[0] = 0;
        return;
    }
    // the name is read once: the GUI thread may give the plugin another meanwhile
    const char *name = std::atomic_ref<char *>(p->name).load(std::memory_order_acquire);
    std::snprintf(out, (size_t)size, "[%02X] (%02X) %s :: %s", (int)c->plugin_index, k, name ? name : "",
                  p->params[k]->name ? p->params[k]->name : "");
}

void plug_cparam_caption() {
    char text[512];
    plug_cparam_caption_text(text, sizeof text);
    scr_set_text("pd0", 0, text, 1);
    AutomationEnvelope *e = plug_cparam_envelope(plug_current_cparam(), song_cur_pattern);
    scr_set_switch("asw", e ? (int32_t)e->enabled : 0);
    scr_invalidate_envelope();
}
