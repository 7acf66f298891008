// Pattern editing through the command ids the keys, menus and screen send: cursor, note and
// digit entry with preview, rows, clipboards, transposition, interpolation, the selection
// gesture and the undo history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "edit/edit.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "keyboard/kbd.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"
#include "support.h"

namespace {

// A command as a key's press or release sends it to the main window.
void cmd(int32_t id, bool release = false) {
    edit_key_release = release ? 1 : 0;
    app_command(nullptr, id);
    edit_key_release = 0;
}

PatternCell cell(int32_t track, int32_t row) { return song_cell_get(song_current_pattern(), track, row); }
void set_cell(int32_t track, int32_t row, PatternCell c) { song_cell_set(song_current_pattern(), track, row, c); }
bool same(const PatternCell &a, const PatternCell &b) {
    return a.note == b.note && a.plugin == b.plugin && a.instrument == b.instrument && a.command == b.command;
}

// Every cell of the current pattern, for round-trip comparisons.
std::vector<PatternCell> snapshot() {
    std::vector<PatternCell> v;
    Pattern *p = song_current_pattern();
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++) v.push_back(song_cell_get(p, t, r));
    return v;
}
bool equal(const std::vector<PatternCell> &a, const std::vector<PatternCell> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!same(a[i], b[i])) return false;
    return true;
}

class Edit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { plat_init(PLAT_HEADLESS); }
    void SetUp() override {
        test_engine_reset();
        edit_held_reset();
        edit_visible_tracks = 5;
        edit_visible_columns = 45;
        edit_record = 1;
        edit_selecting = 0;
        edit_preview_voice = 0;
        smp_current_instrument = 0;
        sampler = test_add_plugin(3, 0.0f);
        ASSERT_EQ(sampler, 1);
        song_sel_plugin = sampler;
        test_clear_logs();
    }
    void TearDown() override { test_scr_remove(); }
    int32_t sampler = -1;
};

} // namespace

TEST_F(Edit, CursorMovesAtTheEdges) {
    struct Case {
        int32_t scroll, column, id, want_scroll, want_column;
    } cases[] = {
        {0, 0, 4035, 27, 36},  // previous track from the first track wraps to the last
        {3, 4, 4035, 2, 0},    // scrolls back one track
        {0, 20, 4035, 0, 9},   // inside the view: to the previous track's note column
        {27, 36, 4036, 0, 0},  // next track from the last track wraps to the first
        {0, 36, 4036, 1, 36},  // scrolls on
        {0, 10, 4036, 0, 18},
        {27, 44, 4037, 0, 0},  // next column past the last command digit of track 31
        {2, 44, 4037, 3, 36},
        {0, 3, 4037, 0, 4},
        {0, 0, 4038, 27, 44},  // previous column before track 0
        {4, 0, 4038, 3, 8},
        {0, 7, 4038, 0, 6},
    };
    for (const Case &c : cases) {
        song_track_scroll = c.scroll;
        song_cursor_column = c.column;
        song_pattern_dirty = 0;
        cmd(c.id);
        EXPECT_EQ(song_track_scroll, c.want_scroll) << c.id << " from " << c.scroll << "/" << c.column;
        EXPECT_EQ(song_cursor_column, c.want_column) << c.id << " from " << c.scroll << "/" << c.column;
        EXPECT_EQ(song_pattern_dirty, 1);
    }
}

TEST_F(Edit, RowsWrapAndPageByABeat) {
    song_set_rows(song_current_pattern(), 64);
    song_lpb = 4;
    struct Case {
        int32_t row, id, want;
    } cases[] = {
        {63, 4039, 0}, {0, 4040, 63}, {10, 4039, 11}, {62, 4042, 2}, {1, 4041, 61},
        {20, 4041, 16}, {20, 4081, 0}, {20, 4082, 63},
    };
    for (const Case &c : cases) {
        song_cur_row = c.row;
        cmd(c.id);
        EXPECT_EQ(song_cur_row, c.want) << c.id << " from row " << c.row;
    }
    // A pattern no longer than a beat has no pages.
    song_set_rows(song_current_pattern(), 4);
    song_cur_row = 1;
    cmd(4042);
    EXPECT_EQ(song_cur_row, 1);
    cmd(4041);
    EXPECT_EQ(song_cur_row, 1);
    // During a key release nothing moves.
    cmd(4039, true);
    EXPECT_EQ(song_cur_row, 1);
}

