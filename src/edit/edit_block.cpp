// Block marks, the selection gesture, the track, pattern and block clipboards, transposition
// and the interpolation of commands.
#include "base/trace.h"
#include "edit/edit.h"
#include "song/song.h"

// Keeps one rectangular block as shared marks, copies cells between the current pattern and two
// clipboards, and rewrites cells in place. The marks come from the two mark calls or from
// edit_select, which works them out from an anchor and a running extent; block operations then
// read them through edit_block, which sorts and clamps them. Writers open a working copy with
// edit_begin, change its cells and publish it with edit_commit, so an operation appears whole and
// can be undone as one step.
Relaxed<int32_t> edit_block_first_track, edit_block_last_track;
Relaxed<int32_t> edit_block_first_row, edit_block_last_row;
Relaxed<int32_t> edit_block_tracks, edit_block_rows;
Relaxed<int32_t> edit_sel_anchor_track, edit_sel_anchor_row;
Relaxed<int32_t> edit_selecting;
// Shared by the track and pattern commands: a single track is kept in column 0, so copying a track
// replaces the first track of a copied pattern.
PatternCell edit_pattern_clipboard[SONG_TRACKS][SONG_ROWS];
PatternCell edit_block_clipboard[SONG_TRACKS][SONG_ROWS];

namespace {

// Never below 1, so callers can take a row modulo the result, and never above SONG_ROWS, the size
// of the clipboards.
int32_t edit_rows_of(const Pattern *p) {
    int32_t rows = song_rows(p);
    return rows < 1 ? 1 : rows > SONG_ROWS ? SONG_ROWS : rows;
}

int32_t edit_clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The marks as a normalised block, kept inside the pattern whatever the marks hold.
struct Block {
    int32_t t0, t1, r0, r1;
};
Block edit_block() {
    edit_normalise_block();
    Block b{edit_clamp(edit_block_first_track, 0, SONG_TRACKS - 1), edit_clamp(edit_block_last_track, 0, SONG_TRACKS - 1),
            edit_clamp(edit_block_first_row, 0, SONG_ROWS - 1), edit_clamp(edit_block_last_row, 0, SONG_ROWS - 1)};
    return b;
}

void edit_block_extents() {
    edit_block_tracks = edit_block_last_track - edit_block_first_track;
    edit_block_rows = edit_block_last_row - edit_block_first_row;
}

// With into_track0 every source track lands in column 0, so it suits only a range of one track.
void edit_transfer_tracks(int32_t first, int32_t last, bool cut, bool into_track0) {
    Pattern *p = song_current_pattern();
    if (!p) return;
    Pattern *w = cut ? edit_begin(song_cur_pattern) : nullptr;
    if (cut && !w) return;
    int32_t rows = edit_rows_of(p);
    for (int32_t t = first; t <= last; t++)
        for (int32_t r = 0; r < rows; r++) {
            edit_pattern_clipboard[into_track0 ? 0 : t][r] = song_cell_get(cut ? w : p, t, r);
            if (cut) song_cell_set(w, t, r, song_empty_cell);
        }
    if (w) edit_commit(w);
}

void edit_paste_tracks(int32_t first, int32_t last, bool from_track0) {
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    int32_t rows = edit_rows_of(w);
    for (int32_t t = first; t <= last; t++)
        for (int32_t r = 0; r < rows; r++) song_cell_set(w, t, r, edit_pattern_clipboard[from_track0 ? 0 : t][r]);
    edit_commit(w);
    song_pattern_dirty = 1;
}

void edit_block_transfer(bool cut) {
    Block b = edit_block();
    Pattern *p = song_current_pattern();
    if (!p) return;
    Pattern *w = cut ? edit_begin(song_cur_pattern) : nullptr;
    if (cut && !w) return;
    for (int32_t t = b.t0; t <= b.t1; t++)
        for (int32_t r = b.r0; r <= b.r1; r++) {
            // Cells are kept relative to the block's corner: with the block starting at track 2,
            // row 8, the cell at track 3, row 10 goes to [1][2].
            edit_block_clipboard[t - b.t0][r - b.r0] = song_cell_get(cut ? w : p, t, r);
            if (cut) song_cell_set(w, t, r, song_empty_cell);
        }
    if (w) edit_commit(w);
    edit_block_extents();
    if (cut) song_pattern_dirty = 1;
}

} // namespace

void edit_mark_block_start() {
    edit_block_first_track = edit_cursor_track();
    edit_block_first_row = song_cur_row;
    song_pattern_dirty = 1;
}

void edit_mark_block_end() {
    edit_block_last_track = edit_cursor_track();
    edit_block_last_row = song_cur_row;
    song_pattern_dirty = 1;
}

