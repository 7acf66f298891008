#include "engine/edit.h"

#include "engine/song.h"

Relaxed<int32_t> edit_visible_tracks;
Relaxed<int32_t> edit_visible_columns;
Relaxed<int32_t> edit_record;
Relaxed<int32_t> edit_key_release;
Relaxed<int32_t> edit_selecting;
int32_t edit_special_commands[3];
Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
Relaxed<int32_t> edit_block_tracks, edit_block_rows;
Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;

void edit_update_block() {
    Pattern *p = song_current_pattern();
    int32_t rows = p ? song_rows(p) : 64;
    if (rows < 1) rows = 1;
    edit_block_first_row = (int32_t)edit_sel_anchor_row;
    if (edit_block_rows < 0) edit_block_rows = edit_block_rows + rows;
    if (edit_block_tracks < 0) edit_block_tracks = edit_block_tracks + SONG_TRACKS;
    edit_block_last_row = ((edit_sel_anchor_row + edit_block_rows) % rows + rows) % rows;
    edit_block_first_track = (int32_t)edit_sel_anchor_track;
    edit_block_last_track = ((edit_sel_anchor_track + edit_block_tracks) % SONG_TRACKS + SONG_TRACKS) % SONG_TRACKS;
}