TEST_F(Edit, NoteEntryAtEachOctave) {
    for (int32_t octave = 0; octave <= 6; octave++) {
        for (int32_t k : {0, 13, 35}) {
            test_engine_reset();
            sampler = test_add_plugin(3, 0.0f);
            song_sel_plugin = sampler;
            edit_held_reset();
            smp_current_instrument = 7;
            cmd(4094 + octave);
            ASSERT_EQ(song_edit_octave, octave);
            song_cur_row = 5;
            test_clear_logs();
            edit_preview_voice = 1; // the command advances it to 2
            cmd(4045 + k);
            int32_t note = octave * 12 + k;
            TestPlugLog *log = test_log(sampler);
            ASSERT_GE(log->cmd_count.load(), 2);
            EXPECT_EQ(log->cmd_code[0], 12);
            EXPECT_EQ(log->cmd_value[0], (2 << 16) + 7);
            EXPECT_EQ(log->cmd_code[1], 10);
            EXPECT_EQ(log->cmd_value[1], (2 << 16) + note) << "octave " << octave << " key " << k;
            PatternCell c = cell(0, 5);
            if (note + 1 < 97) {
                EXPECT_TRUE(same(c, PatternCell{note + 1, sampler, 7, 0xFF00})) << "octave " << octave << " key " << k;
                EXPECT_EQ(song_cur_row, 6);
            } else {
                // Beyond the highest note: heard, not written, the cursor stays.
                EXPECT_TRUE(same(c, song_empty_cell)) << "octave " << octave << " key " << k;
                EXPECT_EQ(song_cur_row, 5);
            }
            cmd(4045 + k, true);
        }
    }
}

TEST_F(Edit, NoteEntryByPluginKindAndRecordSwitch) {
    int32_t vst = test_add_plugin(1, 0.0f);
    int32_t effect = test_add_plugin(2, 0.0f);
    song_edit_octave = 4;
    song_sel_plugin = vst;
    cmd(4045 + 13);
    cmd(4045 + 13, true);
    EXPECT_TRUE(same(cell(0, 0), PatternCell{62, vst, 128, 0xFF00}));
    song_sel_plugin = effect;
    cmd(4045);
    cmd(4045, true);
    EXPECT_TRUE(same(cell(0, 1), song_empty_cell));
    EXPECT_EQ(song_cur_row, 1);
    // Record off: heard, not written.
    song_sel_plugin = sampler;
    test_scr_install();
    cmd(4106);
    EXPECT_EQ(edit_record, 0);
    ASSERT_FALSE(test_scr_log().empty());
    EXPECT_EQ(test_scr_log().back().name, "rec");
    EXPECT_EQ(test_scr_log().back().mark, 0);
    test_clear_logs();
    cmd(4045);
    EXPECT_EQ(test_log(sampler)->cmd_count.load(), 2);
    EXPECT_TRUE(same(cell(0, 1), song_empty_cell));
    cmd(4045, true);
    cmd(4106);
    EXPECT_EQ(edit_record, 1);
    EXPECT_EQ(test_scr_log().back().mark, 1);
    // The step moves the cursor after an entry and wraps at the pattern's end.
    song_set_rows(song_current_pattern(), 64);
    cmd(4110);
    EXPECT_EQ(song_edit_step, 4);
    EXPECT_EQ(test_scr_log().back().name, "addv");
    EXPECT_EQ(test_scr_log().back().text, "4");
    song_cur_row = 62;
    cmd(4045);
    cmd(4045, true);
    EXPECT_EQ(cell(0, 62).note, 49);
    EXPECT_EQ(song_cur_row, 2);
}

TEST_F(Edit, HeldNotesEndAtTheirRelease) {
    TestPlugLog *log = test_log(sampler);
    cmd(4050);
    int32_t voice = edit_held_find(4050);
    ASSERT_GE(voice, 0);
    int32_t before = log->cmd_count;
    cmd(4050); // key repeat: only the instrument again
    EXPECT_EQ(log->cmd_count - before, 1);
    EXPECT_EQ(log->cmd_code[before], 12);
    EXPECT_EQ(song_cur_row, 1);
    // The cursor moves onto a digit column while the key is down; the release still stops it.
    song_cursor_column = 3;
    before = log->cmd_count;
    cmd(4050, true);
    ASSERT_EQ(log->cmd_count - before, 1);
    EXPECT_EQ(log->cmd_code[before], 11);
    EXPECT_EQ(log->cmd_value[before], voice);
    EXPECT_EQ(edit_held_find(4050), -1);
    EXPECT_EQ(edit_held_any(), 0);
    // A release of a key that is not down sends no note-off.
    song_cursor_column = 0;
    before = log->cmd_count;
    cmd(4051, true);
    for (int32_t i = before; i < log->cmd_count; i++) EXPECT_NE(log->cmd_code[i], 11);
    // Sixteen keys are remembered; the seventeenth plays and is written but not remembered.
    for (int32_t k = 0; k < 17; k++) cmd(4045 + k);
    EXPECT_EQ(edit_held_find(4045 + 15) >= 0, true);
    EXPECT_EQ(edit_held_find(4045 + 16), -1);
    EXPECT_EQ(cell(0, 1 + 16).note, 4 * 12 + 16 + 1);
}

