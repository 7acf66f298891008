// Main screen layout: the grids of controls and the views' geometry, made from the skin's
// invisible layout elements; the song settings' value displays; the wheel callback.
#include <cstdio>
#include <cstring>

#include "shell/shell.h"
#include "edit/edit.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "screen/scr.h"
#include "skin/skin.h"

// Turns measurements stored in a skin's named elements into runs of sprites and into the geometry
// that the pattern, order and envelope views work from. scr_build does this in one pass whose
// order matters, since later steps use the font height, gaps and colours read by earlier ones. The
// results stay in the globals below, and sprites are later reached by name and position in their
// run, which ties creation order to slot numbers. The rest carries changes both ways: wheel moves
// go to the selected plugin or its connections, and calls through the ScrLink table go to the
// sprites of scr_screen.
int32_t scr_param_slots, scr_conn_slots;
int32_t scr_pat_left, scr_pat_top;
int32_t scr_visible_rows;
int32_t scr_char_gap, scr_line_gap;
int32_t scr_font_height;
int32_t scr_track_width, scr_row_height;
int32_t scr_pat_width, scr_pat_height;
// Half of scr_visible_rows, rounded down: 33 rows give 16.
int32_t scr_pat_half;
PlatColor scr_colour_text, scr_colour_cursor_line, scr_colour_beat, scr_colour_back, scr_colour_cursor,
    scr_colour_block;
int32_t scr_order_x, scr_order_y, scr_order_lines, scr_order_half;
// Size taken from the skin element "env" and passed on to the automation view; the four values
// below come from "envback" instead, so the two sets can differ.
int32_t scr_env_w, scr_env_h;
int32_t scr_env_left, scr_env_top, scr_env_width, scr_env_height;
// The envelope area with 4 pixels added on each side, in window coordinates;
// scr_link_invalidate_envelope repaints just this part.
PlatRect scr_env_repaint;

// Pointers found by name in scr_build. One stays null when the skin has no such sprite, so code
// using them has to check. For a name with many sprites, such as "v00" or "pat", the pointer is to
// the first of the run.
Sprite *scr_spr_background, *scr_spr_bpmv, *scr_spr_tpbv, *scr_spr_lpbv, *scr_spr_addv, *scr_spr_plenv,
    *scr_spr_asw, *scr_spr_samback, *scr_spr_b00, *scr_spr_bt0, *scr_spr_v00, *scr_spr_d00, *scr_spr_p00,
    *scr_spr_v01, *scr_spr_bt1, *scr_spr_pa1, *scr_spr_ba1, *scr_spr_d01, *scr_spr_p01, *scr_spr_system,
    *scr_spr_seq, *scr_spr_seqn, *scr_spr_pat, *scr_spr_chn, *scr_spr_num, *scr_spr_play, *scr_spr_playp,
    *scr_spr_rec, *scr_spr_pd0, *scr_spr_md0, *scr_spr_sd0;

// Grids and views larger than this cannot fit an 800 x 600 screen; a skin asking for more is
// cut rather than filling memory with sprites.
static const int32_t SCR_GRID_MAX = 64;
// Upper bound for both the pattern rows and the order list lines.
static const int32_t SCR_LINES_MAX = 128;

// The screen that the link calls and the cover act on. It is null until scr_build or
// scr_install_link runs, and the functions using it do nothing until then.
static Screen *scr_screen;

static int32_t scr_clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Gives an empty string for a missing sprite or missing text, so callers can pass the result on
// without a null check.
static const char *scr_text_of(const Sprite *s) { return s && s->text ? s->text : ""; }

// A layout element the views cannot do without: refused with a message, not a crash later.
static Sprite *scr_need(Screen *screen, const char *name) {
    Sprite *s = spr_find_by_name(screen, name);
    if (!s) {
        char msg[128];
        snprintf(msg, sizeof msg, "The skin has no element named %s", name);
        spr_fatal(msg);
    }
    return s;
}

// Colours are carried as the text of a layout element; the element must exist, because scr_need
// refuses the skin otherwise.
static PlatColor scr_colour_of(Screen *screen, const char *name) {
    return skin_parse_colour(scr_text_of(scr_need(screen, name)));
}

