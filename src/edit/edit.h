// Pattern editing: the cursor, note and digit entry with live preview, rows, octave, step and
// the record switch; block marks, the selection gesture, the clipboards, transposition and
// interpolation; and the undo history of every pattern edit.
//
// Everything here runs on the user-interface thread. The audio thread plays the same
// patterns meanwhile: an edit is made in a copy of the pattern and published whole (see
// edit_begin), so the player hears either the pattern before the edit or after it.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "song/song.h"

struct Plugin;

// ---- Editor state (the redraw threads read it, so every word is read and written whole)
extern Relaxed<int32_t> edit_visible_tracks;  // tracks the pattern view shows (from the skin)
extern Relaxed<int32_t> edit_visible_columns; // 9 per shown track
// 0: entries only preview; nonzero: entries are written. The rename actions of the main
// screen also store 1 or 2 here to tell the text dialog what to rename.
extern Relaxed<int32_t> edit_record;
extern Relaxed<int32_t> edit_key_release;   // 1 while a released key's command is dispatched
extern Relaxed<int32_t> edit_preview_voice; // 0..4, advanced by app_command on every command

struct EditHeldNote {
    int32_t id;    // command id of the note key that is down; -1 for a free entry
    int32_t voice;  // voice value (voice << 16) its note-on used
    int32_t plugin; // the plugin that plays it, which gets the note-off at release
};
#define EDIT_HELD_NOTES 16
extern EditHeldNote edit_held_notes[EDIT_HELD_NOTES];
// Command ids bound to the keys 0..9 and A..F without modifiers; 0 = none.
extern int32_t edit_digit_commands[16];
// Commands of right Control, right Shift and key code 0xFA (the input dispatch sends them).
extern int32_t edit_special_commands[3];

// ---- Block and selection
extern Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
extern Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
// Extents (last - first) after a block operation; offsets from the anchor during a gesture.
extern Relaxed<int32_t> edit_block_tracks, edit_block_rows;
extern Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;
extern Relaxed<int32_t> edit_selecting; // 1 while a selection gesture runs
// Track 0 of the pattern clipboard is also the track clipboard. Indexed [track][row].
extern PatternCell edit_pattern_clipboard[SONG_TRACKS][SONG_ROWS];
extern PatternCell edit_block_clipboard[SONG_TRACKS][SONG_ROWS];
// What the clipboards hold: rows per pattern clipboard track, the block's tracks and rows
// (0 = never filled; a paste writes only what is held).
extern int32_t edit_pattern_clip_rows[SONG_TRACKS];
extern int32_t edit_block_clip_tracks, edit_block_clip_rows;

// ---- Entry and cursor
int32_t edit_cursor_track();
// Writes at song_cur_row of track scroll + column / 9; 0 without doing anything when
// recording is off or a key release is being dispatched.
int32_t edit_put(int32_t scroll, int32_t plugin, int32_t note, int32_t column, int32_t digit);
void edit_insert_row();
void edit_delete_row();
void edit_clear_cell();

void edit_held_reset();
int32_t edit_held_add(int32_t id, int32_t voice);
int32_t edit_held_find(int32_t id);
int32_t edit_held_remove(int32_t id);
int32_t edit_held_any(); // 1 while any note key is down

// Takes the digit keys and the three special keys from the keyboard's accelerator entries
// (bound without Shift, Control or Alt; the first entry wins; up to 511 entries are read).
// 0 when there are none.
// A key bound without Shift, Control or Alt: its key code (a Windows virtual-key code) and
// the command id the key table gives it.
struct EditKeyBinding {
    int32_t key;
    int32_t cmd;
};
int32_t edit_bind_digit_keys(const EditKeyBinding *keys, int32_t count);
// The digit step app_command runs for every command before handling it.
void edit_digit_keys(int32_t id);