TEST_F(Edit, NoteOffKeyWritesANoteOffCell) {
    song_cursor_column = 9 * 2;
    TestPlugLog *log = test_log(sampler);
    cmd(4115);
    ASSERT_EQ(log->cmd_count.load(), 2);
    EXPECT_EQ(log->cmd_code[1], 11);
    EXPECT_EQ(log->cmd_value[1], 2); // the track number, unshifted
    EXPECT_TRUE(same(cell(2, 0), PatternCell{127, sampler, 128, 0xFF00}));
    cmd(4115, true);
    EXPECT_EQ(song_cur_row, 1);
}

TEST_F(Edit, DigitsInEachSubColumn) {
    PlatAccel *accel = kbd_load_config(Q4_SOURCE_DIR "/data/keyft2.cfg");
    ASSERT_NE(accel, nullptr);
    ASSERT_EQ(kbd_bind_edit_keys(), 1);
    // Every hexadecimal digit has a key of its own in the bundled keys.
    for (int32_t d = 0; d < 16; d++) EXPECT_NE(edit_digit_commands[d], 0) << d;
    EXPECT_EQ(edit_special_commands[0], 4104); // right Control: play pattern
    struct Case {
        int32_t sub, digit;
        PatternCell before, after;
    } cases[] = {
        {1, 0xA, {0, 0x05, 255, 0xFF00}, {0, 0xA5, 255, 0xFF00}},
        {2, 0x7, {0, 0x35, 255, 0xFF00}, {0, 0x37, 255, 0xFF00}},
        {3, 0x7, {0, 0, 255, 0xFF00}, {0, 0, 0x70, 0xFF00}},
        {4, 0xF, {0, 0, 255, 0xFF00}, {0, 0, 0x0F, 0xFF00}},
        {4, 0x1, {0, 0, 0x42, 0xFF00}, {0, 0, 0x41, 0xFF00}},
        {5, 0x1, {0, 0, 255, 0xFF00}, {0, 0, 255, 0x1F00}},
        {6, 0xA, {0, 0, 255, 0xFF00}, {0, 0, 255, 0xFA00}},
        {7, 0x8, {0, 0, 255, 0x1234}, {0, 0, 255, 0x1284}},
        {8, 0xC, {0, 0, 255, 0x1234}, {0, 0, 255, 0x123C}},
    };
    for (const Case &c : cases) {
        song_cursor_column = 9 + c.sub; // track 1
        song_cur_row = 3;
        set_cell(1, 3, c.before);
        test_clear_logs();
        cmd(edit_digit_commands[c.digit]);
        EXPECT_TRUE(same(cell(1, 3), c.after)) << "sub-column " << c.sub << " digit " << c.digit << ": "
                                               << std::hex << cell(1, 3).plugin << " " << cell(1, 3).instrument
                                               << " " << cell(1, 3).command;
        EXPECT_EQ(song_cur_row, 4);
        // A digit key that is also a note key plays nothing off the note column.
        EXPECT_EQ(test_log(sampler)->cmd_count.load(), 0);
        cmd(edit_digit_commands[c.digit], true);
    }
    // On the note column a digit key is a note key or nothing.
    song_cursor_column = 9;
    song_cur_row = 3;
    set_cell(1, 3, song_empty_cell);
    cmd(edit_digit_commands[0xA]);
    EXPECT_TRUE(same(cell(1, 3), song_empty_cell));
    plat_accel_destroy(accel);
    EXPECT_EQ(edit_bind_digit_keys(nullptr, 0), 0);
    EXPECT_EQ(edit_digit_commands[0], 0);
}