// One grid of image sprites: column outer, row inner, so a name's n-th sprite is slot n.
static void scr_image_grid(Screen *screen, int32_t kind, const char *file, const char *name, int32_t x0,
                           int32_t y0, int32_t dx, int32_t dy, int32_t m, int32_t n, int32_t group) {
    for (int32_t c = 0; c < m; c++)
        for (int32_t r = 0; r < n; r++) {
            // The products are formed in 64 bits because positions and steps come from the skin,
            // and a large step times a column number could overflow 32 bits.
            int32_t x = (int32_t)((int64_t)x0 + (int64_t)c * dx), y = (int32_t)((int64_t)y0 + (int64_t)r * dy);
            if (kind == SPR_WHEEL) spr_add_wheel(screen, file, name, x, y, group);
            else if (kind == SPR_BUTTON) spr_add_button(screen, file, name, x, y, group);
            else spr_add_bitmap(screen, file, name, x, y, group);
        }
}

// Text boxes of a grid: origin from the first element, step, colour and font from the others.
static void scr_text_grid(Screen *screen, const char *e1, const char *e2, const char *e3, const char *name,
                          int32_t m, int32_t n, int32_t extra, int32_t group) {
    // The first element gives origin and font, the second gives the column and row steps and the
    // text colour, and the third gives the background colour.
    Sprite *a = scr_need(screen, e1), *b = scr_need(screen, e2);
    PlatColor fg = skin_parse_colour(scr_text_of(b)), bg = scr_colour_of(screen, e3);
    // The box runs from the text's origin to one column step past extra. With text at x 60, a step
    // of 200 and extra 20 (the first wheel's x), the width is 160, so the box ends at 220, where
    // the next column's wheel starts.
    int32_t width = (int32_t)scr_clamp((int32_t)((int64_t)b->x - a->x + extra), 0, 4096);
    for (int32_t c = 0; c < m; c++)
        for (int32_t r = 0; r < n; r++)
            spr_add_textbox(screen, name, scr_text_of(a), "UNUSED", (int32_t)((int64_t)a->x + (int64_t)c * b->x),
                            (int32_t)((int64_t)a->y + (int64_t)r * b->y), fg, bg, width, group);
}

// Uses scr_colour_back, so the pattern colours must have been read before the first holder is
// made.
static Sprite *scr_holder(Screen *screen, const char *name, int32_t x, int32_t y, int32_t width, PlatColor fg) {
    return spr_add_textbox(screen, name, "System", "", x, y, fg, scr_colour_back, width, 140);
}

void scr_add_cell_boxes(Screen *screen, int32_t track, int32_t line) {
    int32_t x = scr_pat_left + track * scr_track_width, y = scr_pat_top + line * scr_row_height, g = scr_char_gap;
    static const int32_t offset[9] = {0, 24, 32, 40, 48, 56, 64, 72, 80};
    static const int32_t gaps[9] = {0, 1, 1, 2, 2, 3, 3, 3, 3};
    for (int32_t p = 0; p < 9; p++)
        scr_holder(screen, "pat", x + offset[p] + gaps[p] * g, y, p == 0 ? 30 : 8, scr_colour_text);
}

void scr_add_track_header(Screen *screen, int32_t track) {
    scr_holder(screen, "chn", scr_pat_left + track * scr_track_width, scr_pat_top - 2, 16, scr_colour_beat);
}

// Makes two boxes for each row, left then right of the tracks, so row n owns the "num" sprites 2n
// and 2n + 1. The row passed in counts from 0, and the added 1 lines it up with the cells below
// the header.
void scr_add_row_numbers(Screen *screen, int32_t line) {
    int32_t y = scr_pat_top + (line + 1) * scr_row_height;
    scr_holder(screen, "num", scr_pat_left - 16 - scr_char_gap, y, 16, scr_colour_text);
    scr_holder(screen, "num", scr_pat_left + edit_visible_tracks * scr_track_width, y, 16, scr_colour_text);
}

