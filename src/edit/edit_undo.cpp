// Edits of a pattern are made in a copy and published whole, and every published edit keeps
// the cells it changed so that it can be undone and redone.
//
// Each pattern slot has a spare copy. An edit fills the spare from the pattern, changes it and
// publishes it in the slot; the pattern it replaced becomes the slot's spare. The player loads
// the slot once per tick, so it plays either the pattern before the edit or after it, never
// half of a paste. A spare is written again only after the render that may still have read it
// (the one running when it was retired) has ended.
#include <thread>

#include "base/mem.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_sample_edit.h"

namespace {

struct UndoCell {
    uint8_t track;
    uint8_t row;
    PatternCell before;
    PatternCell after;
};

struct EnvPoint {
    int32_t x;
    float y;
    int32_t pos;
    float value;
};

// An envelope's points, as they stood before or after an edit.
struct EnvShot {
    int32_t count;
    EnvPoint *points; // from mem_alloc; none when empty
    int32_t enabled;  // the enable switch is part of the envelope's state
};

// Which envelope: the plugin record, its parameter and the pattern.
struct EnvRef {
    Plugin *plugin;
    int32_t param;
    int32_t pattern;
    bool gone; // the plugin was deleted: the record may be another plugin's by now
};

struct PlugCell {
    uint8_t pattern, track, row;
    PatternCell cell;
};

struct UndoStep {
    int32_t pattern;
    int32_t row, column, scroll; // cursor when the edit was made
    int32_t count;
    UndoCell *cells; // from mem_alloc; none for a free step
    // An automation edit instead of cells: set when env.plugin is not none.
    EnvRef env;
    EnvShot env_before, env_after;
    // A plugin deleted instead: set when deleted is not none. The cells of it that the
    // deletion emptied, in every pattern, and whether the plugin is out of the list now.
    PlugDetached *deleted;
    PlugCell *deleted_cells;
    int32_t deleted_cell_count;
    bool deleted_out;
    // A sample edit instead: set when smp_sample is not none. A data edit keeps the body that
    // is not in the sample (before it while done, after it while undone); a loop edit keeps
    // the loop's type, start and end on both sides.
    Sample *smp_sample;
    uint32_t smp_serial;
    int32_t smp_instrument, smp_slot;
    bool smp_data;
    SampleBody smp_held;
    int32_t smp_loop_before[3], smp_loop_after[3];
};

Pattern *edit_spare[SONG_PATTERNS];
uint32_t edit_spare_epoch[SONG_PATTERNS]; // render epoch when the spare was retired

// The edit under way (one at a time: everything runs on the user-interface thread).
Pattern *edit_open_copy;
int32_t edit_open_pattern = -1;
int32_t edit_open_row, edit_open_column, edit_open_scroll;
bool edit_recording = true; // false while an undo or redo is being applied

// History ring: steps base .. base + length - 1; the first `pos` of them are done, the rest
// can be redone.
UndoStep edit_steps[EDIT_UNDO_STEPS];
int32_t edit_steps_base, edit_steps_length, edit_steps_pos;

UndoStep &edit_step_at(int32_t i) { return edit_steps[(edit_steps_base + i) % EDIT_UNDO_STEPS]; }

int64_t edit_sample_held_bytes;

int64_t edit_body_bytes(const SampleBody &b) {
    if (!b.data || b.length <= 0) return 0;
    int64_t one = ((int64_t)b.length + 1) * (int64_t)sizeof(float);
    return b.stereo == 1 && b.data_right && b.data_right != b.data ? 2 * one : one;
}

void edit_step_free(UndoStep &s) {
    if (s.smp_data) {
        edit_sample_held_bytes -= edit_body_bytes(s.smp_held);
        smp_body_free(&s.smp_held);
    }
    // A plugin that is still deleted goes for good with the last way back to it.
    if (s.deleted && s.deleted_out) plug_destroy_detached(s.deleted->plugin);
    mem_free(s.deleted);
    mem_free(s.deleted_cells);
    mem_free(s.cells);
    mem_free(s.env_before.points);
    mem_free(s.env_after.points);
    s = UndoStep{};
}

// Waits until the render that was running when the spare was retired has returned. Renders
// take a few milliseconds; the wait gives up after a second so that a stuck driver cannot
// freeze the editor.
void edit_wait_spare(int32_t n) {
    uint32_t e = edit_spare_epoch[n];
    if ((e & 1u) == 0) return;
    for (int32_t i = 0; i < 100000; i++) {
        if (mix_render_epoch.load(std::memory_order_seq_cst) != e) return;
        std::this_thread::yield();
    }
}

UndoStep &edit_push_step() {
    for (int32_t i = edit_steps_pos; i < edit_steps_length; i++) edit_step_free(edit_step_at(i));
    edit_steps_length = edit_steps_pos;
    if (edit_steps_length == EDIT_UNDO_STEPS) {
        edit_step_free(edit_step_at(0));
        edit_steps_base = (edit_steps_base + 1) % EDIT_UNDO_STEPS;
        edit_steps_length--;
        edit_steps_pos--;
    }
    UndoStep &s = edit_step_at(edit_steps_length);
    s = UndoStep{};
    edit_steps_length++;
    edit_steps_pos = edit_steps_length;
    return s;
}

void edit_push(int32_t pattern, UndoCell *cells, int32_t count) {
    UndoStep &s = edit_push_step();
    s.pattern = pattern;
    s.row = edit_open_row;
    s.column = edit_open_column;
    s.scroll = edit_open_scroll;
    s.count = count;
    s.cells = cells;
}

// ---- Automation envelopes

// The envelope a reference names, or none when its plugin has gone or lost the parameter.
AutomationEnvelope *edit_env_of(const EnvRef &r) {
    if (!r.plugin || r.gone) return nullptr;
    return plug_envelope(r.plugin, r.param, r.pattern);
}

EnvShot edit_env_shot(const AutomationEnvelope *e) {
    EnvShot shot{auto_point_count(e), nullptr, (int32_t)e->enabled};
    if (shot.count == 0) return shot;
    shot.points = (EnvPoint *)mem_alloc((int32_t)(sizeof(EnvPoint) * (size_t)shot.count));
    if (!shot.points) {
        shot.count = -1; // unknown: such an edit is not recorded
        return shot;
    }
    int32_t i = 0;
    for (AutomationPoint *p = e->first; p && i < shot.count; p = p->next) shot.points[i++] = EnvPoint{p->x, p->y, p->pos, p->value};
    return shot;
}

bool edit_env_same(const EnvShot &a, const EnvShot &b) {
    if (a.count != b.count || a.enabled != b.enabled) return false;
    for (int32_t i = 0; i < a.count; i++) {
        const EnvPoint &p = a.points[i], &q = b.points[i];
        if (p.x != q.x || p.y != q.y || p.pos != q.pos || p.value != q.value) return false;
    }
    return true;
}

// Makes the envelope's points exactly those of the shot, in its order.
void edit_env_restore(AutomationEnvelope *e, const EnvShot &shot) {
    auto_clear(e);
    for (int32_t i = 0; i < shot.count; i++) {
        AutomationPoint *n = mem_new<AutomationPoint>();
        if (!n) break;
        n->x = shot.points[i].x;
        n->y = shot.points[i].y;
        n->pos = shot.points[i].pos;
        n->value = shot.points[i].value;
        n->prev = e->last;
        if (e->last) e->last->next = n;
        else e->first = n;
        e->last = n;
    }
    e->enabled = shot.enabled;
    auto_resample(e);
}

// The automation edit under way (from the press in the envelope view to the release).
bool edit_env_open;
EnvRef edit_env_ref;
EnvShot edit_env_before;

// Applies one side of a step and brings the cursor back to where the edit was made (only
// while stopped: during playback the cursor row is the play row).
// The cells of plugin index in every made pattern: the plugin's own emptied, those of the
// plugins after it renumbered down (out), or the reverse (back in). The audio thread is parked.
void edit_renumber_cells(int32_t index, bool out, const PlugCell *own, int32_t own_count) {
    for (int32_t slot = 0; slot < SONG_PATTERNS; slot++) {
        Pattern *pat = song_patterns[slot].load(std::memory_order_acquire);
        if (!pat) continue;
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < SONG_ROWS; r++) {
                PatternCell c = song_cell_get(pat, t, r);
                if (out && c.plugin == index) {
                    song_cell_set(pat, t, r, song_empty_cell);
                } else if (out && c.plugin > index) {
                    c.plugin -= 1;
                    song_cell_set(pat, t, r, c);
                } else if (!out && c.plugin >= index) {
                    c.plugin += 1;
                    song_cell_set(pat, t, r, c);
                }
            }
    }
    for (int32_t i = 0; !out && i < own_count; i++) {
        Pattern *pat = song_patterns[own[i].pattern].load(std::memory_order_acquire);
        if (pat) song_cell_set(pat, own[i].track, own[i].row, own[i].cell);
    }
    song_pattern_dirty = 1;
}