TEST_F(Edit, InsertAndDeleteAtThePatternsEnd) {
    auto mark = [](int32_t r) { return PatternCell{r % 96 + 1, 1, r, 0x0100 + r}; };
    for (int32_t r = 0; r < SONG_ROWS; r++) set_cell(0, r, mark(r));
    song_cur_row = 255;
    cmd(4083);
    EXPECT_TRUE(same(cell(0, 255), song_empty_cell));
    EXPECT_TRUE(same(cell(0, 254), mark(254)));
    song_cur_row = 5;
    cmd(4083);
    EXPECT_TRUE(same(cell(0, 5), song_empty_cell));
    EXPECT_TRUE(same(cell(0, 6), mark(5)));
    EXPECT_TRUE(same(cell(0, 255), mark(254)));
    EXPECT_EQ(song_cur_row, 5);

    for (int32_t r = 0; r < SONG_ROWS; r++) set_cell(0, r, mark(r));
    song_cur_row = 0;
    cmd(4084);
    EXPECT_TRUE(same(cell(0, 0), mark(0)));
    EXPECT_EQ(song_cur_row, 0);
    song_cur_row = 10;
    cmd(4084);
    EXPECT_TRUE(same(cell(0, 9), mark(10)));
    EXPECT_TRUE(same(cell(0, 8), mark(8)));
    EXPECT_TRUE(same(cell(0, 254), mark(255)));
    EXPECT_TRUE(same(cell(0, 255), mark(255)));
    EXPECT_EQ(song_cur_row, 9);
    // Other tracks are untouched.
    EXPECT_TRUE(same(cell(1, 9), song_empty_cell));

    // Clear keeps the command and works with recording off.
    edit_record = 0;
    song_cur_row = 3;
    cmd(4085);
    EXPECT_TRUE(same(cell(0, 3), PatternCell{0, 0, 255, 0x0103}));
    EXPECT_EQ(song_cur_row, 4);
}

TEST_F(Edit, TrackAndPatternClipboards) {
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < 64; r++) set_cell(t, r, PatternCell{t + 1, 1, r, 0x0100 + t});
    song_cursor_column = 18; // track 2
    cmd(4017);              // cut pattern: every track to its clipboard track
    EXPECT_TRUE(same(cell(5, 7), song_empty_cell));
    cmd(4019); // paste pattern
    EXPECT_TRUE(same(cell(5, 7), PatternCell{6, 1, 7, 0x0105}));
    cmd(4015); // copy track 2 into clipboard track 0
    song_cursor_column = 9 * 4;
    cmd(4014); // cut track 4: it overwrites the copy
    EXPECT_TRUE(same(cell(4, 7), song_empty_cell));
    EXPECT_TRUE(same(cell(3, 7), PatternCell{4, 1, 7, 0x0103}));
    cmd(4016); // paste track 4 back
    EXPECT_TRUE(same(cell(4, 7), PatternCell{5, 1, 7, 0x0104}));
    // Copy track, then paste pattern: track 0 gets the track, the others the last pattern copy.
    song_cursor_column = 9;
    cmd(4015);
    song_cursor_column = 0;
    for (int32_t t = 0; t < SONG_TRACKS; t++) set_cell(t, 7, song_empty_cell);
    cmd(4019);
    EXPECT_TRUE(same(cell(0, 7), PatternCell{2, 1, 7, 0x0101}));
    EXPECT_TRUE(same(cell(1, 7), PatternCell{2, 1, 7, 0x0101}));
    EXPECT_TRUE(same(cell(9, 7), PatternCell{10, 1, 7, 0x0109}));
    // Only the pattern's rows are transferred.
    set_cell(6, 64, PatternCell{9, 9, 9, 9});
    cmd(4017);
    EXPECT_TRUE(same(cell(6, 64), PatternCell{9, 9, 9, 9}));
}

