// The sampler editor dialog. Sections: state · point list · instrument steps · drawing ·
// mouse · sample editor area · dialog procedure · opening and closing.
//
// Everything here runs on the GUI thread. What note-on reads (the keymap, the volume envelope,
// a sample's relative note and loop) is written under every sampler instance's lock; a
// sample's frames are replaced whole by the swap of smp_sample_edit.h, never written in place
// while a voice may read them.
#include "app/smp_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/app_instrument.h"
#include "edit/edit.h"
#include "shell/shell.h"
#include "base/mem.h"
#include "base/trace.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "resources/res_sampler.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "sampler/smp_sample_edit.h"

// ---------------------------------------------------------------------------------------------
// State

int32_t smp_editor_open = 0;
// The instrument being edited, taken from smp_current_instrument when the editor opens. It stays
// the same while the dialog is open even if the current instrument changes, and the pointer keeps
// its value after closing.
Instrument *smp_editor_instrument = nullptr;
int32_t smp_editor_tab = 0;
// Points into smp_editor_instrument's envelopes at the tab shown. smp_editor_select_env sets it,
// and it is null while there is no instrument, so its users test it first.
Envelope *smp_editor_env = nullptr;
int32_t smp_editor_sample = 0;
// A working copy of the keymap for the selected sample alone: 1 where a key plays
// smp_editor_sample. It must be written back with smp_editor_marks_to_keymap before the selection
// moves to another sample, and read again after.
int32_t smp_editor_marks[SMP_EDITOR_KEYS];
int32_t smp_editor_hover[SMP_EDITOR_KEYS];
// The last key the pointer touched. It is not reset when the pointer leaves the keyboard;
// smp_editor_hover says what is highlighted now.
int32_t smp_editor_hover_key = -1;
// The points of the envelope shown, in order of x, as doubly linked nodes from mem_alloc that the
// list owns. Each edit goes to the list first and is then copied into the envelope by
// smp_editor_store_env.
EditorPointList smp_editor_points = {nullptr, nullptr};

// Set from WM_INITDIALOG until smp_ed_closing. The dialog procedure ignores messages for any other
// dialog, so clearing this is what cuts the editor off from late messages.
static PlatDialog *smp_ed_dialog = nullptr;
// Painting and erasing exclude each other: each button's press sets its own flag and clears the
// other. Dragging means an envelope point is held, and while it is set the keyboard does not react
// to the pointer.
static int32_t smp_ed_painting = 0, smp_ed_erasing = 0, smp_ed_dragging = 0;
// A borrowed node of smp_editor_points. pl_delete clears it when that node goes, so a right click
// on the point being dragged leaves no dangling pointer.
static EditorPoint *smp_ed_dragged = nullptr;
// smp_ed_in_keyboard remembers that the pointer was over a key, so that leaving the keyboard
// causes one last repaint to remove the highlight.
static int32_t smp_ed_mouse_x = 0, smp_ed_mouse_y = 0, smp_ed_in_keyboard = 0;
// Drawing tools and pictures, made on every opening.
static PlatImageList *smp_ed_keyboard = nullptr, *smp_ed_marked = nullptr, *smp_ed_hovered = nullptr;
// The keyboard is put together here off screen and copied to the dialog in one blit, so its layers
// are not seen being drawn one after another.
static PlatSurface *smp_ed_compose = nullptr;
static PlatBrush *smp_ed_point_brush = nullptr, *smp_ed_black = nullptr;
static PlatPen *smp_ed_line_pen = nullptr, *smp_ed_sustain_pen = nullptr, *smp_ed_loop_pen = nullptr;

// What the editor last showed of the instrument, to notice changes made elsewhere (a song
// loaded, the instrument cleared or loaded) while it is open.
static Sample *smp_ed_seen_samples[SMP_SLOTS];
static int32_t smp_ed_seen_count = 0;
// Refreshed after each of the editor's own keymap writes, so that smp_editor_sync takes a
// difference as a change made elsewhere.
static int32_t smp_ed_seen_keymap[SMP_EDITOR_KEYS];

static void smp_ed_remember_keymap() {
    if (smp_editor_instrument) std::memcpy(smp_ed_seen_keymap, smp_editor_instrument->keymap, sizeof smp_ed_seen_keymap);
}

static void smp_ed_sample_changed(bool fresh);

// Null for a slot out of range as well as for an empty one, so callers need a single test. The
// acquire load makes the fields written before a releasing store of the pointer visible with it.
// Unlike smp_editor_current_sample, this does not look at sample_count.
static Sample *smp_ed_slot(int32_t slot) {
    if (!smp_editor_instrument || slot < 0 || slot >= SMP_SLOTS) return nullptr;
    return std::atomic_ref<Sample *>(smp_editor_instrument->samples[slot]).load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// Point list

static int32_t smp_ed_tick_of(int32_t x) { return (int32_t)((int64_t)x * SMP_ENV_TICKS / SMP_ENV_WIDTH); }
// The inverse of the scaling in pl_insert_value: y counts pixels up from the graph's bottom, so 0
// gives 0.0 and the full height gives 1.0.
static float smp_ed_value_of(int32_t y) { return (float)y / (float)SMP_ENV_HEIGHT; }

// A stored number turned into a pixel, kept inside what an int32 holds (a song may carry any
// value).
static int32_t smp_ed_clamp_pixel(double v) {
    // True for NaN alone, which compares unequal to itself. Converting a NaN or an out-of-range
    // double to int32 is undefined in C++, hence the tests before the cast. The limit of a
    // thousand million also leaves room for adding the graph's origin when drawing.
    if (!(v == v)) return 0;
    if (v > 1.0e9) return 1000000000;
    if (v < -1.0e9) return -1000000000;
    return (int32_t)v;
}

// Forgets the nodes without freeing them, so it suits a list that is already empty. pl_clear is
// the one that releases them.
void pl_new() {
    smp_editor_points.head = nullptr;
    smp_editor_points.tail = nullptr;
}

int32_t pl_count() {
    int32_t n = 0;
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next) n++;
    return n;
}

// The point after which x belongs. Both comparisons are strict: with points at 0, 50 and 90, x =
// 60 finds the one at 50 and x = 120 the last one. An empty list, or an x that equals a point's
// own, finds nothing.
EditorPoint *pl_find_after(int32_t x) {
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next)
        if (p->x < x && (!p->next || x < p->next->x)) return p;
    return nullptr;
}

// Puts a filled node into its place. Links are written just where there is a neighbour, so the
// null ends of the list depend on mem_alloc handing out zeroed memory.
static void pl_link(EditorPoint *n) {
    EditorPointList &l = smp_editor_points;
    if (!l.head) {
        // The first point is moved to tick 0 wherever it was placed, since an envelope begins
        // there. Its height is kept.
        n->x = 0;
        n->tick = 0;
        l.head = l.tail = n;
        return;
    }
    EditorPoint *after = pl_find_after(n->x);
    if (!after) {
        n->next = l.head;
        l.head->previous = n;
        l.head = n;
        return;
    }
    n->previous = after;
    n->next = after->next;
    if (after->next) after->next->previous = n;
    else l.tail = n;
    after->next = n;
}

// Used for points placed with the mouse: the pixel is what is known, and tick and value are
// derived from it, so they fall on the pixel grid.
EditorPoint *pl_insert_pixel(int32_t x, int32_t y) {
    EditorPoint *n = (EditorPoint *)mem_alloc((int32_t)sizeof(EditorPoint));
    if (!n) return nullptr;
    n->x = x;
    n->y = y;
    n->tick = smp_ed_tick_of(x);
    n->value = smp_ed_value_of(y);
    pl_link(n);
    return n;
}

// Used for points read from the envelope: the tick and value are kept exactly as stored and just
// the pixel is rounded. Loading an envelope and storing it again therefore does not shift its
// points to the pixel grid.
EditorPoint *pl_insert_value(int32_t tick, float value) {
    EditorPoint *n = (EditorPoint *)mem_alloc((int32_t)sizeof(EditorPoint));
    if (!n) return nullptr;
    // Multiplied in 64 bits, as a large tick times the width would overflow an int32, and then
    // clamped for drawing.
    n->x = smp_ed_clamp_pixel((double)((int64_t)tick * SMP_ENV_WIDTH / SMP_ENV_TICKS));
    n->y = smp_ed_clamp_pixel((double)(value * (float)SMP_ENV_HEIGHT));
    n->tick = tick;
    n->value = value;
    pl_link(n);
    return n;
}

// Moves the node in place without relinking it. The caller must keep x between the neighbours, as
// smp_ed_place does, or the list loses its order.
void pl_move(EditorPoint *p, int32_t x, int32_t y) {
    if (!p) return;
    // The head may change height but not time, which keeps the envelope starting at tick 0.
    if (p == smp_editor_points.head) x = 0;
    p->x = x;
    p->y = y;
    p->tick = smp_ed_tick_of(x);
    p->value = smp_ed_value_of(y);
}

void pl_delete(EditorPoint *p) {
    if (!p) return;
    EditorPointList &l = smp_editor_points;
    if (p->previous) p->previous->next = p->next;
    else l.head = p->next;
    if (p->next) p->next->previous = p->previous;
    else l.tail = p->previous;
    // A drag under way must not go on through the node freed on the next line.
    if (smp_ed_dragged == p) smp_ed_dragged = nullptr;
    mem_free(p);
    // When the head was deleted, its successor takes over the start: with points at ticks 0, 40
    // and 90, deleting the first leaves 0 and 90, the old 40 having moved to 0 with its value
    // unchanged.
    if (l.head && l.head->tick != 0) {
        l.head->x = 0;
        l.head->tick = 0;
    }
}

// Works from the tail, so the head is not replaced on the way and pl_delete's move to tick 0 does
// not come into play.
void pl_clear() {
    while (smp_editor_points.tail) pl_delete(smp_editor_points.tail);
}

// The first point within 2 pixels: one at 100 is found from 98 to 102, while 103 is free for a new
// point. The differences are taken in 64 bits because loaded positions may be very far out.
EditorPoint *pl_find_near(int32_t x) {
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next)
        if ((int64_t)p->x - x < 3 && (int64_t)x - p->x < 3) return p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instrument steps

static void smp_ed_repaint() {
    if (smp_ed_dialog) plat_dialog_invalidate(smp_ed_dialog);
}

