// The sampler editor: a modeless dialog (1005) on one instrument, with its sample list, base
// note, keyboard map drawn on an eight-octave keyboard, the four envelopes drawn with the
// mouse, and the sample editor area (the selected sample's waveform, its selection, loop and
// edits). Every change goes into the Instrument at once; OK, Cancel and closing all keep them.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct Instrument;
struct Envelope;
struct Sample;
struct SampleWave;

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

// The sample editor area: the waveform's colours.
#define SMP_WAVE_BG PLAT_RGB(0, 0, 0)
#define SMP_WAVE_COLOR PLAT_RGB(120, 220, 140)
#define SMP_WAVE_SELECTED_BG PLAT_RGB(40, 60, 110)
#define SMP_WAVE_AXIS_COLOR PLAT_RGB(56, 56, 56)
#define SMP_WAVE_LOOP_COLOR PLAT_RGB(240, 200, 60)
#define SMP_WAVE_STRIP_BG PLAT_RGB(40, 40, 44)
#define SMP_WAVE_THUMB_COLOR PLAT_RGB(140, 140, 150)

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

// ---- The sample editor area, on the selected sample (the calls the mouse, the buttons and the
// keys make). The selection is [start, end) in frames, start == end for none (a paste goes in
// there). Every change of frames or loop is a step of the song's undo history (edit.h), made
// with the swap of smp_sample_edit.h: the audio thread never reads a half-made sample.
enum {
    SMP_ED_CUT = 0, SMP_ED_COPY, SMP_ED_PASTE, SMP_ED_CLEAR, SMP_ED_REVERSE, SMP_ED_NORMALISE, SMP_ED_FADE_IN,
    SMP_ED_FADE_OUT, SMP_ED_LOOP_SELECTION, SMP_ED_SELECT_ALL, SMP_ED_SHOW_ALL,
};
// The sample the area shows, or none.
Sample *smp_editor_current_sample();
// Selects frames [start, end) (clipped to the sample); 0 without a sample.
int32_t smp_editor_select(int32_t start, int32_t end);
void smp_editor_selection(int32_t *start, int32_t *end);
// One of the SMP_ED_ actions on the selection (the reverse, normalise and fades on the whole
// sample when nothing is selected). 1 when it changed something.
int32_t smp_editor_action(int32_t action);
// The loop type (0 off, 1 forward, 2 ping-pong) as its radio buttons set it: a loop turned on
// without room takes the selection, or the whole sample. Undoable. 1 when it changed.
int32_t smp_editor_set_loop_type(int32_t type);
// The loop points as dragging them sets them (kept inside the sample). Undoable.
int32_t smp_editor_set_loop(int32_t start, int32_t end);
// The view: the first frame shown and how many frames the width shows; zoom keeps them inside
// the sample (at most 16 pixels a frame).
void smp_editor_view(double *first, double *frames);
void smp_editor_set_view(double first, double frames);
// The waveform's area and the scroll strip in client pixels; the frame nearest a client x and
// the x of a frame.
int32_t smp_editor_wave_rect(PlatRect *r);
int32_t smp_editor_strip_rect(PlatRect *r);
int32_t smp_editor_frame_at(int32_t x);
int32_t smp_editor_x_of(int32_t frame);
// Draws a waveform into the area of dst: min/max per pixel column from the summary, both
// channels of a stereo sample in two lanes, the selection behind it and the loop over it.
void smp_editor_draw_wave(PlatSurface *dst, const PlatRect *area, const SampleWave *wave, double first,
                          double frames, int32_t sel_start, int32_t sel_end, int32_t loop_type, int32_t loop_start,
                          int32_t loop_end);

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
