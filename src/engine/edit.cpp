// Pattern editing state and commands. The commands are reached from the dispatcher already;
// those whose bodies say "not yet" are filled in with the pattern-editing work.
#include "engine/edit.h"

#include "engine/play.h"
#include "engine/scr_link.h"
#include "engine/song.h"

Relaxed<int32_t> edit_visible_tracks;
Relaxed<int32_t> edit_visible_columns;
Relaxed<int32_t> edit_record;
Relaxed<int32_t> edit_key_release;
Relaxed<int32_t> edit_preview_voice;
Relaxed<int32_t> edit_selecting;
EditHeldNote edit_held_notes[EDIT_HELD_NOTES];
// Indexed by digit value 0 to 15; a command of 0 means that no key is bound.
int32_t edit_digit_commands[16];
int32_t edit_special_commands[3];
Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
Relaxed<int32_t> edit_block_tracks, edit_block_rows;
Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;
PatternCell edit_pattern_clipboard[SONG_TRACKS][SONG_ROWS];
PatternCell edit_block_clipboard[SONG_TRACKS][SONG_ROWS];

// Each track spans nine cursor columns: with song_track_scroll 4, column 20 gives 4 + 20 / 9 = 6.
int32_t edit_cursor_track() { return song_track_scroll + song_cursor_column / 9; }

// ---- Held note keys

void edit_held_reset() {
    // Id -1 marks a free slot. edit_held_add looks for it and edit_held_remove puts it back, so no
    // key may use it as its id.
    for (EditHeldNote &h : edit_held_notes) h = {-1, 0};
}

// Takes the first free slot, or returns 0 when there is none and the note is not kept. An id added
// twice holds two slots, and each remove frees the first one found.
int32_t edit_held_add(int32_t id, int32_t voice) {
    for (EditHeldNote &h : edit_held_notes)
        if (h.id == -1) {
            h = {id, voice};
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
            h = {-1, 0};
            return v;
        }
    return -1;
}

// ---- Digit keys

int32_t edit_bind_digit_keys(const PlatAccelEntry *entries, int32_t count) {
    // Both tables are cleared before the arguments are checked, so a call without entries also
    // drops the old bindings.
    for (int32_t &c : edit_digit_commands) c = 0;
    for (int32_t &c : edit_special_commands) c = 0;
    if (!entries || count < 1) return 0;
    if (count > 511) count = 511;
    for (int32_t i = 0; i < count; i++) {
        const PlatAccelEntry &e = entries[i];
        // This is an exact match, not a bit test: an entry with any further flag, such as a
        // modifier key, is skipped.
        if (e.fVirt != (PLAT_FVIRTKEY | PLAT_FNOINVERT)) continue;
        int32_t slot = -1, *table = edit_digit_commands;
        if (e.key >= '0' && e.key <= '9') {
            slot = e.key - '0';
        } else if (e.key >= 'A' && e.key <= 'F') {
            // Letters carry on from the digits: 'C' gives 10 + 67 - 65 = 12.
            slot = 10 + e.key - 'A';
        } else {
            table = edit_special_commands;
            if (e.key == PLAT_VK_RCONTROL) slot = 0;
            else if (e.key == PLAT_VK_RSHIFT) slot = 1;
            else if (e.key == 0xFA) slot = 2;
        }
        // The first entry for a key wins, as later ones find the slot filled. Keys outside both
        // tables still have slot -1.
        if (slot >= 0 && table[slot] == 0) table[slot] = e.cmd;
    }
    return 1;
}

void edit_digit_keys(int32_t id) {
    // The first of a track's nine columns takes no digits. Id 0 is turned away because it would
    // match every unbound slot.
    if (song_cursor_column % 9 == 0 || id == 0) return;
    for (int32_t d = 0; d < 16; d++)
        if (edit_digit_commands[d] == id) edit_put(song_track_scroll, song_sel_plugin, 1, song_cursor_column, d);
}

// ---- Entry (not yet)

int32_t edit_put(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void edit_note_key(int32_t) {}
void edit_note_off() {}
void edit_insert_row() {}
void edit_delete_row() {}
void edit_clear_cell() {}

// ---- Cursor and settings (not yet)

void edit_prev_track() {}
void edit_next_track() {}
void edit_next_column() {}
void edit_prev_column() {}
void edit_row_down() {}
void edit_row_up() {}
void edit_page_up() {}
void edit_page_down() {}
void edit_first_row() {}
void edit_last_row() {}
void edit_next_plugin() {}
void edit_prev_plugin() {}
void edit_set_octave(int32_t) {}
void edit_octave_up() {}
void edit_octave_down() {}
void edit_set_step(int32_t) {}

// ---- Transport

void edit_play_song() {
    song_cur_row = 0;
    play_start_song();
}

void edit_play_pattern() {
    song_cur_row = 0;
    play_start_pattern();
}

void edit_stop() { play_stop(); }

void edit_record_switch() {
    // Play stops whichever way the switch goes, before the flag changes.
    play_stop();
    edit_record = edit_record == 0 ? 1 : 0;
    scr_set_switch("rec", edit_record);
}

// ---- Blocks (not yet, but the mouse selection's block update)

void edit_normalise_block() {}

// Turns the anchor and the signed extents into the block's edges, wrapping round the pattern. With
// 64 rows, anchor row 10 and extent -3, the extent becomes 61 and the last row (10 + 61) % 64 = 7.
// The first edge is the anchor itself, so it can be greater than the last.
void edit_update_block() {
    Pattern *p = song_current_pattern();
    int32_t rows = p ? song_rows(p) : 64;
    // The row count is a divisor below, so it must not be 0.
    if (rows < 1) rows = 1;
    edit_block_first_row = (int32_t)edit_sel_anchor_row;
    // The raised extent is stored back, so other readers of edit_block_rows see the new value too.
    if (edit_block_rows < 0) edit_block_rows = edit_block_rows + rows;
    if (edit_block_tracks < 0) edit_block_tracks = edit_block_tracks + SONG_TRACKS;
    // The remainder of a negative number is negative in C++, hence the second round. Extent -80
    // over 64 rows is only raised to -16 above; from anchor 10 that gives -6, then 58.
    edit_block_last_row = ((edit_sel_anchor_row + edit_block_rows) % rows + rows) % rows;
    edit_block_first_track = (int32_t)edit_sel_anchor_track;
    edit_block_last_track = ((edit_sel_anchor_track + edit_block_tracks) % SONG_TRACKS + SONG_TRACKS) % SONG_TRACKS;
}

void edit_mark_block_start() {}
void edit_mark_block_end() {}
void edit_cut_track() {}
void edit_copy_track() {}
void edit_paste_track() {}
void edit_cut_pattern() {}
void edit_copy_pattern() {}
void edit_paste_pattern() {}
void edit_cut_block() {}
void edit_copy_block() {}
void edit_paste_block() {}
void edit_transpose(int32_t, int32_t, int32_t) {}
void edit_select(int32_t) {}
void edit_interpolate() {}