// Deletes or brings back the plugin of a step.
int32_t edit_apply_deleted(UndoStep &s, bool undo) {
    PlugDetached *d = s.deleted;
    if (undo == !s.deleted_out) return 0;
    if (!undo && plug_at(d->index) != d->plugin) return 0;
    play_playing = 0;
    plug_park_audio();
    int32_t ok = undo ? plug_attach(d) : plug_detach(d->index, d);
    if (ok) {
        edit_renumber_cells(d->index, !undo, s.deleted_cells, s.deleted_cell_count);
        s.deleted_out = !undo;
    }
    plug_resume_audio();
    song_automation_dirty = 1;
    return ok;
}

// The sample a step names, when its slot still holds that very record.
Sample *edit_sample_of(const UndoStep &s) {
    if (s.smp_instrument < 0 || s.smp_instrument >= SMP_INSTRUMENTS || s.smp_slot < 0 || s.smp_slot >= SMP_SLOTS)
        return nullptr;
    Sample *now = std::atomic_ref<Sample *>(smp_instruments[s.smp_instrument].samples[s.smp_slot]).load(std::memory_order_acquire);
    return now && now == s.smp_sample && now->serial == s.smp_serial ? now : nullptr;
}

int32_t edit_apply_sample(UndoStep &s, bool undo) {
    Sample *smp = edit_sample_of(s);
    if (!smp) return 1; // released meanwhile: passed over
    if (s.smp_data) {
        // The body kept and the body in place change places; both sides are the same swap.
        int64_t held = edit_body_bytes(s.smp_held);
        smp_sample_swap_body(smp, &s.smp_held);
        edit_sample_held_bytes += edit_body_bytes(s.smp_held) - held;
    } else {
        const int32_t *l = undo ? s.smp_loop_before : s.smp_loop_after;
        smp_sample_set_loop(smp, l[0], l[1], l[2]);
    }
    song_mark_changed();
    return 1;
}

