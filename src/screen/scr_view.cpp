// Pattern and order list views: plain text in the "System" font, drawn into the screen's back
// buffer at the hidden position holders made by scr_build, whenever their dirty flags are set.
// They run on the redraw's thread while the player moves the position, so every shared value
// is read once where it is used; a change during a draw is drawn by the next one.
#include <cstdio>
#include <cstring>
#include <utility>

#include "screen/env_view.h"
#include "edit/edit.h"
#include "song/song.h"
#include "screen/scr.h"

int32_t scr_ptr_x, scr_ptr_y, scr_ptr_track, scr_ptr_row;

static const char scr_hex[] = "0123456789ABCDEF";

void scr_note_text(int32_t note, char *buf) {
    static const char *names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) {
        strcpy(buf, "---");
    } else if (note == SONG_NOTE_OFF) {
        strcpy(buf, "off");
    } else if (note >= 1 && note <= 96) {
        buf[0] = names[(note - 1) % 12][0];
        buf[1] = names[(note - 1) % 12][1];
        buf[2] = (char)('0' + (note - 1) / 12);
        buf[3] = 0;
    } else {
        strcpy(buf, "???"); // no note of the format; shown rather than hidden
    }
}

// The marks in either order: a start marked below the end still means the rows between.
int32_t scr_in_block(int32_t track, int32_t row) {
    int32_t t0 = edit_block_first_track, t1 = edit_block_last_track, r0 = edit_block_first_row,
            r1 = edit_block_last_row;
    if (t1 < t0) std::swap(t0, t1);
    if (r1 < r0) std::swap(r0, r1);
    return t0 <= track && track <= t1 && r0 <= row && row <= r1;
}

void scr_pointer_to_cell(int32_t x, int32_t y) {
    scr_ptr_x = x - scr_pat_left;
    scr_ptr_y = y - scr_pat_top;
    scr_ptr_track = (scr_track_width ? scr_ptr_x / scr_track_width : 0) + song_track_scroll;
    scr_ptr_row = (scr_row_height ? scr_ptr_y / scr_row_height : 0) - 1 - scr_pat_half + song_cur_row;
}

// The next holder of a name along the list (holders of a name were made one after another).
static Sprite *scr_next_holder(Sprite *s, const char *name) {
    return s && s->next && !strcmp(s->next->name, name) ? s->next : nullptr;
}

static void scr_text_at(Screen *screen, const Sprite *holder, const char *text, PlatColor fg, PlatColor bg) {
    if (holder) spr_draw_text(screen, scr_spr_system, text, holder->x, holder->y, fg, bg, 0);
}

// The gaps between a cell's parts take the cell's background, so a marked block reads as one
// area; the gaps between tracks keep the skin's picture (its track lines).
static void scr_fill_cell(Screen *screen, const Sprite *note, PlatColor bg) {
    if (!note) return;
    PlatRect r = {note->x, note->y, note->x + 88 + 3 * scr_char_gap, note->y + scr_font_height};
    plat_fill_rect_color(screen->back_buffer, &r, bg);
}

static void scr_hex2(int32_t v, char *buf) {
    buf[0] = scr_hex[(v >> 4) & 15];
    buf[1] = scr_hex[v & 15];
    buf[2] = 0;
}

// The holders of each visible row and where its cells sit: rows the same distance apart, and
// every row's cells at the first row's columns, let a scroll by one row move the rows already
// drawn instead of drawing them again.
static Screen *scr_rows_screen;
static Sprite *scr_rows_pat, *scr_rows_num;
static int32_t scr_rows_tracks, scr_rows_count;
static Sprite *scr_row_cells[SCR_LINES_MAX], *scr_row_nums[SCR_LINES_MAX];
static int32_t scr_row_y[SCR_LINES_MAX], scr_track_x[SONG_TRACKS], scr_num_x[2];
static int32_t scr_rows_even; // 1 when the rows can be moved