void edit_note_key(int32_t id); // 4045..4080, press and release
// The screen's "hint" line: set when a note key meets a plugin that takes no notes (the
// Master, an effect), cleared by the next note that reaches one that plays.
void edit_note_hint(const Plugin *plugin);
extern Relaxed<int32_t> edit_hint_shown;
void edit_note_off();           // 4115
void edit_prev_track();
void edit_next_track();
void edit_next_column();
void edit_prev_column();
void edit_row_down();
void edit_row_up();
void edit_page_up();
void edit_page_down();
void edit_first_row();
void edit_last_row();
void edit_next_plugin();
void edit_prev_plugin();
void edit_set_octave(int32_t octave);
void edit_octave_up();
void edit_octave_down();
void edit_play_song();
void edit_play_pattern();
void edit_stop();
void edit_record_switch();
void edit_set_step(int32_t step);

// ---- Blocks
void edit_mark_block_start();
void edit_mark_block_end();
void edit_normalise_block();
void edit_update_block();
void edit_cut_track();
void edit_copy_track();
void edit_paste_track();
void edit_cut_pattern();
void edit_copy_pattern();
void edit_paste_pattern();
void edit_cut_block();
void edit_copy_block();
void edit_paste_block();
enum EditArea : int32_t { EDIT_AREA_TRACK = 0, EDIT_AREA_PATTERN = 1, EDIT_AREA_BLOCK = 2 };
// Moves the notes of the area by one semitone (up > 0); selected: only the selected plugin's.
void edit_transpose(int32_t area, int32_t up, int32_t selected);
void edit_select(int32_t id); // 4088..4093
void edit_interpolate();      // 3104

// ---- Undo
#define EDIT_UNDO_STEPS 256
// Undo and redo the last edit; 0 when there is none (or a note key is down).
int32_t edit_undo();
int32_t edit_redo();
void edit_undo_clear(); // a New song or a load starts a fresh history
int32_t edit_undo_depth();
// The whole history taken out (the editor goes on with an empty one), put back (replacing
// what the editor has then), or freed with what its steps keep.
struct EditHistory;
EditHistory *edit_history_take();
void edit_history_put(EditHistory *h);
void edit_history_free(EditHistory *h);
int32_t edit_redo_depth();

// An edit of pattern n: a writable copy of it (the slot created on first use), or none when
// no memory is left. Cells are changed in the copy; edit_commit publishes it and records the
// changed cells for undo; edit_abandon drops it unpublished.
Pattern *edit_begin(int32_t n);
void edit_commit(Pattern *copy);
void edit_abandon(Pattern *copy);
// An edit of the current envelope (the current control parameter in the current pattern):
// begin before it changes, end when the gesture is over; the history keeps its points.
void edit_env_begin();
void edit_env_end();
// Plugin p at index is being deleted: its envelopes' edits are passed over from now on, and
// the recorded cells are renumbered as the deletion renumbers the patterns' cells.
struct Plugin;
void edit_forget_plugin(const Plugin *p, int32_t index);
// Deletes plugin index (not the Master) as a step of the history: undo brings it back whole,
// with its notes and commands in every pattern, its connections, parameters, state and
// envelopes; redo deletes it again. 1 when deleted.
int32_t edit_delete_plugin(int32_t index);
// Edits of a sample by the sampler editor, as steps of the same history. edit_sample_body
// puts the body in slot `slot` of instrument `instrument` (smp_sample_swap_body: the voices of
// the old frames stop first) and keeps the body it replaces in the step, so that undo and redo
// exchange the two again; the body is taken (emptied), or freed when the sample is not there.
// edit_sample_loop records a loop change already made (type, start, end before and after).
// A step whose sample was released meanwhile is passed over. 1 when done. GUI thread.
struct SampleBody;
int32_t edit_sample_body(int32_t instrument, int32_t slot, SampleBody *body);
int32_t edit_sample_loop(int32_t instrument, int32_t slot, const int32_t before[3], const int32_t after[3]);
// Bytes of frames the history keeps for sample steps; past EDIT_SAMPLE_BYTES the oldest steps go.
#define EDIT_SAMPLE_BYTES ((int64_t)256 << 20)
int64_t edit_sample_bytes();
// Releases the copies kept for editing; the song's patterns are being released too.
void edit_release_copies();