TEST_F(Edit, BlockClipboard) {
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++) set_cell(t, r, PatternCell{1 + (r % 90), t, r, 0x0100 + t});
    // Marks with the end before the start act as the normalised block.
    song_cursor_column = 9 * 5;
    song_cur_row = 40;
    cmd(4012);
    song_track_scroll = 0;
    song_cursor_column = 9 * 2;
    song_cur_row = 8;
    cmd(4013);
    cmd(4020); // cut block
    EXPECT_EQ(edit_block_first_track, 2);
    EXPECT_EQ(edit_block_last_track, 5);
    EXPECT_EQ(edit_block_first_row, 8);
    EXPECT_EQ(edit_block_last_row, 40);
    EXPECT_EQ(edit_block_tracks, 3);
    EXPECT_EQ(edit_block_rows, 32);
    EXPECT_TRUE(same(cell(2, 8), song_empty_cell));
    EXPECT_TRUE(same(cell(5, 40), song_empty_cell));
    EXPECT_FALSE(same(cell(6, 40), song_empty_cell));
    EXPECT_FALSE(same(cell(5, 41), song_empty_cell));
    // Paste at the cursor: track 30 takes only two of the four tracks.
    song_track_scroll = 27;
    song_cursor_column = 9 * 3; // track 30
    song_cur_row = 240;
    cmd(4022);
    EXPECT_TRUE(same(cell(30, 240), PatternCell{1 + 8, 2, 8, 0x0102}));
    EXPECT_TRUE(same(cell(31, 255), PatternCell{1 + 23, 3, 23, 0x0103}));
    EXPECT_TRUE(same(cell(29, 240), PatternCell{1 + (240 % 90), 29, 240, 0x0100 + 29}));
    // Copy leaves the pattern as it is.
    std::vector<PatternCell> before = snapshot();
    song_pattern_dirty = 0;
    cmd(4021);
    EXPECT_TRUE(equal(before, snapshot()));
    EXPECT_EQ(song_pattern_dirty, 0);
    // A block over track 31 and row 255 stops at track 30 and row 254.
    edit_block_first_track = 28;
    edit_block_last_track = 31;
    edit_block_first_row = 250;
    edit_block_last_row = 255;
    cmd(4020);
    EXPECT_EQ(edit_block_last_track, 30);
    EXPECT_EQ(edit_block_last_row, 254);
    EXPECT_TRUE(same(cell(30, 254), song_empty_cell));
    EXPECT_FALSE(same(cell(31, 254), song_empty_cell));
    EXPECT_FALSE(same(cell(30, 255), song_empty_cell));
}

TEST_F(Edit, TranspositionAtTheNoteRangesEnds) {
    int32_t other = test_add_plugin(3, 0.0f);
    const int32_t notes[] = {1, 2, 60, 125, 126, 127, 0};
    auto fill = [&] {
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < 7; r++) set_cell(t, r, PatternCell{notes[r], r % 2 ? other : sampler, 0, 0xFF00});
    };
    struct Case {
        int32_t id;
        int32_t up;
        bool selected;
        int32_t area; // 0 track, 1 pattern, 2 block
    } cases[] = {
        {4023, 0, true, 0},  {4024, 1, true, 0},  {4025, 0, false, 0}, {4026, 1, false, 0},
        {4027, 0, true, 1},  {4028, 1, true, 1},  {4029, 0, false, 1}, {4030, 1, false, 1},
        {4031, 0, true, 2},  {4032, 1, true, 2},  {4033, 0, false, 2}, {4034, 1, false, 2},
    };
    for (const Case &c : cases) {
        fill();
        song_track_scroll = 0;
        song_cursor_column = 9 * 3; // track 3
        edit_block_first_track = 2, edit_block_last_track = 4;
        edit_block_first_row = 1, edit_block_last_row = 5;
        cmd(c.id);
        for (int32_t t = 0; t < SONG_TRACKS; t++)
            for (int32_t r = 0; r < 7; r++) {
                bool in_area = c.area == 1 || (c.area == 0 && t == 3) || (c.area == 2 && t >= 2 && t <= 4 && r >= 1 && r <= 5);
                bool takes_part = in_area && notes[r] >= 1 && notes[r] <= 126 && (!c.selected || r % 2 == 0);
                int32_t want = notes[r];
                if (takes_part) want = c.up ? (want < 126 ? want + 1 : 126) : (want > 1 ? want - 1 : 1);
                ASSERT_EQ(cell(t, r).note, want) << "command " << c.id << " track " << t << " row " << r;
            }
    }
    // Transposition acts only on a press.
    fill();
    cmd(4023, true);
    cmd(4026, true);
    EXPECT_EQ(cell(3, 2).note, 60);
}