int32_t edit_apply(UndoStep &s, bool undo) {
    if (s.deleted) return edit_apply_deleted(s, undo);
    if (s.smp_sample) return edit_apply_sample(s, undo);
    if (s.env.plugin) {
        // An envelope whose plugin was deleted meanwhile is passed over.
        AutomationEnvelope *e = edit_env_of(s.env);
        if (e) {
            edit_env_restore(e, undo ? s.env_before : s.env_after);
            song_mark_changed();
            // The view shows the parameter whose envelope changed, and the enable switch
            // its state, so that the undone edit is seen.
            int32_t c = plug_find_cparam(s.env.plugin, s.env.param);
            if (c >= 0 && c < plug_cparam_count && plug_cparams[c].plugin.load() == s.env.plugin &&
                plug_cparams[c].param_index == s.env.param)
                plug_cur_cparam = c;
            plug_cparam_caption();
        }
        song_automation_dirty = 1;
        return 1;
    }
    Pattern *w = edit_begin(s.pattern);
    if (!w) return 0;
    for (int32_t i = 0; i < s.count; i++) {
        const UndoCell &c = s.cells[i];
        song_cell_set(w, c.track, c.row, undo ? c.before : c.after);
    }
    edit_recording = false;
    edit_commit(w);
    edit_recording = true;
    if (!play_playing && s.pattern == song_cur_pattern) {
        song_track_scroll = s.scroll;
        song_cursor_column = s.column;
        song_cur_row = s.row;
    }
    song_pattern_dirty = 1;
    return 1;
}

} // namespace