void edit_normalise_block() {
    int32_t ft = edit_block_first_track, lt = edit_block_last_track;
    int32_t fr = edit_block_first_row, lr = edit_block_last_row;
    if (lt < ft) {
        int32_t x = ft;
        ft = lt;
        lt = x;
    }
    if (lr < fr) {
        int32_t x = fr;
        fr = lr;
        lr = x;
    }
    if (lt == SONG_TRACKS - 1) lt = SONG_TRACKS - 2;
    if (lr == SONG_ROWS - 1) lr = SONG_ROWS - 2;
    edit_block_first_track = ft;
    edit_block_last_track = lt;
    edit_block_first_row = fr;
    edit_block_last_row = lr;
}

// Rebuilds the marks from the anchor and the extents, wrapping round the pattern's ends as the
// cursor does. With 64 rows, anchor row 2 and an extent of -3, the extent becomes 61 and the last
// row (2 + 61) % 64 = 63.
void edit_update_block() {
    Pattern *p = song_current_pattern();
    int32_t rows = p ? edit_rows_of(p) : 64;
    edit_block_first_row = edit_sel_anchor_row;
    if (edit_block_rows < 0) edit_block_rows = edit_block_rows + rows;
    if (edit_block_tracks < 0) edit_block_tracks = edit_block_tracks + SONG_TRACKS;
    int32_t last_row = (edit_sel_anchor_row + edit_block_rows) % rows;
    edit_block_last_row = last_row < 0 ? last_row + rows : last_row;
    edit_block_first_track = edit_sel_anchor_track;
    int32_t last_track = (edit_sel_anchor_track + edit_block_tracks) % SONG_TRACKS;
    edit_block_last_track = last_track < 0 ? last_track + SONG_TRACKS : last_track;
}

void edit_cut_track() {
    int32_t t = edit_cursor_track();
    if (t < 0 || t >= SONG_TRACKS) return;
    edit_transfer_tracks(t, t, true, true);
    song_pattern_dirty = 1;
}

void edit_copy_track() {
    int32_t t = edit_cursor_track();
    if (t >= 0 && t < SONG_TRACKS) edit_transfer_tracks(t, t, false, true);
}

void edit_paste_track() {
    int32_t t = edit_cursor_track();
    if (t >= 0 && t < SONG_TRACKS) edit_paste_tracks(t, t, true);
}

void edit_cut_pattern() {
    edit_transfer_tracks(0, SONG_TRACKS - 1, true, false);
    song_pattern_dirty = 1;
}

void edit_copy_pattern() { edit_transfer_tracks(0, SONG_TRACKS - 1, false, false); }
void edit_paste_pattern() { edit_paste_tracks(0, SONG_TRACKS - 1, false); }

void edit_cut_block() { edit_block_transfer(true); }
void edit_copy_block() { edit_block_transfer(false); }

// The current marks, not the earlier copy, set how many cells are pasted; the cursor sets where
// they go.
void edit_paste_block() {
    Block b = edit_block();
    edit_block_extents();
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    int32_t track = edit_cursor_track(), row = song_cur_row;
    for (int32_t t = 0; t <= b.t1 - b.t0; t++)
        for (int32_t r = 0; r <= b.r1 - b.r0; r++) {
            int32_t dt = track + t, dr = row + r;
            // Cells that would fall outside the pattern's storage are dropped one by one, so a
            // block pasted near the edge keeps the part that fits.
            if (dt < 0 || dt >= SONG_TRACKS || dr < 0 || dr >= SONG_ROWS) continue;
            song_cell_set(w, dt, dr, edit_block_clipboard[t][r]);
        }
    edit_commit(w);
    song_pattern_dirty = 1;
}

void edit_transpose(int32_t area, int32_t up, int32_t selected) {
    // A key's release dispatches its press's id again: one press moves the notes once.
    if (edit_key_release) return;
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    int32_t t0, t1, r0, r1;
    if (area == EDIT_AREA_BLOCK) {
        Block b = edit_block();
        t0 = b.t0, t1 = b.t1, r0 = b.r0, r1 = b.r1;
    } else {
        t0 = t1 = edit_cursor_track();
        if (area == EDIT_AREA_PATTERN) t0 = 0, t1 = SONG_TRACKS - 1;
        r0 = 0;
        r1 = edit_rows_of(w) - 1;
    }
    if (t0 < 0 || t1 >= SONG_TRACKS) {
        edit_abandon(w);
        return;
    }
    int32_t sel = song_sel_plugin;
    for (int32_t t = t0; t <= t1; t++)
        for (int32_t r = r0; r <= r1; r++) {
            PatternCell c = song_cell_get(w, t, r);
            // Only 1 to 126 count as pitches: 0 is an empty note and 127 the note off that
            // edit_put writes. With selected set, cells of other plugins stay as they are.
            if (c.note < 1 || c.note > 126 || (selected && c.plugin != sel)) continue;
            // Notes at the ends stay put, so transposing back can leave them a step off.
            c.note = up ? (c.note < 126 ? c.note + 1 : 126) : (c.note > 1 ? c.note - 1 : 1);
            song_cell_set(w, t, r, c);
        }
    edit_commit(w);
    if (area == EDIT_AREA_BLOCK) edit_block_extents();
    song_pattern_dirty = 1;
}

