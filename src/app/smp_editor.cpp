// The sampler editor dialog. Sections: state · point list · instrument steps · drawing ·
// mouse · dialog procedure · opening and closing.
//
// Everything here runs on the GUI thread. What note-on reads (the keymap, the volume envelope,
// a sample's relative note) is written under every sampler instance's lock.
#include "app/smp_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app_instrument.h"
#include "base/mem.h"
#include "base/trace.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "resources/res_sampler.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"

// ---------------------------------------------------------------------------------------------
// State

int32_t smp_editor_open = 0;
Instrument *smp_editor_instrument = nullptr;
int32_t smp_editor_tab = 0;
Envelope *smp_editor_env = nullptr;
int32_t smp_editor_sample = 0;
int32_t smp_editor_marks[SMP_EDITOR_KEYS];
int32_t smp_editor_hover[SMP_EDITOR_KEYS];
int32_t smp_editor_hover_key = -1;
EditorPointList smp_editor_points = {nullptr, nullptr};

static PlatDialog *smp_ed_dialog = nullptr;
static int32_t smp_ed_painting = 0, smp_ed_erasing = 0, smp_ed_dragging = 0;
static EditorPoint *smp_ed_dragged = nullptr;
static int32_t smp_ed_mouse_x = 0, smp_ed_mouse_y = 0, smp_ed_in_keyboard = 0;
// Drawing tools and pictures, made on every opening.
static PlatImageList *smp_ed_keyboard = nullptr, *smp_ed_marked = nullptr, *smp_ed_hovered = nullptr;
static PlatSurface *smp_ed_compose = nullptr;
static PlatBrush *smp_ed_point_brush = nullptr, *smp_ed_black = nullptr;
static PlatPen *smp_ed_line_pen = nullptr, *smp_ed_sustain_pen = nullptr, *smp_ed_loop_pen = nullptr;

// What the editor last showed of the instrument, to notice changes made elsewhere (a song
// loaded, the instrument cleared or loaded) while it is open.
static Sample *smp_ed_seen_samples[SMP_SLOTS];
static int32_t smp_ed_seen_count = 0;
static int32_t smp_ed_seen_keymap[SMP_EDITOR_KEYS];

static void smp_ed_remember_keymap() {
    if (smp_editor_instrument) std::memcpy(smp_ed_seen_keymap, smp_editor_instrument->keymap, sizeof smp_ed_seen_keymap);
}

static Sample *smp_ed_slot(int32_t slot) {
    if (!smp_editor_instrument || slot < 0 || slot >= SMP_SLOTS) return nullptr;
    return std::atomic_ref<Sample *>(smp_editor_instrument->samples[slot]).load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// Point list

static int32_t smp_ed_tick_of(int32_t x) { return (int32_t)((int64_t)x * SMP_ENV_TICKS / SMP_ENV_WIDTH); }
static float smp_ed_value_of(int32_t y) { return (float)y / (float)SMP_ENV_HEIGHT; }

// A stored number turned into a pixel, kept inside what an int32 holds (a song may carry any
// value).
static int32_t smp_ed_clamp_pixel(double v) {
    if (!(v == v)) return 0;
    if (v > 1.0e9) return 1000000000;
    if (v < -1.0e9) return -1000000000;
    return (int32_t)v;
}

void pl_new() {
    smp_editor_points.head = nullptr;
    smp_editor_points.tail = nullptr;
}

int32_t pl_count() {
    int32_t n = 0;
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next) n++;
    return n;
}

EditorPoint *pl_find_after(int32_t x) {
    for (EditorPoint *p = smp_editor_points.head; p; p = p->next)
        if (p->x < x && (!p->next || x < p->next->x)) return p;
    return nullptr;
}