Pattern *edit_begin(int32_t n) {
    if (n < 0 || n >= SONG_PATTERNS) return nullptr;
    if (edit_open_copy) edit_abandon(edit_open_copy);
    Pattern *a = song_pattern(n);
    if (!a) return nullptr;
    Pattern *w = edit_spare[n];
    if (!w) {
        w = (Pattern *)mem_alloc((int32_t)sizeof(Pattern));
        if (!w) return nullptr;
        edit_spare[n] = w;
        edit_spare_epoch[n] = 0;
    } else {
        edit_wait_spare(n);
    }
    // Word by word: a redraw on the idle thread may still be reading the spare.
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++) song_cell_set(w, t, r, song_cell_get(a, t, r));
    song_set_rows(w, song_rows(a));
    edit_open_copy = w;
    edit_open_pattern = n;
    edit_open_row = song_cur_row;
    edit_open_column = song_cursor_column;
    edit_open_scroll = song_track_scroll;
    return w;
}

void edit_abandon(Pattern *copy) {
    if (copy && copy == edit_open_copy) {
        edit_open_copy = nullptr;
        edit_open_pattern = -1;
    }
}

void edit_commit(Pattern *w) {
    if (!w || w != edit_open_copy) return;
    int32_t n = edit_open_pattern;
    edit_open_copy = nullptr;
    edit_open_pattern = -1;
    Pattern *a = song_patterns[n].load(std::memory_order_acquire);
    if (!a) return; // the song was reset meanwhile

    int32_t count = 0;
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++) {
            PatternCell x = song_cell_get(a, t, r), y = song_cell_get(w, t, r);
            if (x.note != y.note || x.plugin != y.plugin || x.instrument != y.instrument || x.command != y.command)
                count++;
        }
    if (count == 0) return;
    song_mark_changed();

    UndoCell *cells = nullptr;
    if (edit_recording) {
        cells = (UndoCell *)mem_alloc((int32_t)(sizeof(UndoCell) * (size_t)count));
        if (cells) {
            int32_t i = 0;
            for (int32_t t = 0; t < SONG_TRACKS; t++)
                for (int32_t r = 0; r < SONG_ROWS; r++) {
                    PatternCell x = song_cell_get(a, t, r), y = song_cell_get(w, t, r);
                    if (x.note == y.note && x.plugin == y.plugin && x.instrument == y.instrument && x.command == y.command)
                        continue;
                    cells[i++] = UndoCell{(uint8_t)t, (uint8_t)r, x, y};
                }
        }
    }
    // The length buttons may have changed the rows meanwhile; they are not part of the edit.
    song_set_rows(w, song_rows(a));
    song_patterns[n].store(w, std::memory_order_seq_cst);
    edit_spare[n] = a;
    edit_spare_epoch[n] = mix_render_epoch.load(std::memory_order_seq_cst);
    song_pattern_dirty = 1;
    // Without memory for the history the edit still stands; it just cannot be undone.
    if (edit_recording && cells) edit_push(n, cells, count);
}

void edit_release_copies() {
    edit_open_copy = nullptr;
    edit_open_pattern = -1;
    for (int32_t i = 0; i < SONG_PATTERNS; i++) {
        mem_free(edit_spare[i]);
        edit_spare[i] = nullptr;
        edit_spare_epoch[i] = 0;
    }
}

void edit_env_begin() {
    if (edit_env_open) edit_env_end();
    int32_t c = plug_cur_cparam;
    if (c < 0 || c >= plug_cparam_count) return;
    EnvRef r{plug_cparams[c].plugin.load(std::memory_order_relaxed), plug_cparams[c].param_index, song_cur_pattern, false};
    AutomationEnvelope *e = edit_env_of(r);
    if (!e) return;
    edit_env_ref = r;
    edit_env_before = edit_env_shot(e);
    edit_env_open = true;
}

