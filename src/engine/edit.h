// Pattern editing state shared by the editing commands, the pattern view and the main
// window's input dispatch.
#pragma once
#include <cstdint>

#include "base/relaxed.h"

extern Relaxed<int32_t> edit_visible_tracks;  // tracks the pattern view shows (from the skin)
extern Relaxed<int32_t> edit_visible_columns; // 9 per visible track
extern Relaxed<int32_t> edit_record;          // 0 entries only preview; 1 or 2 also name a rename
extern Relaxed<int32_t> edit_key_release;     // 1 while a released key's command is dispatched
extern Relaxed<int32_t> edit_selecting;       // 1 while a selection gesture runs
extern int32_t edit_special_commands[3];      // right Control, right Shift, key 0xFA

// The marked block (inclusive) and the selection gesture.
extern Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
extern Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
extern Relaxed<int32_t> edit_block_tracks, edit_block_rows;
extern Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;

// The block from the gesture's anchor and offsets, wrapping inside the current pattern.
void edit_update_block();