static void pl_link(EditorPoint *n) {
    EditorPointList &l = smp_editor_points;
    if (!l.head) {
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

EditorPoint *pl_insert_value(int32_t tick, float value) {
    EditorPoint *n = (EditorPoint *)mem_alloc((int32_t)sizeof(EditorPoint));
    if (!n) return nullptr;
    n->x = smp_ed_clamp_pixel((double)((int64_t)tick * SMP_ENV_WIDTH / SMP_ENV_TICKS));
    n->y = smp_ed_clamp_pixel((double)(value * (float)SMP_ENV_HEIGHT));
    n->tick = tick;
    n->value = value;
    pl_link(n);
    return n;
}

void pl_move(EditorPoint *p, int32_t x, int32_t y) {
    if (!p) return;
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
    if (smp_ed_dragged == p) smp_ed_dragged = nullptr;
    mem_free(p);
    if (l.head && l.head->tick != 0) {
        l.head->x = 0;
        l.head->tick = 0;
    }
}

void pl_clear() {
    while (smp_editor_points.tail) pl_delete(smp_editor_points.tail);
}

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
    char b[16];
    std::snprintf(b, sizeof b, "%d", v);
    if (smp_ed_dialog) plat_dialog_set_text(smp_ed_dialog, id, b);
}

static void smp_editor_select_env() {
    int32_t tab = smp_editor_tab >= 0 && smp_editor_tab < SMP_ENVS ? smp_editor_tab : 0;
    smp_editor_env = smp_editor_instrument ? &smp_editor_instrument->envelopes[tab] : nullptr;
}

static void smp_editor_load_env() {
    pl_clear();
    if (!smp_editor_env) return;
    int32_t n = smp_editor_env->point_count;
    if (n > SMP_ENV_POINTS) n = SMP_ENV_POINTS;
    for (int32_t i = 0; i < n; i++) pl_insert_value(smp_editor_env->points[i].tick, smp_editor_env->points[i].value);
}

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

const char *smp_editor_note_name(int32_t relative_note) {
    static char name[4];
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

static void smp_editor_marks_from_keymap() {
    trace_printf("Fill keyboard--------------------------------------------------\n");
    if (!smp_editor_instrument) return;
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++)
        smp_editor_marks[k] = smp_editor_instrument->keymap[k] == smp_editor_sample ? 1 : 0;
    smp_ed_remember_keymap();
    smp_ed_repaint();
}

static void smp_editor_marks_to_keymap() {
    Instrument *inst = smp_editor_instrument;
    if (!inst) return;
    smp_edit_lock();
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        if (smp_editor_marks[k]) inst->keymap[k] = smp_editor_sample;
        else if (inst->keymap[k] == smp_editor_sample) inst->keymap[k] = 0;
    }
    if (inst->sample_count == 1)
        for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
            inst->keymap[k] = 0;
            smp_editor_marks[k] = 1;
        }
    smp_edit_unlock();
    smp_ed_remember_keymap();
}

static void smp_editor_selection_changed() {
    smp_editor_marks_to_keymap();
    int32_t sel = smp_ed_dialog ? plat_dialog_list_selection(smp_ed_dialog, RES_SMP_LIST) : -1;
    // The placeholder line of an empty instrument names no sample.
    if (!smp_editor_instrument || sel >= smp_editor_instrument->sample_count) sel = -1;
    smp_editor_sample = sel < 0 ? 0 : sel;
    trace_printf("zmiana na sampel: %d\n", smp_editor_sample);
    smp_editor_marks_from_keymap();
    smp_editor_show_base_note();
}

