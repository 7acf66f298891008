// The control-parameter table: every parameter of every plugin that automation and pattern
// commands can reach, with its envelopes (one per pattern), and the current one that the
// envelope view shows.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/relaxed.h"
#include "q4/plugin.h"

#define PLUG_MAX_CPARAMS 10000

struct AutomationEnvelope;

// Read by the player on the audio thread: entries are written before the count is published.
struct ControlParam {
    Relaxed<int32_t> plugin_index;
    Relaxed<int32_t> param_index;
    std::atomic<AutomationEnvelope **> envelopes;
    std::atomic<Plugin *> plugin;
};

extern ControlParam plug_cparams[PLUG_MAX_CPARAMS];
extern Relaxed<int32_t> plug_cparam_count;
extern Relaxed<int32_t> plug_cur_cparam;

// A plugin's envelopes: 256 per parameter, made when it is published, released on deletion.
int32_t plug_create_envelopes(Plugin *p);
void plug_release_envelopes(Plugin *p);
// A plugin's envelopes taken out whole (it gets a fresh empty set), put back (the set it has
// then goes), or freed; the plugin's parameter count sizes them. GUI thread, audio parked.
AutomationEnvelope ***plug_envelopes_take(Plugin *p);
void plug_envelopes_put(Plugin *p, AutomationEnvelope ***tables);
void plug_envelopes_free(const Plugin *p, AutomationEnvelope ***tables);
// Rebuilds the table from the plugin list (GUI thread).
void plug_rebuild_cparams();
// The entry of a plugin's parameter; plug_cur_cparam when there is none.
int32_t plug_find_cparam(Plugin *p, int32_t param);
// Makes that entry the current one, refreshing the caption when it changes.
int32_t plug_select_cparam(Plugin *p, int32_t param);
// The current entry, or none.
ControlParam *plug_current_cparam();
// An entry's envelope for a pattern, or none.
AutomationEnvelope *plug_cparam_envelope(ControlParam *c, int32_t pattern);
void plug_cparam_caption();
// The caption text of the current control parameter: "[%s] (%s) %s :: %s".
void plug_cparam_caption_text(char *out, int32_t size);
// The envelope of a plugin's parameter for a pattern, or none.
AutomationEnvelope *plug_envelope(Plugin *p, int32_t param, int32_t pattern);
