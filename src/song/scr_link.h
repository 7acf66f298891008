// What the engine asks of the main screen. The screen installs its operations with
// scr_link_install; until then (headless: tests, the offline renderer) every call does
// nothing. The texts are computed by the callers, so they can be checked without a screen.
#pragma once
#include <cstdint>

// Every operation may be called on the audio thread: the player calls them from the render
// callback (the tempo text, the play switches, the wheels that automation turns, the
// pattern length, the panel values, the envelope view), and the GUI thread calls them too.
// An implementation therefore only records what changed — a text into a sprite's fixed
// buffer, a value, a dirty mark — with whole-word stores or under a lock held for O(1)
// work, and leaves drawing to the redraw thread. It must not allocate or free, take a
// lock that drawing or the window system holds, do I/O, print, or draw. Asking for a
// repaint is allowed only through a platform call that is safe from any thread and
// never blocks.
struct ScrLink {
    // Sets the text of the nth sprite of that name; marks it for repainting when mark is 1.
    void (*set_text)(const char *name, int32_t nth, const char *text, int32_t mark);
    // Sets a switch's state and marks it for repainting.
    void (*set_switch)(const char *name, int32_t on);
    // Sets the nth wheel of that name to a value (its callback runs as for a user turn).
    void (*set_wheel)(const char *name, int32_t nth, float value);
    void (*mark_all_dirty)();
    void (*mark_clean)(const char *name);
    // Asks the window system to repaint the envelope view (no erase).
    void (*invalidate_envelope)();
    // Refreshes the pattern length display (the current pattern's rows).
    void (*pattern_length_refresh)();
    // Refreshes the value texts of the plugin panel / the whole panels.
    void (*panel_values)();
    void (*panels_refresh)();
};

void scr_link_install(const ScrLink *link);
const ScrLink *scr_link_get();

void scr_set_text(const char *name, int32_t nth, const char *text, int32_t mark);
void scr_set_switch(const char *name, int32_t on);
void scr_set_wheel(const char *name, int32_t nth, float value);
void scr_mark_all_dirty();
void scr_mark_clean(const char *name);
void scr_invalidate_envelope();
void scr_pattern_length_refresh();
void scr_panel_values();
void scr_panels_refresh();