// Must run after the grids are made, since these names belong to sprites that the grids create. It
// is also called when the skin has no connection grid; the pointers for that grid's sprites then
// find nothing unless the skin itself has such names.
static void scr_keep_panel_refs(Screen *screen) {
    scr_spr_b00 = spr_find_by_name(screen, "b00");
    scr_spr_bt0 = spr_find_by_name(screen, "bt0");
    scr_spr_v00 = spr_find_by_name(screen, "v00");
    scr_spr_d00 = spr_find_by_name(screen, "d00");
    scr_spr_p00 = spr_find_by_name(screen, "p00");
    scr_spr_v01 = spr_find_by_name(screen, "v01");
    scr_spr_bt1 = spr_find_by_name(screen, "bt1");
    scr_spr_pa1 = spr_find_by_name(screen, "pa1");
    scr_spr_ba1 = spr_find_by_name(screen, "ba1");
    scr_spr_d01 = spr_find_by_name(screen, "d01");
    scr_spr_p01 = spr_find_by_name(screen, "p01");
}

// Builds the screen from a loaded skin. The skin's elements must already be in the screen's list,
// as every grid size, step, font name and colour is read from them. A skin without the parameter
// or connection elements ends the build early, with the later steps not done.
void scr_build(Screen *screen) {
    scr_screen = screen;
    // 1. references, and the parameter grid's elements
    scr_spr_background = spr_find_by_name(screen, "background");
    scr_spr_bpmv = spr_find_by_name(screen, "bpmv");
    scr_spr_tpbv = spr_find_by_name(screen, "tpbv");
    scr_spr_lpbv = spr_find_by_name(screen, "lpbv");
    scr_spr_addv = spr_find_by_name(screen, "addv");
    scr_spr_plenv = spr_find_by_name(screen, "plenv");
    scr_spr_asw = spr_find_by_name(screen, "asw");
    scr_spr_samback = spr_find_by_name(screen, "samback");
    Sprite *w1 = spr_find_by_name(screen, "wheels01"), *w2 = spr_find_by_name(screen, "wheels02");
    Sprite *w3 = spr_find_by_name(screen, "wheels03");
    // Both are needed: the first gives the origin and the grid's columns and rows in its width and
    // height, the second gives the steps between slots.
    if (!w1 || !w2) return;

    // 2.-4. parameter grid: wheels, buttons, covers, then the name and value texts
    int32_t m = scr_clamp(w1->width, 0, SCR_GRID_MAX), n = scr_clamp(w1->height, 0, SCR_GRID_MAX);
    scr_image_grid(screen, SPR_WHEEL, scr_text_of(w1), "v00", w1->x, w1->y, w2->x, w2->y, m, n, 100);
    scr_image_grid(screen, SPR_BUTTON, scr_text_of(w2), "b00", w1->x, w1->y, w2->x, w2->y, m, n, 100);
    if (!w3) w3 = scr_need(screen, "wheels03");
    scr_image_grid(screen, SPR_BITMAP, scr_text_of(w3), "bt0", w1->x, w1->y, w2->x, w2->y, m, n, 100);
    // The plugin panel loops over this count and treats slot i as the i-th sprite of each name, so
    // it must match the grids just made: 2 columns of 8 rows give 16 slots.
    scr_param_slots = m * n;
    scr_text_grid(screen, "desc01", "desc02", "desc03", "d00", m, n, w1->x, 100);
    scr_text_grid(screen, "para01", "para02", "para03", "p00", m, n, w1->x, 100);

    // 5.-6. connection grid
    Sprite *c1 = spr_find_by_name(screen, "cwheels01"), *c2 = spr_find_by_name(screen, "cwheels02");
    Sprite *p1 = spr_find_by_name(screen, "pwheels01");
    // Without a connection grid the build stops here, but the parameter rows still need their
    // references.
    if (!c1 || !c2 || !p1) {
        scr_keep_panel_refs(screen);
        return;
    }
    int32_t cm = scr_clamp(c1->width, 0, SCR_GRID_MAX), cn = scr_clamp(c1->height, 0, SCR_GRID_MAX);
    // Volume and pan wheels share the size and steps of one grid and differ only in origin, so
    // slot j of "v01" and of "pa1" belong to the same connection.
    scr_image_grid(screen, SPR_WHEEL, scr_text_of(c1), "v01", c1->x, c1->y, c2->x, c2->y, cm, cn, 120);
    scr_image_grid(screen, SPR_WHEEL, scr_text_of(c1), "pa1", p1->x, p1->y, c2->x, c2->y, cm, cn, 120);
    scr_image_grid(screen, SPR_BITMAP, scr_text_of(c2), "bt1", c1->x, c1->y, c2->x, c2->y, cm, cn, 120);
    scr_image_grid(screen, SPR_BITMAP, scr_text_of(c2), "ba1", p1->x, p1->y, c2->x, c2->y, cm, cn, 120);
    scr_conn_slots = cm * cn;
    scr_text_grid(screen, "cdesc01", "cdesc02", "cdesc03", "d01", cm, cn, p1->x + 20, 120);
    scr_text_grid(screen, "cpara01", "cpara02", "cpara03", "p01", cm, cn, p1->x + 20, 120);

    // 7. references, the envelope view's geometry, the font of the views
    scr_keep_panel_refs(screen);
    Sprite *env = scr_need(screen, "env"), *envback = scr_need(screen, "envback");
    scr_env_w = env->width;
    scr_env_h = env->height;
    // The automation code gets the size of "env", not that of the "envback" frame.
    auto_view_width = scr_env_w;
    auto_view_height = scr_env_h;
    scr_env_left = envback->x + 2;
    scr_env_top = envback->y;
    scr_env_width = envback->width;
    scr_env_height = envback->height;
    scr_env_repaint = {scr_env_left - 4, scr_env_top - 4, scr_env_left + scr_env_width + 4,
                       scr_env_top + scr_env_height + 4};
    scr_spr_system = spr_find_by_name(screen, "System");
    // The kind is checked as well as the name, because the height read next is used as the font's
    // line height by the pattern view and the order list.
    if (!scr_spr_system || scr_spr_system->kind != SPR_FONT) spr_fatal("The skin has no font named System");
    scr_font_height = scr_spr_system->height;

    // 8. the pattern view
    Sprite *pat1 = scr_need(screen, "pat01"), *pat2 = scr_need(screen, "pat02");
    scr_pat_left = pat1->x;
    scr_pat_top = pat1->y;
    // Limited to the tracks a song has, whatever width the skin asks for.
    edit_visible_tracks = scr_clamp(pat1->width, 0, SONG_TRACKS);
    scr_visible_rows = scr_clamp(pat1->height, 0, SCR_LINES_MAX);
    scr_char_gap = scr_clamp(pat2->x, 0, 64);
    scr_line_gap = scr_clamp(pat2->y, 0, 64);
    scr_colour_text = skin_parse_colour(scr_text_of(pat1));
    scr_colour_cursor_line = skin_parse_colour(scr_text_of(pat2));
    scr_colour_beat = scr_colour_of(screen, "pat03");
    // Needed before the order list and the holders, which are created with this background.
    scr_colour_back = scr_colour_of(screen, "pat04");
    scr_colour_cursor = scr_colour_of(screen, "pat05");
    scr_colour_block = scr_colour_of(screen, "pat06");
    // Nine boxes take 88 pixels and three gaps between groups; the fourth gap separates this track
    // from the next.
    scr_track_width = 4 * scr_char_gap + 88;
    // A font 16 high with a line gap of 2 gives 18 pixels a row, so 20 rows make a view 360 high.
    // The header line is not counted in that height.
    scr_row_height = scr_font_height + scr_line_gap;
    scr_pat_width = scr_track_width * edit_visible_tracks;
    scr_pat_height = scr_row_height * scr_visible_rows;

    // 9. the order list
    Sprite *seq = scr_need(screen, "seq01");
    scr_order_x = seq->x;
    scr_order_y = seq->y;
    scr_order_lines = scr_clamp(seq->height, 0, SCR_LINES_MAX);
    for (int32_t i = 0; i < scr_order_lines; i++)
        spr_add_textbox(screen, "seqn", "System", "  ", scr_order_x, scr_order_y + i * scr_font_height,
                        scr_colour_beat, scr_colour_back, 16, 160);
    // A second loop rather than a second box in the first one; line i is the i-th sprite of "seqn"
    // and of "seq", with the number 20 pixels to the left.
    for (int32_t i = 0; i < scr_order_lines; i++)
        spr_add_textbox(screen, "seq", "System", "  ", scr_order_x + 20, scr_order_y + i * scr_font_height,
                        scr_colour_beat, scr_colour_back, 16, 160);
    scr_spr_seq = spr_find_by_name(screen, "seq");
    scr_spr_seqn = spr_find_by_name(screen, "seqn");
    scr_order_half = scr_order_lines / 2;
    scr_pat_half = scr_visible_rows / 2;

    // 10. position holders of the pattern view
    for (int32_t i = 0; i < scr_visible_rows; i++)
        for (int32_t t = 0; t < edit_visible_tracks; t++) scr_add_cell_boxes(screen, t, i + 1);
    // Headers and row numbers are made after all the cells, so each name keeps its sprites in one
    // unbroken run.
    for (int32_t t = 0; t < edit_visible_tracks; t++) scr_add_track_header(screen, t);
    for (int32_t i = 0; i < scr_visible_rows; i++) scr_add_row_numbers(screen, i);
    scr_spr_pat = spr_find_by_name(screen, "pat");
    scr_spr_chn = spr_find_by_name(screen, "chn");
    scr_spr_num = spr_find_by_name(screen, "num");
    scr_spr_play = spr_find_by_name(screen, "play");
    scr_spr_playp = spr_find_by_name(screen, "playp");
    scr_spr_rec = spr_find_by_name(screen, "rec");
    scr_spr_pd0 = spr_find_by_name(screen, "pd0");
    scr_spr_md0 = spr_find_by_name(screen, "md0");
    scr_spr_sd0 = spr_find_by_name(screen, "sd0");
    // Also the number of "pat" sprites in one row. The cells are made row by row, so with 4 tracks
    // (36 columns) box 3 of track 1 in row 2 is number 2 * 36 + 9 + 3 = 84.
    edit_visible_columns = 9 * edit_visible_tracks;

    // 11. the holders only keep positions
    for (Sprite *s = screen->first; s; s = s->next)
        if (!strcmp(s->name, "pat") || !strcmp(s->name, "chn") || !strcmp(s->name, "num")) {
            // Changing the kind and hiding the sprite leaves its x and y in the list for the
            // pattern view to use.
            s->kind = SPR_HOLDER;
            shared_set(s->visible, 0);
        }
}

