// A melody typed in record mode with the note keys of the bundled keyft2.cfg, through the
// program's own start-up, message loop, accelerators and window procedure (headless backend):
// the notes land in the pattern, the pattern view shows them, and the virtual sound device
// receives them at their pitches when the pattern plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "audio/drv_sound.h"
#include "edit/edit.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "screen_support.h"
#include "support.h"

namespace {

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// A short 441 Hz sine: the notes the typing previews have died away before the pattern
// plays.
std::string sine_wav(const std::string &dir) { return test_sine_wav(dir, 441.0, 13230); }

class Melody : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string run = Q4_RUN_DIR;
        if (!exists(run + "/skins/screen.sdl") || !exists(run + "/keyft2.cfg"))
            GTEST_SKIP() << "runtime folder has no skin or key configuration";
        std::string cfg = test_temp_dir("melody-settings");
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        AppOptions o{};
        o.backend = PLAT_HEADLESS;
        o.start_folder = run.c_str();
        ASSERT_EQ(app_start(&o), 1);
        plat_headless_clear_answers();
    }
    void pump(int passes = 20) {
        for (int i = 0; i < passes && app_loop_once(); i++) {
        }
    }
    // A key pressed and released as a musician types it.
    void key(int32_t vk) {
        plat_headless_key(app_window, vk, 1);
        pump();
        plat_headless_key(app_window, vk, 0);
        pump();
    }
};

// The pattern view's text at a holder, compared with the font's own rendering.
::testing::AssertionResult shows(const Sprite *holder, const char *text, PlatColor fg, PlatColor bg) {
    return test_shows_text(app_screen, holder, text, fg, bg);
}

// The left channel's fundamental in Hz over frames [from, from + n).
double pitch(const std::vector<int16_t> &left, size_t from, size_t n) {
    return test_cycles_per_sample(left, from, n) * 44100.0;
}

} // namespace

TEST_F(Melody, TypedNotesAreWrittenShownAndPlayedAtTheirPitch) {
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    ASSERT_EQ(plug_get_count(), 2);
    song_sel_plugin = 1;
    smp_current_instrument = 0;
    plug_panels_refresh();
    // Its output to the Master, turned up on the connection panel.
    Sprite *volume = spr_find_nth(app_screen, "v01", 0);
    ASSERT_NE(volume, nullptr);
    spr_set_value(app_screen, volume, 1.0f);
    ASSERT_EQ(plug_input_slot(1, 0), 0);
    std::string wav = sine_wav(test_temp_dir("melody"));
    ASSERT_EQ(smp_load_instrument_path(wav.c_str()), 1) << smp_import_error();

    key(PLAT_VK_SPACE); // record on
    ASSERT_EQ(edit_record, 1);
    plat_headless_key(app_window, PLAT_VK_CONTROL, 1);
    key('4'); // step 4
    plat_headless_key(app_window, PLAT_VK_CONTROL, 0);
    pump();
    ASSERT_EQ(song_edit_step, 4);
    song_cur_row = 0;
    song_cursor_column = 0;
    key('Z'); // C of the edit octave (4)
    key('C'); // E
    key('B'); // G
    EXPECT_EQ(song_cur_row, 12);
    const int32_t notes[3] = {49, 53, 56};
    for (int32_t i = 0; i < 3; i++) {
        PatternCell c = song_cell_get(song_current_pattern(), 0, 4 * i);
        EXPECT_EQ(c.note, notes[i]) << i;
        EXPECT_EQ(c.plugin, 1) << i;
        EXPECT_EQ(c.instrument, 0) << i;
    }
    // The pattern view shows them on their rows (beats: lpb 4), above the cursor line; the
    // block is marked elsewhere, so no cell has its colour.
    edit_block_first_row = edit_block_last_row = 200;
    song_pattern_dirty = 1;
    pump();
    for (int32_t i = 0; i < 3; i++) {
        char text[8];
        scr_note_text(notes[i], text);
        Sprite *holder = spr_find_nth(app_screen, "pat", ((scr_pat_half - 12 + 4 * i) * edit_visible_tracks + 0) * 9);
        EXPECT_TRUE(shows(holder, text, scr_colour_beat, scr_colour_back)) << text;
    }

    // Play the pattern and take what the virtual device plays, segment by segment.
    PlatSound *s = drv_sound_buffer();
    ASSERT_NE(s, nullptr);
    const int32_t size = plat_sound_size(s), segment = 2048;
    std::vector<int16_t> left;
    int32_t cursor = 0;
    plat_sound_get_position(s, &cursor);
    // What the typing previewed plays out first; then the pattern starts.
    for (int32_t n = 0; n < 280; n++) {
        if (n == 160) app_command(app_window, APP_CMD_PLAY_PATTERN);
        if (n < 160) left.clear();
        const uint8_t *data = plat_sound_data(s);
        for (int32_t b = 0; b < segment; b += 4) {
            int16_t l;
            std::memcpy(&l, data + (cursor + b) % size, 2);
            left.push_back(l);
        }
        plat_sound_advance(s, segment);
        cursor = (cursor + segment) % size;
        // two whole passes of the feeding thread after the move: the segment played is refilled
        int64_t passes = drv_sound_passes_done();
        for (int32_t w = 0; w < 30000 && drv_sound_passes_done() < passes + 2; w++) plat_sleep_ms(1);
        ASSERT_GE(drv_sound_passes_done(), passes + 2) << "the feeding thread stands still";
    }
    app_command(app_window, APP_CMD_STOP);
    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 200) start++;
    ASSERT_GT(start, 0u) << "the preview was still sounding";
    ASSERT_LT(start, left.size()) << "nothing was played";
    // Four rows of 6 ticks of 882 frames per note; measure inside each note.
    const size_t row = 6 * 882;
    double f[3];
    for (int32_t i = 0; i < 3; i++) f[i] = pitch(left, start + 4 * row * i + 1000, 4096);
    EXPECT_GT(f[0], 50.0);
    EXPECT_NEAR(f[1] / f[0], std::pow(2.0, 4.0 / 12.0), 0.02) << f[0] << " " << f[1];
    EXPECT_NEAR(f[2] / f[0], std::pow(2.0, 7.0 / 12.0), 0.02) << f[0] << " " << f[2];
}