static void scr_find_rows(Screen *screen, int32_t tracks) {
    if (scr_rows_screen == screen && scr_rows_pat == scr_spr_pat && scr_rows_num == scr_spr_num &&
        scr_rows_tracks == tracks && scr_rows_count == scr_visible_rows)
        return;
    scr_rows_screen = screen;
    scr_rows_pat = scr_spr_pat;
    scr_rows_num = scr_spr_num;
    scr_rows_tracks = tracks;
    scr_rows_count = scr_visible_rows;
    scr_rows_even = tracks > 0 && tracks <= SONG_TRACKS && scr_visible_rows > 2 && scr_visible_rows <= SCR_LINES_MAX;
    Sprite *cell = scr_spr_pat, *num = scr_spr_num;
    for (int32_t i = 0; i < scr_visible_rows && i < SCR_LINES_MAX; i++) {
        scr_row_cells[i] = cell;
        scr_row_nums[i] = num;
        if (!cell || !num) scr_rows_even = 0;
        if (!scr_rows_even) continue;
        scr_row_y[i] = cell->y;
        for (int32_t k = 0; k < 2; k++, num = scr_next_holder(num, "num")) {
            if (!num || num->y != cell->y) scr_rows_even = 0;
            else if (i == 0) scr_num_x[k] = num->x;
            else if (num->x != scr_num_x[k]) scr_rows_even = 0;
        }
        for (int32_t t = 0; t < tracks && scr_rows_even; t++)
            for (int32_t p = 0; p < 9; p++, cell = scr_next_holder(cell, "pat")) {
                if (!cell || cell->y != scr_row_y[i]) {
                    scr_rows_even = 0;
                    break;
                }
                if (p == 0 && i == 0) scr_track_x[t] = cell->x;
                else if (p == 0 && cell->x != scr_track_x[t]) scr_rows_even = 0;
            }
        if (i > 0 && scr_row_y[i] - scr_row_y[i - 1] < scr_font_height) scr_rows_even = 0;
        if (i > 1 && scr_row_y[i] - scr_row_y[i - 1] != scr_row_y[1] - scr_row_y[0]) scr_rows_even = 0;
    }
}

// Visible row i: its two row numbers and every cell of its tracks.
static void scr_draw_row(Screen *screen, const Pattern *pat, int32_t i, int32_t rows, int32_t cur_row, int32_t tc,
                         int32_t pc, int32_t scroll, int32_t lpb, int32_t tracks, Sprite *cell, Sprite *num) {
    char buf[8];
    int32_t r = cur_row - scr_pat_half + i;
    if (r < 0 || r >= rows) {
        PlatColor b = scr_colour_back;
        for (int32_t k = 0; k < 2; k++, num = scr_next_holder(num, "num")) scr_text_at(screen, num, "  ", b, b);
        for (int32_t t = 0; t < tracks; t++) {
            scr_fill_cell(screen, cell, b);
            for (int32_t p = 0; p < 9; p++, cell = scr_next_holder(cell, "pat"))
                scr_text_at(screen, cell, p == 0 ? "   " : " ", b, b);
        }
        return;
    }
    PlatColor fg = (lpb > 0 && r % lpb == 0) ? scr_colour_beat : scr_colour_text;
    if (i == scr_pat_half) fg = scr_colour_cursor_line;
    scr_hex2(r, buf);
    for (int32_t k = 0; k < 2; k++, num = scr_next_holder(num, "num")) scr_text_at(screen, num, buf, fg, scr_colour_back);
    for (int32_t t = 0; t < tracks; t++) {
        int32_t k = scroll + t;
        PatternCell c = k >= 0 && k < SONG_TRACKS ? song_cell_get(pat, k, r) : song_empty_cell;
        int32_t in_block = scr_in_block(k, r);
        scr_fill_cell(screen, cell, in_block ? scr_colour_block : scr_colour_back);
        for (int32_t p = 0; p < 9; p++, cell = scr_next_holder(cell, "pat")) {
            PlatColor bg = (i == scr_pat_half && t == tc && p == pc) ? scr_colour_cursor
                           : in_block                               ? scr_colour_block
                                                                    : scr_colour_back;
            switch (p) {
            case 0: scr_note_text(c.note, buf); break;
            case 1: buf[0] = c.plugin ? scr_hex[(c.plugin >> 4) & 15] : '-'; buf[1] = 0; break;
            case 2: buf[0] = c.plugin ? scr_hex[c.plugin & 15] : '-'; buf[1] = 0; break;
            case 3: buf[0] = c.instrument != 255 ? scr_hex[(c.instrument >> 4) & 15] : '-'; buf[1] = 0; break;
            case 4: buf[0] = c.instrument != 255 ? scr_hex[c.instrument & 15] : '-'; buf[1] = 0; break;
            default: buf[0] = scr_hex[(c.command >> (4 * (8 - p))) & 15]; buf[1] = 0; break;
            }
            scr_text_at(screen, cell, buf, fg, bg);
        }
    }
}

