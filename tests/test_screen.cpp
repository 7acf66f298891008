// The main screen on the headless backend: the default skin with the grids and position
// holders scr_build makes, the pattern and order views checked as pixels against the font's
// own rendering, and scripted mouse and key messages through the real window procedure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/skin.h"
#include "resources/res.h"
#include "skin/spr.h"
#include "screen_support.h"
#include "support.h"

namespace {

std::vector<int32_t> g_commands; // every command message the window received, in order
std::vector<int32_t> g_press_commands; // those not sent for a key's release

// The window's procedure as the program has it, with the command messages noted on the way.
intptr_t test_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // The command is noted before the procedure runs, because edit_key_release is read here as it
    // stood when the message was sent.
    if (msg == PLAT_WM_COMMAND) {
        g_commands.push_back(PLAT_LOWORD(wp));
        if (!edit_key_release) g_press_commands.push_back(PLAT_LOWORD(wp));
    }
    return scr_window_proc(w, msg, wp, lp);
}

std::string skins_dir() { return std::string(Q4_RUN_DIR) + "/skins"; }

using Main = TestMainScreen;
// The screen is returned by reference and used by many tests, so a test that changes something
// SetUp does not reset has to put it back itself.
Main &main_screen() { return test_main_screen(test_proc); }

bool &g_quit = test_quit_seen;
void pump() { test_pump(); }

// Drops what the queue holds (a paint, a quit) without handling it.
bool drain_quit() {
    bool quit = false;
    PlatMsg msg;
    // The second argument takes the message out of the queue. With 0, as in the dialog hook, it
    // would only look.
    while (plat_peek_message(&msg, 1))
        if (msg.message == PLAT_WM_QUIT) quit = true;
    return quit;
}

// The sprites go first and the two views are drawn over them; in the other order the panels would
// cover the text. After changing the song directly, set song_pattern_dirty or song_order_dirty
// before calling this.
void redraw(Main &m) {
    spr_redraw(m.screen);
    scr_draw_pattern(m.window, m.screen);
    scr_draw_order(m.screen);
}

Sprite *nth(Screen *s, const char *name, int32_t n) { return test_nth(s, name, n); }

int32_t count(Screen *s, const char *name) {
    int32_t n = 0;
    for (Sprite *x = s->first; x; x = x->next) n += !strcmp(x->name, name);
    return n;
}

void click_at(PlatWindow *w, int32_t x, int32_t y, int32_t button = 0) { test_click_at(w, x, y, button); }

// The centre of a sprite, where a musician clicks it.
void click(Main &m, const char *name) {
    Sprite *s = spr_find_by_name(m.screen, name);
    // A failed ASSERT leaves only this helper, so the test goes on without the click; the name in
    // the message tells which sprite was missing.
    ASSERT_NE(s, nullptr) << name;
    click_at(m.window, s->x + s->width / 2, s->y + s->height / 2);
}

// A text drawn by the font itself at the same place, compared pixel for pixel.
::testing::AssertionResult shows(Main &m, const Sprite *holder, const char *text, PlatColor fg, PlatColor bg) {
    return test_shows_text(m.screen, holder, text, fg, bg);
}

// The nine holders of view line i, track t; the two row-number holders of line i.
Sprite *cell_holder(Main &m, int32_t line, int32_t track, int32_t part) {
    return spr_find_nth(m.screen, "pat", (line * edit_visible_tracks + track) * 9 + part);
}
Sprite *num_holder(Main &m, int32_t line, int32_t side) { return spr_find_nth(m.screen, "num", line * 2 + side); }