static void smp_ed_show_number(int32_t id, int32_t v) {
    // Wide enough for the longest int32, -2147483648, which is 11 characters and the terminator.
    char b[16];
    std::snprintf(b, sizeof b, "%d", v);
    if (smp_ed_dialog) plat_dialog_set_text(smp_ed_dialog, id, b);
}

// A tab outside the envelopes falls back to the first one, so the index stays inside the array.
static void smp_editor_select_env() {
    int32_t tab = smp_editor_tab >= 0 && smp_editor_tab < SMP_ENVS ? smp_editor_tab : 0;
    smp_editor_env = smp_editor_instrument ? &smp_editor_instrument->envelopes[tab] : nullptr;
}

// Replaces the list with the points of smp_editor_env. smp_editor_select_env must have chosen the
// envelope before, and edits to the old one must already be stored, because the first step
// discards the list.
static void smp_editor_load_env() {
    pl_clear();
    if (!smp_editor_env) return;
    int32_t n = smp_editor_env->point_count;
    // The count comes from the song and may exceed the array. A negative one simply loads nothing.
    if (n > SMP_ENV_POINTS) n = SMP_ENV_POINTS;
    for (int32_t i = 0; i < n; i++) pl_insert_value(smp_editor_env->points[i].tick, smp_editor_env->points[i].value);
}

// Copies the whole list back under the lock, so a voice does not meet half of the old points and
// half of the new. An empty list stores a count of 0. It is called after every change to the list,
// so closing the editor has nothing left to store.
static void smp_editor_store_env() {
    Envelope *e = smp_editor_env;
    if (!e) return;
    smp_edit_lock();
    int32_t n = 0;
    for (EditorPoint *p = smp_editor_points.head; p && n < SMP_ENV_POINTS; p = p->next, n++) {
        e->points[n].tick = p->tick;
        e->points[n].value = p->value;
    }
    e->point_count = n;
    smp_edit_unlock();
}

// Names a relative note by shifting it to an index from 1 to 96, where 0 is C-4: 0 gives index 49,
// note 48, which is letter 0 of octave 4. -48 is C-0 and 47 is B-7; anything below gives "---" and
// anything above a blank. The result may sit in a static buffer, so it holds until the next call.
const char *smp_editor_note_name(int32_t relative_note) {
    static char name[4];
    // Added in 64 bits because a song may hold a relative note near the int32 limit.
    int64_t index = (int64_t)relative_note + 49;
    if (index < 0) index = 0;
    if (index > 97) index = 97;
    if (index == 0) return "---";
    if (index == 97) return " ";
    static const char letters[] = "CCDDEFFGGAAB";
    static const char sharps[] = "-#-#--#-#-#-";
    int32_t note = (int32_t)index - 1;
    name[0] = letters[note % 12];
    name[1] = sharps[note % 12];
    name[2] = (char)('0' + note / 12);
    name[3] = 0;
    return name;
}

static void smp_editor_show_base_note() {
    if (!smp_ed_dialog) return;
    Sample *s = smp_ed_slot(smp_editor_sample);
    plat_dialog_set_text(smp_ed_dialog, RES_SMP_BASE_NOTE, s ? smp_editor_note_name(s->relative_note) : "none");
}

// Brings the controls in line with the envelope of the tab that is checked. The radio buttons are
// the source here: smp_editor_tab and smp_editor_env follow from them. The point list is left
// alone, so a caller that changes tab must call smp_editor_load_env afterwards.
static void smp_editor_refresh_controls() {
    PlatDialog *d = smp_ed_dialog;
    if (!d) return;
    static const int32_t tabs[SMP_ENVS] = {RES_SMP_TAB_VOLUME, RES_SMP_TAB_PAN, RES_SMP_TAB_FILTER, RES_SMP_TAB_LFO};
    for (int32_t i = 0; i < SMP_ENVS; i++)
        if (plat_dialog_checked(d, tabs[i])) smp_editor_tab = i;
    smp_editor_select_env();
    Envelope *e = smp_editor_env;
    if (!e) return;
    plat_dialog_check(d, RES_SMP_ENABLED, e->enabled);
    plat_dialog_check(d, RES_SMP_SUSTAIN, e->sustain);
    plat_dialog_check(d, RES_SMP_LOOPED, e->looped);
    smp_edit_lock();
    // The stored loop is put right as it is shown: 5 and 5 become 5 and 6, and 7 and 3 become 3
    // and 7. The test against INT32_MAX keeps the addition from overflowing.
    if (e->loop_start == e->loop_end && e->loop_start < INT32_MAX) e->loop_end = e->loop_start + 1;
    if (e->loop_end < e->loop_start) {
        int32_t t = e->loop_start;
        e->loop_start = e->loop_end;
        e->loop_end = t;
    }
    smp_edit_unlock();
    smp_ed_show_number(RES_SMP_LOOP_START, e->loop_start);
    smp_ed_show_number(RES_SMP_LOOP_END, e->loop_end);
    smp_ed_show_number(RES_SMP_SUSTAIN_POINT, e->sustain_point);
    smp_ed_repaint();
    smp_editor_show_base_note();
}

// Reads the marks for the selected sample, discarding what was in them. Where marks may be
// unsaved, smp_editor_marks_to_keymap goes first.
static void smp_editor_marks_from_keymap() {
    trace_printf("Fill keyboard--------------------------------------------------\n");
    if (!smp_editor_instrument) return;
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++)
        smp_editor_marks[k] = smp_editor_instrument->keymap[k] == smp_editor_sample ? 1 : 0;
    smp_ed_remember_keymap();
    smp_ed_repaint();
}

// Writes the marks back for the selected sample. With sample 3 selected, a marked key becomes 3,
// an unmarked key that played 3 falls back to sample 0, and an unmarked key that plays 2 is left
// alone. It follows that a key cannot be taken off sample 0 by unmarking it, just by giving it to
// another sample.
static void smp_editor_marks_to_keymap() {
    Instrument *inst = smp_editor_instrument;
    if (!inst) return;
    smp_edit_lock();
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        if (smp_editor_marks[k]) inst->keymap[k] = smp_editor_sample;
        else if (inst->keymap[k] == smp_editor_sample) inst->keymap[k] = 0;
    }
    // With a single sample there is nothing to choose between: each key plays slot 0 and is shown
    // marked, whatever was painted or erased.
    if (inst->sample_count == 1)
        for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
            inst->keymap[k] = 0;
            smp_editor_marks[k] = 1;
        }
    smp_edit_unlock();
    smp_ed_remember_keymap();
}

// Handles a new choice in the list. The order matters: the marks are saved while smp_editor_sample
// still names the old sample, then the index changes, then the marks are read for the new one.
// Changing the index first would give the old sample's keys to the new one.
static void smp_editor_selection_changed() {
    smp_editor_marks_to_keymap();
    int32_t sel = smp_ed_dialog ? plat_dialog_list_selection(smp_ed_dialog, RES_SMP_LIST) : -1;
    // The placeholder line of an empty instrument names no sample.
    if (!smp_editor_instrument || sel >= smp_editor_instrument->sample_count) sel = -1;
    // Without a valid row the editor falls back to slot 0, so the index stays usable even for an
    // empty instrument.
    smp_editor_sample = sel < 0 ? 0 : sel;
    trace_printf("zmiana na sampel: %d\n", smp_editor_sample);
    smp_editor_marks_from_keymap();
    smp_editor_show_base_note();
    smp_ed_sample_changed(true);
}

// Fills the list in slot order, so a row's number is its slot. It selects nothing when there are
// samples; the caller does that where it wants a row selected.
static void smp_editor_fill_list() {
    PlatDialog *d = smp_ed_dialog;
    Instrument *inst = smp_editor_instrument;
    if (!d || !inst) return;
    plat_dialog_list_clear(d, RES_SMP_LIST);
    int32_t n = inst->sample_count;
    if (n < 0) n = 0;
    if (n > SMP_SLOTS) n = SMP_SLOTS;
    // The snapshot smp_editor_sync compares with is taken here, together with the rows made from
    // it.
    smp_ed_seen_count = inst->sample_count;
    for (int32_t i = 0; i < SMP_SLOTS; i++) smp_ed_seen_samples[i] = smp_ed_slot(i);
    if (n == 0) {
        plat_dialog_list_add(d, RES_SMP_LIST, "no samples loaded...");
        plat_dialog_list_select(d, RES_SMP_LIST, -1);
        // No row can be picked in an empty instrument, so the selection handling runs from here to
        // reset the marks, the base note and the waveform.
        smp_editor_selection_changed();
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        Sample *s = smp_ed_slot(i);
        char line[SMP_NAME_BYTES + 8];
        // i < SMP_SLOTS (256): two digits
        std::snprintf(line, sizeof line, "%02X: %s", (unsigned)(i & 0xFF), s ? s->name : "");
        plat_dialog_list_add(d, RES_SMP_LIST, line);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

static void smp_editor_draw_keyboard(PlatSurface *dst) {
    if (!smp_ed_compose || !smp_ed_keyboard) return;
    // The plain keyboard covers all of the surface, which wipes the marks and highlights of the
    // last drawing.
    plat_imagelist_draw(smp_ed_keyboard, 0, smp_ed_compose, 0, 0);
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        // An octave is 70 pixels wide: key 25 is semitone 1 of octave 2, so it lies at 140 plus
        // that semitone's offset.
        int32_t x = 70 * (k / 12) + res_key_offset(k % 12);
        if (smp_editor_marks[k] && smp_ed_marked)
            plat_imagelist_draw_ex(smp_ed_marked, res_key_shape(k % 12), smp_ed_compose, x, 0, RES_KEY_SHAPE_W,
                                   RES_KEYBOARD_H, PLAT_DRAW_KEY, PLAT_RGB(0, 0, 0));
    }
    // A second pass, so that the half-transparent highlight lies over the marks of neighbouring
    // keys too and is not covered by a mark drawn later.
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        int32_t x = 70 * (k / 12) + res_key_offset(k % 12);
        if (smp_editor_hover[k] && smp_ed_hovered)
            plat_imagelist_draw_ex(smp_ed_hovered, res_key_shape(k % 12), smp_ed_compose, x, 0, RES_KEY_SHAPE_W,
                                   RES_KEYBOARD_H, PLAT_DRAW_KEY | PLAT_DRAW_BLEND50, PLAT_RGB(0, 0, 0));
    }
    plat_blit(dst, SMP_KEYBOARD_LEFT, SMP_KEYBOARD_TOP, smp_ed_compose, 0, 0, RES_KEYBOARD_W, RES_KEYBOARD_H);
}

