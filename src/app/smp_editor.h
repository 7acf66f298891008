// The sampler editor: a modeless dialog (1005) on one instrument, with its sample list, base
// note, keyboard map drawn on an eight-octave keyboard and the four envelopes drawn with the
// mouse. Every change goes into the Instrument at once; OK, Cancel and closing all keep them.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct Instrument;
struct Envelope;

// A point of the envelope being drawn, in pixels of the graph (x from its left, y up from its
// bottom) and on the envelope's scale.
struct EditorPoint {
    int32_t x;
    int32_t y;
    int32_t tick;
    float value;
    EditorPoint *next;
    EditorPoint *previous;
};
struct EditorPointList {
    EditorPoint *head;
    EditorPoint *tail;
};

// Pixel geometry of the dialog's client area.
enum {
    SMP_KEYBOARD_LEFT = 18, SMP_KEYBOARD_TOP = 160, SMP_KEYBOARD_RIGHT = 578, SMP_KEYBOARD_BOTTOM = 222,
    SMP_ENV_LEFT = 100, SMP_ENV_TOP = 261, SMP_ENV_RIGHT = 710, SMP_ENV_BOTTOM = 389,
    SMP_ENV_ORIGIN_X = 102, SMP_ENV_ORIGIN_Y = 387, SMP_ENV_WIDTH = 606, SMP_ENV_HEIGHT = 124,
    SMP_ENV_TICKS = 324, SMP_EDITOR_KEYS = 96,
};
#define SMP_ENV_LINE_COLOR PLAT_RGB(224, 224, 192)
#define SMP_ENV_SUSTAIN_COLOR PLAT_RGB(64, 64, 64)
#define SMP_ENV_LOOP_COLOR PLAT_RGB(112, 112, 112)
#define SMP_ENV_POINT_COLOR PLAT_RGB(240, 240, 240)

extern int32_t smp_editor_open;
extern Instrument *smp_editor_instrument;
extern int32_t smp_editor_tab;
extern Envelope *smp_editor_env;
extern int32_t smp_editor_sample;
extern int32_t smp_editor_marks[SMP_EDITOR_KEYS];
extern int32_t smp_editor_hover[SMP_EDITOR_KEYS];
extern int32_t smp_editor_hover_key;
extern EditorPointList smp_editor_points;

// "Edit instrument": opens the editor on the current instrument, owned by the window, unless
// it is open already. 1 when it opened.
int32_t smp_editor_create(PlatWindow *owner);
// The open editor's dialog, or none.
PlatDialog *smp_editor_dialog();
// After a command: what was changed elsewhere in the edited instrument (a song loaded, the
// instrument cleared or loaded) is shown again, so the editor never writes back stale points
// or marks.
void smp_editor_sync();
// Closes the editor as Cancel does (shutdown, tests).
void smp_editor_close();

// The key of the keyboard picture under a client pixel, -1 outside it.
int32_t smp_editor_key_at(int32_t x, int32_t y);
// The name the base-note field shows for a relative note ("C-4" for 0).
const char *smp_editor_note_name(int32_t relative_note);

// The point list operations on smp_editor_points.
void pl_new();
EditorPoint *pl_find_after(int32_t x);
EditorPoint *pl_insert_pixel(int32_t x, int32_t y);
EditorPoint *pl_insert_value(int32_t tick, float value);
void pl_move(EditorPoint *p, int32_t x, int32_t y);
void pl_delete(EditorPoint *p);
void pl_clear();
EditorPoint *pl_find_near(int32_t x);
int32_t pl_count();
