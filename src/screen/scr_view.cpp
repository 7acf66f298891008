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

    Sprite *cell = scr_spr_pat, *num = scr_spr_num;
    char buf[8];
    for (int32_t i = 0; i < scr_visible_rows; i++) {
        int32_t r = cur_row - scr_pat_half + i;
        if (r < 0 || r >= rows) {
            PlatColor b = scr_colour_back;
            for (int32_t k = 0; k < 2; k++, num = scr_next_holder(num, "num")) scr_text_at(screen, num, "  ", b, b);
            for (int32_t t = 0; t < tracks; t++) {
                scr_fill_cell(screen, cell, b);
                for (int32_t p = 0; p < 9; p++, cell = scr_next_holder(cell, "pat"))
                    scr_text_at(screen, cell, p == 0 ? "   " : " ", b, b);
            }
            continue;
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