void edit_env_end() {
    if (!edit_env_open) return;
    edit_env_open = false;
    EnvShot before = edit_env_before;
    edit_env_before = EnvShot{};
    AutomationEnvelope *e = edit_env_of(edit_env_ref);
    EnvShot after = e ? edit_env_shot(e) : EnvShot{-1, nullptr, 0};
    if (!e || before.count < 0 || after.count < 0 || edit_env_same(before, after)) {
        mem_free(before.points);
        mem_free(after.points);
        return;
    }
    song_mark_changed();
    UndoStep &s = edit_push_step();
    s.pattern = edit_env_ref.pattern;
    s.row = song_cur_row;
    s.column = song_cursor_column;
    s.scroll = song_track_scroll;
    s.env = edit_env_ref;
    s.env_before = before;
    s.env_after = after;
}

void edit_forget_plugin(const Plugin *p, int32_t index) {
    // The deletion empties the cells of the plugin and renumbers those of the plugins after
    // it; the recorded cells go the same way, so an undo never brings back a stale index.
    auto renumber = [index](PatternCell &c) {
        if (c.plugin == index) c = song_empty_cell;
        else if (c.plugin > index) c.plugin -= 1;
    };
    for (int32_t i = 0; i < edit_steps_length && index > 0; i++) {
        UndoStep &s = edit_step_at(i);
        for (int32_t k = 0; k < s.count; k++) {
            renumber(s.cells[k].before);
            renumber(s.cells[k].after);
        }
    }
    if (!p) return;
    if (edit_env_open && edit_env_ref.plugin == p) {
        edit_env_open = false;
        mem_free(edit_env_before.points);
        edit_env_before = EnvShot{};
    }
    for (int32_t i = 0; i < edit_steps_length; i++) {
        UndoStep &s = edit_step_at(i);
        if (s.env.plugin == p) s.env.gone = true;
    }
}

int32_t edit_undo() {
    edit_env_end();
    if (edit_held_any() || edit_steps_pos == 0) return 0;
    UndoStep &s = edit_step_at(edit_steps_pos - 1);
    if (!edit_apply(s, true)) return 0;
    edit_steps_pos--;
    return 1;
}

int32_t edit_redo() {
    edit_env_end();
    if (edit_held_any() || edit_steps_pos >= edit_steps_length) return 0;
    UndoStep &s = edit_step_at(edit_steps_pos);
    if (!edit_apply(s, false)) return 0;
    edit_steps_pos++;
    return 1;
}

void edit_undo_clear() {
    edit_env_open = false;
    mem_free(edit_env_before.points);
    edit_env_before = EnvShot{};
    for (int32_t i = 0; i < edit_steps_length; i++) edit_step_free(edit_step_at(i));
    edit_steps_base = edit_steps_length = edit_steps_pos = 0;
}

int32_t edit_undo_depth() { return edit_steps_pos; }
int32_t edit_redo_depth() { return edit_steps_length - edit_steps_pos; }

int32_t edit_delete_plugin(int32_t index) {
    if (index < 1 || index >= plug_get_count()) return 0;
    Plugin *p = plug_at(index);
    // an envelope gesture on the plugin ends with it
    if (edit_env_open && edit_env_ref.plugin == p) edit_env_end();
    edit_env_end();
    PlugDetached *d = (PlugDetached *)mem_alloc((int32_t)sizeof(PlugDetached));
    int32_t count = 0;
    for (int32_t slot = 0; slot < SONG_PATTERNS; slot++) {
        Pattern *pat = song_patterns[slot].load(std::memory_order_acquire);
        if (!pat) continue;
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < SONG_ROWS; r++)
                if (song_cell_get(pat, t, r).plugin == index) count++;
    }
    PlugCell *cells = count ? (PlugCell *)mem_alloc((int32_t)(sizeof(PlugCell) * (size_t)count)) : nullptr;
    if (!d || (count && !cells)) {
        // Without memory for the way back the plugin is deleted as before.
        mem_free(d);
        mem_free(cells);
        return plug_delete(index);
    }
    int32_t i = 0;
    for (int32_t slot = 0; slot < SONG_PATTERNS; slot++) {
        Pattern *pat = song_patterns[slot].load(std::memory_order_acquire);
        if (!pat) continue;
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < SONG_ROWS; r++) {
                PatternCell c = song_cell_get(pat, t, r);
                if (c.plugin == index && i < count) cells[i++] = PlugCell{(uint8_t)slot, (uint8_t)t, (uint8_t)r, c};
            }
    }
    plug_stop_player();
    plug_park_audio();
    plug_detach(index, d);
    edit_renumber_cells(index, true, nullptr, 0);
    plug_resume_audio();
    UndoStep &s = edit_push_step();
    s.pattern = -1;
    s.row = song_cur_row;
    s.column = song_cursor_column;
    s.scroll = song_track_scroll;
    s.deleted = d;
    s.deleted_cells = cells;
    s.deleted_cell_count = count;
    s.deleted_out = true;
    return 1;
}