TEST_F(Edit, InterpolationWithItsTraceLine) {
    set_cell(0, 0, PatternCell{5, 3, 0, 0x0510});
    set_cell(0, 1, PatternCell{0, 0, 255, 0xFF00});
    set_cell(0, 2, PatternCell{0, 7, 255, 0x0203});
    set_cell(0, 4, PatternCell{9, 4, 2, 0x0730});
    edit_block_first_track = edit_block_last_track = 0;
    edit_block_first_row = 0;
    edit_block_last_row = 4;
    testing::internal::CaptureStdout();
    cmd(3104);
    std::string out = testing::internal::GetCapturedStdout();
    const int32_t want[] = {0x0510, 0x0518, 0x0520, 0x0528, 0x0730};
    for (int32_t r = 0; r < 5; r++) {
        EXPECT_EQ(cell(0, r).command, want[r]) << r;
        EXPECT_EQ(cell(0, r).plugin, 3) << r;
    }
    EXPECT_EQ(cell(0, 0).note, 5);
    EXPECT_EQ(cell(0, 4).note, 9);
    EXPECT_EQ(cell(0, 4).instrument, 2);
    EXPECT_EQ(out, "16.000000 8.000000 16: 0 5\n24.000000 8.000000 24: 0 5\n"
                   "32.000000 8.000000 32: 0 5\n40.000000 8.000000 40: 0 5\n");
    // A one-row block only takes the plugin.
    set_cell(1, 9, PatternCell{0, 6, 255, 0x0344});
    edit_block_first_track = edit_block_last_track = 1;
    edit_block_first_row = edit_block_last_row = 9;
    testing::internal::CaptureStdout();
    cmd(3104);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(same(cell(1, 9), PatternCell{0, 6, 255, 0x0344}));
    // A falling ramp truncates toward zero.
    set_cell(2, 0, PatternCell{0, 1, 255, 0x0110});
    set_cell(2, 3, PatternCell{0, 1, 255, 0x0100});
    edit_block_first_track = edit_block_last_track = 2;
    edit_block_first_row = 0;
    edit_block_last_row = 3;
    testing::internal::CaptureStdout();
    cmd(3104);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cell(2, 1).command, 0x010A);
    EXPECT_EQ(cell(2, 2).command, 0x0105);
}

TEST_F(Edit, SelectionGesture) {
    song_set_rows(song_current_pattern(), 64);
    song_cur_row = 60;
    song_cursor_column = 9; // track 1
    for (int32_t i = 0; i < 10; i++) cmd(4090);
    EXPECT_EQ(edit_selecting, 1);
    EXPECT_EQ(edit_sel_anchor_row, 60);
    EXPECT_EQ(edit_sel_anchor_track, 1);
    EXPECT_EQ(song_cur_row, 6);
    EXPECT_EQ(edit_block_first_row, 60);
    EXPECT_EQ(edit_block_last_row, 6);
    cmd(4088);
    cmd(4088);
    EXPECT_EQ(edit_block_last_track, 3);
    EXPECT_EQ(song_cursor_column, 27);
    cmd(4021); // the next block operation treats it as rows 6..60
    EXPECT_EQ(edit_block_first_row, 6);
    EXPECT_EQ(edit_block_last_row, 60);
    EXPECT_EQ(edit_block_first_track, 1);
    EXPECT_EQ(edit_block_last_track, 3);
    // The gesture goes on while the keys repeat; after a release a new one starts at the cursor.
    edit_selecting = 0;
    song_cur_row = 10;
    song_lpb = 4;
    cmd(4093);
    EXPECT_EQ(edit_sel_anchor_row, 10);
    EXPECT_EQ(song_cur_row, 14);
    EXPECT_EQ(edit_block_last_row, 14); // the block follows the cursor
    cmd(4092);
    cmd(4092);
    EXPECT_EQ(song_cur_row, 6);
    EXPECT_EQ(edit_block_last_row, 6);
    cmd(4091);
    EXPECT_EQ(edit_block_last_row, 5);
    // Selecting left from track 0 wraps to the last shown track of the last page.
    edit_selecting = 0;
    song_track_scroll = 0;
    song_cursor_column = 4;
    cmd(4089);
    EXPECT_EQ(song_track_scroll, 27);
    EXPECT_EQ(song_cursor_column, 36);
    EXPECT_EQ(edit_block_first_track, 0);
    EXPECT_EQ(edit_block_last_track, 31);
}