static void smp_editor_fill_list() {
    PlatDialog *d = smp_ed_dialog;
    Instrument *inst = smp_editor_instrument;
    if (!d || !inst) return;
    plat_dialog_list_clear(d, RES_SMP_LIST);
    int32_t n = inst->sample_count;
    if (n < 0) n = 0;
    if (n > SMP_SLOTS) n = SMP_SLOTS;
    smp_ed_seen_count = inst->sample_count;
    for (int32_t i = 0; i < SMP_SLOTS; i++) smp_ed_seen_samples[i] = smp_ed_slot(i);
    if (n == 0) {
        plat_dialog_list_add(d, RES_SMP_LIST, "no samples loaded...");
        plat_dialog_list_select(d, RES_SMP_LIST, -1);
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
    plat_imagelist_draw(smp_ed_keyboard, 0, smp_ed_compose, 0, 0);
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        int32_t x = 70 * (k / 12) + res_key_offset(k % 12);
        if (smp_editor_marks[k] && smp_ed_marked)
            plat_imagelist_draw_ex(smp_ed_marked, res_key_shape(k % 12), smp_ed_compose, x, 0, RES_KEY_SHAPE_W,
                                   RES_KEYBOARD_H, PLAT_DRAW_KEY, PLAT_RGB(0, 0, 0));
    }
    for (int32_t k = 0; k < SMP_EDITOR_KEYS; k++) {
        int32_t x = 70 * (k / 12) + res_key_offset(k % 12);
        if (smp_editor_hover[k] && smp_ed_hovered)
            plat_imagelist_draw_ex(smp_ed_hovered, res_key_shape(k % 12), smp_ed_compose, x, 0, RES_KEY_SHAPE_W,
                                   RES_KEYBOARD_H, PLAT_DRAW_KEY | PLAT_DRAW_BLEND50, PLAT_RGB(0, 0, 0));
    }
    plat_blit(dst, SMP_KEYBOARD_LEFT, SMP_KEYBOARD_TOP, smp_ed_compose, 0, 0, RES_KEYBOARD_W, RES_KEYBOARD_H);
}

static void smp_editor_draw_env(PlatSurface *dst) {
    Envelope *e = smp_editor_env;
    if (!smp_ed_black) return;
    PlatRect area = {SMP_ENV_LEFT, SMP_ENV_TOP, SMP_ENV_RIGHT, SMP_ENV_BOTTOM};
    plat_fill_rect(dst, &area, smp_ed_black);
    if (!e) return;
    int32_t n = pl_count();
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
    return key >= 0 && key < SMP_EDITOR_KEYS ? key : -1;
}

static bool smp_ed_in_env(int32_t x, int32_t y) {
    return x > SMP_ENV_LEFT && x < SMP_ENV_RIGHT && y > SMP_ENV_TOP && y < SMP_ENV_BOTTOM;
}

static int32_t smp_ed_limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Where a point may go: between its neighbours (3 pixels clear of them) and inside the graph.
static void smp_ed_place(EditorPoint *p, int32_t x, int32_t y) {
    if (p->previous && x < p->previous->x + 3) x = p->previous->x + 3;
    if (p->next && x > p->next->x - 3) x = p->next->x - 3;
    pl_move(p, smp_ed_limit(x, 0, SMP_ENV_WIDTH), smp_ed_limit(y, 0, SMP_ENV_HEIGHT));
}

static void smp_ed_send(int32_t code, int32_t value) {
    int32_t i = song_sel_plugin;
    if (i < 0 || i >= plug_get_count()) return;
    Plugin *p = plug_at(i);
    if (p && p->command) p->command(p, code, value);
}