// Draws from the point list and takes just the flags and the sustain and loop positions from the
// envelope. Those positions are indexes of points, not ticks, so the loop counts along the list.
static void smp_editor_draw_env(PlatSurface *dst) {
    Envelope *e = smp_editor_env;
    if (!smp_ed_black) return;
    PlatRect area = {SMP_ENV_LEFT, SMP_ENV_TOP, SMP_ENV_RIGHT, SMP_ENV_BOTTOM};
    // The background is painted before the test for an envelope, so the graph is blank, not stale,
    // when there is none.
    plat_fill_rect(dst, &area, smp_ed_black);
    if (!e) return;
    int32_t n = pl_count();
    // A line needs two points. A single one is still shown by its square below.
    if (n >= 2) {
        PlatPoint *pts = (PlatPoint *)mem_alloc((int32_t)sizeof(PlatPoint) * n);
        if (pts) {
            int32_t i = 0;
            for (EditorPoint *p = smp_editor_points.head; p; p = p->next, i++)
                pts[i] = PlatPoint{SMP_ENV_ORIGIN_X + p->x, SMP_ENV_ORIGIN_Y - p->y};
            plat_polyline(dst, smp_ed_line_pen, pts, n);
            mem_free(pts);
        }
    }
    int32_t i = 0;
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next, i++) {
        int32_t px = SMP_ENV_ORIGIN_X + p->x, py = SMP_ENV_ORIGIN_Y - p->y;
        if (e->sustain == 1 && e->sustain_point == i)
            plat_line(dst, smp_ed_sustain_pen, px, SMP_ENV_TOP, px, SMP_ENV_BOTTOM);
        if (e->looped == 1 && (i == e->loop_start || i == e->loop_end))
            plat_line(dst, smp_ed_loop_pen, px, SMP_ENV_TOP, px, SMP_ENV_BOTTOM);
        PlatRect sq = {px - 2, py - 2, px + 2, py + 2};
        plat_fill_rect(dst, &sq, smp_ed_point_brush);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

int32_t smp_editor_key_at(int32_t x, int32_t y) {
    if (x <= SMP_KEYBOARD_LEFT || x >= SMP_KEYBOARD_RIGHT || y <= SMP_KEYBOARD_TOP || y >= SMP_KEYBOARD_BOTTOM)
        return -1;
    // Turns a place into a key: 150 pixels from the left edge is octave 2 and 10 pixels into it.
    // Semitones are then tried from the highest down, and the first that starts at or before that
    // pixel is taken, so a black key wins over the white key it overlaps.
    int32_t rx = x - SMP_KEYBOARD_LEFT;
    int32_t octave = rx / 70, in = rx % 70;
    int32_t semitone = 0;
    for (int32_t s = 11; s >= 0; s--)
        if (in >= res_key_offset(s)) {
            semitone = s;
            break;
        }
    // Below the black keys, their place belongs to the white key on their left.
    if (y - SMP_KEYBOARD_TOP > RES_KEYBOARD_UPPER - 1 && res_key_shape(semitone) == 1) semitone--;
    int32_t key = octave * 12 + semitone;
    // The drawn keyboard may extend past the last key that can be mapped, so the result is checked
    // again.
    return key >= 0 && key < SMP_EDITOR_KEYS ? key : -1;
}

static bool smp_ed_in_env(int32_t x, int32_t y) {
    return x > SMP_ENV_LEFT && x < SMP_ENV_RIGHT && y > SMP_ENV_TOP && y < SMP_ENV_BOTTOM;
}

static int32_t smp_ed_limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Where a point may go: between its neighbours (3 pixels clear of them) and inside the graph.
static void smp_ed_place(EditorPoint *p, int32_t x, int32_t y) {
    // The gap of 3 pixels matches pl_find_near, which reaches 2: neighbours kept this far apart
    // can each still be picked at their own pixel.
    if (p->previous && x < p->previous->x + 3) x = p->previous->x + 3;
    if (p->next && x > p->next->x - 3) x = p->next->x - 3;
    pl_move(p, smp_ed_limit(x, 0, SMP_ENV_WIDTH), smp_ed_limit(y, 0, SMP_ENV_HEIGHT));
}

// Sends a command to the plug-in selected in the song. A missing plug-in or one without a command
// function is passed over silently.
static void smp_ed_send(int32_t code, int32_t value) {
    int32_t i = song_sel_plugin;
    if (i < 0 || i >= plug_get_count()) return;
    Plugin *p = plug_at(i);
    if (p && p->command) p->command(p, code, value);
}

static void smp_ed_mouse_move(int32_t x, int32_t y) {
    // Kept for the wheel, whose message carries no position.
    smp_ed_mouse_x = x;
    smp_ed_mouse_y = y;
    if (smp_ed_dragging && smp_ed_dragged) {
        smp_ed_place(smp_ed_dragged, x - SMP_ENV_ORIGIN_X, SMP_ENV_ORIGIN_Y - y);
        // Stored at each step of the drag, so playing voices follow the point and smp_editor_sync
        // finds no difference between the list and the envelope.
        smp_editor_store_env();
        smp_ed_repaint();
    }
    // At most one key is highlighted, so all are cleared before the new one is set.
    std::memset(smp_editor_hover, 0, sizeof smp_editor_hover);
    int32_t key = smp_ed_dragging ? -1 : smp_editor_key_at(x, y);
    if (key >= 0) {
        smp_editor_hover_key = key;
        smp_editor_hover[key] = 1;
        // A held button paints or erases every key the pointer reaches; the keymap is written at
        // once below.
        if (smp_ed_painting) smp_editor_marks[key] = 1;
        if (smp_ed_erasing) smp_editor_marks[key] = 0;
        smp_editor_marks_to_keymap();
        smp_ed_in_keyboard = 1;
        smp_ed_repaint();
    } else if (smp_ed_in_keyboard) {
        smp_ed_in_keyboard = 0;
        smp_ed_repaint();
    }
}

// A press on one of the dialog's controls belongs to that control: a button, check box or
// radio button acts on its release, which the editor's mouse capture would take from it.
static bool smp_ed_on_control(int32_t x, int32_t y) {
    if (!smp_ed_dialog) return false;
    for (int32_t i = 0; i < res_dlg_sampler.count; i++) {
        const PlatDlgItem &it = res_dlg_sampler.items[i];
        // Labels, frames and group boxes do not act on a press, so one that lands on them goes on
        // to the editor.
        if (it.kind == PLAT_CTL_STATIC || it.kind == PLAT_CTL_FRAME || it.kind == PLAT_CTL_GROUP) continue;
        PlatRect r;
        if (plat_dialog_item_rect(smp_ed_dialog, it.id, &r) && x >= r.left && x < r.right && y >= r.top &&
            y < r.bottom)
            return true;
    }
    return false;
}

static void smp_ed_left_down(int32_t x, int32_t y) {
    if (smp_ed_on_control(x, y)) return;
    smp_ed_painting = 1;
    smp_ed_erasing = 0;
    // With the mouse captured, a drag goes on outside the dialog, and the release that ends it
    // still arrives here.
    if (smp_ed_dialog) plat_dialog_capture(smp_ed_dialog, 1);
    if (smp_ed_in_env(x, y)) {
        int32_t px = x - SMP_ENV_ORIGIN_X, py = SMP_ENV_ORIGIN_Y - y;
        if (px < 0) px = 0;
        py = smp_ed_limit(py, 0, SMP_ENV_HEIGHT);
        // A press near a point picks it up and moves it to the pointer. Elsewhere a new point is
        // made, unless the envelope is full: smp_editor_store_env would drop a point past
        // SMP_ENV_POINTS, so none is added to the list.
        EditorPoint *p = pl_find_near(px);
        if (p) smp_ed_place(p, px, py);
        else if (pl_count() < SMP_ENV_POINTS) p = pl_insert_pixel(px, py);
        // The new point is held straight away, so placing and adjusting it is one movement.
        smp_ed_dragging = p ? 1 : 0;
        smp_ed_dragged = p;
        smp_editor_store_env();
        smp_ed_repaint();
        return;
    }
    int32_t key = smp_editor_key_at(x, y);
    if (key >= 0) {
        smp_editor_hover_key = key;
        smp_editor_marks[key] = 1;
        // Mapped first, so the key sounds the sample it now plays; and on the instrument being
        // edited, which is the current one unless that changed since the editor opened.
        smp_editor_marks_to_keymap();
        int32_t inst = smp_instrument_index(smp_editor_instrument);
        smp_ed_send(Q4_CMD_INSTRUMENT, inst >= 0 ? inst : (int32_t)smp_current_instrument);
        smp_ed_send(Q4_CMD_NOTE_ON, key);
        smp_ed_repaint();
    }
}

static void smp_ed_right_down(int32_t x, int32_t y) {
    smp_ed_erasing = 1;
    smp_ed_painting = 0;
    // Nothing is erased on the keyboard while an envelope point is held with the other button.
    int32_t key = smp_ed_dragging ? -1 : smp_editor_key_at(x, y);
    if (key >= 0) {
        smp_editor_hover_key = key;
        smp_editor_marks[key] = 0;
        smp_editor_marks_to_keymap();
        smp_ed_repaint();
    }
    if (smp_ed_in_env(x, y)) {
        EditorPoint *p = pl_find_near(x - SMP_ENV_ORIGIN_X);
        if (p) {
            pl_delete(p);
            smp_editor_store_env();
        }
        smp_ed_repaint();
    }
}

// ---------------------------------------------------------------------------------------------
// Sample editor area

// The summary the waveform is drawn from, and what it was built from: a body swapped in (an
// edit, an undo, a load) gives another data buffer, and the summary is made again.
static SampleWave smp_ed_wave = {};
// Together with the data pointer, length and serial below, this identifies the frames the summary
// describes. smp_ed_wave_current compares all four before the summary is used.
static const Sample *smp_ed_wave_sample = nullptr;
static const float *smp_ed_wave_data = nullptr;
static int32_t smp_ed_wave_length = -1;
static uint32_t smp_ed_wave_serial = 0;
// The view (first frame shown, frames across the width) and the selection [start, end).
static double smp_ed_first = 0.0, smp_ed_frames = 1.0;
// An empty selection (start equal to end) is still a position: it is where Paste inserts and what
// the text line shows as "at".
static int32_t smp_ed_sel_start = 0, smp_ed_sel_end = 0;
// What the mouse drags in the area.
enum { SMP_DRAG_NONE = 0, SMP_DRAG_SELECT, SMP_DRAG_LOOP_START, SMP_DRAG_LOOP_END, SMP_DRAG_STRIP };
static int32_t smp_ed_drag = SMP_DRAG_NONE;
// The end of the selection that stays put while the mouse moves the other one.
static int32_t smp_ed_drag_anchor = 0;
// How many frames the pointer was from the view's first frame when the strip was taken;
// subtracting it during the drag stops the thumb from jumping to the pointer.
static double smp_ed_drag_grip = 0.0;
// Type, start and end of the loop before a drag of one of its points, kept for the undo step made
// on release.
static int32_t smp_ed_drag_loop[3];
// The loop as the controls last showed it.
static int32_t smp_ed_shown_loop[3] = {-1, -1, -1};

// The selected sample, or null when the index lies past sample_count, even if the slot holds
// something. It is looked up on each use and not kept, since the slot may be changed elsewhere.
Sample *smp_editor_current_sample() {
    if (!smp_editor_instrument || smp_editor_sample < 0 || smp_editor_sample >= smp_editor_instrument->sample_count)
        return nullptr;
    return smp_ed_slot(smp_editor_sample);
}

// Zero for no sample, no data or a bad length. Callers that divide by the length test for this
// first.
static int32_t smp_ed_length(const Sample *s) { return s && s->data && s->length > 0 ? s->length : 0; }

int32_t smp_editor_wave_rect(PlatRect *r) {
    PlatRect f{};
    if (!smp_ed_dialog || !plat_dialog_item_rect(smp_ed_dialog, RES_SMP_SAMPLE_VIEW, &f)) return 0;
    // inside the frame's border
    *r = PlatRect{f.left + 1, f.top + 1, f.right - 1, f.bottom - 1};
    // A result of 1 promises a width and height above zero, which is what lets callers divide by
    // the width.
    return r->right > r->left && r->bottom > r->top;
}

int32_t smp_editor_strip_rect(PlatRect *r) {
    PlatRect f{}, a{};
    if (!smp_ed_dialog || !plat_dialog_item_rect(smp_ed_dialog, RES_SMP_SAMPLE_VIEW, &f) ||
        !plat_dialog_item_rect(smp_ed_dialog, RES_SMP_SAMPLE_SCROLL, &a))
        return 0;
    *r = PlatRect{f.left, a.top, a.left - 3, a.bottom};
    return r->right > r->left;
}

static int32_t smp_ed_wave_width() {
    PlatRect r{};
    return smp_editor_wave_rect(&r) ? r.right - r.left : 1;
}

// The view kept inside the sample: at most 16 pixels a frame, at least the whole sample.
static void smp_ed_clamp_view() {
    const int32_t len = smp_ed_length(smp_editor_current_sample());
    const double width = (double)smp_ed_wave_width();
    // In an area 400 pixels wide at least 25 frames are shown. A sample of 10 frames lowers that
    // limit to 10 below, so a short sample can still fit its own view.
    double least = width / 16.0;
    if (least < 1.0) least = 1.0;
    if (len <= 0) {
        smp_ed_first = 0.0;
        smp_ed_frames = least;
        return;
    }
    if (least > (double)len) least = (double)len;
    // Written as a negated comparison so that a NaN is replaced too; the test of smp_ed_first does
    // the same.
    if (!(smp_ed_frames >= least)) smp_ed_frames = least;
    if (smp_ed_frames > (double)len) smp_ed_frames = (double)len;
    if (!(smp_ed_first >= 0.0)) smp_ed_first = 0.0;
    // The width has been limited to the sample's length by now, so this cannot make the first
    // frame negative. Limiting the position first would not give that.
    if (smp_ed_first > (double)len - smp_ed_frames) smp_ed_first = (double)len - smp_ed_frames;
}

void smp_editor_view(double *first, double *frames) {
    if (first) *first = smp_ed_first;
    if (frames) *frames = smp_ed_frames;
}

// The way every zoom and scroll goes. Callers pass whatever their arithmetic gives, even a start
// before 0 or a width beyond the sample, and leave the limits to smp_ed_clamp_view.
void smp_editor_set_view(double first, double frames) {
    smp_ed_first = first;
    smp_ed_frames = frames;
    smp_ed_clamp_view();
    smp_ed_repaint();
}

int32_t smp_editor_frame_at(int32_t x) {
    PlatRect r{};
    const int32_t len = smp_ed_length(smp_editor_current_sample());
    if (!smp_editor_wave_rect(&r) || len <= 0) return 0;
    double f = smp_ed_first + (double)(x - r.left) * smp_ed_frames / (double)(r.right - r.left);
    // Rounds to the nearest border between frames. At 16 pixels a frame, 7 pixels in gives border
    // 0 and 8 pixels in gives 1. The length itself is a valid answer, because the end of a
    // selection or loop lies after its last frame.
    f = std::floor(f + 0.5);
    if (f < 0.0) f = 0.0;
    if (f > (double)len) f = (double)len;
    return (int32_t)f;
}

int32_t smp_editor_x_of(int32_t frame) {
    PlatRect r{};
    if (!smp_editor_wave_rect(&r)) return 0;
    double x = (double)r.left + ((double)frame - smp_ed_first) * (double)(r.right - r.left) / smp_ed_frames;
    // Keeps the value inside an int32 for the cast. The result may still lie far outside the area,
    // and callers compare it with the edges themselves.
    if (x < -1.0e6) x = -1.0e6;
    if (x > 1.0e6) x = 1.0e6;
    return (int32_t)std::floor(x);
}

static void smp_ed_fill(PlatSurface *dst, int32_t l, int32_t t, int32_t r, int32_t b, PlatColor c) {
    if (r <= l || b <= t) return;
    PlatRect rc = {l, t, r, b};
    plat_fill_rect_color(dst, &rc, c);
}

// Takes all it draws from its arguments and none of the editor's state. The layers go in this
// order: background, selection, axis and wave of each lane, loop lines, so each lies over the one
// before.
void smp_editor_draw_wave(PlatSurface *dst, const PlatRect *area, const SampleWave *wave, double first,
                          double frames, int32_t sel_start, int32_t sel_end, int32_t loop_type, int32_t loop_start,
                          int32_t loop_end) {
    if (!dst || !area) return;
    const PlatRect a = *area;
    int32_t width = a.right - a.left;
    if (width <= 0 || a.bottom <= a.top) return;
    // The limit of the two column buffers below.
    if (width > 4096) width = 4096;
    smp_ed_fill(dst, a.left, a.top, a.right, a.bottom, SMP_WAVE_BG);
    if (!wave || wave->length <= 0 || !(frames > 0.0)) return;
    const double per = frames / (double)width;
    auto x_of = [&](double f) {
        double x = (double)a.left + (f - first) / per;
        return x < -1.0e6 ? -1000000 : x > 1.0e6 ? 1000000 : (int32_t)std::floor(x);
    };
    if (sel_end > sel_start) {
        int32_t l = x_of(sel_start), r = x_of(sel_end);
        // At a far zoom-out a short selection can fall inside one pixel; it is widened to one so
        // that it remains visible.
        if (r == l) r = l + 1;
        smp_ed_fill(dst, l < a.left ? a.left : l, a.top, r > a.right ? a.right : r, a.bottom, SMP_WAVE_SELECTED_BG);
    }
    static float lo[4096], hi[4096];
    const int32_t lanes = wave->channels == 2 ? 2 : 1;
    const int32_t lane_h = (a.bottom - a.top) / lanes;
    for (int32_t lane = 0; lane < lanes; lane++) {
        // The last lane reaches to the area's bottom, so a pixel left over by the division is not
        // left undrawn.
        const int32_t top = a.top + lane * lane_h, bottom = lane == lanes - 1 ? a.bottom : top + lane_h;
        // The half height leaves one pixel of margin and does not drop below 1. A lane 100 pixels
        // high from 0 has its axis at 50 and a full-scale swing of 49.
        const int32_t mid = (top + bottom) / 2, half = (bottom - top) / 2 - 1 > 0 ? (bottom - top) / 2 - 1 : 1;
        smp_ed_fill(dst, a.left, mid, a.left + width, mid + 1, SMP_WAVE_AXIS_COLOR);
        smp_wave_columns(wave, lane, first, per, width, lo, hi);
        auto y_of = [&](float v) {
            // Samples beyond full scale are drawn at the edge of the lane, and a NaN as silence.
            float c = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : (v == v ? v : 0.0f);
            int32_t y = mid - (int32_t)std::lround((double)c * half);
            return y < top ? top : y >= bottom ? bottom - 1 : y;
        };
        // Past the last frame nothing is drawn.
        int32_t cols = width;
        // The column where the sample ends: with 100 frames, the view starting at 50 and one frame
        // a column, 50 columns are drawn.
        double end_x = ((double)wave->length - first) / per;
        if (end_x < (double)cols) cols = end_x < 0.0 ? 0 : (int32_t)std::ceil(end_x);
        int32_t prev_top = -1, prev_bottom = -1;
        for (int32_t c = 0; c < cols; c++) {
            int32_t y0 = y_of(hi[c]), y1 = y_of(lo[c]);
            // joined to the column before, so a zoomed-in wave stays one line
            if (prev_top >= 0) {
                // y grows downwards, so y0 is the column's top and y1 its bottom. If the last
                // column covered 40 to 42 and this one 30 to 35, it is drawn from 30 to 40 and the
                // two touch.
                if (y1 < prev_top) y1 = prev_top;
                if (y0 > prev_bottom) y0 = prev_bottom;
            }
            smp_ed_fill(dst, a.left + c, y0, a.left + c + 1, y1 + 1, SMP_WAVE_COLOR);
            // The column's own extent is remembered, not the stretched one; otherwise each stretch
            // would spread into the columns that follow.
            prev_top = y_of(hi[c]);
            prev_bottom = y_of(lo[c]);
        }
    }
    if (loop_type == SMP_LOOP_FORWARD || loop_type == SMP_LOOP_PINGPONG) {
        for (int32_t f : {loop_start, loop_end}) {
            int32_t x = x_of(f);
            if (f == loop_end && x > a.left) x--; // the end sits after its last frame
            if (x < a.left || x >= a.left + width) continue;
            smp_ed_fill(dst, x, a.top, x + 1, a.bottom, SMP_WAVE_LOOP_COLOR);
            // the handle to take it by
            int32_t hl = f == loop_start ? x : x - 5, hr = f == loop_start ? x + 6 : x + 1;
            // Both handles point into the loop: the start's covers its line and 5 pixels to the
            // right, the end's its line and 5 to the left. They are cut off at the area's edges.
            smp_ed_fill(dst, hl < a.left ? a.left : hl, a.top, hr > a.right ? a.right : hr, a.top + 6, SMP_WAVE_LOOP_COLOR);
        }
    }
}

static void smp_ed_draw_strip(PlatSurface *dst) {
    PlatRect r{};
    if (!smp_editor_strip_rect(&r)) return;
    smp_ed_fill(dst, r.left, r.top, r.right, r.bottom, SMP_WAVE_STRIP_BG);
    const int32_t len = smp_ed_length(smp_editor_current_sample());
    if (len <= 0) return;
    const double w = (double)(r.right - r.left);
    // The thumb is the view in proportion to the sample: on a strip of 200 pixels and 10000
    // frames, a view of 5000 from 2500 covers pixels 50 to 150. Rounding outwards, and the minimum
    // of 6 pixels below, keep it visible at deep zoom.
    int32_t l = r.left + (int32_t)std::floor(smp_ed_first / len * w);
    int32_t rr = r.left + (int32_t)std::ceil((smp_ed_first + smp_ed_frames) / len * w);
    if (rr - l < 6) rr = l + 6;
    if (rr > r.right) rr = r.right;
    smp_ed_fill(dst, l, r.top + 1, rr, r.bottom - 1, SMP_WAVE_THUMB_COLOR);
}

// Whether the summary is of the sample's frames as they are (a sample released and another
// made at its address has another serial).
static bool smp_ed_wave_current(const Sample *s) {
    return s && s == smp_ed_wave_sample && s->serial == smp_ed_wave_serial && s->data == smp_ed_wave_data &&
           s->length == smp_ed_wave_length;
}

static void smp_ed_draw_area(PlatSurface *dst) {
    PlatRect a{};
    if (!smp_editor_wave_rect(&a)) return;
    Sample *s = smp_editor_current_sample();
    // When the summary is not of the present frames null is passed, and just the background is
    // drawn until smp_ed_sample_changed has rebuilt it.
    smp_editor_draw_wave(dst, &a, smp_ed_wave_current(s) ? &smp_ed_wave : nullptr, smp_ed_first, smp_ed_frames,
                         smp_ed_sel_start, smp_ed_sel_end, s ? s->loop_type : 0, s ? s->loop_start : 0,
                         s ? s->loop_end : 0);
    smp_ed_draw_strip(dst);
}

// The texts and radio buttons of the area, from the sample.
static void smp_ed_show_area() {
    PlatDialog *d = smp_ed_dialog;
    if (!d) return;
    Sample *s = smp_editor_current_sample();
    const int32_t len = smp_ed_length(s);
    char b[96];
    // -1 matches none of the loop types, so without a sample all three buttons are cleared.
    const int32_t type = s ? s->loop_type : -1;
    plat_dialog_check(d, RES_SMP_LOOP_OFF, type == SMP_LOOP_NONE);
    plat_dialog_check(d, RES_SMP_LOOP_FORWARD, type == SMP_LOOP_FORWARD);
    plat_dialog_check(d, RES_SMP_LOOP_PINGPONG, type == SMP_LOOP_PINGPONG);
    if (s) {
        smp_ed_show_number(RES_SMP_SAMPLE_LOOP_START, s->loop_start);
        smp_ed_show_number(RES_SMP_SAMPLE_LOOP_END, s->loop_end);
    } else {
        plat_dialog_set_text(d, RES_SMP_SAMPLE_LOOP_START, "");
        plat_dialog_set_text(d, RES_SMP_SAMPLE_LOOP_END, "");
    }
    if (!s) std::snprintf(b, sizeof b, "no sample");
    else if (smp_ed_sel_end > smp_ed_sel_start)
        std::snprintf(b, sizeof b, "%d..%d selected (%d of %d)", smp_ed_sel_start, smp_ed_sel_end,
                      smp_ed_sel_end - smp_ed_sel_start, len);
    else std::snprintf(b, sizeof b, "at %d of %d frames", smp_ed_sel_start, len);
    plat_dialog_set_text(d, RES_SMP_SELECTION, b);
    if (s) {
        // smp_editor_sync compares the sample with these, so a loop set by the editor itself does
        // not count as a change from elsewhere.
        smp_ed_shown_loop[0] = s->loop_type;
        smp_ed_shown_loop[1] = s->loop_start;
        smp_ed_shown_loop[2] = s->loop_end;
    }
}

// After the sample or its body changed: the summary made again when the frames are others,
// the selection and the view kept inside, the controls and the picture shown again. A new
// sample starts with the whole of it in view and nothing selected.
static void smp_ed_sample_changed(bool fresh) {
    Sample *s = smp_editor_current_sample();
    // A view of the whole sample stays a view of the whole of it when frames come or go.
    const bool whole = smp_ed_wave_length > 0 && smp_ed_first < 0.5 && smp_ed_frames > (double)smp_ed_wave_length - 0.5;
    // Done after "whole" was worked out above, because that test needs the length of the frames
    // shown until now. If all of 1000 frames were in view and 200 were cut, the view becomes 800;
    // a zoomed view keeps its place and is just clamped.
    if (!smp_ed_wave_current(s)) {
        smp_wave_build(&smp_ed_wave, s);
        smp_ed_wave_sample = s;
        smp_ed_wave_serial = s ? s->serial : 0;
        smp_ed_wave_data = s ? s->data : nullptr;
        smp_ed_wave_length = s ? s->length : -1;
    }
    const int32_t len = smp_ed_length(s);
    if (fresh) {
        smp_ed_sel_start = smp_ed_sel_end = 0;
    }
    if (fresh || whole) {
        smp_ed_first = 0.0;
        smp_ed_frames = len > 0 ? (double)len : 1.0;
    }
    // The end is limited first and the start then to the end, so a selection past the new length
    // shrinks to an empty one at the sample's end.
    if (smp_ed_sel_end > len) smp_ed_sel_end = len;
    if (smp_ed_sel_start > smp_ed_sel_end) smp_ed_sel_start = smp_ed_sel_end;
    smp_ed_clamp_view();
    smp_ed_show_area();
    smp_ed_repaint();
}

int32_t smp_editor_select(int32_t start, int32_t end) {
    Sample *s = smp_editor_current_sample();
    if (!s) return 0;
    const int32_t len = smp_ed_length(s);
    // The two ends may come in either order, which lets a drag to the left of its anchor select as
    // well as one to the right.
    if (end < start) {
        int32_t t = start;
        start = end;
        end = t;
    }
    smp_ed_sel_start = start < 0 ? 0 : start > len ? len : start;
    smp_ed_sel_end = end < 0 ? 0 : end > len ? len : end;
    smp_ed_show_area();
    smp_ed_repaint();
    return 1;
}

void smp_editor_selection(int32_t *start, int32_t *end) {
    if (start) *start = smp_ed_sel_start;
    if (end) *end = smp_ed_sel_end;
}

static int32_t smp_ed_instrument_index() { return smp_instrument_index(smp_editor_instrument); }

// A loop change made and recorded for undo.
static int32_t smp_ed_loop_to(int32_t type, int32_t start, int32_t end) {
    Sample *s = smp_editor_current_sample();
    if (!s) return 0;
    const int32_t before[3] = {s->loop_type, s->loop_start, s->loop_end};
    smp_sample_set_loop(s, type, start, end);
    // Read back from the sample and not taken from the arguments, so the history records the loop
    // the sample really holds.
    const int32_t after[3] = {s->loop_type, s->loop_start, s->loop_end};
    int32_t changed = edit_sample_loop(smp_ed_instrument_index(), smp_editor_sample, before, after);
    smp_ed_show_area();
    smp_ed_repaint();
    return changed;
}

int32_t smp_editor_set_loop(int32_t start, int32_t end) {
    Sample *s = smp_editor_current_sample();
    if (!s) return 0;
    return smp_ed_loop_to(s->loop_type, start, end);
}

int32_t smp_editor_set_loop_type(int32_t type) {
    Sample *s = smp_editor_current_sample();
    if (!s || type < SMP_LOOP_NONE || type > SMP_LOOP_PINGPONG) {
        // The click may already have moved the radio button, so a refused change shows the
        // sample's own type again.
        smp_ed_show_area();
        return 0;
    }
    int32_t ls = s->loop_start, le = s->loop_end;
    // Turning a loop on needs a range. An existing one is kept, so switching between forward and
    // ping-pong does not move the loop points.
    if (type != SMP_LOOP_NONE && le <= ls) {
        // Nothing to loop yet: the selection, or the whole sample.
        if (smp_ed_sel_end > smp_ed_sel_start) {
            ls = smp_ed_sel_start;
            le = smp_ed_sel_end;
        } else {
            ls = 0;
            le = smp_ed_length(s);
        }
    }
    return smp_ed_loop_to(type, ls, le);
}

// Runs one command of the area. Selecting, viewing, looping and copying finish inside the switch;
// the others just choose an operation there and share the code below, which makes a new body and
// installs it. Returns 0 when nothing was done, such as a cut without a selection.
int32_t smp_editor_action(int32_t action) {
    Sample *s = smp_editor_current_sample();
    if (!s) return 0;
    const int32_t len = smp_ed_length(s);
    int32_t a = smp_ed_sel_start, b = smp_ed_sel_end;
    const bool any = b > a;
    int32_t op = -1;
    switch (action) {
    case SMP_ED_SELECT_ALL: return smp_editor_select(0, len);
    case SMP_ED_SHOW_ALL:
        smp_editor_set_view(0.0, (double)len);
        return 1;
    case SMP_ED_LOOP_SELECTION:
        if (!any) return 0;
        return smp_ed_loop_to(s->loop_type == SMP_LOOP_NONE ? SMP_LOOP_FORWARD : s->loop_type, a, b);
    case SMP_ED_COPY: return any ? smp_clip_copy(s, a, b) : 0;
    case SMP_ED_CUT:
        // Copied before anything is removed: if the copy fails, the frames stay in the sample.
        if (!any || !smp_clip_copy(s, a, b)) return 0;
        op = SMP_EDIT_CUT;
        break;
    case SMP_ED_PASTE: op = SMP_EDIT_PASTE; break;
    case SMP_ED_CLEAR:
        if (!any) return 0;
        op = SMP_EDIT_CLEAR;
        break;
    case SMP_ED_REVERSE: op = SMP_EDIT_REVERSE; break;
    case SMP_ED_NORMALISE: op = SMP_EDIT_NORMALISE; break;
    case SMP_ED_FADE_IN: op = SMP_EDIT_FADE_IN; break;
    case SMP_ED_FADE_OUT: op = SMP_EDIT_FADE_OUT; break;
    default: return 0;
    }
    // Without a selection the whole sample is reversed, normalised or faded.
    if (!any && op != SMP_EDIT_PASTE) {
        a = 0;
        b = len;
    }
    SampleBody body;
    // The new frames are made in a body of their own, so a failure here leaves the sample and the
    // selection as they were.
    if (!smp_edit_make(s, op, a, b, &smp_clip, &body)) return 0;
    // Installs the body by way of the edit history, which is what lets Undo bring the old frames
    // back.
    if (!edit_sample_body(smp_ed_instrument_index(), smp_editor_sample, &body)) return 0;
    // The selection follows the result: a cut at 100 leaves an empty one at 100, and pasting 50
    // frames there selects 100 to 150. An operation on the whole sample leaves all of it selected.
    if (op == SMP_EDIT_CUT) b = a;
    if (op == SMP_EDIT_PASTE) b = a + smp_clip.length;
    smp_ed_sel_start = a;
    smp_ed_sel_end = b;
    smp_ed_sample_changed(false);
    return 1;
}

static bool smp_ed_in(const PlatRect &r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A press in the waveform or its strip: a loop point taken by its line, the strip moving the
// view, or a selection begun (Shift: the selection extended). True when the area took it.
static bool smp_ed_area_down(int32_t x, int32_t y, bool shift) {
    PlatRect w{}, st{};
    Sample *s = smp_editor_current_sample();
    const bool in_wave = smp_editor_wave_rect(&w) && smp_ed_in(w, x, y);
    const bool in_strip = smp_editor_strip_rect(&st) && smp_ed_in(st, x, y);
    if (!in_wave && !in_strip) return false;
    // The press still counts as taken, so that it is not handed on as one for the envelope or the
    // keyboard.
    if (!s || smp_ed_length(s) <= 0) return true;
    if (smp_ed_dialog) plat_dialog_capture(smp_ed_dialog, 1);
    if (in_strip) {
        const double len = (double)smp_ed_length(s);
        const double at = (double)(x - st.left) * len / (double)(st.right - st.left);
        // Pressed beside the thumb, the view centres there first.
        if (at < smp_ed_first || at > smp_ed_first + smp_ed_frames) smp_editor_set_view(at - smp_ed_frames / 2, smp_ed_frames);
        smp_ed_drag = SMP_DRAG_STRIP;
        // Worked out from the view as it is now, since centring may have moved it. With 10000
        // frames on 200 pixels and a view of 1000 from 0, a press at pixel 100 means frame 5000;
        // the view goes to 4500 and the grip is 500.
        smp_ed_drag_grip = (double)(x - st.left) * len / (double)(st.right - st.left) - smp_ed_first;
        return true;
    }
    if (s->loop_type == SMP_LOOP_FORWARD || s->loop_type == SMP_LOOP_PINGPONG) {
        // The end's line is drawn one pixel before its position, so it is looked for there.
        const int32_t xs = smp_editor_x_of(s->loop_start), xe = smp_editor_x_of(s->loop_end) - 1;
        const int32_t ds = std::abs(x - xs), de = std::abs(x - xe);
        if (ds <= 4 || de <= 4) {
            // The nearer line is taken. When both are equally near, a pointer right of the start
            // takes the end and any other the start, so two lines lying together can be pulled
            // apart in either direction.
            smp_ed_drag = de < ds || (de == ds && x > xs) ? SMP_DRAG_LOOP_END : SMP_DRAG_LOOP_START;
            smp_ed_drag_loop[0] = s->loop_type;
            smp_ed_drag_loop[1] = s->loop_start;
            smp_ed_drag_loop[2] = s->loop_end;
            return true;
        }
    }
    const int32_t f = smp_editor_frame_at(x);
    smp_ed_drag = SMP_DRAG_SELECT;
    // Shift keeps the end farther from the pointer and moves the nearer one: with 100 to 200
    // selected, Shift at 180 anchors at 100 and gives 100 to 180. Without a selection it acts like
    // a plain press.
    if (shift && smp_ed_sel_end > smp_ed_sel_start)
        smp_ed_drag_anchor = std::abs(f - smp_ed_sel_start) < std::abs(f - smp_ed_sel_end) ? smp_ed_sel_end : smp_ed_sel_start;
    else smp_ed_drag_anchor = f;
    smp_editor_select(smp_ed_drag_anchor, f);
    return true;
}

static void smp_ed_area_move(int32_t x) {
    Sample *s = smp_editor_current_sample();
    if (!s) return;
    switch (smp_ed_drag) {
    case SMP_DRAG_SELECT: {
        // Past the edges the view follows the pointer.
        PlatRect w{};
        if (smp_editor_wave_rect(&w) && (x < w.left || x >= w.right)) {
            // A sixteenth of the view for each mouse message. The frame is looked up after the
            // scroll, so the selection reaches into the part that has just come into view.
            double by = smp_ed_frames / 16.0;
            smp_editor_set_view(smp_ed_first + (x < w.left ? -by : by), smp_ed_frames);
        }
        smp_editor_select(smp_ed_drag_anchor, smp_editor_frame_at(x));
        break;
    }
    case SMP_DRAG_LOOP_START:
    case SMP_DRAG_LOOP_END: {
        // A point stops one frame before the other; the voices follow at once.
        int32_t f = smp_editor_frame_at(x);
        int32_t ls = s->loop_start, le = s->loop_end;
        // From a loop of 100 to 200, dragging the start to 250 stops at 199, and dragging the end
        // to 50 stops at 101. The points cannot cross or meet.
        if (smp_ed_drag == SMP_DRAG_LOOP_START) ls = f < le - 1 ? f : le - 1;
        else le = f > ls + 1 ? f : ls + 1;
        // Set without a history entry, or each pixel of the drag would become an undo step;
        // smp_ed_area_up records the whole.
        smp_sample_set_loop(s, s->loop_type, ls, le);
        smp_ed_show_area();
        smp_ed_repaint();
        break;
    }
    case SMP_DRAG_STRIP: {
        PlatRect st{};
        if (!smp_editor_strip_rect(&st)) break;
        const double len = (double)smp_ed_length(s);
        smp_editor_set_view((double)(x - st.left) * len / (double)(st.right - st.left) - smp_ed_drag_grip, smp_ed_frames);
        break;
    }
    default: break;
    }
}

static void smp_ed_area_up() {
    const int32_t drag = smp_ed_drag;
    // Cleared before the early returns, so every release ends the drag, even if the sample has
    // gone in the meantime. Selections and view moves need no more than that.
    smp_ed_drag = SMP_DRAG_NONE;
    Sample *s = smp_editor_current_sample();
    if (!s || (drag != SMP_DRAG_LOOP_START && drag != SMP_DRAG_LOOP_END)) return;
    // The whole drag is one step of the history.
    const int32_t after[3] = {s->loop_type, s->loop_start, s->loop_end};
    edit_sample_loop(smp_ed_instrument_index(), smp_editor_sample, smp_ed_drag_loop, after);
}

// The wheel zooms about the frame under the pointer: in when turned away from the user.
static bool smp_ed_area_wheel(int32_t x, int32_t y, int32_t delta) {
    PlatRect w{};
    if (!smp_editor_wave_rect(&w) || !smp_ed_in(w, x, y) || !smp_editor_current_sample()) return false;
    // Kept as a fraction of a frame; rounding it would let the picture creep with each notch.
    const double at = smp_ed_first + (double)(x - w.left) * smp_ed_frames / (double)(w.right - w.left);
    double frames = smp_ed_frames;
    for (int32_t n = delta / PLAT_WHEEL_DELTA; n > 0; n--) frames /= 2.0;
    for (int32_t n = delta / PLAT_WHEEL_DELTA; n < 0; n++) frames *= 2.0;
    const double keep = (double)(x - w.left) / (double)(w.right - w.left);
    // Chosen so that the same frame stays under the pointer: with 0 to 1000 in view and the
    // pointer in the middle, one notch in gives 500 frames from 250.
    smp_editor_set_view(at - keep * frames, frames);
    return true;
}

// A quarter of the view at a time, so most of what was visible stays in sight.
static void smp_ed_scroll(int32_t right) {
    smp_editor_set_view(smp_ed_first + (right ? 1.0 : -1.0) * smp_ed_frames / 4.0, smp_ed_frames);
}

// The area's keys: Ctrl+X, C, V cut, copy and paste, Delete clears, Ctrl+A selects all,
// Ctrl+Z and Ctrl+Y undo and redo (the song's history), + and - zoom, Left and Right scroll.
static bool smp_ed_key(int32_t vk) {
    const bool ctrl = plat_key_state(PLAT_VK_CONTROL) != 0;
    if (ctrl) {
        switch (vk) {
        case 'X': smp_editor_action(SMP_ED_CUT); return true;
        case 'C': smp_editor_action(SMP_ED_COPY); return true;
        case 'V': smp_editor_action(SMP_ED_PASTE); return true;
        case 'A': smp_editor_action(SMP_ED_SELECT_ALL); return true;
        case 'Z':
        case 'Y':
            app_command(app_window, vk == 'Z' ? APP_CMD_UNDO : APP_CMD_REDO);
            return true;
        // A key combination not used here is reported as unhandled and left to the caller.
        default: return false;
        }
    }
    switch (vk) {
    case PLAT_VK_DELETE: smp_editor_action(SMP_ED_CLEAR); return true;
    case PLAT_VK_ADD:
    case 0xBB: // the = and + key
        // Zooms about the middle: a view of 1000 frames from 0 becomes 500 from 250. The minus
        // keys do the reverse, 500 from 250 becoming 1000 from 0.
        smp_editor_set_view(smp_ed_first + smp_ed_frames / 4.0, smp_ed_frames / 2.0);
        return true;
    case 0x6D: // the keypad's -
    case 0xBD:
        smp_editor_set_view(smp_ed_first - smp_ed_frames / 2.0, smp_ed_frames * 2.0);
        return true;
    case PLAT_VK_LEFT:
    case PLAT_VK_RIGHT: smp_ed_scroll(vk == PLAT_VK_RIGHT); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog procedure

static void smp_ed_arrow(int32_t id, int32_t up) {
    PlatDialog *d = smp_ed_dialog;
    if (id == RES_SMP_BASE_ARROWS || id == RES_SMP_OCTAVE_ARROWS) {
        Sample *s = smp_ed_slot(smp_editor_sample);
        if (!s) return;
        int32_t by = id == RES_SMP_BASE_ARROWS ? 1 : 12;
        int32_t rn = s->relative_note;
        // Held between -48 and 47, the notes smp_editor_note_name can name. An octave up from 40
        // stops at 47. The comparison comes before the addition, so an extreme stored value cannot
        // overflow.
        rn = up ? (rn > 47 - by ? 47 : rn + by) : (rn < -48 + by ? -48 : rn - by);
        smp_edit_lock();
        s->relative_note = rn;
        smp_edit_unlock();
        smp_editor_show_base_note();
        return;
    }
    Envelope *e = smp_editor_env;
    if (!e || e->point_count <= 0) return;
    // Sustain and loop positions are indexes of points, so the last point is the upper limit of
    // the arrows. Without points there is nothing to step through, hence the return above.
    const int32_t last = e->point_count - 1;
    smp_edit_lock();
    switch (id) {
    case RES_SMP_SUSTAIN_ARROWS:
        if (up) e->sustain_point = e->sustain_point >= last ? last : e->sustain_point + 1;
        else e->sustain_point = e->sustain_point <= 0 ? 0 : e->sustain_point - 1;
        break;
    case RES_SMP_LOOP_START_ARROWS:
        if (up) {
            // With the loop's end at 0 the limit, one before the end, would be -1, so the start is
            // not raised then.
            if (e->loop_end != 0)
                e->loop_start = e->loop_start >= e->loop_end - 1 ? e->loop_end - 1 : e->loop_start + 1;
        } else {
            e->loop_start = e->loop_start <= 0 ? 0 : e->loop_start - 1;
        }
        break;
    case RES_SMP_LOOP_END_ARROWS:
        // The end stays at least one point after the start on the way down and stops at the last
        // point on the way up.
        if (up) e->loop_end = e->loop_end >= last ? last : e->loop_end + 1;
        else e->loop_end = e->loop_end <= e->loop_start + 1 ? e->loop_start + 1 : e->loop_end - 1;
        break;
    default: break;
    }
    smp_edit_unlock();
    // The numbers are shown after the lock is released, so it is not held during dialog calls. The
    // graph is redrawn just when the flag is on, because smp_editor_draw_env draws the lines only
    // then.
    switch (id) {
    case RES_SMP_SUSTAIN_ARROWS:
        smp_ed_show_number(RES_SMP_SUSTAIN_POINT, e->sustain_point);
        if (e->sustain == 1) smp_ed_repaint();
        break;
    case RES_SMP_LOOP_START_ARROWS:
        smp_ed_show_number(RES_SMP_LOOP_START, e->loop_start);
        if (e->looped == 1) smp_ed_repaint();
        break;
    case RES_SMP_LOOP_END_ARROWS:
        smp_ed_show_number(RES_SMP_LOOP_END, e->loop_end);
        if (e->looped == 1) smp_ed_repaint();
        break;
    default: break;
    }
    (void)d;
}

static void smp_ed_add() {
    Instrument *inst = smp_editor_instrument;
    // Saves the marks of the sample selected so far, before the selection goes to the new slot.
    smp_editor_marks_to_keymap();
    if (!inst || inst->sample_count >= SMP_SLOTS) return;
    // New samples go to the end: with 3 samples the slot is 3. The count is raised after the load
    // has succeeded, so a cancelled or failed one leaves the instrument's count as it was.
    int32_t slot = inst->sample_count < 0 ? 0 : inst->sample_count;
    if (!wav_choose_and_load(inst, slot)) return;
    inst->sample_count = slot + 1;
    smp_editor_sample = slot;
    // The marks must be read for the new slot before smp_editor_selection_changed, which begins by
    // writing them back. With the old marks still in place, the old sample's keys would all pass
    // to the new one.
    smp_editor_marks_from_keymap();
    smp_editor_fill_list();
    if (smp_ed_dialog) plat_dialog_list_select(smp_ed_dialog, RES_SMP_LIST, slot);
    smp_editor_selection_changed();
    smp_editor_show_base_note();
}

static void smp_ed_release_tools();

// What each way of closing runs before the dialog itself goes. The marks are saved first, while
// the instrument and the selection still stand; then the summary and the tools are freed, and
// clearing smp_ed_dialog makes smp_ed_proc ignore whatever still arrives.
static void smp_ed_closing() {
    smp_editor_marks_to_keymap();
    smp_wave_free(&smp_ed_wave);
    smp_ed_wave_sample = nullptr;
    smp_ed_wave_data = nullptr;
    smp_ed_wave_length = -1;
    smp_ed_drag = SMP_DRAG_NONE;
    smp_ed_release_tools();
    smp_ed_dialog = nullptr;
    smp_editor_open = 0;
}

// The control is read before the lock is taken, which keeps the locked part to the one write that
// note-on could meet.
static void smp_ed_set_flag(int32_t id, int32_t *field) {
    int32_t v = plat_dialog_checked(smp_ed_dialog, id) ? 1 : 0;
    smp_edit_lock();
    *field = v;
    smp_edit_unlock();
}

static int32_t smp_ed_command(PlatDialog *d, int32_t id, int32_t notify) {
    Envelope *e = smp_editor_env;
    switch (id) {
    case RES_SMP_TAB_VOLUME:
    case RES_SMP_TAB_PAN:
    case RES_SMP_TAB_FILTER:
    case RES_SMP_TAB_LFO:
        // The order carries the edits over: the list is stored in the old envelope, the refresh
        // then switches smp_editor_env to the checked tab, and the load replaces the list. With
        // the refresh first, the old points would be written into the new envelope.
        smp_editor_store_env();
        smp_editor_refresh_controls();
        smp_editor_load_env();
        smp_ed_repaint();
        return 1;
    case RES_SMP_ENABLED:
        if (e) smp_ed_set_flag(id, &e->enabled);
        return 1;
    case RES_SMP_SUSTAIN:
        if (e) smp_ed_set_flag(id, &e->sustain);
        smp_ed_repaint();
        return 1;
    case RES_SMP_LOOPED:
        if (e) smp_ed_set_flag(id, &e->looped);
        smp_ed_repaint();
        return 1;
    case RES_SMP_LIST:
        trace_printf("komenda!\n");
        if (notify == PLAT_LBN_SELCHANGE) smp_editor_selection_changed();
        // Enter on the list goes on to OK.
        return notify == PLAT_LBN_DBLCLK ? 0 : 1;
    case RES_SMP_ADD: smp_ed_add(); return 1;
    case RES_SMP_LOOP_OFF: smp_editor_set_loop_type(SMP_LOOP_NONE); return 1;
    case RES_SMP_LOOP_FORWARD: smp_editor_set_loop_type(SMP_LOOP_FORWARD); return 1;
    case RES_SMP_LOOP_PINGPONG: smp_editor_set_loop_type(SMP_LOOP_PINGPONG); return 1;
    case RES_SMP_CUT: smp_editor_action(SMP_ED_CUT); return 1;
    case RES_SMP_COPY: smp_editor_action(SMP_ED_COPY); return 1;
    case RES_SMP_PASTE: smp_editor_action(SMP_ED_PASTE); return 1;
    case RES_SMP_CLEAR: smp_editor_action(SMP_ED_CLEAR); return 1;
    case RES_SMP_REVERSE: smp_editor_action(SMP_ED_REVERSE); return 1;
    case RES_SMP_NORMALISE: smp_editor_action(SMP_ED_NORMALISE); return 1;
    case RES_SMP_FADE_IN: smp_editor_action(SMP_ED_FADE_IN); return 1;
    case RES_SMP_FADE_OUT: smp_editor_action(SMP_ED_FADE_OUT); return 1;
    case RES_SMP_LOOP_SELECTION: smp_editor_action(SMP_ED_LOOP_SELECTION); return 1;
    case RES_SMP_SELECT_ALL: smp_editor_action(SMP_ED_SELECT_ALL); return 1;
    case RES_SMP_SHOW_ALL: smp_editor_action(SMP_ED_SHOW_ALL); return 1;
    // OK and Cancel differ just in the result they hand on. Changes go into the instrument as they
    // are made, so Cancel does not take them back.
    case PLAT_IDOK:
        trace_printf("ok!!!\n");
        smp_ed_closing();
        plat_dialog_end(d, PLAT_IDOK);
        return 1;
    case PLAT_IDCANCEL:
        smp_ed_closing();
        plat_dialog_end(d, PLAT_IDCANCEL);
        return 1;
    default: return 0;
    }
}

static intptr_t smp_ed_proc(PlatDialog *d, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // WM_INITDIALOG is let through because it is what sets smp_ed_dialog; before it and after
    // smp_ed_closing nothing else gets past.
    if (msg != PLAT_WM_INITDIALOG && d != smp_ed_dialog) return 0;
    const int32_t x = PLAT_GET_X_LPARAM(lp), y = PLAT_GET_Y_LPARAM(lp);
    switch (msg) {
    case PLAT_WM_INITDIALOG: {
        smp_ed_dialog = d;
        smp_editor_sample = 0;
        // Safe to forget the old head here because smp_ed_release_tools emptied the list when the
        // editor last closed.
        pl_new();
        // Filling the list may write the marks back. With sample 0 selected and no marks, that
        // gives 0 to keys that already hold 0, so the keymap is not disturbed before it has been
        // read.
        std::memset(smp_editor_marks, 0, sizeof smp_editor_marks);
        std::memset(smp_editor_hover, 0, sizeof smp_editor_hover);
        smp_editor_hover_key = -1;
        smp_editor_fill_list();
        smp_editor_marks_from_keymap();
        plat_dialog_check(d, RES_SMP_TAB_VOLUME, 1);
        smp_editor_refresh_controls();
        smp_editor_load_env();
        // Set once the controls and points are in place, so smp_editor_dialog and smp_editor_sync
        // do not see a half-built dialog.
        smp_editor_open = 1;
        smp_ed_sample_changed(true);
        smp_ed_repaint();
        return 1;
    }
    case PLAT_WM_PAINT: {
        PlatSurface *s = plat_dialog_surface(d);
        smp_editor_draw_keyboard(s);
        smp_editor_draw_env(s);
        smp_ed_draw_area(s);
        return 1;
    }
    case PLAT_WM_COMMAND: {
        // what the editor's controls change is the song's
        int32_t id = PLAT_LOWORD(wp);
        // These change the instrument directly, so the song is marked here. Commands on a sample's
        // frames or loop go through the edit history, and choosing a tab or a row alters nothing
        // worth saving.
        if (id == RES_SMP_ENABLED || id == RES_SMP_SUSTAIN || id == RES_SMP_LOOPED || id == RES_SMP_ADD)
            song_mark_changed();
        return smp_ed_command(d, id, PLAT_HIWORD(wp));
    }
    case PLAT_WM_HSCROLL:
        if ((int32_t)lp == RES_SMP_SAMPLE_SCROLL) smp_ed_scroll(wp == PLAT_SB_LINEDOWN);
        return 1;
    // the wheel's message holds no position: the pointer's last one
    case PLAT_WM_MOUSEWHEEL: return smp_ed_area_wheel(smp_ed_mouse_x, smp_ed_mouse_y, PLAT_GET_WHEEL_DELTA(wp)) ? 1 : 0;
    case PLAT_WM_KEYDOWN: return smp_ed_key((int32_t)wp) ? 1 : 0;
    case PLAT_WM_VSCROLL:
        song_mark_changed();
        smp_ed_arrow((int32_t)lp, wp == PLAT_SB_LINEUP);
        return 1;
    case PLAT_WM_CLOSE:
        smp_ed_closing();
        return 0; // the dialog closes itself
    case PLAT_WM_MOUSEMOVE:
        // While the sample area is being dragged the keyboard and the envelope are kept out of it,
        // wherever the pointer goes.
        if (smp_ed_drag != SMP_DRAG_NONE) {
            smp_ed_mouse_x = x;
            smp_ed_mouse_y = y;
            smp_ed_area_move(x);
            return 1;
        }
        smp_ed_mouse_move(x, y);
        return 1;
    case PLAT_WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click; treating it as a press keeps
    // quick clicks on keys and points from being lost.
    case PLAT_WM_LBUTTONDBLCLK:
        // a selection, a loop point or the view: the sample editor area's own
        if (!smp_ed_on_control(x, y) && smp_ed_area_down(x, y, (wp & PLAT_MK_SHIFT) != 0)) return 1;
        // a point placed or a key mapped
        if (!smp_ed_on_control(x, y)) song_mark_changed();
        smp_ed_left_down(x, y);
        return 1;
    case PLAT_WM_LBUTTONUP:
        // Ends a drag of the area, recording a moved loop, before the capture and the envelope's
        // drag state are dropped.
        smp_ed_area_up();
        plat_dialog_capture(d, 0);
        smp_ed_painting = 0;
        smp_ed_dragging = 0;
        smp_ed_dragged = nullptr;
        return 1;
    case PLAT_WM_RBUTTONDOWN:
    case PLAT_WM_RBUTTONDBLCLK:
        song_mark_changed();
        smp_ed_right_down(x, y);
        return 1;
    case PLAT_WM_RBUTTONUP:
        smp_ed_erasing = 0;
        smp_ed_dragging = 0;
        smp_ed_dragged = nullptr;
        return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

static PlatImageList *smp_ed_image_list(int32_t id, int32_t frames) {
    // The bitmap is needed just while the image list is made from it, and is destroyed here on
    // success and failure alike.
    PlatSurface *b = res_bitmap_load(id);
    if (!b) return nullptr;
    PlatImageList *il = plat_imagelist_create(b, frames);
    plat_surface_destroy(b);
    return il;
}

static void smp_ed_make_tools() {
    smp_ed_keyboard = smp_ed_image_list(RES_BMP_KEYBOARD, 1);
    // Four pictures, one for each shape of key; res_key_shape picks the one to draw.
    smp_ed_marked = smp_ed_image_list(RES_BMP_KEYS_MARKED, 4);
    smp_ed_hovered = smp_ed_image_list(RES_BMP_KEYS_HOVER, 4);
    smp_ed_compose = plat_surface_create(RES_KEYBOARD_W, RES_KEYBOARD_H);
    smp_ed_point_brush = plat_brush_create(SMP_ENV_POINT_COLOR);
    smp_ed_black = plat_brush_create(PLAT_RGB(0, 0, 0));
    smp_ed_line_pen = plat_pen_create(PLAT_PS_SOLID, 1, SMP_ENV_LINE_COLOR);
    smp_ed_sustain_pen = plat_pen_create(PLAT_PS_DOT, 1, SMP_ENV_SUSTAIN_COLOR);
    smp_ed_loop_pen = plat_pen_create(PLAT_PS_DOT, 1, SMP_ENV_LOOP_COLOR);
}

// Frees the points and drawing tools and resets the mouse state, both on closing and when the
// dialog could not be created. The pointers are nulled so that nothing is drawn with, or freed
// from, a released object.
static void smp_ed_release_tools() {
    pl_clear();
    plat_imagelist_destroy(smp_ed_keyboard);
    plat_imagelist_destroy(smp_ed_marked);
    plat_imagelist_destroy(smp_ed_hovered);
    smp_ed_keyboard = smp_ed_marked = smp_ed_hovered = nullptr;
    plat_surface_destroy(smp_ed_compose);
    smp_ed_compose = nullptr;
    plat_brush_destroy(smp_ed_point_brush);
    plat_brush_destroy(smp_ed_black);
    smp_ed_point_brush = smp_ed_black = nullptr;
    plat_pen_destroy(smp_ed_line_pen);
    plat_pen_destroy(smp_ed_sustain_pen);
    plat_pen_destroy(smp_ed_loop_pen);
    smp_ed_line_pen = smp_ed_sustain_pen = smp_ed_loop_pen = nullptr;
    smp_ed_painting = smp_ed_erasing = smp_ed_dragging = 0;
    smp_ed_dragged = nullptr;
    smp_ed_in_keyboard = 0;
}

int32_t smp_editor_create(PlatWindow *owner) {
    if (smp_editor_open) return 0;
    int32_t i = smp_current_instrument;
    if (i < 0 || i >= SMP_INSTRUMENTS) return 0;
    smp_editor_instrument = &smp_instruments[i];
    // Made before the dialog, so that they are ready for its first painting.
    smp_ed_make_tools();
    PlatDialog *d = plat_dialog_create(owner, &res_dlg_sampler, smp_ed_proc, nullptr);
    if (!d) {
        // No dialog will run smp_ed_closing in this case, so the tools are released here and the
        // state is put back to closed.
        smp_ed_release_tools();
        smp_ed_dialog = nullptr;
        smp_editor_open = 0;
        return 0;
    }
    return 1;
}

// Compares the instrument with what the editor last showed and refreshes just the parts that
// differ. The editor updates its own records with each change it makes, so a difference means a
// change from elsewhere, such as a loaded song or an undo. It does nothing while the editor is
// closed.
void smp_editor_sync() {
    PlatDialog *d = smp_editor_dialog();
    Instrument *inst = smp_editor_instrument;
    if (!d || !inst) return;
    bool samples = inst->sample_count != smp_ed_seen_count;
    for (int32_t i = 0; i < SMP_SLOTS && !samples; i++) samples = smp_ed_slot(i) != smp_ed_seen_samples[i];
    bool keymap = std::memcmp(smp_ed_seen_keymap, inst->keymap, sizeof smp_ed_seen_keymap) != 0;
    if (samples || keymap) {
        // The selected slot may be gone after a load, so the index is made valid before the marks
        // are read for it.
        if (smp_editor_sample < 0 || smp_editor_sample >= inst->sample_count) smp_editor_sample = 0;
        // The keymap as it is now, before the selection handling writes the marks back.
        smp_editor_marks_from_keymap();
        if (samples) {
            smp_editor_fill_list();
            if (inst->sample_count > 0) plat_dialog_list_select(d, RES_SMP_LIST, smp_editor_sample);
        }
        smp_editor_show_base_note();
    }
    // The sample's frames or loop changed elsewhere (an undo, a redo): shown again.
    Sample *cur = smp_editor_current_sample();
    // Another sample resets the view and the selection. The same sample with new frames or another
    // loop keeps them, so an undo does not throw the user out of a zoomed view.
    const bool other = cur != smp_ed_wave_sample || (cur && cur->serial != smp_ed_wave_serial);
    if (other || (cur && (!smp_ed_wave_current(cur) || cur->loop_type != smp_ed_shown_loop[0] ||
                          cur->loop_start != smp_ed_shown_loop[1] || cur->loop_end != smp_ed_shown_loop[2])))
        smp_ed_sample_changed(other);
    Envelope *e = smp_editor_env;
    if (!e) return;
    // Points are compared by tick and value, not by pixel, since several ticks can share a pixel.
    // A different count settles it without the walk.
    bool points = e->point_count != pl_count();
    int32_t i = 0;
    for (EditorPoint *p = smp_editor_points.head; p && !points && i < SMP_ENV_POINTS; p = p->next, i++)
        points = e->points[i].tick != p->tick || e->points[i].value != p->value;
    // The envelope's flags are compared with the check boxes themselves, so no separate copy of
    // them has to be kept.
    bool flags = (e->enabled != 0) != (plat_dialog_checked(d, RES_SMP_ENABLED) != 0) ||
                 (e->sustain != 0) != (plat_dialog_checked(d, RES_SMP_SUSTAIN) != 0) ||
                 (e->looped != 0) != (plat_dialog_checked(d, RES_SMP_LOOPED) != 0);
    if (points || flags) {
        smp_editor_refresh_controls();
        // Reloading frees every node, including one being dragged, so it is done just when the
        // points really differ.
        if (points) smp_editor_load_env();
        smp_ed_repaint();
    }
}

PlatDialog *smp_editor_dialog() { return smp_editor_open ? smp_ed_dialog : nullptr; }

void smp_editor_close() {
    PlatDialog *d = smp_editor_dialog();
    if (!d) return;
    // As with OK and Cancel, the editor's state is put away before the dialog is destroyed, so
    // messages sent during the destruction find no editor.
    smp_ed_closing();
    plat_dialog_destroy(d);
}