TEST_F(Edit, UndoRedoRoundTrips) {
    PlatAccel *accel = kbd_load_config(Q4_SOURCE_DIR "/data/keyft2.cfg");
    ASSERT_NE(accel, nullptr);
    kbd_bind_edit_keys();
    // The bundled keys bind the history to Ctrl+Z and Ctrl+Y.
    EXPECT_EQ(plat_accel_lookup(accel, 'Z', PLAT_FCONTROL), APP_CMD_UNDO);
    EXPECT_EQ(plat_accel_lookup(accel, 'Y', PLAT_FCONTROL), APP_CMD_REDO);
    plat_accel_destroy(accel);
    for (int32_t r = 0; r < 16; r++) set_cell(r % 3, r, PatternCell{30 + r, sampler, 0, 0x0100 + r * 4});
    std::vector<std::vector<PatternCell>> states{snapshot()};
    auto edit = [&](std::vector<int32_t> ids) {
        for (int32_t id : ids) {
            cmd(id);
            if (id >= 4045 && id <= 4080) cmd(id, true);
        }
        states.push_back(snapshot());
    };
    song_cur_row = 2;
    edit({4045 + 5});                       // a note
    song_cursor_column = 6;
    edit({edit_digit_commands[0xA]});       // a digit
    song_cursor_column = 0;
    edit({4083});                            // insert row
    song_cur_row = 7;
    edit({4084});                            // delete row
    edit({4085});                            // clear
    edit({4017});                            // cut pattern
    edit({4019});                            // paste pattern
    edit({4014});                            // cut track
    edit({4016});                            // paste track
    edit_block_first_track = 0, edit_block_last_track = 2, edit_block_first_row = 0, edit_block_last_row = 9;
    edit({4020});                            // cut block
    song_cur_row = 3;
    edit({4022});                            // paste block
    edit({4026});                            // transpose track
    edit({4029});                            // transpose pattern
    edit({4032});                            // transpose block, selected plugin
    testing::internal::CaptureStdout();
    edit({3104});                            // interpolate
    testing::internal::GetCapturedStdout();
    const size_t n = states.size() - 1;
    ASSERT_EQ(edit_undo_depth(), (int32_t)n);
    for (size_t i = n; i > 0; i--) {
        song_pattern_dirty = 0;
        cmd(APP_CMD_UNDO);
        cmd(APP_CMD_UNDO, true); // the key's release does not undo a second time
        ASSERT_TRUE(equal(snapshot(), states[i - 1])) << "undo to state " << i - 1;
        EXPECT_EQ(song_pattern_dirty, 1);
    }
    EXPECT_EQ(edit_undo(), 0);
    for (size_t i = 1; i <= n; i++) {
        cmd(APP_CMD_REDO);
        cmd(APP_CMD_REDO, true);
        ASSERT_TRUE(equal(snapshot(), states[i])) << "redo to state " << i;
    }
    EXPECT_EQ(edit_redo(), 0);
    // A new edit after undoing drops what could have been redone.
    cmd(APP_CMD_UNDO);
    song_cur_row = 20;
    song_cursor_column = 0;
    set_cell(0, 20, PatternCell{40, sampler, 0, 0xFF00});
    cmd(4085);
    EXPECT_EQ(edit_redo_depth(), 0);
    EXPECT_EQ(edit_undo_depth(), (int32_t)n);
}

TEST_F(Edit, UndoWaitsForHeldNotesKeepsTheCursorAndForgetsOnNew) {
    song_cur_row = 4;
    song_cursor_column = 9;
    cmd(4060);
    cmd(4060, true);
    EXPECT_EQ(cell(1, 4).note, 4 * 12 + 15 + 1);
    // While a note key is down, undo does nothing.
    cmd(4061);
    PatternCell second = cell(1, 5);
    cmd(APP_CMD_UNDO);
    EXPECT_TRUE(same(cell(1, 5), second));
    cmd(4061, true);
    song_cursor_column = 30;
    song_cur_row = 40;
    cmd(APP_CMD_UNDO);
    EXPECT_TRUE(same(cell(1, 5), song_empty_cell));
    // Stopped, the cursor goes back to where the undone entry was made.
    EXPECT_EQ(song_cur_row, 5);
    EXPECT_EQ(song_cursor_column, 9);
    EXPECT_EQ(edit_undo_depth(), 1);
    song_new();
    EXPECT_EQ(edit_undo_depth(), 0);
    EXPECT_EQ(edit_redo_depth(), 0);
    EXPECT_EQ(edit_undo(), 0);
}

TEST_F(Edit, HistoryKeepsTheLast256Edits) {
    song_set_rows(song_current_pattern(), 64);
    for (int32_t i = 0; i < 300; i++) {
        song_cur_row = i % 64;
        cmd(4045 + i % 12);
        cmd(4045 + i % 12, true);
    }
    EXPECT_EQ(edit_undo_depth(), EDIT_UNDO_STEPS);
    int32_t undone = 0;
    while (edit_undo()) undone++;
    EXPECT_EQ(undone, EDIT_UNDO_STEPS);
    // The 44 oldest entries stay: rows 0..43 of the first pass.
    for (int32_t r = 0; r < 64; r++)
        EXPECT_EQ(cell(0, r).note == 0, r >= 44) << r;
}

