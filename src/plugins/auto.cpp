/*
 * Edits automation envelopes and bakes them into the per-step tables that play_apply_automation
 * reads. An envelope is a doubly linked list of points, each held both in view units (x, y) and
 * normalised (pos, value). Inserting, moving and deleting points all end in auto_resample, which
 * rebuilds the table. The view functions, joining and pasting work on the envelope of the selected
 * control parameter and current pattern, bracket their edits with the installed undo hooks and
 * mark the automation dirty for the screen.
 */
#include "plugins/auto.h"

#include <cstdio>
#include <cstdlib>

#include "base/mem.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/plug.h"

static void auto_no_undo() {}
static void (*auto_undo_begin)() = auto_no_undo;
static void (*auto_undo_end)() = auto_no_undo;

// A null hook becomes the empty function, so callers can call both without a test.
void auto_install_undo(void (*begin)(), void (*end)()) {
    auto_undo_begin = begin ? begin : auto_no_undo;
    auto_undo_end = end ? end : auto_no_undo;
}

AutomationEnvelope *plug_env_clipboard;

int32_t auto_view_width = 256;
int32_t auto_view_height = 256;

// The point held between press and release. auto_delete_point clears it when that point is freed,
// so a drag cannot reach freed memory.
static AutomationPoint *auto_dragged;

// ---- envelopes and points ----

AutomationEnvelope *auto_envelope_init(AutomationEnvelope *e) {
    if (!e) e = mem_new<AutomationEnvelope>();
    if (!e) return nullptr;
    e->enabled = 0;
    e->first = nullptr;
    e->last = nullptr;
    return e;
}

void (*auto_changed_hook)(const AutomationEnvelope *e) = nullptr;

// Walks the steps once, adding a constant slope between points. Points (pos 0, value 0) and (pos
// 4, value 1) give a slope of 0.25 and the steps 0, 0.25, 0.5, 0.75, 1. Steps before the first
// point hold its value, and those after the last point stay level. Without points the whole table
// is min.
void auto_resample(AutomationEnvelope *e) {
    if (!e) return;
    // The hook runs after the points have changed but before the table is rewritten, and also for
    // an empty envelope.
    if (auto_changed_hook) auto_changed_hook(e);
    float table[AUTO_STEPS];
    if (!e->first) {
        for (int32_t i = 0; i < AUTO_STEPS; i++) e->values[i] = e->min;
        return;
    }
    float v = e->first->value, s = 0.0f;
    AutomationPoint *p = e->first;
    for (int32_t i = 0; i < AUTO_STEPS; i++) {
        if (i == p->pos) {
            // Points that share a position (possible in a song file) would divide by zero:
            // the envelope jumps to the last of them and the segment starts there.
            while (p->next && p->next->pos == p->pos) {
                p = p->next;
                v = p->value;
            }
            AutomationPoint *q = p->next;
            if (q) {
                s = (p->value - q->value) / (float)(p->pos - q->pos);
                // From here p is the end of the segment, and the next slope is worked out when i
                // reaches its position.
                p = q;
            } else {
                s = 0.0f;
            }
        }
        table[i] = v;
        v = v + s;
    }
    for (int32_t i = 0; i < AUTO_STEPS; i++) {
        // Values stay within the parameter's range even for points out of order.
        float x = table[i];
        // Written as a negated compare so that not-a-number also becomes 0.
        if (!(x >= 0.0f)) x = 0.0f;
        if (x > 1.0f) x = 1.0f;
        e->values[i] = e->min + (e->max - e->min) * x;
    }
}

// With points at x 10 and 40, 25 finds the first, 50 the second, and 5 gives null.
AutomationPoint *auto_find_insert_after(AutomationEnvelope *e, int32_t x) {
    if (!e) return nullptr;
    for (AutomationPoint *p = e->first; p; p = p->next)
        if (p->x < x && (!p->next || x < p->next->x)) return p;
    return nullptr;
}

// Views of any width map onto 256 positions: x 100 in a width of 200 gives 128.
static int32_t auto_pos_of(int32_t x) { return auto_view_width > 0 ? x * 256 / auto_view_width : 0; }
static float auto_value_of(float y) { return auto_view_height > 0 ? y / (float)auto_view_height : 0.0f; }