// Copies visible row `from`'s cells and row numbers onto row `to` in the back buffer; the
// gaps between tracks and rows keep the skin's picture.
static void scr_move_row(Screen *screen, int32_t from, int32_t to, int32_t tracks) {
    PlatSurface *bb = screen->back_buffer;
    const int32_t h = scr_font_height, w = 88 + 3 * scr_char_gap;
    for (int32_t t = 0; t < tracks; t++)
        plat_blit(bb, scr_track_x[t], scr_row_y[to], bb, scr_track_x[t], scr_row_y[from], w, h);
    for (int32_t k = 0; k < 2; k++) plat_blit(bb, scr_num_x[k], scr_row_y[to], bb, scr_num_x[k], scr_row_y[from], 16, h);
}

// Everything the drawn view shows depends on, but for the row it follows.
struct ScrViewState {
    Screen *screen;
    const Pattern *pat;
    int32_t rows, column, scroll, lpb, tracks, visible, half;
    int32_t block[4];
    PlatColor colours[6];
    uint32_t cells, guard_draws;
    int32_t cur_row;
};

static bool scr_same_view(const ScrViewState &a, const ScrViewState &b) {
    return a.screen == b.screen && a.pat == b.pat && a.rows == b.rows && a.column == b.column &&
           a.scroll == b.scroll && a.lpb == b.lpb && a.tracks == b.tracks && a.visible == b.visible &&
           a.half == b.half && !std::memcmp(a.block, b.block, sizeof a.block) &&
           !std::memcmp(a.colours, b.colours, sizeof a.colours) && a.cells == b.cells &&
           a.guard_draws == b.guard_draws;
}

static ScrViewState scr_drawn_view;
static int32_t scr_drawn_valid;
static Relaxed<int32_t> scr_view_moves{1};

void scr_view_allow_moves(int32_t on) { scr_view_moves = on ? 1 : 0; }