// ---------------------------------------------------------------------------------------------
// Value displays

static void scr_show_number(Sprite *s, int32_t v) {
    // A skin may leave out any value display, and its number is then simply not shown.
    if (!s) return;
    char buf[16];
    snprintf(buf, sizeof buf, "%d", v);
    spr_set_text(s, buf, 1);
}

void scr_show_add() { scr_show_number(scr_spr_addv, song_edit_step); }
void scr_show_tpb() { scr_show_number(scr_spr_tpbv, song_tpb); }
void scr_show_lpb() { scr_show_number(scr_spr_lpbv, song_lpb); }

// Row count last written to the display. It starts at -1 so that the first real count is not taken
// for a repeat.
static Relaxed<int32_t> scr_shown_rows{-1};

// Follows the current pattern's length and does work only when it has changed. The cursor is
// pulled back into the pattern: going from 64 rows to 32 with the cursor on row 40 puts it on row
// 31. Call it off the audio thread.
void scr_show_plen() {
    Pattern *p = song_current_pattern();
    if (!p) return;
    int32_t rows = song_rows(p);
    if (rows == scr_shown_rows) return;
    if (song_cur_row > rows - 1) song_cur_row = rows - 1;
    scr_show_number(scr_spr_plenv, rows);
    song_pattern_dirty = 1;
    scr_shown_rows = rows;
}