// The list is not relinked, so the caller must choose an x that keeps the point between its
// neighbours.
AutomationPoint *auto_move_point(AutomationEnvelope *e, AutomationPoint *p, int32_t x, float y) {
    if (!e || !p) return p;
    p->x = x;
    p->y = y;
    p->pos = auto_pos_of(x);
    p->value = auto_value_of(y);
    auto_resample(e);
    return p;
}

// The envelope owns the point from here on, and auto_delete_point frees it. A null search result
// makes it the new head.
static void auto_link(AutomationEnvelope *e, AutomationPoint *n) {
    AutomationPoint *after = auto_find_insert_after(e, n->x);
    if (!e->first) {
        e->first = e->last = n;
    } else if (after) {
        n->prev = after;
        n->next = after->next;
        if (after->next) after->next->prev = n;
        else e->last = n;
        after->next = n;
    } else {
        n->next = e->first;
        e->first->prev = n;
        e->first = n;
    }
    auto_resample(e);
}

AutomationPoint *auto_insert(AutomationEnvelope *e, int32_t x, float y) {
    if (!e) return nullptr;
    AutomationPoint *n = mem_new<AutomationPoint>();
    if (!n) return nullptr;
    n->x = x;
    n->y = y;
    n->pos = auto_pos_of(x);
    n->value = auto_value_of(y);
    auto_link(e, n);
    return n;
}

// The counterpart of auto_insert for normalised input: x and y are derived from the current view
// size.
AutomationPoint *auto_insert_normalised(AutomationEnvelope *e, int32_t pos, float value) {
    if (!e) return nullptr;
    AutomationPoint *n = mem_new<AutomationPoint>();
    if (!n) return nullptr;
    n->pos = pos;
    n->value = value;
    n->x = pos * auto_view_width / 256;
    n->y = value * (float)auto_view_height;
    auto_link(e, n);
    return n;
}

void auto_delete_point(AutomationEnvelope *e, AutomationPoint *p) {
    if (!e || !p) return;
    if (auto_dragged == p) auto_dragged = nullptr;
    if (e->first == p && e->last == p) {
        e->first = e->last = nullptr;
    } else {
        if (p->prev) p->prev->next = p->next;
        else e->first = p->next;
        if (p->next) p->next->prev = p->prev;
        else e->last = p->prev;
    }
    mem_delete(p);
    auto_resample(e);
}

void auto_clear(AutomationEnvelope *e) {
    if (!e) return;
    while (e->last) auto_delete_point(e, e->last);
    // An envelope that was already empty never enters the loop, and this still resets its table to
    // min.
    auto_resample(e);
}

int32_t auto_point_count(const AutomationEnvelope *e) {
    int32_t n = 0;
    if (e)
        for (AutomationPoint *p = e->first; p; p = p->next) n++;
    return n;
}

// Takes the first point less than 3 units away, not the nearest: with points at 10 and 13, x 12
// gives the one at 10.
AutomationPoint *auto_find_near(AutomationEnvelope *e, int32_t x) {
    if (!e) return nullptr;
    for (AutomationPoint *p = e->first; p; p = p->next)
        if (std::abs(p->x - x) < 3) return p;
    return nullptr;
}

AutomationEnvelope *auto_current_envelope() { return plug_cparam_envelope(plug_current_cparam(), song_cur_pattern); }

// ---- joining, copy and paste ----

// Joins one end of the current envelope to the facing end of the nearest order entry's
// envelope that has points: backwards (dir -1) the first point takes the height of that
// envelope's last point, forwards (dir +1) the last point takes the height of its first.
static void auto_join(int32_t dir) {
    ControlParam *c = plug_current_cparam();
    AutomationEnvelope *e = plug_cparam_envelope(c, song_cur_pattern);
    AutomationPoint *end = e ? (dir < 0 ? e->first : e->last) : nullptr;
    if (!end) return;
    int32_t len = song_order_length;
    int32_t pos = song_cur_pos;
    // Wraps around the order list and visits the current entry last. From position 0 of 4 going
    // backwards the order is 3, 2, 1, 0, so an envelope may be joined to its own other end.
    for (int32_t step = 0; step < len; step++) {
        pos += dir;
        if (pos < 0) pos = len - 1;
        if (pos >= len) pos = 0;
        AutomationEnvelope *o = plug_cparam_envelope(c, song_order[pos]);
        AutomationPoint *facing = o ? (dir < 0 ? o->last : o->first) : nullptr;
        if (facing) {
            auto_undo_begin();
            // Only the height changes. Keeping x leaves the list order intact.
            auto_move_point(e, end, end->x, facing->y);
            auto_undo_end();
            song_automation_dirty = 1;
            return;
        }
    }
}

