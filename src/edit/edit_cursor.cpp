// The pattern editor's cursor, note and digit entry with live preview, rows, octave, step,
// transport and the record switch.
#include <cstdio>

#include "edit/edit.h"
#include "player/play.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"

// Turns key commands into cursor moves, cell edits and live notes. The cursor is a track scroll
// plus a column among the shown tracks, nine columns to a track. Note and digit keys end in
// edit_put, which picks the field to write from the column within the track, publishes the edit
// through edit_begin and edit_commit and moves down by the edit step. A note key also plays on the
// selected plugin, and the held-note table carries its plugin and voice from press to release, so
// the note off goes where the note on went.
Relaxed<int32_t> edit_visible_tracks{5};
Relaxed<int32_t> edit_visible_columns{45};
Relaxed<int32_t> edit_record;
Relaxed<int32_t> edit_key_release;
// Goes into the upper 16 bits of the values sent to the plugin, with the note or instrument in the
// lower ones.
Relaxed<int32_t> edit_preview_voice;
EditHeldNote edit_held_notes[EDIT_HELD_NOTES] = {
    {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
    {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
// One command id for each hex digit; 0 means no key is bound.
int32_t edit_digit_commands[16];
int32_t edit_special_commands[3];

namespace {

// The shown tracks, kept inside what the pattern can hold even before a skin has set them.
int32_t edit_shown_tracks() {
    int32_t v = edit_visible_tracks;
    return v < 1 ? 1 : v > SONG_TRACKS ? SONG_TRACKS : v;
}
int32_t edit_shown_columns() { return edit_shown_tracks() * 9; }
int32_t edit_max_scroll() { return SONG_TRACKS - edit_shown_tracks(); }

int32_t edit_current_rows() {
    Pattern *p = song_current_pattern();
    int32_t rows = p ? song_rows(p) : 64;
    return rows < 1 ? 1 : rows > SONG_ROWS ? SONG_ROWS : rows;
}

// Needs rows of at least 1, which edit_current_rows ensures. With 64 rows, -1 becomes 63 and 64
// becomes 0.
int32_t edit_wrap(int32_t row, int32_t rows) {
    row %= rows;
    return row < 0 ? row + rows : row;
}

void edit_move_row(int32_t by) {
    song_cur_row = edit_wrap(song_cur_row + by, edit_current_rows());
    song_pattern_dirty = 1;
}

// The plugin at an index, or none when the index is not in the list.
Plugin *edit_plugin(int32_t index) {
    if (index < 0 || index >= plug_get_count()) return nullptr;
    return plug_at(index);
}

void edit_send(Plugin *p, int32_t code, int32_t value) {
    if (p && p->command) p->command(p, code, value);
}

} // namespace

int32_t edit_cursor_track() { return song_track_scroll + song_cursor_column / 9; }

// Writes one field of the cell under the cursor: column 0 of a track is the note, 1 and 2 the
// plugin, 3 and 4 the instrument, 5 to 8 the command, a hex digit each. Returns 0 only when
// recording is off or a key is being released; refused input also returns 1.
int32_t edit_put(int32_t scroll, int32_t plugin, int32_t note, int32_t column, int32_t digit) {
    if (!edit_record || edit_key_release) return 0;
    int32_t track = scroll + column / 9;
    int32_t s = column % 9;
    int32_t row = song_cur_row;
    if (column < 0 || track < 0 || track >= SONG_TRACKS || row < 0 || row >= SONG_ROWS) return 1;
    int32_t n = note + 1;
    int32_t type = -1;
    if (s == 0) {
        Plugin *p = edit_plugin(plugin);
        if (p) type = p->type;
        if (type != Q4_TYPE_GENERATOR && type != Q4_TYPE_SAMPLER) return 1;
        // Patterns store the note plus one, so 0 can mean no note. Entry takes stored values up to
        // 96; a note of 127 gives 128, which passes here and is stored as 127, the note off.
        if (n >= 97 && n != 128) return 1;
    } else if (digit < 0 || digit > 15) {
        return 1;
    }

    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return 1;
    PatternCell c = song_cell_get(w, track, row);
    if (s == 0 && n < 97) {
        c.note = n;
        c.instrument = type == Q4_TYPE_GENERATOR ? 128 : (int32_t)smp_current_instrument;
        c.plugin = plugin;
    } else if (s == 0) {
        c.note = 127;
        c.instrument = 128;
        c.plugin = plugin;
    } else if (s == 1) {
        c.plugin = (c.plugin & 0xF) + 16 * digit;
    } else if (s == 2) {
        c.plugin = (c.plugin & 0xF0) + digit;
    } else if (s == 3 || s == 4) {
        // 255 means no instrument. Clearing it first keeps its digits out of the result: a 4 typed
        // in the high digit gives 0x40, not 0x4F.
        if (c.instrument == 255) c.instrument = 0;
        c.instrument = s == 3 ? (c.instrument & 0xF) + 16 * digit : (c.instrument & 0xF0) + digit;
    } else {
        static const int32_t masks[4] = {0x0FFF, 0xF0FF, 0xFF0F, 0xFFF0};
        static const int32_t shifts[4] = {12, 8, 4, 0};
        // The mask clears one digit and the shift puts the new one there: 0x1234 with digit 0xA in
        // column 6 gives 0x1034 + 0x0A00 = 0x1A34.
        c.command = (c.command & masks[s - 5]) + (digit << shifts[s - 5]);
    }
    song_cell_set(w, track, row, c);
    edit_commit(w);
    song_cur_row = edit_wrap(row + song_edit_step, edit_current_rows());
    song_pattern_dirty = 1;
    return 1;
}

void edit_insert_row() {
    int32_t track = edit_cursor_track(), row = song_cur_row;
    if (track < 0 || track >= SONG_TRACKS || row < 0 || row >= SONG_ROWS) return;
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    // Runs from the bottom up, so each cell is read before it is overwritten. The shift covers all
    // SONG_ROWS rows, beyond a shorter pattern's end too, and the last cell drops out.
    for (int32_t r = SONG_ROWS - 1; r > row; r--) song_cell_set(w, track, r, song_cell_get(w, track, r - 1));
    song_cell_set(w, track, row, song_empty_cell);
    edit_commit(w);
    song_pattern_dirty = 1;
}

// Removes the cell above the cursor by pulling the rest of the track up by one, so row 0 has
// nothing to remove.
void edit_delete_row() {
    int32_t track = edit_cursor_track(), row = song_cur_row;
    if (row <= 0 || track < 0 || track >= SONG_TRACKS || row >= SONG_ROWS) return;
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    for (int32_t r = row; r < SONG_ROWS; r++) song_cell_set(w, track, r - 1, song_cell_get(w, track, r));
    edit_commit(w);
    edit_move_row(-song_edit_step);
}

void edit_clear_cell() {
    int32_t track = edit_cursor_track(), row = song_cur_row;
    if (track < 0 || track >= SONG_TRACKS || row < 0 || row >= SONG_ROWS) return;
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    PatternCell c = song_cell_get(w, track, row);
    // The command stays: only the note, instrument and plugin are emptied.
    c.note = 0;
    c.instrument = 255;
    c.plugin = 0;
    song_cell_set(w, track, row, c);
    edit_commit(w);
    edit_move_row(song_edit_step);
}

// ---- Held note keys

void edit_held_reset() {
    for (EditHeldNote &h : edit_held_notes) h = EditHeldNote{-1, 0, 0};
}

// Returns 0 when all slots are taken. The selected plugin is kept with the voice, because the
// selection may change before the release.
int32_t edit_held_add(int32_t id, int32_t voice) {
    for (EditHeldNote &h : edit_held_notes)
        if (h.id == -1) {
            h = EditHeldNote{id, voice, song_sel_plugin};
            return 1;
        }
    return 0;
}

int32_t edit_held_find(int32_t id) {
    for (const EditHeldNote &h : edit_held_notes)
        if (h.id == id) return h.voice;
    return -1;
}

int32_t edit_held_remove(int32_t id) {
    for (EditHeldNote &h : edit_held_notes)
        if (h.id == id) {
            int32_t v = h.voice;
            h = EditHeldNote{-1, 0, 0};
            return v;
        }
    return -1;
}

// edit_undo and edit_redo do nothing while a note key is held.
int32_t edit_held_any() {
    for (const EditHeldNote &h : edit_held_notes)
        if (h.id != -1) return 1;
    return 0;
}

// ---- Digit keys

int32_t edit_bind_digit_keys(const EditKeyBinding *keys, int32_t count) {
    // Cleared before the arguments are checked, so a failed call leaves no old bindings behind.
    for (int32_t &c : edit_digit_commands) c = 0;
    for (int32_t &c : edit_special_commands) c = 0;
    if (!keys || count < 0) return 0;
    for (int32_t i = 0; i < count; i++) {
        const EditKeyBinding &e = keys[i];
        int32_t slot = -1;
        if (e.key >= '0' && e.key <= '9') slot = e.key - '0';
        else if (e.key >= 'A' && e.key <= 'F') slot = 10 + e.key - 'A';
        if (slot >= 0) {
            if (edit_digit_commands[slot] == 0) edit_digit_commands[slot] = e.cmd;
            continue;
        }
        int32_t special = e.key == 0xA3 ? 0 : e.key == 0xA1 ? 1 : e.key == 0xFA ? 2 : -1;
        if (special >= 0 && edit_special_commands[special] == 0) edit_special_commands[special] = e.cmd;
    }
    return 1;
}

void edit_digit_keys(int32_t id) {
    // Unbound digits hold 0, so an id of 0 would match each of them.
    if (song_cursor_column % 9 == 0 || id == 0) return;
    for (int32_t d = 0; d < 16; d++)
        if (edit_digit_commands[d] == id) edit_put(song_track_scroll, song_sel_plugin, 1, song_cursor_column, d);
}

// ---- Note keys

void edit_note_key(int32_t id) {
    // The 36 ids from 4045 cover three octaves from song_edit_octave up: in octave 4, id 4047 is
    // note 50, which edit_put stores as 51.
    int32_t k = id - 4045;
    if (k < 0 || k > 35) return;
    int32_t release = edit_key_release;
    if (release) {
        // The note stops on the plugin it was started on, wherever the cursor and the
        // selection have gone meanwhile, so no note is left sounding.
        for (EditHeldNote &h : edit_held_notes)
            if (h.id == id) {
                Plugin *held = edit_plugin(h.plugin);
                int32_t voice = h.voice;
                h = EditHeldNote{-1, 0, 0};
                if (song_cursor_column % 9 == 0 && held == edit_plugin(song_sel_plugin))
                    edit_send(held, Q4_CMD_INSTRUMENT, ((int32_t)edit_preview_voice << 16) + smp_current_instrument);
                edit_send(held, Q4_CMD_NOTE_OFF, voice);
                return;
            }
        if (song_cursor_column % 9 == 0)
            edit_send(edit_plugin(song_sel_plugin), Q4_CMD_INSTRUMENT,
                      ((int32_t)edit_preview_voice << 16) + smp_current_instrument);
        return;
    }
    if (song_cursor_column % 9 != 0) return;
    int32_t p = song_sel_plugin;
    Plugin *plugin = edit_plugin(p);
    int32_t v = (int32_t)edit_preview_voice << 16;
    edit_send(plugin, Q4_CMD_INSTRUMENT, v + smp_current_instrument);
    if (edit_held_find(id) != -1) return; // key repeat
    int32_t note = song_edit_octave * 12 + k;
    edit_send(plugin, Q4_CMD_NOTE_ON, v + note);
    // Keeps the voice bits without the note; the release sends exactly this value as the note off.
    edit_held_add(id, v);
    edit_put(song_track_scroll, p, note, song_cursor_column, -1);
}

void edit_note_off() {
    if (edit_key_release || song_cursor_column % 9 != 0) return;
    int32_t p = song_sel_plugin;
    Plugin *plugin = edit_plugin(p);
    edit_send(plugin, Q4_CMD_INSTRUMENT, ((int32_t)edit_preview_voice << 16) + smp_current_instrument);
    edit_send(plugin, Q4_CMD_NOTE_OFF, edit_cursor_track());
    edit_put(song_track_scroll, p, SONG_NOTE_OFF, song_cursor_column, -1);
}

// ---- Cursor

void edit_prev_track() {
    int32_t col = (song_cursor_column / 9) * 9 - 9;
    if (col < 0) {
        int32_t scroll = song_track_scroll - 1;
        if (scroll < 0) {
            scroll = edit_max_scroll();
            col = edit_shown_columns() - 9;
        } else {
            col = 0;
        }
        song_track_scroll = scroll;
    }
    song_cursor_column = col;
    song_pattern_dirty = 1;
}

// After the column has moved past the last shown track: scroll one track, or back to the
// first track from the last.
static void edit_past_right() {
    int32_t scroll = song_track_scroll + 1;
    if (scroll > edit_max_scroll()) {
        song_track_scroll = 0;
        song_cursor_column = 0;
    } else {
        song_track_scroll = scroll;
        // With 5 tracks shown, stepping right from column 44 scrolls by one and lands on 36, the
        // note column of the track just uncovered.
        song_cursor_column = edit_shown_columns() - 9;
    }
}

void edit_next_track() {
    int32_t col = (song_cursor_column / 9) * 9 + 9;
    if (col >= edit_shown_columns()) edit_past_right();
    else song_cursor_column = col;
    song_pattern_dirty = 1;
}

void edit_next_column() {
    int32_t col = song_cursor_column + 1;
    if (col >= edit_shown_columns()) edit_past_right();
    else song_cursor_column = col;
    song_pattern_dirty = 1;
}

void edit_prev_column() {
    int32_t col = song_cursor_column - 1;
    if (col < 0) {
        // Column 8 is the last one of the track that scrolling uncovers at the left; past track 0
        // the cursor wraps to the last column of the last track.
        col = 8;
        int32_t scroll = song_track_scroll - 1;
        if (scroll < 0) {
            scroll = edit_max_scroll();
            col = edit_shown_columns() - 1;
        }
        song_track_scroll = scroll;
    }
    song_cursor_column = col;
    song_pattern_dirty = 1;
}

void edit_row_down() { edit_move_row(1); }
void edit_row_up() { edit_move_row(-1); }

// A page is a beat's rows both ways, so page up undoes page down.
void edit_page_up() {
    if (song_lpb < edit_current_rows()) edit_move_row(-song_lpb);
}
void edit_page_down() {
    if (song_lpb < edit_current_rows()) edit_move_row(song_lpb);
}

void edit_first_row() {
    song_cur_row = 0;
    song_pattern_dirty = 1;
}

void edit_last_row() {
    song_cur_row = edit_current_rows() - 1;
    song_pattern_dirty = 1;
}

void edit_next_plugin() {
    int32_t p = song_sel_plugin + 1;
    int32_t last = plug_get_count() - 1;
    // Stops at the last plugin, or at 0 when the list is empty.
    song_sel_plugin = p > last ? (last < 0 ? 0 : last) : p;
    scr_panels_refresh();
}

void edit_prev_plugin() {
    int32_t p = song_sel_plugin - 1;
    song_sel_plugin = p < 0 ? 0 : p;
    scr_panels_refresh();
}

void edit_set_octave(int32_t octave) { song_edit_octave = octave < 0 ? 0 : octave > 6 ? 6 : octave; }
void edit_octave_up() { edit_set_octave(song_edit_octave + 1); }
void edit_octave_down() { edit_set_octave(song_edit_octave - 1); }

void edit_play_song() {
    // Set before the start, since during playback the cursor row is the play row.
    song_cur_row = 0;
    play_start_song();
}

void edit_play_pattern() {
    song_cur_row = 0;
    play_start_pattern();
}

void edit_stop() { play_stop(); }

void edit_record_switch() {
    play_stop();
    edit_record = edit_record == 0 ? 1 : 0;
    scr_set_switch("rec", edit_record);
}

void edit_set_step(int32_t step) {
    // Below 1 an entry would leave the cursor in place; the text shows the limited value, so a
    // step of 0 reads 1.
    song_edit_step = step < 1 ? 1 : step;
    char text[16];
    std::snprintf(text, sizeof text, "%d", (int32_t)song_edit_step);
    scr_set_text("addv", 0, text, 1);
}