// ---------------------------------------------------------------------------------------------
// The cover of the parameter rows

void scr_show_samback(int32_t show) {
    Sprite *s = scr_spr_samback;
    if (!s || !scr_screen) return;
    if (show) {
        shared_set(s->visible, 1);
        spr_set_dirty(s, 1);
        return;
    }
    // The panel asks for hiding on each refresh of a plugin with parameter rows; stopping here
    // when the cover is already hidden spares a redraw of the whole screen.
    if (!shared_get(s->visible)) return;
    // What lay under it is drawn again: the skin's picture under the whole screen is one
    // sprite, so everything over it is drawn again too, the views included. Done between two
    // redraws, so none of them draws the views before the picture under them.
    app_paint_lock();
    // Hidden before everything is marked, so that the coming redraw leaves the cover out.
    shared_set(s->visible, 0);
    spr_mark_all_dirty(scr_screen);
    if (scr_spr_background) spr_set_dirty(scr_spr_background, 0);
    song_pattern_dirty = 1;
    song_order_dirty = 1;
    song_automation_dirty = 1;
    app_paint_unlock();
}

// ---------------------------------------------------------------------------------------------
// Wheel callback

int32_t scr_on_wheel_changed(Screen *screen, Sprite *sprite) {
    // Passes a moved wheel on to the plugin or the graph, chosen by the sprite's name. Other names
    // are ignored, and the answer is 1 in every case.
    if (!sprite) return 1;
    if (!strcmp(sprite->name, "v00")) {
        // The wheel's place in its run is a row, not a parameter: with the panel scrolled to
        // parameter 16, row 3 changes parameter 19. A negative row stays negative and is refused
        // by the range check below.
        int32_t i = plug_panel_param_of_row(spr_index_of_namesake(screen, sprite));
        Plugin *p = plug_at(song_sel_plugin);
        if (p && i >= 0 && i < p->param_count && p->set_param) p->set_param(p, i, shared_get(sprite->value));
        plug_panel_values();
    } else if (!strcmp(sprite->name, "v01") || !strcmp(sprite->name, "pa1")) {
        // The graph is changed first because the texts are read back from the edges. A volume
        // wheel at 0 removes its edge, and the text has to be made after that.
        plug_panel_apply_connections();
        plug_panel_connection_texts();
    }
    return 1;
}