static void smp_ed_mouse_move(int32_t x, int32_t y) {
    smp_ed_mouse_x = x;
    smp_ed_mouse_y = y;
    if (smp_ed_dragging && smp_ed_dragged) {
        smp_ed_place(smp_ed_dragged, x - SMP_ENV_ORIGIN_X, SMP_ENV_ORIGIN_Y - y);
        smp_editor_store_env();
        smp_ed_repaint();
    }
    std::memset(smp_editor_hover, 0, sizeof smp_editor_hover);
    int32_t key = smp_ed_dragging ? -1 : smp_editor_key_at(x, y);
    if (key >= 0) {
        smp_editor_hover_key = key;
        smp_editor_hover[key] = 1;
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
    if (smp_ed_dialog) plat_dialog_capture(smp_ed_dialog, 1);
    if (smp_ed_in_env(x, y)) {
        int32_t px = x - SMP_ENV_ORIGIN_X, py = SMP_ENV_ORIGIN_Y - y;
        if (px < 0) px = 0;
        py = smp_ed_limit(py, 0, SMP_ENV_HEIGHT);
        EditorPoint *p = pl_find_near(px);
        if (p) smp_ed_place(p, px, py);
        else if (pl_count() < SMP_ENV_POINTS) p = pl_insert_pixel(px, py);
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
// Dialog procedure

static void smp_ed_arrow(int32_t id, int32_t up) {
    PlatDialog *d = smp_ed_dialog;
    if (id == RES_SMP_BASE_ARROWS || id == RES_SMP_OCTAVE_ARROWS) {
        Sample *s = smp_ed_slot(smp_editor_sample);
        if (!s) return;
        int32_t by = id == RES_SMP_BASE_ARROWS ? 1 : 12;
        int32_t rn = s->relative_note;
        rn = up ? (rn > 47 - by ? 47 : rn + by) : (rn < -48 + by ? -48 : rn - by);
        smp_edit_lock();
        s->relative_note = rn;
        smp_edit_unlock();
        smp_editor_show_base_note();
        return;
    }
    Envelope *e = smp_editor_env;
    if (!e || e->point_count <= 0) return;
    const int32_t last = e->point_count - 1;
    smp_edit_lock();
    switch (id) {
    case RES_SMP_SUSTAIN_ARROWS:
        if (up) e->sustain_point = e->sustain_point >= last ? last : e->sustain_point + 1;
        else e->sustain_point = e->sustain_point <= 0 ? 0 : e->sustain_point - 1;
        break;
    case RES_SMP_LOOP_START_ARROWS:
        if (up) {
            if (e->loop_end != 0)
                e->loop_start = e->loop_start >= e->loop_end - 1 ? e->loop_end - 1 : e->loop_start + 1;
        } else {
            e->loop_start = e->loop_start <= 0 ? 0 : e->loop_start - 1;
        }
        break;
    case RES_SMP_LOOP_END_ARROWS:
        if (up) e->loop_end = e->loop_end >= last ? last : e->loop_end + 1;
        else e->loop_end = e->loop_end <= e->loop_start + 1 ? e->loop_start + 1 : e->loop_end - 1;
        break;
    default: break;
    }
    smp_edit_unlock();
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
    smp_editor_marks_to_keymap();
    if (!inst || inst->sample_count >= SMP_SLOTS) return;
    int32_t slot = inst->sample_count < 0 ? 0 : inst->sample_count;
    if (!wav_choose_and_load(inst, slot)) return;
    inst->sample_count = slot + 1;
    smp_editor_sample = slot;
    smp_editor_marks_from_keymap();
    smp_editor_fill_list();
    if (smp_ed_dialog) plat_dialog_list_select(smp_ed_dialog, RES_SMP_LIST, slot);
    smp_editor_selection_changed();
    smp_editor_show_base_note();
}

static void smp_ed_release_tools();

static void smp_ed_closing() {
    smp_editor_marks_to_keymap();
    smp_ed_release_tools();
    smp_ed_dialog = nullptr;
    smp_editor_open = 0;
}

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
    if (msg != PLAT_WM_INITDIALOG && d != smp_ed_dialog) return 0;
    const int32_t x = PLAT_GET_X_LPARAM(lp), y = PLAT_GET_Y_LPARAM(lp);
    switch (msg) {
    case PLAT_WM_INITDIALOG: {
        smp_ed_dialog = d;
        smp_editor_sample = 0;
        pl_new();
        std::memset(smp_editor_marks, 0, sizeof smp_editor_marks);
        std::memset(smp_editor_hover, 0, sizeof smp_editor_hover);
        smp_editor_hover_key = -1;
        smp_editor_fill_list();
        smp_editor_marks_from_keymap();
        plat_dialog_check(d, RES_SMP_TAB_VOLUME, 1);
        smp_editor_refresh_controls();
        smp_editor_load_env();
        smp_editor_open = 1;
        smp_ed_repaint();
        return 1;
    }
    case PLAT_WM_PAINT: {
        PlatSurface *s = plat_dialog_surface(d);
        smp_editor_draw_keyboard(s);
        smp_editor_draw_env(s);
        return 1;
    }
    case PLAT_WM_COMMAND: return smp_ed_command(d, PLAT_LOWORD(wp), PLAT_HIWORD(wp));
    case PLAT_WM_VSCROLL:
        smp_ed_arrow((int32_t)lp, wp == PLAT_SB_LINEUP);
        return 1;
    case PLAT_WM_CLOSE:
        smp_ed_closing();
        return 0; // the dialog closes itself
    case PLAT_WM_MOUSEMOVE: smp_ed_mouse_move(x, y); return 1;
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONDBLCLK: smp_ed_left_down(x, y); return 1;
    case PLAT_WM_LBUTTONUP:
        plat_dialog_capture(d, 0);
        smp_ed_painting = 0;
        smp_ed_dragging = 0;
        smp_ed_dragged = nullptr;
        return 1;
    case PLAT_WM_RBUTTONDOWN:
    case PLAT_WM_RBUTTONDBLCLK: smp_ed_right_down(x, y); return 1;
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
    PlatSurface *b = res_bitmap_load(id);
    if (!b) return nullptr;
    PlatImageList *il = plat_imagelist_create(b, frames);
    plat_surface_destroy(b);
    return il;
}

static void smp_ed_make_tools() {
    smp_ed_keyboard = smp_ed_image_list(RES_BMP_KEYBOARD, 1);
    smp_ed_marked = smp_ed_image_list(RES_BMP_KEYS_MARKED, 4);
    smp_ed_hovered = smp_ed_image_list(RES_BMP_KEYS_HOVER, 4);
    smp_ed_compose = plat_surface_create(RES_KEYBOARD_W, RES_KEYBOARD_H);
    smp_ed_point_brush = plat_brush_create(SMP_ENV_POINT_COLOR);
    smp_ed_black = plat_brush_create(PLAT_RGB(0, 0, 0));
    smp_ed_line_pen = plat_pen_create(PLAT_PS_SOLID, 1, SMP_ENV_LINE_COLOR);
    smp_ed_sustain_pen = plat_pen_create(PLAT_PS_DOT, 1, SMP_ENV_SUSTAIN_COLOR);
    smp_ed_loop_pen = plat_pen_create(PLAT_PS_DOT, 1, SMP_ENV_LOOP_COLOR);
}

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
    smp_ed_make_tools();
    PlatDialog *d = plat_dialog_create(owner, &res_dlg_sampler, smp_ed_proc, nullptr);
    if (!d) {
        smp_ed_release_tools();
        smp_ed_dialog = nullptr;
        smp_editor_open = 0;
        return 0;
    }
    return 1;
}

void smp_editor_sync() {
    PlatDialog *d = smp_editor_dialog();
    Instrument *inst = smp_editor_instrument;
    if (!d || !inst) return;
    bool samples = inst->sample_count != smp_ed_seen_count;
    for (int32_t i = 0; i < SMP_SLOTS && !samples; i++) samples = smp_ed_slot(i) != smp_ed_seen_samples[i];
    bool keymap = std::memcmp(smp_ed_seen_keymap, inst->keymap, sizeof smp_ed_seen_keymap) != 0;
    if (samples || keymap) {
        if (smp_editor_sample < 0 || smp_editor_sample >= inst->sample_count) smp_editor_sample = 0;
        // The keymap as it is now, before the selection handling writes the marks back.
        smp_editor_marks_from_keymap();
        if (samples) {
            smp_editor_fill_list();
            if (inst->sample_count > 0) plat_dialog_list_select(d, RES_SMP_LIST, smp_editor_sample);
        }
        smp_editor_show_base_note();
    }
    Envelope *e = smp_editor_env;
    if (!e) return;
    bool points = e->point_count != pl_count();
    int32_t i = 0;
    for (EditorPoint *p = smp_editor_points.head; p && !points && i < SMP_ENV_POINTS; p = p->next, i++)
        points = e->points[i].tick != p->tick || e->points[i].value != p->value;
    bool flags = (e->enabled != 0) != (plat_dialog_checked(d, RES_SMP_ENABLED) != 0) ||
                 (e->sustain != 0) != (plat_dialog_checked(d, RES_SMP_SUSTAIN) != 0) ||
                 (e->looped != 0) != (plat_dialog_checked(d, RES_SMP_LOOPED) != 0);
    if (points || flags) {
        smp_editor_refresh_controls();
        if (points) smp_editor_load_env();
        smp_ed_repaint();
    }
}

PlatDialog *smp_editor_dialog() { return smp_editor_open ? smp_ed_dialog : nullptr; }

void smp_editor_close() {
    PlatDialog *d = smp_editor_dialog();
    if (!d) return;
    smp_ed_closing();
    plat_dialog_destroy(d);
}