void auto_join_previous() { auto_join(-1); }
void auto_join_next() { auto_join(1); }

// The clipboard is made on first use and replaced each time; with no current envelope it ends up
// empty.
void auto_copy() {
    AutomationEnvelope *e = auto_current_envelope();
    if (!plug_env_clipboard) {
        plug_env_clipboard = auto_envelope_init(nullptr);
        if (!plug_env_clipboard) return;
        plug_env_clipboard->min = 0.0f;
        plug_env_clipboard->max = 1.0f;
    }
    auto_clear(plug_env_clipboard);
    if (e)
        for (AutomationPoint *p = e->first; p; p = p->next) auto_insert(plug_env_clipboard, p->x, p->y);
    song_automation_dirty = 1;
}

void auto_paste() {
    if (!plug_env_clipboard) return;
    AutomationEnvelope *e = auto_current_envelope();
    if (!e) return;
    auto_undo_begin();
    auto_clear(e);
    // Heights are copied in view units, so the curve keeps its shape and is rescaled to the
    // target's own min and max.
    for (AutomationPoint *p = plug_env_clipboard->first; p; p = p->next) auto_insert(e, p->x, p->y);
    auto_undo_end();
    song_automation_dirty = 1;
}

// ---- editing in the envelope view ----

static void auto_wheel_feedback(AutomationPoint *p) {
    ControlParam *c = plug_current_cparam();
    AutomationEnvelope *e = auto_current_envelope();
    // The wheel shows the selected plugin, and a disabled envelope does not drive the parameter,
    // so other cases leave it alone.
    if (!c || !e || !p || !e->enabled || c->plugin_index != song_sel_plugin) return;
    scr_set_wheel("v00", c->param_index, e->min + (e->max - e->min) * p->value);
}

static float auto_clamp_y(float y) {
    if (y < 0.0f) return 0.0f;
    if (y > (float)auto_view_height) return (float)auto_view_height;
    return y;
}

// Grabs a point close to x or inserts a new one. The undo bracket opened here is closed by
// auto_view_release.
void auto_view_press(int32_t x, float y) {
    AutomationEnvelope *e = auto_current_envelope();
    if (!e) return;
    // From the press to the release is one edit for the history.
    auto_undo_begin();
    if (x < 0) x = 0;
    y = auto_clamp_y(y);
    AutomationPoint *p = auto_find_near(e, x);
    p = p ? auto_move_point(e, p, x, y) : auto_insert(e, x, y);
    auto_dragged = p;
    auto_wheel_feedback(p);
    song_automation_dirty = 1;
}

void auto_view_drag(int32_t x, float y) {
    AutomationEnvelope *e = auto_current_envelope();
    AutomationPoint *p = auto_dragged;
    if (!e || !p) return;
    // Between neighbours at 10 and 40 the point stays within 13 to 37. This keeps the list in
    // order and leaves each point outside the other's reach in auto_find_near.
    if (p->prev && x < p->prev->x + 3) x = p->prev->x + 3;
    if (p->next && x > p->next->x - 3) x = p->next->x - 3;
    if (x > auto_view_width - 2) x = auto_view_width - 2;
    if (x < 0) x = 0;
    auto_move_point(e, p, x, auto_clamp_y(y));
    auto_wheel_feedback(p);
    song_automation_dirty = 1;
}

void auto_view_release() {
    auto_dragged = nullptr;
    auto_undo_end();
}

void auto_view_delete_near(int32_t x) {
    AutomationEnvelope *e = auto_current_envelope();
    if (!e) return;
    AutomationPoint *p = auto_find_near(e, x);
    auto_undo_begin();
    if (p) auto_delete_point(e, p);
    auto_undo_end();
    song_automation_dirty = 1;
}