int32_t scr_on_slider_changed(Screen *, Sprite *) { return 1; }

// ---------------------------------------------------------------------------------------------
// The engine's screen calls, acted on this screen

static void scr_link_set_text(const char *name, int32_t nth, const char *text, int32_t mark) {
    // the n-th of a name: a name's sprites are made one after the other
    Sprite *s = scr_screen ? spr_find_nth(scr_screen, name, nth) : nullptr;
    // The name is compared again so that a number past the end of the run cannot write into a
    // sprite of another name.
    if (s && !strcmp(s->name, name)) spr_set_text(s, text, mark);
}

static void scr_link_set_switch(const char *name, int32_t on) {
    Sprite *s = scr_screen ? spr_find_by_name(scr_screen, name) : nullptr;
    if (s) spr_set_switch(s, on);
}

// For "v00" the caller's nth is a parameter index, for other names a place in the run. With 12
// rows on show from parameter 16, parameter 20 goes to row 4, while parameter 5 gives -1 and is
// dropped.
static void scr_link_set_wheel(const char *name, int32_t nth, float value) {
    // the parameter wheels show the rows the panel is scrolled to
    if (!strcmp(name, "v00")) nth = plug_panel_row_of_param(nth);
    if (nth < 0) return;
    Sprite *s = scr_screen ? spr_find_nth(scr_screen, name, nth) : nullptr;
    if (s && !strcmp(s->name, name)) spr_set_value(scr_screen, s, value);
}

static void scr_link_mark_all_dirty() {
    if (scr_screen) spr_mark_all_dirty(scr_screen);
}

// Acts on the first sprite of the name only.
static void scr_link_mark_clean(const char *name) {
    Sprite *s = scr_screen ? spr_find_by_name(scr_screen, name) : nullptr;
    if (s) spr_set_dirty(s, 0);
}

static void scr_link_invalidate_envelope() {
    if (scr_screen && scr_screen->window) plat_window_invalidate(scr_screen->window, &scr_env_repaint, 0);
}

// The player calls this on the audio thread, which must not make a pattern: the pattern view
// shows the new length at its next redraw (scr_draw_pattern calls scr_show_plen).
static void scr_link_pattern_length_refresh() { song_pattern_dirty = 1; }

// The entries are matched to the members of ScrLink by position, so their order here must follow
// that struct. The last two go straight to the plugin panel.
static const ScrLink scr_link_ops = {
    scr_link_set_text,      scr_link_set_switch, scr_link_set_wheel,   scr_link_mark_all_dirty,
    scr_link_mark_clean,    scr_link_invalidate_envelope, scr_link_pattern_length_refresh, plug_panel_values,
    plug_panels_refresh,
};

// The screen is stored before the table is installed, so the first call through the link already
// finds it.
void scr_install_link(Screen *screen) {
    scr_screen = screen;
    scr_link_install(&scr_link_ops);
}
