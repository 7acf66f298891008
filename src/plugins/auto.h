// Parameter automation: envelopes and their points, joining, copy and paste, and editing in
// the envelope view. The control-parameter table is in plugins/plug_cparam.h.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "plugins/plug_cparam.h"
#include "q4/plugin.h"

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

extern AutomationEnvelope *plug_env_clipboard;

// The envelope view's size in pixels (from the skin's "env" element; 256 without a screen).
extern int32_t auto_view_width;
extern int32_t auto_view_height;

AutomationEnvelope *auto_envelope_init(AutomationEnvelope *e);
// Recomputes the values from the points; every change of the points ends with it.
void auto_resample(AutomationEnvelope *e);
// Tests only: called by each resample, on the thread that changed the points, while the change
// is still under way for its caller (so a test sees what that caller holds).
extern void (*auto_changed_hook)(const AutomationEnvelope *e);
AutomationPoint *auto_find_insert_after(AutomationEnvelope *e, int32_t x);
AutomationPoint *auto_move_point(AutomationEnvelope *e, AutomationPoint *p, int32_t x, float y);
AutomationPoint *auto_insert(AutomationEnvelope *e, int32_t x, float y);
AutomationPoint *auto_insert_normalised(AutomationEnvelope *e, int32_t pos, float value);
void auto_delete_point(AutomationEnvelope *e, AutomationPoint *p);
void auto_clear(AutomationEnvelope *e);
int32_t auto_point_count(const AutomationEnvelope *e);
AutomationPoint *auto_find_near(AutomationEnvelope *e, int32_t x);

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

// The undo history sits above the plugins (pattern editing): it installs the two calls that
// open and close one step of it around an envelope edit made here. Until installed they do
// nothing. GUI thread.
void auto_install_undo(void (*begin)(), void (*end)());
