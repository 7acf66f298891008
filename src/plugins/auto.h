// Parameter automation: the control-parameter table, envelopes and their points.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "q4/plugin.h"

#define PLUG_MAX_CPARAMS 10000
#define AUTO_STEPS 256

struct AutomationPoint {
    int32_t x;     // pixel position in the envelope view
    float y;       // pixels above the view's bottom edge
    int32_t pos;   // 0..255 across the pattern
    float value;   // y / H
    AutomationPoint *next;
    AutomationPoint *prev;
};

struct AutomationEnvelope {
    Relaxed<int32_t> enabled;
    float min;
    float max;
    AutomationPoint *first;
    AutomationPoint *last;
    Relaxed<float> values[AUTO_STEPS];
};

struct ControlParam {
    Relaxed<int32_t> plugin_index;
    Relaxed<int32_t> param_index;
    std::atomic<AutomationEnvelope **> envelopes;
    std::atomic<Plugin *> plugin;
};

extern ControlParam plug_cparams[PLUG_MAX_CPARAMS];
extern Relaxed<int32_t> plug_cparam_count;
extern Relaxed<int32_t> plug_cur_cparam;
extern AutomationEnvelope *plug_env_clipboard;

// The envelope view's size in pixels (from the skin's "env" element; 256 without a screen).
extern int32_t auto_view_width;
extern int32_t auto_view_height;

AutomationEnvelope *auto_envelope_init(AutomationEnvelope *e);
void auto_resample(AutomationEnvelope *e);
AutomationPoint *auto_find_insert_after(AutomationEnvelope *e, int32_t x);
AutomationPoint *auto_move_point(AutomationEnvelope *e, AutomationPoint *p, int32_t x, float y);
AutomationPoint *auto_insert(AutomationEnvelope *e, int32_t x, float y);
AutomationPoint *auto_insert_normalised(AutomationEnvelope *e, int32_t pos, float value);
void auto_delete_point(AutomationEnvelope *e, AutomationPoint *p);
void auto_clear(AutomationEnvelope *e);
int32_t auto_point_count(const AutomationEnvelope *e);
AutomationPoint *auto_find_near(AutomationEnvelope *e, int32_t x);

int32_t plug_create_envelopes(Plugin *p);
void plug_release_envelopes(Plugin *p);
void plug_rebuild_cparams();
int32_t plug_find_cparam(Plugin *p, int32_t param);
int32_t plug_select_cparam(Plugin *p, int32_t param);
void plug_cparam_caption();
// The caption text of the current control parameter: "[%s] (%s) %s :: %s".
void plug_cparam_caption_text(char *out, int32_t size);
// The envelope of a plugin's parameter for a pattern, or none.
AutomationEnvelope *plug_envelope(Plugin *p, int32_t param, int32_t pattern);
// The current envelope: control parameter plug_cur_cparam, pattern song_cur_pattern.
AutomationEnvelope *auto_current_envelope();

void auto_join_previous();
void auto_join_next();
void auto_copy();
void auto_paste();

// Editing in the envelope view: x, y already in view coordinates (y up from the bottom).
void auto_view_press(int32_t x, float y);
void auto_view_drag(int32_t x, float y);
void auto_view_release();
void auto_view_delete_near(int32_t x);