namespace {

// A new sample step for slot `slot`, or none when the slot holds no sample.
UndoStep *edit_push_sample(int32_t instrument, int32_t slot) {
    if (instrument < 0 || instrument >= SMP_INSTRUMENTS || slot < 0 || slot >= SMP_SLOTS) return nullptr;
    Sample *smp = std::atomic_ref<Sample *>(smp_instruments[instrument].samples[slot]).load(std::memory_order_acquire);
    if (!smp) return nullptr;
    edit_env_end();
    UndoStep &s = edit_push_step();
    s.pattern = -1;
    s.row = song_cur_row;
    s.column = song_cursor_column;
    s.scroll = song_track_scroll;
    s.smp_sample = smp;
    s.smp_serial = smp->serial;
    s.smp_instrument = instrument;
    s.smp_slot = slot;
    return &s;
}

} // namespace

int32_t edit_sample_body(int32_t instrument, int32_t slot, SampleBody *body) {
    if (!body) return 0;
    UndoStep *s = edit_push_sample(instrument, slot);
    if (!s) {
        smp_body_free(body);
        return 0;
    }
    smp_sample_swap_body(s->smp_sample, body);
    s->smp_data = true;
    s->smp_held = *body;
    *body = SampleBody{};
    edit_sample_held_bytes += edit_body_bytes(s->smp_held);
    song_mark_changed();
    // Long samples make large steps: the oldest steps go first, the newest always stays.
    while (edit_sample_held_bytes > EDIT_SAMPLE_BYTES && edit_steps_length > 1 && edit_steps_pos > 1) {
        edit_step_free(edit_step_at(0));
        edit_steps_base = (edit_steps_base + 1) % EDIT_UNDO_STEPS;
        edit_steps_length--;
        edit_steps_pos--;
    }
    return 1;
}

int32_t edit_sample_loop(int32_t instrument, int32_t slot, const int32_t before[3], const int32_t after[3]) {
    if (before[0] == after[0] && before[1] == after[1] && before[2] == after[2]) return 0;
    UndoStep *s = edit_push_sample(instrument, slot);
    if (!s) return 0;
    for (int32_t i = 0; i < 3; i++) {
        s->smp_loop_before[i] = before[i];
        s->smp_loop_after[i] = after[i];
    }
    song_mark_changed();
    return 1;
}

int64_t edit_sample_bytes() { return edit_sample_held_bytes; }

struct EditHistory {
    UndoStep steps[EDIT_UNDO_STEPS];
    int32_t base, length, pos;
};

EditHistory *edit_history_take() {
    edit_env_end();
    EditHistory *h = mem_new<EditHistory>();
    if (!h) return nullptr;
    for (int32_t i = 0; i < EDIT_UNDO_STEPS; i++) {
        h->steps[i] = edit_steps[i];
        edit_steps[i] = UndoStep{};
    }
    h->base = edit_steps_base;
    h->length = edit_steps_length;
    h->pos = edit_steps_pos;
    edit_steps_base = edit_steps_length = edit_steps_pos = 0;
    return h;
}

void edit_history_put(EditHistory *h) {
    edit_undo_clear();
    if (!h) return;
    for (int32_t i = 0; i < EDIT_UNDO_STEPS; i++) edit_steps[i] = h->steps[i];
    edit_steps_base = h->base;
    edit_steps_length = h->length;
    edit_steps_pos = h->pos;
    mem_delete(h);
}

void edit_history_free(EditHistory *h) {
    if (!h) return;
    for (int32_t i = 0; i < h->length; i++) edit_step_free(h->steps[(h->base + i) % EDIT_UNDO_STEPS]);
    mem_delete(h);
}