TEST_F(Edit, EditsArePublishedWhole) {
    // The player's pattern is never the one being changed: an edit lands in one store.
    Pattern *before = song_current_pattern();
    set_cell(0, 0, PatternCell{10, sampler, 0, 0xFF00});
    edit_block_first_track = 0, edit_block_last_track = 3, edit_block_first_row = 0, edit_block_last_row = 15;
    cmd(4021);
    song_cur_row = 16;
    cmd(4022);
    Pattern *after = song_current_pattern();
    EXPECT_NE(before, after);
    EXPECT_EQ(song_cell_get(before, 0, 16).note, 0);
    EXPECT_EQ(song_cell_get(after, 0, 16).note, 10);
    // The length buttons may change the rows of the pattern while it is being edited.
    song_set_rows(after, 80);
    cmd(4085);
    EXPECT_EQ(song_rows(song_current_pattern()), 80);
}

TEST_F(Edit, AutomationPointEditsUndoAndRedo) {
    ASSERT_GE(plug_select_cparam(plug_at(sampler), 1), 0);
    AutomationEnvelope *e = auto_current_envelope();
    ASSERT_NE(e, nullptr);
    auto points = [&] {
        std::vector<std::pair<int32_t, float>> v;
        for (AutomationPoint *p = e->first; p; p = p->next) v.push_back({p->x, p->y});
        return v;
    };
    auto values = [&] {
        std::vector<float> v;
        for (int32_t i = 0; i < AUTO_STEPS; i++) v.push_back(e->values[i]);
        return v;
    };
    std::vector<std::vector<std::pair<int32_t, float>>> states{points()};
    std::vector<std::vector<float>> curves{values()};
    // A press adds a point; the drag that follows belongs to the same edit.
    auto_view_press(40, 100.0f);
    auto_view_drag(60, 120.0f);
    auto_view_drag(70, 130.0f);
    auto_view_release();
    states.push_back(points()), curves.push_back(values());
    auto_view_press(200, 10.0f);
    auto_view_release();
    states.push_back(points()), curves.push_back(values());
    auto_view_press(199, 50.0f); // moves the point near it
    auto_view_release();
    states.push_back(points()), curves.push_back(values());
    auto_view_delete_near(70);
    states.push_back(points()), curves.push_back(values());
    auto_copy();
    auto_view_press(10, 5.0f);
    auto_view_release();
    auto_paste();
    states.push_back(points()), curves.push_back(values());
    ASSERT_EQ(states.back().size(), 1u);
    // A press that changes nothing is no edit.
    auto_view_press(199, 50.0f);
    auto_view_release();
    EXPECT_EQ(edit_undo_depth(), 6);
    // Undo back to the empty envelope, redo to the end; the played values follow.
    cmd(APP_CMD_UNDO); // the paste
    cmd(APP_CMD_UNDO); // the point at 10
    for (size_t i = states.size() - 2; i > 0; i--) {
        song_automation_dirty = 0;
        cmd(APP_CMD_UNDO);
        EXPECT_EQ(points(), states[i - 1]) << i;
        EXPECT_EQ(values(), curves[i - 1]) << i;
        EXPECT_EQ(song_automation_dirty, 1);
    }
    for (size_t i = 1; i < states.size() - 1; i++) {
        cmd(APP_CMD_REDO);
        EXPECT_EQ(points(), states[i]) << i;
        EXPECT_EQ(values(), curves[i]) << i;
    }
    // Pattern edits and envelope edits share one history.
    cmd(4045);
    cmd(4045, true);
    cmd(APP_CMD_UNDO);
    EXPECT_EQ(cell(0, 0).note, 0);
    cmd(APP_CMD_UNDO);
    EXPECT_EQ(points(), states[3]);
    // Once its plugin is gone, an envelope's edits are passed over.
    plug_delete(sampler);
    int32_t passed = 0;
    while (edit_undo()) passed++;
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(edit_undo_depth(), 0);
}

TEST_F(Edit, PluginDeletionRenumbersTheHistory) {
    int32_t second = test_add_plugin(3, 0.0f);
    song_sel_plugin = second;
    cmd(4045);
    cmd(4045, true); // row 0: the second sampler
    song_sel_plugin = sampler;
    cmd(4047);
    cmd(4047, true); // row 1: the first
    plug_delete(sampler);
    EXPECT_EQ(cell(0, 0).plugin, 1);
    EXPECT_TRUE(same(cell(0, 1), song_empty_cell));
    cmd(APP_CMD_UNDO);
    cmd(APP_CMD_UNDO);
    EXPECT_TRUE(same(cell(0, 0), song_empty_cell));
    cmd(APP_CMD_REDO);
    cmd(APP_CMD_REDO);
    // The notes come back as the deletion left them: the second sampler's under its new index.
    EXPECT_EQ(cell(0, 0).plugin, 1);
    EXPECT_EQ(cell(0, 0).note, 49);
    EXPECT_TRUE(same(cell(0, 1), song_empty_cell));
}
