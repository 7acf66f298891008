// A musician's session in the tracker's real window under a virtual X server: a new song, a
// sampler added from the Plugins menu and connected to the Master with its output wheel, a WAV
// loaded from the Sampler menu, notes typed with the note keys in two tracks with a command
// digit, an octave and a step change, a block marked with the block keys, copied, pasted and
// transposed, that transposition undone and redone, a second pattern put in the order list
// and, after New answered No, given a note; an automation point drawn and enabled, the song
// played and stopped; a quit whose save is cancelled leaves the tracker open; then Save under
// a new name and a quit with exit code 0. The saved file, read back with the program's own loader, holds all of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_cparam.h"
#include "plugins/plug_module.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "songfile/file_song.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

// The middle of the n-th sprite of that name in the headless layout of the same skin.
bool centre(Screen *layout, const char *name, int32_t n, PlatPoint *p) {
    Sprite *s = spr_find_nth(layout, name, n);
    if (!s) return false;
    *p = PlatPoint{s->x + s->width / 2, s->y + s->height / 2};
    return true;
}

PatternCell cell(int32_t pattern, int32_t track, int32_t row) { return song_cell_get(song_pattern(pattern), track, row); }

TEST(SessionXvfb, AWholeSessionIsSavedAndComesBack) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    test_engine_reset();
    const std::string dir = test_temp_dir("session-xvfb"), song = dir + "/session";
    // A short sine for the sampler's instrument.
    const std::string wav = test_sine_wav(dir, 220.0, 2000);
    ASSERT_FALSE(wav.empty());

    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    PlatPoint plugins{}, sampler{}, out_wheel{}, pins{}, pdn{}, pinc{}, asw{};
    Sprite *plugins_button = spr_find_nth(layout, "plugins", 0), *sampler_button = spr_find_nth(layout, "sampler", 0);
    ASSERT_TRUE(plugins_button && sampler_button);
    ASSERT_TRUE(centre(layout, "plugins", 0, &plugins) && centre(layout, "sampler", 0, &sampler));
    ASSERT_TRUE(centre(layout, "v01", 0, &out_wheel));
    ASSERT_TRUE(centre(layout, "pins", 0, &pins) && centre(layout, "pdn", 0, &pdn) && centre(layout, "pinc", 0, &pinc));
    ASSERT_TRUE(centre(layout, "asw", 0, &asw));
    // A popup's items lie below its button, one line each.
    const int32_t item = 22;
    auto menu_item = [&](Sprite *button, int32_t k) {
        return PlatPoint{button->x + 40, button->y + button->height + 12 + k * item};
    };
    const PlatPoint env{scr_env_left + scr_env_width / 4, scr_env_top + scr_env_height / 4};

    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.config_dir = dir + "/config";
    o.limit_ms = 80000;
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";
    const std::string w = tracker.window();
    auto keys = [&](const std::string &k) {
        EXPECT_TRUE(tracker.xdo("key --delay 60 " + k)) << k;
        plat_sleep_ms(150);
    };
    auto click = [&](PlatPoint p) {
        EXPECT_TRUE(tracker.click(p.x, p.y));
        plat_sleep_ms(400);
    };
    auto choose = [&](PlatPoint button, PlatPoint entry) {
        click(button);
        plat_sleep_ms(300);
        click(entry);
        plat_sleep_ms(500);
    };

    // Plugins > Add sampler, then the sampler selected (Ctrl+Right) and its output wheel to
    // the Master turned up with the mouse.
    choose(plugins, menu_item(plugins_button, 0));
    tracker.focus();
    keys("ctrl+Right");
    const std::string x = std::to_string(out_wheel.x), y = std::to_string(out_wheel.y);
    std::string drag = "mousemove --window " + w + " " + x + " " + y + " mousedown 1";
    for (int i = 1; i <= 8; i++) drag += " mousemove --window " + w + " " + x + " " + std::to_string(out_wheel.y - 10 * i);
    EXPECT_TRUE(tracker.xdo(drag + " mouseup 1"));
    plat_sleep_ms(300);
    // Sampler > Load instrument: the WAV named in the dialog.
    choose(sampler, menu_item(sampler_button, 1));
    EXPECT_TRUE(tracker.type(wav));
    keys("Return");
    plat_sleep_ms(500);
    tracker.focus();

    // Record on; C, E, G of octave 4 in track 0 (Z, C, B); in the command column of row 3 the
    // digit C. Track 1: octave 5 (F6), step 2 (Ctrl+2), D and F.
    keys("space z c b");
    keys("Right Right Right Right Right c");
    keys("Home Tab F6 ctrl+2 x v");
    keys("ctrl+1 shift+Tab Home");
    // Rows 0..2 of track 0 marked with the block keys (Alt+B, Alt+E), copied, pasted at row
    // 8, and the pasted block transposed up a semitone (Alt+B, Alt+E mark it, Alt+F2); the
    // transposition undone and redone.
    keys("alt+b Down Down alt+e");
    plat_sleep_ms(150);
    keys("ctrl+c");
    keys("Home Down Down Down Down Down Down Down Down ctrl+v");
    keys("alt+b Down Down alt+e alt+F2");
    keys("ctrl+z");
    keys("ctrl+y");

    // A second order entry (Ins, then down to it) with pattern 1 (Pattern +), and a note there.
    click(pins);
    click(pdn);
    click(pinc);
    tracker.focus();
    // New, answered No in its box (a window of its own): the song stays, and the keys come
    // back to the tracker without a click.
    keys("ctrl+n");
    plat_sleep_ms(600);
    keys("n");
    plat_sleep_ms(400);
    keys("Home F5 q");
    // An automation point for the Master's volume in pattern 1, enabled.
    click(env);
    click(asw);
    // Played for a moment and stopped.
    tracker.focus();
    keys("Return");
    plat_sleep_ms(1000);
    keys("F8");

    // Quit, Yes to saving, the Save dialog cancelled: the tracker stays with the song.
    keys("ctrl+q");
    plat_sleep_ms(800);
    keys("y");
    plat_sleep_ms(800);
    keys("Escape");
    plat_sleep_ms(1500);
    EXPECT_FALSE(tracker.ended()) << "a cancelled save at the quit ended the tracker:\n" << tracker.output();
    tracker.focus();
    ASSERT_TRUE(tracker.save_song_as(song));
    tracker.quit_answering_no();
    const std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    spr_destroy_screen(layout);

    // The file, with the program's own loader.
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    play_suspended = 1;
    ASSERT_EQ(file_load_song((song + ".q4s").c_str()), 1) << file_error();
    play_suspended = 0;
    // Master and sampler, the sampler sending to the Master with the volume turned up.
    ASSERT_EQ(plug_get_count(), 2);
    EXPECT_EQ(plug_at(1)->type, 3);
    EXPECT_EQ(plug_at(1)->output_count, 1);
    const int32_t slot = plug_input_slot(1, 0);
    ASSERT_GE(slot, 0);
    EXPECT_GT(plug_at(0)->input_volume[slot], 0.3f);
    // The instrument: the WAV's 2000 frames.
    ASSERT_EQ(smp_instruments[0].sample_count, 1);
    ASSERT_NE(smp_instruments[0].samples[0], nullptr);
    EXPECT_EQ(smp_instruments[0].samples[0]->length, 2000);
    // The order list: patterns 0 and 1.
    ASSERT_EQ(song_order_length, 2);
    EXPECT_EQ(song_order[0], 0);
    EXPECT_EQ(song_order[1], 1);
    // Track 0: C-4, E-4, G-4 (notes 49, 53, 56 stored one up), the command digit C on row 3;
    // the copy on rows 8..10 a semitone higher.
    const int32_t typed[3] = {49, 53, 56};
    for (int32_t r = 0; r < 3; r++) {
        PatternCell c = cell(0, 0, r), p = cell(0, 0, 8 + r);
        EXPECT_EQ(c.note, typed[r]) << "row " << r;
        EXPECT_EQ(c.plugin, 1);
        EXPECT_EQ(c.instrument, 0);
        EXPECT_EQ(p.note, typed[r] + 1) << "row " << 8 + r;
        EXPECT_EQ(p.plugin, 1);
    }
    EXPECT_EQ(cell(0, 0, 3).command, 0xCF00u);
    EXPECT_EQ(cell(0, 0, 3).note, 0);
    EXPECT_EQ(cell(0, 0, 11).note, 0) << "the block held three rows";
    // Track 1: D-5 on row 0 and F-5 two rows on.
    EXPECT_EQ(cell(0, 1, 0).note, 63);
    EXPECT_EQ(cell(0, 1, 1).note, 0);
    EXPECT_EQ(cell(0, 1, 2).note, 66);
    // Pattern 1: C-5 (the octave key F5 is octave 4, Q the octave above).
    EXPECT_EQ(cell(1, 0, 0).note, 61);
    EXPECT_EQ(cell(1, 0, 0).plugin, 1);
    // The Master's volume envelope in pattern 1: one point, enabled.
    AutomationEnvelope **table = plug_cparams[0].envelopes.load();
    ASSERT_NE(table, nullptr);
    AutomationEnvelope *e = table[1];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->enabled, 1);
    EXPECT_EQ(auto_point_count(e), 1);

    plat_shutdown();
}

} // namespace
