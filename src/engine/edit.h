// Pattern editing: the cursor, note and digit entry, block marks, clipboards and the state the
// editing commands share with the pattern view and the main window's input dispatch. Every
// action runs on the user-interface thread, on the pattern song_current_pattern returns.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "engine/song.h"
#include "platform/plat.h"

// ---- Editor state
extern Relaxed<int32_t> edit_visible_tracks;  // tracks the pattern view shows (from the skin)
extern Relaxed<int32_t> edit_visible_columns; // 9 per visible track
extern Relaxed<int32_t> edit_record;          // 0 entries only preview; 1 or 2 also name a rename
extern Relaxed<int32_t> edit_key_release;     // 1 while a released key's command is dispatched
extern Relaxed<int32_t> edit_preview_voice;   // 0..4, advanced by every command
extern Relaxed<int32_t> edit_selecting;       // 1 while a selection gesture runs

// Note keys that are down and the voice value their note-on used; a free entry has id -1.
struct EditHeldNote {
    int32_t id;
    int32_t voice;
};
constexpr int32_t EDIT_HELD_NOTES = 16;
extern EditHeldNote edit_held_notes[EDIT_HELD_NOTES];
// Command ids bound to the keys 0..9 and A..F without modifiers; 0 = none.
extern int32_t edit_digit_commands[16];
// Commands bound to right Control, right Shift and key 0xFA; 0 = none.
extern int32_t edit_special_commands[3];

// The marked block (inclusive) and the selection gesture.
extern Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
extern Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
extern Relaxed<int32_t> edit_block_tracks, edit_block_rows;
extern Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;

// Clipboards, [track][row]. Track 0 of the pattern clipboard is also the track clipboard.
extern PatternCell edit_pattern_clipboard[SONG_TRACKS][SONG_ROWS];
extern PatternCell edit_block_clipboard[SONG_TRACKS][SONG_ROWS];

// The track under the cursor: song_track_scroll + song_cursor_column / 9.
int32_t edit_cursor_track();

// ---- Start-up
// All held-note entries free.
void edit_held_reset();
int32_t edit_held_add(int32_t id, int32_t voice); // 0 when all entries are taken
int32_t edit_held_find(int32_t id);               // voice value or -1
int32_t edit_held_remove(int32_t id);             // voice value or -1, freeing the entry
// Takes the digit keys and the three special keys from the keyboard's accelerator entries
// (bound without Shift, Control or Alt; the first entry wins). 0 when there are none.
int32_t edit_bind_digit_keys(const PlatAccelEntry *entries, int32_t count);

// ---- Entry
// Writes at the cursor row of track scroll + column / 9 (a note for column mod 9 == 0, a hex
// digit otherwise); 0 and nothing done unless recording and not during a key release.
int32_t edit_put(int32_t track_scroll, int32_t plugin, int32_t note, int32_t column, int32_t digit);
// The digit-key step every command runs first: on a digit sub-column, enters the digits bound
// to this command id.
void edit_digit_keys(int32_t id);
void edit_note_key(int32_t id); // 4045..4080, on press and release
void edit_note_off();           // 4115
void edit_insert_row();         // 4083
void edit_delete_row();         // 4084
void edit_clear_cell();         // 4085

// ---- Cursor and settings
void edit_prev_track();   // 4035
void edit_next_track();   // 4036
void edit_next_column();  // 4037
void edit_prev_column();  // 4038
void edit_row_down();     // 4039
void edit_row_up();       // 4040
void edit_page_up();      // 4041
void edit_page_down();    // 4042
void edit_first_row();    // 4081
void edit_last_row();     // 4082
void edit_next_plugin();  // 4043
void edit_prev_plugin();  // 4044
void edit_set_octave(int32_t octave); // 4094..4100
void edit_octave_up();    // 4101
void edit_octave_down();  // 4102
void edit_set_step(int32_t step);     // 4107..4114

// ---- Transport
void edit_play_song();     // 4103
void edit_play_pattern();  // 4104
void edit_stop();          // 4105
void edit_record_switch(); // 4106

// ---- Blocks, clipboards, transposition, interpolation
void edit_normalise_block();
// The block from the gesture's anchor and offsets, wrapping inside the current pattern.
void edit_update_block();
void edit_mark_block_start(); // 4012
void edit_mark_block_end();   // 4013
void edit_cut_track();        // 4014
void edit_copy_track();       // 4015
void edit_paste_track();      // 4016
void edit_cut_pattern();      // 4017
void edit_copy_pattern();     // 4018
void edit_paste_pattern();    // 4019
void edit_cut_block();        // 4020
void edit_copy_block();       // 4021
void edit_paste_block();      // 4022
// 4023..4034: area 0 cursor track, 1 pattern, 2 block; up 1 or down 0; only the selected
// plugin's notes when selected_only.
enum : int32_t { EDIT_AREA_TRACK = 0, EDIT_AREA_PATTERN = 1, EDIT_AREA_BLOCK = 2 };
void edit_transpose(int32_t area, int32_t up, int32_t selected_only);
void edit_select(int32_t id);   // 4088..4093
void edit_interpolate();        // 3104