class ScreenTest : public ::testing::Test {
protected:
    Main &m = main_screen();
    // Brings the shared screen and the song globals to a known state. It is also called by hand
    // between the cases of the table-driven tests, so it must work more than once in a test.
    void SetUp() override {
        test_screen_reset();
        g_commands.clear();
        g_press_commands.clear();
        song_track_scroll = 0;
        song_cursor_column = 0;
        song_lpb = 4;
        edit_record = 0;
        edit_selecting = 0;
        edit_block_first_track = edit_block_last_track = 0;
        // Rows of -1 mean that no block is marked, so no cell is drawn in the block colour.
        edit_block_first_row = edit_block_last_row = -1;
        // With no commands set, the right-hand modifier keys send nothing; a test that needs them
        // sets them after this.
        for (int32_t &c : edit_special_commands) c = 0;
        song_pattern_dirty = 1;
        song_order_dirty = 1;
        spr_mark_all_dirty(m.screen);
        // Each test begins with the views already drawn, so a check sees either this picture or
        // what the test drew after it.
        redraw(m);
    }
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(ScreenTest, DefaultSkinGivesThePatternViewItsGeometryAndHolders) {
    EXPECT_GT(edit_visible_tracks, 0);
    EXPECT_EQ(edit_visible_columns, 9 * edit_visible_tracks);
    // 88 pixels are eleven characters of 8: three for the note, two for the plugin, two for the
    // instrument and four for the command. One gap follows each of the four words.
    EXPECT_EQ(scr_track_width, 4 * scr_char_gap + 88);
    EXPECT_EQ(scr_row_height, scr_font_height + scr_line_gap);
    EXPECT_EQ(scr_pat_half, scr_visible_rows / 2);
    EXPECT_EQ(scr_order_half, scr_order_lines / 2);
    EXPECT_EQ(count(m.screen, "pat"), scr_visible_rows * edit_visible_tracks * 9);
    EXPECT_EQ(count(m.screen, "num"), 2 * scr_visible_rows);
    EXPECT_EQ(count(m.screen, "chn"), (int32_t)edit_visible_tracks);
    EXPECT_EQ(count(m.screen, "seq"), scr_order_lines);
    EXPECT_EQ(count(m.screen, "seqn"), scr_order_lines);
    EXPECT_EQ(count(m.screen, "v00"), scr_param_slots);
    EXPECT_EQ(count(m.screen, "d01"), scr_conn_slots);
    // view line i is drawn one line below the track numbers
    Sprite *c = cell_holder(m, 2, 1, 3);
    // Part 3 is the first instrument digit: 24 pixels of note and 16 of plugin lie before it, with
    // a gap after each.
    EXPECT_EQ(c->x, scr_pat_left + scr_track_width + 40 + 2 * scr_char_gap);
    EXPECT_EQ(c->y, scr_pat_top + 3 * scr_row_height);
    EXPECT_EQ(num_holder(m, 0, 0)->x, scr_pat_left - 16 - scr_char_gap);
    EXPECT_EQ(num_holder(m, 0, 1)->x, scr_pat_left + edit_visible_tracks * scr_track_width);
    EXPECT_EQ(spr_find_by_name(m.screen, "chn")->y, scr_pat_top - 2);
    for (Sprite *s = m.screen->first; s; s = s->next)
        if (!strcmp(s->name, "pat") || !strcmp(s->name, "num") || !strcmp(s->name, "chn")) {
            // Holders only mark places. They are never visible themselves; the views look them up
            // and draw text where they stand.
            ASSERT_EQ(s->kind, SPR_HOLDER);
            ASSERT_EQ(s->visible, 0);
        }
    EXPECT_EQ(auto_view_width, 256);
}

TEST_F(ScreenTest, DefaultSkinKeepsTheCellPartsAndRowNumbersApart) {
    // a musician reads the note, the plugin, the instrument and the command as four words
    EXPECT_GE(scr_char_gap, 4);
    Sprite *note = cell_holder(m, 0, 0, 0), *plug = cell_holder(m, 0, 0, 1), *inst = cell_holder(m, 0, 0, 3),
           *cmd = cell_holder(m, 0, 0, 5);
    // Each check takes the word's start plus its width at 8 pixels a character: 24 for the note,
    // 16 for the plugin and the instrument, 32 for the command.
    EXPECT_GE(plug->x - (note->x + 24), 4);
    EXPECT_GE(inst->x - (plug->x + 16), 4);
    EXPECT_GE(cmd->x - (inst->x + 16), 4);
    EXPECT_GE(cell_holder(m, 0, 1, 0)->x - (cmd->x + 32), 4); // next track
    EXPECT_GE(note->x - (num_holder(m, 0, 0)->x + 16), 4);
    Sprite *last = cell_holder(m, 0, edit_visible_tracks - 1, 8);
    EXPECT_GE(num_holder(m, 0, 1)->x - (last->x + 8), 4);
    EXPECT_LE(num_holder(m, 0, 1)->x + 16, 630) << "the right row numbers stay inside the pattern panel";
}

// ---------------------------------------------------------------------------------------------
// Pattern view

TEST_F(ScreenTest, LinesAroundTheCursorRowShowTheRowsAndBlanksOutsideThePattern) {
    ASSERT_EQ(scr_visible_rows, 25);
    redraw(m);
    PlatColor back = scr_colour_back;
    // The cursor row is 0, so the twelve lines above it lie before the pattern and must be blank.
    for (int32_t i = 0; i < 12; i++) EXPECT_TRUE(shows(m, num_holder(m, i, 0), "  ", back, back)) << i;
    // Row 0 is also a beat row, but the cursor line's colour wins.
    EXPECT_TRUE(shows(m, num_holder(m, 12, 0), "00", scr_colour_cursor_line, back));
    EXPECT_TRUE(shows(m, num_holder(m, 12, 1), "00", scr_colour_cursor_line, back));
    EXPECT_TRUE(shows(m, num_holder(m, 24, 0), "0C", scr_colour_beat, back)); // row 12, lpb 4
    EXPECT_TRUE(shows(m, num_holder(m, 13, 0), "01", scr_colour_text, back));
    EXPECT_TRUE(shows(m, num_holder(m, 16, 0), "04", scr_colour_beat, back));
    EXPECT_TRUE(shows(m, cell_holder(m, 0, 0, 0), "   ", back, back));
    EXPECT_TRUE(shows(m, spr_find_nth(m.screen, "chn", 1), "01", scr_colour_beat, back));
}

TEST_F(ScreenTest, CellPartsShowTheirTextsAndTheCursorHighlightsOnePart) {
    Pattern *p = song_current_pattern();
    // The cell holds the note, the plugin, the instrument and the command, in that order.
    // Instrument 255 and plugin 0 are shown as dashes, and a command of 0xFF00 as FF00.
    song_cell_set(p, 1, 3, PatternCell{37, 0x12, 255, 0xFF00});
    song_cell_set(p, 1, 4, PatternCell{127, 0, 0x3A, 0x0C40});
    song_cur_row = 3;
    // Nine columns belong to a track, so column 11 is track 1, part 2.
    song_cursor_column = 11; // second view track, plugin low digit
    song_pattern_dirty = 1;
    redraw(m);
    int32_t L = scr_pat_half;
    PlatColor fg = scr_colour_cursor_line, back = scr_colour_back;
    const char *parts[9] = {"C-3", "1", "2", "-", "-", "F", "F", "0", "0"};
    // The whole line has the cursor row's text colour, and part 2 alone has the highlight behind
    // it.
    for (int32_t k = 0; k < 9; k++)
        EXPECT_TRUE(shows(m, cell_holder(m, L, 1, k), parts[k], fg, k == 2 ? scr_colour_cursor : back)) << k;
    const char *next[9] = {"off", "-", "-", "3", "A", "0", "C", "4", "0"};
    for (int32_t k = 0; k < 9; k++)
        EXPECT_TRUE(shows(m, cell_holder(m, L + 1, 1, k), next[k], scr_colour_beat, back)) << k; // row 4: a beat
    const char *empty[9] = {"---", "-", "-", "-", "-", "F", "F", "0", "0"};
    // On the same line of another track no part is highlighted.
    for (int32_t k = 0; k < 9; k++) EXPECT_TRUE(shows(m, cell_holder(m, L, 0, k), empty[k], fg, back)) << k;
    // the cursor's part of the same track on other lines is not highlighted
    EXPECT_TRUE(shows(m, cell_holder(m, L - 1, 1, 2), "-", scr_colour_text, back));
}

// Drawn in order, kept as marked: the next mark must move the mark it names.
TEST_F(ScreenTest, BlockMarkedBackwardsIsDrawnOverItsRowsAndKeepsItsMarks) {
    song_set_rows(song_current_pattern(), 64);
    edit_block_first_track = 2;
    edit_block_last_track = 0;
    // First and last are the ends as they were marked, here from row 60 up to row 6 and from track
    // 2 back to track 0. Drawing has to sort them for itself and must not write the sorted order
    // back.
    edit_block_first_row = 60;
    edit_block_last_row = 6;
    song_cur_row = 6;
    song_pattern_dirty = 1;
    redraw(m);
    EXPECT_EQ(edit_block_first_row, 60);
    EXPECT_EQ(edit_block_last_row, 6);
    EXPECT_EQ(edit_block_first_track, 2);
    EXPECT_EQ(edit_block_last_track, 0);
    int32_t L = scr_pat_half;
    // The cursor row is 6, so the line below the middle is row 7, inside the block, and the line
    // above is row 5, just outside it.
    EXPECT_TRUE(shows(m, cell_holder(m, L + 1, 1, 0), "---", scr_colour_text, scr_colour_block));   // row 7
    EXPECT_TRUE(shows(m, cell_holder(m, L - 1, 1, 0), "---", scr_colour_text, scr_colour_back));    // row 5
    EXPECT_TRUE(shows(m, cell_holder(m, L + 1, 3, 0), "---", scr_colour_text, scr_colour_back));    // track 3
}

TEST_F(ScreenTest, PatternViewFollowsThePlayer) {
    Pattern *p = song_current_pattern();
    // Row r holds note r + 1, so the text of a line tells which row was drawn there.
    for (int32_t r = 0; r < 64; r++) song_cell_set(p, 0, r, PatternCell{1 + r, 0, 255, 0xFF00});
    play_start_pattern();
    // about a second and a half of audio through the render callback, as the driver feeds it
    std::vector<uint32_t> buf(512);
    // 130 calls of 512 frames are 66560 frames, about 1.5 seconds at 44100.
    for (int32_t i = 0; i < 130; i++) mix_render(buf.data(), 512);
    // Nothing moves the player between calls of mix_render, so this row stays valid for the
    // comparisons that follow.
    int32_t row = song_cur_row;
    ASSERT_GT(row, 4) << "the player has moved";
    // The render callback only asks for a redraw through this flag; the drawing is done here by
    // the test's own redraw.
    ASSERT_EQ(song_pattern_dirty, 1) << "the player asks for the view to follow";
    redraw(m);
    char num[3], note[4];
    snprintf(num, sizeof num, "%02X", row);
    scr_note_text(1 + row, note);
    EXPECT_TRUE(shows(m, num_holder(m, scr_pat_half, 0), num, scr_colour_cursor_line, scr_colour_back));
    // the edit cursor sits on the note of track 0
    EXPECT_TRUE(shows(m, cell_holder(m, scr_pat_half, 0, 0), note, scr_colour_cursor_line, scr_colour_cursor));
    // The line above the middle shows the row before, whose note number is one lower and therefore
    // equal to row.
    scr_note_text(row, note);
    EXPECT_TRUE(shows(m, cell_holder(m, scr_pat_half - 1, 0, 0), note,
                      (row - 1) % 4 == 0 ? scr_colour_beat : scr_colour_text, scr_colour_back));
    // The player state is global, so it is stopped before the next test.
    play_stop();
}

TEST_F(ScreenTest, PatternViewReachesTheWindowAtOnce) {
    song_cell_set(song_current_pattern(), 0, 0, PatternCell{13, 0, 255, 0xFF00});
    song_pattern_dirty = 1;
    // Called alone, with no sprite redraw and no paint message pumped, so what the window shows
    // can only come from this call.
    scr_draw_pattern(m.window, m.screen);
    PlatSurface *win = plat_surface_create(800, 600);
    plat_window_read_pixels(m.window, win);
    Sprite *h = cell_holder(m, scr_pat_half, 0, 0);
    // The cell is compared with the back buffer over 24 by 16 pixels, the room of the
    // three-character note text.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 24; x++)
            ASSERT_EQ(plat_get_pixel(win, h->x + x, h->y + y), plat_get_pixel(m.screen->back_buffer, h->x + x, h->y + y));
    plat_surface_destroy(win);
}

TEST(ScreenNotes, NamesOctavesAndSpecialValues) {
    // Notes count from 1, twelve to an octave: 37 is 1 + 3 * 12, so C-3. The highest is 96 and 127
    // is the note-off; numbers in between and negative ones give question marks.
    struct Case { int32_t note; const char *text; } cases[] = {
        {0, "---"}, {1, "C-0"}, {2, "C#0"}, {13, "C-1"}, {37, "C-3"}, {96, "B-7"}, {127, "off"}, {97, "???"}, {-1, "???"}};
    for (auto &c : cases) {
        // Three characters and the closing zero, which is the least a caller must provide.
        char buf[4];
        scr_note_text(c.note, buf);
        EXPECT_STREQ(buf, c.text) << c.note;
    }
}

TEST_F(ScreenTest, OrderListShowsThePositionsAroundTheCurrentOne) {
    song_order_length = 3;
    song_order[0] = 5;
    song_order[1] = 0x1B;
    // Pattern numbers appear as two hexadecimal digits, and this one has a letter in it to prove
    // that.
    song_order[2] = 7;
    song_cur_pos = 0;
    song_order_dirty = 1;
    redraw(m);
    PlatColor beat = scr_colour_beat, back = scr_colour_back, cur = scr_colour_cursor_line;
    // The current position sits on the middle line. It is position 0 here, so the lines above it
    // have nothing to show.
    for (int32_t L = 0; L < scr_order_half; L++) EXPECT_TRUE(shows(m, nth(m.screen, "seqn", L), "  ", beat, back));
    EXPECT_TRUE(shows(m, nth(m.screen, "seqn", scr_order_half), "00", cur, back));
    EXPECT_TRUE(shows(m, nth(m.screen, "seq", scr_order_half), "05", cur, back));
    EXPECT_TRUE(shows(m, nth(m.screen, "seq", scr_order_half + 1), "1B", beat, back));
    EXPECT_TRUE(shows(m, nth(m.screen, "seqn", scr_order_half + 2), "02", beat, back));
    // The list has three positions, so the lines from the third below the middle on are blank as
    // well.
    for (int32_t L = scr_order_half + 3; L < scr_order_lines; L++)
        EXPECT_TRUE(shows(m, nth(m.screen, "seq", L), "  ", beat, back));
}

TEST_F(ScreenTest, PointerMapsToTheCellUnderIt) {
    song_cur_row = 20;
    song_track_scroll = 3;
    scr_pointer_to_cell(scr_pat_left + 5, scr_pat_top + scr_row_height + 3);
    EXPECT_EQ(scr_ptr_track, 3);
    EXPECT_EQ(scr_ptr_row, 20 - scr_pat_half);
    // Two track widths to the right with a scroll of 3 is track 5. One row height for the track
    // numbers plus scr_pat_half lines down is the cursor line, row 20.
    scr_pointer_to_cell(scr_pat_left + 2 * scr_track_width + 1, scr_pat_top + (scr_pat_half + 1) * scr_row_height);
    EXPECT_EQ(scr_ptr_track, 5);
    EXPECT_EQ(scr_ptr_row, 20);
}

TEST_F(ScreenTest, PatternLengthDisplayFollowsAShrunkPattern) {
    song_cur_row = 40;
    song_pattern_dirty = 1;
    redraw(m);
    // The cursor row is now beyond the pattern's end. Drawing the view brings it back to the last
    // row, 31, and writes the new length in decimal.
    song_set_rows(song_current_pattern(), 32);
    song_pattern_dirty = 1;
    redraw(m);
    EXPECT_EQ(song_cur_row, 31);
    char buf[16];
    spr_get_text(scr_spr_plenv, buf, sizeof buf);
    EXPECT_STREQ(buf, "32");
}

// ---------------------------------------------------------------------------------------------
// Controls through the window procedure

struct ControlCase {
    // The name of the sprite to click. The same name appears in several cases, for the ordinary
    // step and for each limit.
    const char *name;
    std::function<void()> before;
    std::function<void()> check;
};

// Types a text and Enter into the next dialog that opens.
const char *g_dialog_text = "";
bool g_dialog_typed = false;
// Called on the turns of the dialog's loop. It waits until a dialog is open and its queue is
// empty, and types once; the flag keeps later turns from typing the text again.
void type_in_dialog_hook(void *) {
    PlatDialog *d = plat_dialog_active();
    PlatMsg m;
    if (!d || g_dialog_typed || plat_peek_message(&m, 0)) return;
    g_dialog_typed = true;
    PlatWindow *w = plat_dialog_window(d);
    // Through unsigned char, so that a letter above 127 does not become a negative code.
    for (const char *p = g_dialog_text; *p; p++) plat_headless_char(w, (unsigned char)*p);
    plat_headless_key(w, PLAT_VK_RETURN, 1);
    plat_headless_key(w, PLAT_VK_RETURN, 0);
}
void type_in_dialog(const char *text) {
    g_dialog_text = text;
    g_dialog_typed = false;
    // The hook stays installed after the dialog closes, so the check that follows has to remove
    // it.
    plat_headless_set_modal_hook(type_in_dialog_hook, nullptr);
}

TEST_F(ScreenTest, EachControlReachesItsAction) {
    char buf[64];
    auto text = [&](Sprite *s) {
        spr_get_text(s, buf, sizeof buf);
        return std::string(buf);
    };
    // In these pairs the name ending in m raises the value and the one ending in p lowers it: bpmm
    // takes 125 to 126, and lpbp takes 4 to 3. Likewise sp goes to the next instrument and sn to
    // the previous one.
    const ControlCase cases[] = {
        {"bpmm", [] { song_bpm = 180; }, [] { EXPECT_EQ(song_bpm, 180); }},
        {"bpmm", [] { song_bpm = 125; }, [] { EXPECT_EQ(song_bpm, 126); }},
        {"bpmp", [] { song_bpm = 60; }, [] { EXPECT_EQ(song_bpm, 60); }},
        {"tpbm", [] { song_tpb = 4; }, [&] { EXPECT_EQ(song_tpb, 5); EXPECT_EQ(text(scr_spr_tpbv), "5"); }},
        {"tpbp", [] { song_tpb = 1; }, [&] { EXPECT_EQ(song_tpb, 1); EXPECT_EQ(text(scr_spr_tpbv), "1"); }},
        {"lpbm", [] { song_lpb = 16; }, [&] { EXPECT_EQ(song_lpb, 16); EXPECT_EQ(song_pattern_dirty, 1); }},
        {"lpbp", [] { song_lpb = 4; }, [&] { EXPECT_EQ(song_lpb, 3); EXPECT_EQ(text(scr_spr_lpbv), "3"); }},
        {"addm", [] { song_edit_step = 1; }, [&] { EXPECT_EQ(song_edit_step, 2); EXPECT_EQ(text(scr_spr_addv), "2"); }},
        {"addp", [] { song_edit_step = 1; }, [] { EXPECT_EQ(song_edit_step, 1); }},
        {"plenm", [] {}, [&] { EXPECT_EQ(song_rows(song_current_pattern()), 65); EXPECT_EQ(text(scr_spr_plenv), "65"); }},
        {"plenp", [] { song_set_rows(song_current_pattern(), 1); }, [] { EXPECT_EQ(song_rows(song_current_pattern()), 1); }},
        {"pinc", [] { song_order[0] = 255; }, [] { EXPECT_EQ(song_order[0], 0); EXPECT_EQ(song_cur_pattern, 0); }},
        {"pinc", [] { song_order[0] = 4; }, [] {
             // A step in the order list also changes the pattern being edited, so both are
             // checked. The value is a byte that goes round: 255 becomes 0 when raised, and 0
             // becomes 255 when lowered.
             EXPECT_EQ(song_order[0], 5);
             EXPECT_EQ(song_cur_pattern, 5);
             EXPECT_NE(song_patterns[5].load(), nullptr) << "made on first use";
         }},
        {"pdec", [] { song_order[0] = 0; }, [] { EXPECT_EQ(song_order[0], 255); EXPECT_EQ(song_cur_pattern, 255); }},
        {"pins", [] {
             // Inserting repeats the current entry and moves the rest down: 10, 11, 12 at position
             // 1 becomes 10, 11, 11, 12.
             song_order_length = 3;
             for (int i = 0; i < 3; i++) song_order[i] = 10 + i;
             song_cur_pos = 1;
         }, [] {
             EXPECT_EQ(song_order_length, 4);
             EXPECT_EQ(song_order[0], 10);
             EXPECT_EQ(song_order[1], 11);
             EXPECT_EQ(song_order[2], 11);
             EXPECT_EQ(song_order[3], 12);
         }},
        {"pins", [] { song_order_length = 255; song_order[254] = 9; }, [] {
             // The list is full at 255 entries, so the press must change neither the length nor
             // the last entry.
             EXPECT_EQ(song_order_length, 255);
             EXPECT_EQ(song_order[254], 9);
         }},
        {"pdel", [] {
             // Deleting the last of five entries leaves the cursor one past the end, so it steps
             // back to position 3 and the edited pattern becomes the one found there, 4.
             song_order_length = 5;
             for (int i = 0; i < 5; i++) song_order[i] = i + 1;
             song_cur_pos = 4;
         }, [] {
             EXPECT_EQ(song_order_length, 4);
             EXPECT_EQ(song_cur_pos, 3);
             EXPECT_EQ(song_cur_pattern, 4);
         }},
        {"pdel", [] {
             // Deleting in the middle keeps the position and pulls the later entries up: 1, 2, 3,
             // 4, 5 without position 1 is 1, 3, 4, 5.
             song_order_length = 5;
             for (int i = 0; i < 5; i++) song_order[i] = i + 1;
             song_cur_pos = 1;
         }, [] {
             EXPECT_EQ(song_order_length, 4);
             EXPECT_EQ(song_order[1], 3);
             EXPECT_EQ(song_order[3], 5);
             EXPECT_EQ(song_cur_pos, 1);
         }},
        {"pdel", [] { song_order_length = 1; song_order[0] = 3; }, [] { EXPECT_EQ(song_order_length, 1); EXPECT_EQ(song_order[0], 3); }},
        {"pdn", [] { song_order_length = 2; song_order[1] = 7; }, [] { EXPECT_EQ(song_cur_pos, 1); EXPECT_EQ(song_cur_pattern, 7); }},
        {"pdn", [] { song_order_length = 1; }, [] { EXPECT_EQ(song_cur_pos, 0); }},
        {"pup", [] { song_order_length = 3; song_cur_pos = 2; song_order[1] = 6; }, [] { EXPECT_EQ(song_cur_pos, 1); EXPECT_EQ(song_cur_pattern, 6); }},
        {"pup", [] {}, [] { EXPECT_EQ(song_cur_pos, 0); }},
        {"sp", [] { smp_current_instrument = 255; }, [] { EXPECT_EQ(smp_current_instrument, 255); }},
        {"sp", [] { smp_current_instrument = 7; }, [] { EXPECT_EQ(smp_current_instrument, 8); }},
        {"sn", [] { smp_current_instrument = 0; }, [] { EXPECT_EQ(smp_current_instrument, 0); }},
        {"sn", [] { smp_current_instrument = 8; }, [] { EXPECT_EQ(smp_current_instrument, 7); }},
        {"mn", [] { song_sel_plugin = 0; }, [] { EXPECT_EQ(song_sel_plugin, plug_get_count() > 1 ? 1 : 0); }},
        {"mp", [] { song_sel_plugin = 0; }, [] { EXPECT_EQ(song_sel_plugin, 0); }},
        {"pp", [] { plug_cur_cparam = 0; }, [] { EXPECT_EQ(plug_cur_cparam, 0); }},
        {"pn", [] { plug_cur_cparam = plug_cparam_count - 1; }, [] { EXPECT_EQ(plug_cur_cparam, plug_cparam_count - 1); }},
        {"play", [] {}, [] {
             EXPECT_EQ(play_playing, 1);
             EXPECT_EQ(play_song_mode, 1);
             EXPECT_EQ(spr_value(scr_spr_play), 1.0f);
         }},
        {"playp", [] {}, [] {
             EXPECT_EQ(play_playing, 1);
             EXPECT_EQ(play_song_mode, 0);
             EXPECT_EQ(spr_value(scr_spr_playp), 1.0f);
         }},
        {"stop", [] { play_start_song(); }, [] { EXPECT_EQ(play_playing, 0); }},
        {"rec", [] { spr_set_switch(scr_spr_rec, 0); }, [] { EXPECT_EQ(edit_record, 1); }},
        {"rec", [] { spr_set_switch(scr_spr_rec, 1); edit_record = 1; }, [] { EXPECT_EQ(edit_record, 0); }},
        // The rename captions open the text dialog; the name typed there is taken and the
        // record switch stays as it was.
        {"md0", [] { edit_record = 0; type_in_dialog("Lead"); }, [] {
             // The hook is removed before any check that could leave the function early.
             plat_headless_set_modal_hook(nullptr, nullptr);
             EXPECT_EQ(edit_record, 0);
             ASSERT_NE(plug_at(song_sel_plugin), nullptr);
             EXPECT_STREQ(plug_at(song_sel_plugin)->name, "Lead");
         }},
        {"sd0", [] { edit_record = 1; type_in_dialog("Bass"); }, [] {
             plat_headless_set_modal_hook(nullptr, nullptr);
             EXPECT_EQ(edit_record, 1);
             EXPECT_STREQ(smp_instruments[smp_current_instrument].name, "Bass");
         }},
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp once for the whole test, so it is repeated here; otherwise each case
        // would start from what the one before it left.
        SetUp();
        c.before();
        // The click goes through the window procedure as press and release, so this covers both
        // the buttons that act at the press and those that act at the release.
        click(m, c.name);
        c.check();
    }
    play_stop();
}

TEST_F(ScreenTest, ExitButtonPostsTheQuitMessage) {
    g_quit = false;
    click(m, "exit");
    // The quit may already have been handled while the click was pumped, or may still wait in the
    // queue, so both places are looked at.
    EXPECT_TRUE(g_quit || drain_quit());
}

TEST_F(ScreenTest, MinimiseButtonMinimisesTheWindowItWasPressedIn) {
    // a window of its own: the headless backend has no way back from minimised
    PlatWindow *w = plat_window_create("q4 mini", 800, 600, test_proc, nullptr);
    // The position comes from the shared screen, because the second window runs the same procedure
    // and so has its buttons in the same places.
    Sprite *s = spr_find_by_name(m.screen, "mini");
    click_at(w, s->x + 2, s->y + 2);
    EXPECT_EQ(plat_window_is_minimized(w), 1);
    EXPECT_EQ(plat_window_is_minimized(m.window), 0);
    plat_window_destroy(w);
    drain_quit(); // the destroyed window posted one
}

TEST_F(ScreenTest, ReleaseAwayFromAButtonDoesNotClickIt) {
    song_bpm = 125;
    Sprite *s = spr_find_by_name(m.screen, "bpmm");
    test_mouse_press(m.window, s->x + 2, s->y + 2);
    test_mouse_move(m.window, 400, 590);
    test_mouse_release(m.window, 400, 590);
    // The press started a repeat worker on another thread. It has to be over before the tempo is
    // read, or a late repetition could change it after the check.
    scr_repeat_join();
    EXPECT_EQ(song_bpm, 125);
    EXPECT_EQ(s->state, 0) << "released all the same";
    // Both the screen's own record of the pressed sprite and the platform's mouse capture must be
    // given up, or later clicks would go to this button.
    EXPECT_EQ(scr_captured.load(), nullptr);
    EXPECT_EQ(plat_get_capture(), nullptr);
}

TEST_F(ScreenTest, ParameterWheelSetsTheSelectedPluginsParameter) {
    Sprite *v = spr_find_nth(m.screen, "v00", 0);
    Plugin *master = plug_at(0);
    song_sel_plugin = 0;
    spr_set_range(m.screen, v, 1.0f, 0.0f, 5.0f);
    // Setting the sprite's value is enough to reach the plugin; no mouse message is involved in
    // this half of the test.
    spr_set_value(m.screen, v, 2.5f);
    EXPECT_FLOAT_EQ(master->get_param(master, 0), 2.5f);
    // and by the mouse: a drag to the right turns it up
    test_mouse_press(m.window, v->x + 5, v->y + 5);
    test_mouse_move(m.window, v->x + 25, v->y + 5);
    test_mouse_release(m.window, v->x + 25, v->y + 5);
    scr_repeat_join();
    EXPECT_GT(master->get_param(master, 0), 2.5f);
    EXPECT_FLOAT_EQ(master->get_param(master, 0), spr_value(v));
    // The Master's parameter is the global volume, so it is put back for the tests that follow.
    plug_master_volume = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Held buttons

TEST_F(ScreenTest, HeldButtonRepeatsAndStopsAtTheRelease) {
    song_order_length = 1;
    Sprite *s = spr_find_by_name(m.screen, "pins");
    test_mouse_press(m.window, s->x + 3, s->y + 3);
    EXPECT_EQ(song_order_length, 2) << "acts at the press";
    // The first repetition comes 200 ms after the press and the next ones every 100 ms, so about
    // nine fit in a second. The check asks for far fewer, to pass on a slow machine.
    plat_sleep_ms(1000);
    int32_t held = song_order_length;
    EXPECT_GE(held, 4) << "repeats while held";
    EXPECT_EQ(scr_repeating, 1);
    test_mouse_release(m.window, s->x + 3, s->y + 3);
    int32_t released = song_order_length;
    // One repetition may fall between reading the length and handling the release.
    EXPECT_LE(released - held, 1);
    EXPECT_EQ(scr_repeating, 0);
    // 300 ms is longer than the longest wait between two repetitions, so a worker that was still
    // running would show itself.
    plat_sleep_ms(300);
    EXPECT_EQ(song_order_length, released) << "nothing more after the release";
    scr_repeat_join();
}

TEST_F(ScreenTest, HeldTempoButtonStopsAtItsLimit) {
    song_bpm = 64;
    Sprite *s = spr_find_by_name(m.screen, "bpmp");
    test_mouse_press(m.window, s->x + 3, s->y + 3);
    EXPECT_EQ(song_bpm, 64) << "acts at the click, not at the press";
    // Four steps lead from 64 to 60 and take about half a second, so the button is held well
    // beyond the limit. The release must not take the tempo below it either.
    plat_sleep_ms(1200);
    test_mouse_release(m.window, s->x + 3, s->y + 3);
    scr_repeat_join();
    EXPECT_EQ(song_bpm, 60);
}

TEST_F(ScreenTest, RepeatWorkerEndsByItselfOnAWheel) {
    Sprite *v = spr_find_nth(m.screen, "v00", 0);
    test_mouse_press(m.window, v->x + 3, v->y + 3);
    scr_repeat_join(); // ends without a release: a wheel is not a button
    EXPECT_EQ(scr_repeating, 0);
    // The worker has ended but the button still counts as held, as a wheel needs it for the drag.
    EXPECT_EQ(scr_button_down, 1);
    test_mouse_release(m.window, v->x + 3, v->y + 3);
    scr_repeat_join();
}

TEST_F(ScreenTest, QuickSecondPressLeavesOneRepeatingWorker) {
    song_order_length = 1;
    Sprite *s = spr_find_by_name(m.screen, "pins");
    for (int32_t i = 0; i < 3; i++) {
        test_mouse_press(m.window, s->x + 3, s->y + 3);
        test_mouse_release(m.window, s->x + 3, s->y + 3);
    }
    test_mouse_press(m.window, s->x + 3, s->y + 3);
    // This button acts at the press, so four presses add four entries to the first one.
    EXPECT_EQ(song_order_length, 5);
    plat_sleep_ms(250); // one repetition at 200 ms
    test_mouse_release(m.window, s->x + 3, s->y + 3);
    scr_repeat_join();
    // One repetition makes 6, and 7 leaves room for one more on a slow machine. Workers left over
    // from the three quick presses would add entries of their own and exceed it.
    EXPECT_LE(song_order_length, 7);
}

// ---------------------------------------------------------------------------------------------
// Pattern mouse selection, window drag, keys and wheel

TEST_F(ScreenTest, MouseSelectionMarksTheBlockAndScrollsAtTheTopEdge) {
    song_cur_row = 20;
    Sprite *sel = spr_find_by_name(m.screen, "patsel");
    ASSERT_NE(sel, nullptr);
    // press on track 1, the cursor line (row 20)
    int32_t y = scr_pat_top + (scr_pat_half + 1) * scr_row_height + 4;
    // The press only sets the anchor; the block is then spanned between it and the cell under the
    // pointer.
    test_mouse_press(m.window, scr_pat_left + scr_track_width + 10, y);
    EXPECT_EQ(edit_sel_anchor_track, 1);
    EXPECT_EQ(edit_sel_anchor_row, 20);
    // drag to track 2, three lines down
    test_mouse_move(m.window, scr_pat_left + 2 * scr_track_width + 10, y + 3 * scr_row_height);
    EXPECT_EQ(edit_block_first_track, 1);
    EXPECT_EQ(edit_block_last_track, 2);
    EXPECT_EQ(edit_block_first_row, 20);
    EXPECT_EQ(edit_block_last_row, 23);
    // above the view: one row per message until row 0
    for (int32_t i = 0; i < 25; i++) test_mouse_move(m.window, scr_pat_left + 10 + (i & 1), scr_pat_top - 5);
    EXPECT_EQ(song_cur_row, 0);
    test_mouse_release(m.window, scr_pat_left + 10, scr_pat_top - 5);
    scr_repeat_join();
}

TEST_F(ScreenTest, DragAreaMovesTheWindow) {
    PlatRect before{}, after{};
    plat_window_rect(m.window, &before);
    test_mouse_press(m.window, 300, 10);
    test_mouse_move(m.window, 310, 15);
    test_mouse_release(m.window, 310, 15);
    scr_repeat_join();
    plat_window_rect(m.window, &after);
    EXPECT_EQ(after.left - before.left, 10);
    EXPECT_EQ(after.top - before.top, 5);
    // The window is shared, so it goes back to where it stood.
    plat_window_move(m.window, before.left, before.top, 800, 600, 0);
}

TEST_F(ScreenTest, WheelSendsPagingOrSelectingCommands) {
    plat_headless_wheel(m.window, -120);
    // The queue is emptied before edit_selecting changes, since the flag is looked at when the
    // message is handled and not when it is sent.
    pump();
    plat_headless_wheel(m.window, 120);
    pump();
    edit_selecting = 1;
    // Three notches in one message still send a single command.
    plat_headless_wheel(m.window, -360);
    pump();
    plat_headless_wheel(m.window, 120);
    pump();
    EXPECT_EQ(g_commands, (std::vector<int32_t>{4042, 4041, 4093, 4092}));
}

TEST_F(ScreenTest, RightHandModifierKeysSendTheirOwnCommands) {
    edit_special_commands[0] = 4103; // right Control
    edit_special_commands[1] = 4105; // right Shift
    plat_headless_key(m.window, PLAT_VK_RCONTROL, 1);
    pump();
    plat_headless_key(m.window, PLAT_VK_RCONTROL, 1); // a repeat: not again
    pump();
    plat_headless_key(m.window, PLAT_VK_RCONTROL, 0);
    plat_headless_key(m.window, PLAT_VK_LCONTROL, 1);
    plat_headless_key(m.window, PLAT_VK_LCONTROL, 0);
    plat_headless_key(m.window, PLAT_VK_RSHIFT, 1);
    plat_headless_key(m.window, PLAT_VK_RSHIFT, 1);
    plat_headless_key(m.window, PLAT_VK_RSHIFT, 0);
    plat_headless_key(m.window, PLAT_VK_LSHIFT, 1);
    plat_headless_key(m.window, PLAT_VK_LSHIFT, 0);
    pump();
    // right Shift sends on its first press and on its repeats; the left keys send nothing
    EXPECT_EQ(g_commands, (std::vector<int32_t>{4103, 4105, 4105}));
}

TEST_F(ScreenTest, KeyReleaseEndsTheSelectionGestureAndSaysSo) {
    edit_selecting = 1;
    // The message is printed to standard output, so the capture must start before the key is
    // pumped and end before the checks.
    testing::internal::CaptureStdout();
    plat_headless_key(m.window, 'Q', 1);
    plat_headless_key(m.window, 'Q', 0);
    pump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(edit_selecting, 0);
    // The release flag is raised only while the release is being handled. If it stayed set, later
    // commands would be taken for releases.
    EXPECT_EQ(edit_key_release, 0);
    EXPECT_NE(out.find("KLAWISZ DO GORY!\n"), std::string::npos);
}

TEST_F(ScreenTest, PaintCopiesTheScreenOnceStartUpIsDone) {
    spr_redraw(m.screen);
    app_ready = 0;
    PlatSurface *win = plat_surface_create(800, 600);
    plat_window_invalidate(m.window, nullptr, 0);
    pump();
    app_ready = 1;
    // A second invalidation is needed because the paint pumped above, before app_ready was set,
    // used up the first.
    plat_window_invalidate(m.window, nullptr, 0);
    pump();
    plat_window_read_pixels(m.window, win);
    int32_t differ = 0;
    // Every third pixel in both directions, 200 rows of 267, finds a missing copy in a fraction of
    // the time.
    for (int32_t y = 0; y < 600; y += 3)
        for (int32_t x = 0; x < 800; x += 3)
            differ += plat_get_pixel(win, x, y) != plat_get_pixel(m.screen->back_buffer, x, y);
    EXPECT_EQ(differ, 0);
    plat_surface_destroy(win);
    // Put back as the other tests expect it, without paints copying the screen.
    app_ready = 0;
}

} // namespace

namespace {

// Pixels of the cover's rectangle that no other sprite draws over: there the skin's picture
// must show once the cover is hidden.
int32_t cover_pixels_unlike_backdrop(Main &m, Sprite *cover, PlatSurface *backdrop) {
    int32_t differ = 0;
    for (int32_t y = cover->y; y < cover->y + cover->height; y++)
        for (int32_t x = cover->x; x < cover->x + cover->width; x++) {
            // A pixel belongs to another sprite if that one is visible, not in the hidden group
            // and really draws something, which leaves out fonts and holders. The bounds include
            // the left and top edge and exclude the right and bottom one.
            bool covered = false;
            for (Sprite *s = m.screen->first; s && !covered; s = s->next)
                covered = s != cover && s->visible && s->group < SPR_GROUP_HIDDEN && s->kind != SPR_FONT &&
                          s->kind != SPR_HOLDER && strcmp(s->name, "backdrop") && x >= s->bounds.left &&
                          x < s->bounds.right && y >= s->bounds.top && y < s->bounds.bottom;
            // Both pictures are read at the same coordinates, which is right only while the
            // backdrop starts at the window's corner.
            if (!covered) differ += plat_get_pixel(m.screen->back_buffer, x, y) != plat_get_pixel(backdrop, x, y);
        }
    return differ;
}

TEST_F(ScreenTest, HiddenParameterCoverGivesBackWhatItCovered) {
    Sprite *cover = scr_spr_samback;
    ASSERT_NE(cover, nullptr);
    char old[4096];
    plat_get_cwd(old, sizeof old);
    // The bitmap is given by its bare name, so it is looked up in the current directory. The old
    // directory is restored straight away, as other tests use relative paths too.
    plat_set_cwd(skins_dir().c_str());
    PlatSurface *backdrop = spr_load_bitmap("backdrop.bmp"); // the cached picture of the skin
    plat_set_cwd(old);
    ASSERT_EQ(spr_find_by_name(m.screen, "backdrop")->x, 0);
    scr_show_samback(1);
    redraw(m);
    // More than a hundred differing pixels prove that the cover was really drawn; without this,
    // the zero expected further down would prove nothing.
    EXPECT_GT(cover_pixels_unlike_backdrop(m, cover, backdrop), 100) << "the cover shows";
    scr_show_samback(0);
    EXPECT_EQ(song_pattern_dirty, 1) << "the views are drawn again over the picture";
    // Hiding the cover marks the views but draws nothing itself, so the picture is correct only
    // after this redraw.
    redraw(m);
    EXPECT_EQ(cover_pixels_unlike_backdrop(m, cover, backdrop), 0);
    scr_show_samback(1);
    redraw(m);
}

TEST_F(ScreenTest, SelectingAPluginWithParameterRowsUncoversThem) {
    Sprite *cover = scr_spr_samback;
    char old[4096];
    plat_get_cwd(old, sizeof old);
    plat_set_cwd(skins_dir().c_str());
    PlatSurface *backdrop = spr_load_bitmap("backdrop.bmp");
    plat_set_cwd(old);
    scr_show_samback(1);
    redraw(m);
    ASSERT_GT(cover_pixels_unlike_backdrop(m, cover, backdrop), 100);
    song_sel_plugin = 0; // the Master: its rows show, the cover goes
    // The refresh alone decides whether the cover shows, from the selected plugin; the test does
    // not hide it.
    plug_panels_refresh();
    redraw(m);
    EXPECT_EQ(cover->visible, 0);
    EXPECT_EQ(cover_pixels_unlike_backdrop(m, cover, backdrop), 0);
}

} // namespace

#include "platform/plat_internal.h"

namespace {

// Runs once per turn of a modal loop (the open menu): counts the turns and runs the step
// given for the first one.
struct MenuScript {
    int32_t turns = 0;
    PlatRect first_item{};
    std::function<void()> step;
    // Static, because the platform takes a plain function and a user pointer; the script travels
    // in that pointer.
    static void hook(void *user) {
        MenuScript *s = (MenuScript *)user;
        if (s->turns++ == 0) {
            // The item's place can be asked only while the menu is open, so it is kept here for
            // the checks made after it has closed.
            plat_menu_item_screen_rect(0, 0, &s->first_item);
            if (s->step) s->step();
        }
    }
};

class ScreenMenus : public ScreenTest {
protected:
    // The hook holds this object's address. Tests may assign a new script to it, but must not
    // replace the object.
    MenuScript script;
    PlatRect wr{};
    void SetUp() override {
        ScreenTest::SetUp();
        // Menu items are measured in screen coordinates and mouse messages in window coordinates,
        // so the window's corner is needed to go from one to the other.
        plat_window_rect(m.window, &wr);
        plat_headless_set_modal_hook(&MenuScript::hook, &script);
    }
    // The script dies with the fixture, so the hook must not outlive it.
    void TearDown() override { plat_headless_set_modal_hook(nullptr, nullptr); }
    // Only queues the key; whichever loop reads the queue next gets it, which may be an open menu.
    void key(int32_t vk) {
        plat_headless_key(m.window, vk, 1);
        plat_headless_key(m.window, vk, 0);
    }
    // The commands that reached the window: the menu's choice arrives as a command message.
    std::vector<int32_t> commands_of(int32_t lo, int32_t hi) {
        std::vector<int32_t> ids;
        // Read from the commands that were not sent for a key release, so that the keys used to
        // steer a menu do not count as choices.
        for (int32_t c : g_press_commands)
            if (c >= lo && c <= hi) ids.push_back(c);
        return ids;
    }
};

TEST_F(ScreenMenus, MenuButtonsOpenTheirPopupBelowThemAndAClickChooses) {
    struct Case {
        const char *button;
        int32_t first_id; // the popup's first item
    } cases[] = {{"file", 200}, {"plugins", 3105}, {"options", 3103}, {"sampler", 3109}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        g_commands.clear();
        g_press_commands.clear();
        // Clears the turn count and the old step. The new step must be set after this, or it would
        // be lost.
        script = MenuScript{};
        // in the open menu, a click on its first item
        script.step = [this] {
            PlatPoint p{(script.first_item.left + script.first_item.right) / 2,
                        (script.first_item.top + script.first_item.bottom) / 2};
            // The item's centre is on the screen, so the window's corner is taken off to give
            // window coordinates.
            plat_headless_mouse_button(m.window, 0, 1, p.x - wr.left, p.y - wr.top, 0);
            plat_headless_mouse_button(m.window, 0, 0, p.x - wr.left, p.y - wr.top, 0);
        };
        plat_headless_answer(PLAT_IDNO); // New asks first
        Sprite *s = spr_find_by_name(m.screen, c.button);
        // Returns only once the menu has closed: the menu runs its own loop inside the click, and
        // the script acts from there.
        click_at(m.window, s->x + 4, s->y + 4);
        // Only the File case asks a question, so the unused answers of the other cases are removed
        // before they can reach a later dialog.
        plat_headless_clear_answers();
        EXPECT_GT(script.turns, 0) << "the menu opened";
        // just below the button: the first item starts inside the menu's border there
        int32_t x = wr.left + s->x, y = wr.top + s->y + s->height;
        EXPECT_GE(script.first_item.left, x);
        EXPECT_LE(script.first_item.left, x + 8);
        EXPECT_GE(script.first_item.top, y);
        EXPECT_LE(script.first_item.top, y + 8);
        EXPECT_EQ(commands_of(200, 3999), (std::vector<int32_t>{c.first_id}));
        EXPECT_EQ(scr_captured.load(), nullptr);
        EXPECT_EQ(plat_get_capture(), nullptr);
    }
}

TEST_F(ScreenMenus, KeysChooseInAMenuOpenedFromTheScreen) {
    // queued before the menu opens, the keys are its input: the third item of Sampler
    Sprite *s = spr_find_by_name(m.screen, "sampler");
    plat_headless_mouse_button(m.window, 0, 1, s->x + 4, s->y + 4, 0);
    plat_headless_mouse_button(m.window, 0, 0, s->x + 4, s->y + 4, 0);
    key(PLAT_VK_DOWN);
    key(PLAT_VK_DOWN);
    key(PLAT_VK_DOWN);
    key(PLAT_VK_RETURN);
    pump();
    scr_repeat_join();
    EXPECT_EQ(commands_of(200, 3999), (std::vector<int32_t>{3108}));
}

TEST_F(ScreenMenus, RightPressInThePatternOpensTheEditMenuAtThePointer) {
    int32_t x = scr_pat_left + 30, y = scr_pat_top + 5 * scr_row_height + 3;
    // The right button opens the menu at the press, so the keys queued below are read by the
    // menu's own loop during the pump.
    plat_headless_mouse_button(m.window, 1, 1, x, y, 0);
    key('C'); // "Copy block"? no shortcut letters in the Edit menu: the letter chooses nothing
    key(PLAT_VK_DOWN);
    key(PLAT_VK_DOWN);
    key(PLAT_VK_DOWN);
    key(PLAT_VK_RETURN);
    pump();
    // The release is sent after the menu has closed, to clear the button state that is checked at
    // the end.
    test_mouse_release(m.window, x, y, 1);
    EXPECT_GT(script.turns, 0);
    EXPECT_GE(script.first_item.left, wr.left + x);
    EXPECT_LE(script.first_item.left, wr.left + x + 8);
    EXPECT_GE(script.first_item.top, wr.top + y);
    EXPECT_LE(script.first_item.top, wr.top + y + 8);
    // Interpolate, separator skipped, Cut block, Copy block
    EXPECT_EQ(commands_of(3000, 4999), (std::vector<int32_t>{4021}));
    EXPECT_EQ(scr_button_down, 0);
}

TEST_F(ScreenMenus, PressOnAMenuButtonReleasedElsewhereOpensNothing) {
    Sprite *s = spr_find_by_name(m.screen, "file");
    plat_headless_mouse_button(m.window, 0, 1, s->x + 4, s->y + 4, 0);
    plat_headless_mouse_move(m.window, 400, 300);
    test_mouse_release(m.window, 400, 300);
    scr_repeat_join();
    // No turn of a modal loop means that no menu was opened at all, which the empty list of
    // commands alone would not show.
    EXPECT_EQ(script.turns, 0);
    EXPECT_TRUE(commands_of(200, 3999).empty());
}

} // namespace

#include "keyboard/kbd.h"

namespace {

// The bundled key file's accelerators, loaded once.
PlatAccel *bundled_keys() {
    // Loaded on first use and kept for the rest of the run. The file name is relative, so the
    // directory is changed for the load and put back.
    static PlatAccel *acc = nullptr;
    if (!acc) {
        char old[4096];
        plat_get_cwd(old, sizeof old);
        plat_set_cwd(Q4_RUN_DIR);
        acc = kbd_load_config("keyft2.cfg");
        plat_set_cwd(old);
    }
    return acc;
}

// The loop of the program: accelerators first, then the window procedure.
void pump_keys(PlatAccel *acc) {
    PlatMsg msg;
    while (plat_peek_message(&msg, 1)) {
        // A quit left by an earlier test must not end the loop here, because keys may still be
        // waiting behind it.
        if (msg.message == PLAT_WM_QUIT) continue;
        // A key that was translated has already been turned into its command; dispatching it as
        // well would handle it twice.
        if (!plat_translate_accelerator(msg.window, acc, &msg)) plat_dispatch_message(&msg);
    }
}

// The first binding of a command in the key file: its key and modifiers.
bool binding_of(int32_t id, int32_t *vk, int32_t *mods) {
    // A command may be bound more than once and the first entry is taken. Only the three modifier
    // flags are kept from fVirt, so the result can be passed straight to press_binding.
    for (int32_t i = 0; i < kbd_table_count; i++)
        if (kbd_table[i].cmd == id) {
            *vk = kbd_table[i].key;
            *mods = kbd_table[i].fVirt & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT);
            return true;
        }
    return false;
}

void press_binding(PlatWindow *w, int32_t vk, int32_t mods, int32_t down) {
    static const struct { int32_t flag, key; } held[] = {
        {PLAT_FSHIFT, PLAT_VK_LSHIFT}, {PLAT_FCONTROL, PLAT_VK_LCONTROL}, {PLAT_FALT, PLAT_VK_LMENU}};
    // Modifiers go down before the key and come up after it, as on a real keyboard. In another
    // order the accelerator would not see them held when the key arrives.
    if (down)
        for (auto &h : held)
            if (mods & h.flag) plat_headless_key(w, h.key, 1);
    plat_headless_key(w, vk, down);
    if (!down)
        for (auto &h : held)
            if (mods & h.flag) plat_headless_key(w, h.key, 0);
}

TEST_F(ScreenTest, BundledKeysReachTheCommandsAndTheirActions) {
    PlatAccel *acc = bundled_keys();
    ASSERT_NE(acc, nullptr);
    struct Case {
        int32_t id;
        std::function<void()> before;
        std::function<void()> check;
        // True for a command that must be seen again at the release; the size check in the loop
        // then makes sure that the second dispatch really happens.
        bool on_release; // the release dispatches the id again (note keys act on it)
    } cases[] = {
        {4103, [] {}, [] { EXPECT_EQ(play_playing, 1); EXPECT_EQ(play_song_mode, 1); }, false},
        {4104, [] {}, [] { EXPECT_EQ(play_playing, 1); EXPECT_EQ(play_song_mode, 0); }, false},
        {4105, [] { play_start_song(); }, [] { EXPECT_EQ(play_playing, 0); }, false},
        {4036, [] {}, [] { EXPECT_EQ(song_cursor_column, 9); }, false},
        {4039, [] { song_cur_row = 5; }, [] { EXPECT_EQ(song_cur_row, 6); }, false},
        {4081, [] { song_cur_row = 5; }, [] { EXPECT_EQ(song_cur_row, 0); }, false},
        {4045, [] {}, [] {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        SetUp();
        // SetUp has just zeroed the special commands, so the binding must follow it.
        kbd_bind_edit_keys(); // right Control plays the pattern
        int32_t vk = 0, mods = 0;
        ASSERT_TRUE(binding_of(c.id, &vk, &mods));
        c.before();
        press_binding(m.window, vk, mods, 1);
        // The press is pumped before the release is queued, so that each is handled with the
        // keyboard state that belongs to it.
        pump_keys(acc);
        press_binding(m.window, vk, mods, 0);
        pump_keys(acc);
        // the release sends the command of the key bound without modifiers (the message
        // names the generic Shift, Control or Alt); app_command acts on it only for notes
        int32_t generic = vk >= PLAT_VK_LSHIFT && vk <= PLAT_VK_RMENU ? PLAT_VK_SHIFT + (vk - PLAT_VK_LSHIFT) / 2 : vk;
        std::vector<int32_t> want{c.id};
        // A key without a binding of its own gives 0 and sends nothing at its release, so the list
        // then holds the press alone.
        if (kbd_key_command(generic)) want.push_back(kbd_key_command(generic));
        EXPECT_EQ(g_commands, want);
        EXPECT_EQ(g_press_commands, std::vector<int32_t>{c.id}) << "the second is sent as a release";
        if (c.on_release) {
            EXPECT_EQ(want.size(), 2u);
        }
        c.check();
    }
    play_stop();
}

} // namespace

TEST(ScreenRepeat, HeldButtonsSpeedUpInStepsOfTenRepetitions) {
    // The wait drops by 20 ms after each ten repetitions: 100 for the first ten, 80 up to the
    // 20th, and so on down to 20 from the 41st, where it stays. A count of 0 is treated like the
    // first ten.
    struct Case { int32_t n, ms; } cases[] = {{1, 100}, {10, 100}, {11, 80}, {20, 80}, {21, 60}, {30, 60},
                                              {31, 40}, {40, 40}, {41, 20}, {50, 20}, {1000, 20}, {0, 100}};
    for (auto &c : cases) EXPECT_EQ(scr_repeat_delay(c.n), c.ms) << c.n;
    // so a held button repeats 200 ms after the press, and 1.96 s after it for the 21st time
    int32_t t = 100;
    for (int32_t n = 1; n <= 21; n++) t += scr_repeat_delay(n);
    EXPECT_EQ(t, 100 + 10 * 100 + 10 * 80 + 60);
}