void edit_select(int32_t id) {
    // The first step of a gesture fixes the anchor before the cursor moves; later steps keep it
    // until edit_selecting is zero again.
    if (!edit_selecting) {
        edit_sel_anchor_track = edit_cursor_track();
        edit_sel_anchor_row = song_cur_row;
        edit_block_tracks = 0;
        edit_block_rows = 0;
        edit_selecting = 1;
    }
    Pattern *p = song_current_pattern();
    int32_t rows = p ? edit_rows_of(p) : 64;
    int32_t shown = edit_visible_tracks < 1 ? 1 : edit_visible_tracks > SONG_TRACKS ? SONG_TRACKS : (int32_t)edit_visible_tracks;
    int32_t columns = shown * 9;
    // The cursor wraps but the extent runs on: in 64 rows from anchor 62, three steps down give
    // cursor row 1 and extent 3, and edit_update_block finds the same row from (62 + 3) % 64.
    auto move_row = [&](int32_t by) {
        int32_t r = (song_cur_row + by) % rows;
        song_cur_row = r < 0 ? r + rows : r;
        edit_block_rows = edit_block_rows + by;
    };
    switch (id) {
    case 4088: {
        int32_t col = song_cursor_column + 9;
        // With 5 tracks shown the limit is column 45: from column 38 the step scrolls by one and
        // lands on column 36, the last shown track. At the last scroll position it wraps to track
        // 0.
        if (col >= columns) {
            int32_t scroll = song_track_scroll + 1;
            if (scroll > SONG_TRACKS - shown) {
                song_track_scroll = 0;
                col = 0;
            } else {
                song_track_scroll = scroll;
                col = columns - 9;
            }
        }
        song_cursor_column = col;
        edit_block_tracks = edit_block_tracks + 1;
        break;
    }
    case 4089: {
        int32_t col = song_cursor_column - 9;
        if (col < 0) {
            col = 0;
            int32_t scroll = song_track_scroll - 1;
            if (scroll < 0) {
                scroll = SONG_TRACKS - shown;
                col = columns - 9;
            }
            song_track_scroll = scroll;
        }
        song_cursor_column = col;
        edit_block_tracks = edit_block_tracks - 1;
        break;
    }
    case 4090: move_row(1); break;
    case 4091: move_row(-1); break;
    // Pages move by a beat's rows, as the cursor's pages do, and the block follows the cursor.
    case 4092:
        if (song_lpb < rows) move_row(-song_lpb);
        break;
    case 4093:
        if (song_lpb < rows) move_row(song_lpb);
        break;
    default: break;
    }
    edit_update_block();
    song_pattern_dirty = 1;
}

// Ramps the low byte of the command from the block's first row to its last, track by track. The
// high byte and the plugin come from the first row's cell.
void edit_interpolate() {
    Block b = edit_block();
    Pattern *w = edit_begin(song_cur_pattern);
    if (!w) return;
    int32_t r0 = b.r0, r1 = b.r1;
    for (int32_t t = b.t0; t <= b.t1; t++) {
        PatternCell first = song_cell_get(w, t, r0), last = song_cell_get(w, t, r1);
        float p0 = (float)(first.command & 0xFF), p1 = (float)(last.command & 0xFF);
        // A one-row block would divide by zero, hence the 0.
        float delta = r1 > r0 ? (p1 - p0) / (float)(r1 - r0) : 0.0f;
        int32_t c = (first.command >> 8) & 0xFF;
        int32_t q = first.plugin;
        float value = p0;
        for (int32_t r = r0; r < r1; r++) {
            PatternCell cell = song_cell_get(w, t, r);
            // The fraction is dropped in the cell but kept in value: going from 0 to 10 four rows
            // later steps by 2.5 and stores 0, 2, 5, 7.
            int32_t v = (int32_t)value;
            cell.command = c * 256 + v;
            cell.plugin = q;
            song_cell_set(w, t, r, cell);
            trace_printf("%f %f %d: %d %d\n", value, delta, v, r0, r1 + 1);
            value += delta;
        }
        // The last row keeps its own command, which set the end of the ramp, and takes only the
        // plugin.
        last.plugin = q;
        song_cell_set(w, t, r1, last);
    }
    edit_commit(w);
    edit_block_extents();
    song_pattern_dirty = 1;
}