void scr_draw_pattern(PlatWindow *window, Screen *screen) {
    if (song_pattern_dirty != 1) return;
    song_pattern_dirty = 0;
    scr_show_plen();
    env_view_follow_row(window, screen);
    if (!screen || !scr_spr_system || !scr_spr_pat) return;

    Pattern *pat = song_current_pattern();
    if (!pat) return;
    int32_t rows = song_rows(pat);
    // The marks are drawn in order but kept as marked: were the swap stored, a new start mark
    // below the old block would become that block's end before the end mark is set.
    int32_t column = song_cursor_column;
    int32_t tc = column / 9, pc = column % 9;
    int32_t cur_row = song_cur_row, scroll = song_track_scroll, lpb = song_lpb;
    int32_t tracks = edit_visible_tracks;

    scr_find_rows(screen, tracks);
    {
        int32_t left = scr_pat_left - 32, top = scr_pat_top - 2;
        screen->guard = {left, top, scr_pat_left + scr_pat_width + 32, top + (scr_visible_rows + 1) * scr_row_height + 2};
    }
    ScrViewState now = {screen, pat, rows, column, scroll, lpb, tracks, scr_visible_rows, scr_pat_half,
                        {edit_block_first_track, edit_block_last_track, edit_block_first_row, edit_block_last_row},
                        {scr_colour_text, scr_colour_cursor_line, scr_colour_beat, scr_colour_back, scr_colour_cursor,
                         scr_colour_block},
                        song_cells_version.load(std::memory_order_relaxed), screen->guard_draws, cur_row};
    const int32_t n = scr_visible_rows, half = scr_pat_half;
    const int32_t d = cur_row - scr_drawn_view.cur_row;
    if (scr_view_moves == 1 && scr_drawn_valid && scr_rows_even && scr_same_view(now, scr_drawn_view) &&
        (d == 1 || d == -1) && half >= 1 && half + 1 < n) {
        // One row on: the rows drawn move by one, and only the new row and the two rows whose
        // colours follow the cursor line are drawn.
        int32_t redraw[3];
        if (d == 1) {
            for (int32_t i = 0; i + 1 < n; i++) scr_move_row(screen, i + 1, i, tracks);
            redraw[0] = n - 1, redraw[1] = half - 1, redraw[2] = half;
        } else {
            for (int32_t i = n - 1; i > 0; i--) scr_move_row(screen, i - 1, i, tracks);
            redraw[0] = 0, redraw[1] = half + 1, redraw[2] = half;
        }
        for (int32_t i : redraw)
            scr_draw_row(screen, pat, i, rows, cur_row, tc, pc, scroll, lpb, tracks, scr_row_cells[i], scr_row_nums[i]);
    } else {
        Sprite *cell = scr_spr_pat, *num = scr_spr_num;
        for (int32_t i = 0; i < n; i++) {
            scr_draw_row(screen, pat, i, rows, cur_row, tc, pc, scroll, lpb, tracks, cell, num);
            for (int32_t t = 0; t < tracks * 9; t++) cell = scr_next_holder(cell, "pat");
            for (int32_t k = 0; k < 2; k++) num = scr_next_holder(num, "num");
        }
    }
    scr_drawn_view = now;
    scr_drawn_valid = 1;

    char buf[8];
    Sprite *chn = scr_spr_chn;
    for (int32_t t = 0; t < tracks; t++, chn = scr_next_holder(chn, "chn")) {
        scr_hex2(scroll + t, buf);
        scr_text_at(screen, chn, buf, scr_colour_beat, scr_colour_back);
    }

    // The view reaches the window at once, before the redraw copies the whole screen. The
    // rectangle takes in the track numbers above and the row numbers on both sides.
    if (window) {
        int32_t left = scr_pat_left - 16 - scr_char_gap;
        if (left > scr_pat_left - 32) left = scr_pat_left - 32;
        int32_t top = scr_pat_top - 2;
        plat_window_blit(window, left, top, screen->back_buffer, left, top, scr_pat_left + scr_pat_width + 32 - left,
                         (scr_visible_rows + 1) * scr_row_height + 2);
    }
}

void scr_draw_order(Screen *screen) {
    if (song_order_dirty != 1) return;
    song_order_dirty = 0;
    if (!screen || !scr_spr_system) return;
    int32_t length = song_order_length;
    int32_t j = song_cur_pos - scr_order_half;
    Sprite *seq = scr_spr_seq, *seqn = scr_spr_seqn;
    char buf[4];
    for (int32_t line = 0; line < scr_order_lines; line++, j++) {
        PlatColor fg = line == scr_order_half ? scr_colour_cursor_line : scr_colour_beat;
        if (j >= 0 && j < length && j < 256) {
            scr_hex2(song_order[j], buf);
            scr_text_at(screen, seq, buf, fg, scr_colour_back);
            scr_hex2(j, buf);
            scr_text_at(screen, seqn, buf, fg, scr_colour_back);
        } else {
            scr_text_at(screen, seq, "  ", fg, scr_colour_back);
            scr_text_at(screen, seqn, "  ", fg, scr_colour_back);
        }
        seq = scr_next_holder(seq, "seq");
        seqn = scr_next_holder(seqn, "seqn");
    }
    if (screen->window) {
        PlatRect r = {scr_order_x, scr_order_y, scr_order_x + 40, scr_order_y + scr_order_lines * scr_font_height};
        plat_window_invalidate(screen->window, &r, 0);
    }
}
