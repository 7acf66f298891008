// The application shell, headless: start-up from the runtime folder, the real window procedure
// and app_command, the confirmations answered by script, the song named on the command line,
// the idle redraw, and shutdown with the save question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_doze.h"
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "app/app_commands.h"
#include "app/app_pending.h"
#include "app/cfg_settings.h"
#include "base/mem.h"
#include "screen/env_view.h"
#include "app/file_cmd.h"
#include "edit/edit.h"
#include "player/play.h"
#include "player/render.h"
#include "song/song.h"
#include "keyboard/kbd.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "q4/plugin.h"
#include "resources/res.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "songfile/file_song.h"
#include "resources/res_dialog.h"
#include "support.h"
#include "vst/vst.h"

namespace {

// The envelope view's curve and row marker are drawn only into the window.
bool in_envelope_view(int32_t x, int32_t y) {
    return x >= scr_env_repaint.left && x < scr_env_repaint.right && y >= scr_env_repaint.top &&
           y < scr_env_repaint.bottom;
}

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// Each test runs in a process of its own (ctest), so each starts the program once.
class App : public ::testing::Test {
protected:
    // Runs before start-up (settings to start with).
    virtual void before_start() {}
    void SetUp() override {
        const std::string run = Q4_RUN_DIR;
        if (!exists(run + "/skins/screen.sdl") || !exists(run + "/keyft2.cfg"))
            GTEST_SKIP() << "runtime folder has no skin or key configuration";
        // settings of our own, not the user's
        std::string cfg = test_temp_dir("app-settings");
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        before_start();
        AppOptions o{};
        o.backend = PLAT_HEADLESS;
        o.start_folder = run.c_str();
        // the test binary's folder has no plug-in check helper; the tracker's has
        vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
        ASSERT_EQ(app_start(&o), 1);
        ASSERT_NE(app_window, nullptr);
        ASSERT_NE(app_screen, nullptr);
        plat_headless_clear_answers();
    }
    // Runs the loop until no message waits.
    void pump(int passes = 20) {
        for (int i = 0; i < passes && app_loop_once(); i++) {
        }
    }
    // The messages waiting now, taken from the queue: is a quit among them?
    bool quit_posted() {
        PlatMsg m;
        bool quit = false;
        for (int i = 0; i < 1000 && plat_peek_message(&m, 1); i++) {
            if (m.message == PLAT_WM_QUIT) quit = true;
            else plat_dispatch_message(&m); // a paint stays queued until it is handled
        }
        return quit;
    }
    int32_t boxes_for(int32_t id, int32_t answer = 0) {
        if (answer) plat_headless_answer(answer);
        int32_t before = plat_message_box_count();
        app_command(app_window, id);
        return plat_message_box_count() - before;
    }
};

TEST_F(App, StartUpLeavesTheProgramReady) {
    EXPECT_EQ(app_ready, 1);
    EXPECT_EQ(app_quit, 0);
    EXPECT_EQ(song_format_version, 0x41);
    EXPECT_EQ(plug_get_count(), 1); // the Master
    EXPECT_NE(app_accelerators, nullptr);
    EXPECT_EQ(edit_record, 0);
    for (const EditHeldNote &h : edit_held_notes) EXPECT_EQ(h.id, -1);
    // the digit keys come from keyft2.cfg: every hex digit has its command
    for (int d = 0; d < 16; d++) EXPECT_NE(edit_digit_commands[d], 0) << "digit " << d;
    // the first paint shows the screen
    pump();
    PlatSurface *shown = plat_surface_create(800, 600);
    ASSERT_EQ(plat_window_read_pixels(app_window, shown), 1);
    int32_t differ = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            if (!in_envelope_view(x, y)) differ += plat_get_pixel(shown, x, y) != plat_get_pixel(app_screen->back_buffer, x, y);
    // the row marker of the envelope view: the window only
    int32_t marker = 0;
    for (int y = scr_env_top; y < scr_env_top + scr_env_height; y++)
        marker += plat_get_pixel(shown, scr_env_left, y) == plat_color_to_pixel(PLAT_RGB(112, 112, 112));
    EXPECT_GT(marker, scr_env_height / 3);
    plat_surface_destroy(shown);
    EXPECT_EQ(differ, 0);
}

TEST_F(App, AcceleratorsFromTheKeyFileReachTheDispatcher) {
    // Enter plays the song (keyft2.cfg), through the accelerator table of the loop
    int32_t cmd = plat_accel_lookup(app_accelerators, PLAT_VK_RETURN, 0);
    ASSERT_EQ(cmd, APP_CMD_PLAY_SONG);
    song_cur_row = 5;
    plat_headless_key(app_window, PLAT_VK_RETURN, 1);
    pump();
    EXPECT_EQ(play_playing, 1);
    EXPECT_EQ(song_cur_row, 0);
    plat_headless_key(app_window, PLAT_VK_RETURN, 0);
    pump();
    EXPECT_EQ(play_playing, 1); // the release does not play again nor stop
    // the stop key
    int32_t stop_vk = 0;
    for (int32_t i = 0; i < kbd_table_count; i++)
        if (kbd_table[i].cmd == APP_CMD_STOP && kbd_table[i].fVirt == (PLAT_FVIRTKEY | PLAT_FNOINVERT)) stop_vk = kbd_table[i].key;
    ASSERT_NE(stop_vk, 0);
    plat_headless_key(app_window, stop_vk, 1);
    pump();
    EXPECT_EQ(play_playing, 0);
}

// Help: every binding of keyft2.cfg in a list that scrolls, the key, its action and the
// command's name in the file on each line; Close ends it.
struct HelpSeen {
    int32_t lines = -1, top_before = -1, top_after = -1, focus = 0;
    std::vector<std::string> text;
};
static void help_hook(void *user) {
    HelpSeen *seen = (HelpSeen *)user;
    PlatDialog *d = plat_dialog_active();
    if (!d) return;
    if (seen->lines < 0) {
        seen->lines = plat_dialog_list_count(d, RES_KEYS_LIST);
        for (int32_t i = 0; i < seen->lines; i++) {
            char b[256] = "";
            plat_dialog_list_text(d, RES_KEYS_LIST, i, b, sizeof b);
            seen->text.push_back(b);
        }
        seen->focus = plat_dialog_focus(d);
        seen->top_before = plat_dialog_list_top(d, RES_KEYS_LIST);
        // the keys reach the list on the loop's next turn
        for (int i = 0; i < 3; i++) {
            plat_headless_key(plat_dialog_window(d), 34 /* Page Down */, 1);
            plat_headless_key(plat_dialog_window(d), 34, 0);
        }
        return;
    }
    plat_headless_set_modal_hook(nullptr, nullptr);
    seen->top_after = plat_dialog_list_top(d, RES_KEYS_LIST);
    plat_dialog_click(d, RES_KEYS_CLOSE, 0);
}

TEST_F(App, HelpShowsEveryBindingOfTheKeyFileInAScrollingList) {
    HelpSeen seen;
    plat_headless_set_modal_hook(help_hook, &seen);
    app_command(app_window, APP_CMD_HELP);
    plat_headless_set_modal_hook(nullptr, nullptr);
    ASSERT_EQ(seen.lines, kbd_table_count) << "one line per binding";
    ASSERT_GT(seen.lines, 100);
    auto has = [&](const std::string &a, const std::string &b, const std::string &c) {
        for (const std::string &t : seen.text)
            if (t.rfind(a + " ", 0) == 0 && t.find(b) != std::string::npos && t.find(c) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Enter", "Play the song", "PLAY_SONG"));
    EXPECT_TRUE(has("Ctrl+Z", "Undo", "UNDO"));
    EXPECT_TRUE(has("Z", "Note C, the edit octave", "NOTE_C1"));
    EXPECT_TRUE(has("F1", "Edit octave 0", "OCTAVE_0"));
    EXPECT_TRUE(has("Shift+Tab", "Previous track", "PREV_TRACK"));
    EXPECT_TRUE(has("Right Ctrl", "Play the pattern", "PLAY_PATTERN"));
    EXPECT_TRUE(has("Ctrl+H", "This key reference", "HELP"));
    EXPECT_EQ(seen.focus, RES_KEYS_LIST) << "the list has the keys from the start";
    EXPECT_GT(seen.top_after, seen.top_before) << "the list scrolls";
    EXPECT_EQ(plat_dialog_active(), nullptr) << "Close ended it";
}

TEST_F(App, NewAsksAndOnlyYesClearsTheSong) {
    Pattern *p = song_pattern(0);
    ASSERT_NE(p, nullptr);
    PatternCell c{37, 1, 2, 0x0510};
    song_cell_set(p, 3, 7, c);
    song_mark_changed();
    EXPECT_EQ(boxes_for(APP_CMD_NEW, PLAT_IDNO), 1);
    EXPECT_EQ(song_cell_get(song_pattern(0), 3, 7).note, 37);
    EXPECT_EQ(boxes_for(APP_CMD_NEW, PLAT_IDYES), 1);
    EXPECT_TRUE(song_cell_is_empty(song_cell_get(song_pattern(0), 3, 7)));
    // the New song has nothing to lose: New again asks nothing
    EXPECT_EQ(song_changed, 0);
    EXPECT_EQ(boxes_for(APP_CMD_NEW), 0);
    // New stops a playing song, and the transport switches go dark with it
    for (int32_t cmd : {APP_CMD_PLAY_SONG, APP_CMD_PLAY_PATTERN}) {
        app_command(app_window, cmd);
        ASSERT_EQ(play_playing, 1);
        song_mark_changed();
        EXPECT_EQ(boxes_for(APP_CMD_NEW, PLAT_IDYES), 1);
        EXPECT_EQ(play_playing, 0);
        for (const char *name : {"play", "playp"}) {
            Sprite *s = spr_find_nth(app_screen, name, 0);
            ASSERT_TRUE(s && !strcmp(s->name, name));
            EXPECT_EQ(shared_get(s->value), 0.0f) << name << " after " << cmd;
        }
    }
    // the instrument caption follows the instrument New resets
    std::snprintf(smp_instruments[3].name, sizeof smp_instruments[3].name, "kick.wav");
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    Sprite *caption = spr_find_by_name(app_screen, "sd0");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(caption->text, nullptr);
    EXPECT_STREQ(caption->text, "03: kick.wav");
    song_mark_changed(); // choosing an instrument changes nothing of the song: New would not ask
    EXPECT_EQ(boxes_for(APP_CMD_NEW, PLAT_IDYES), 1);
    EXPECT_STREQ(caption->text, "00: empty");
    // a key bound to New asks on its release as well
    song_mark_changed();
    edit_key_release = 1;
    EXPECT_EQ(boxes_for(APP_CMD_NEW, PLAT_IDNO), 1);
    edit_key_release = 0;
}

// Menu items show, after a tab, the key the keyboard configuration binds to them.
TEST_F(App, MenusShowTheirKeyboardShortcuts) {
    struct Case {
        int32_t menu, id;
        const char *text;
    } cases[] = {{0, 210, "Load\tCtrl+O"},         {0, 220, "Save\tCtrl+S"},
                 {3, 4022, "Paste block\tCtrl+V"}, {3, 4019, "Paste pattern\tCtrl+F5"},
                 {1, 3101, "Delete plugin"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PlatMenu *menu = app_popup_menus[c.menu];
        ASSERT_NE(menu, nullptr);
        bool found = false;
        for (int32_t i = 0; i < plat_menu_count(menu); i++) {
            uintptr_t id = 0;
            char text[200];
            if (!plat_menu_item(menu, i, &id, text, sizeof text) || (int32_t)id != c.id) continue;
            found = true;
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_TRUE(found);
    }
    // run again (a second start), the texts stay as they are
    app_menu_shortcuts();
    char text[200];
    uintptr_t id = 0;
    ASSERT_TRUE(plat_menu_item(app_popup_menus[0], 2, &id, text, sizeof text));
    EXPECT_STREQ(text, "Save\tCtrl+S");
}

// The title bar: the octave of the note keys, a hint when a note key meets a plugin that
// takes no notes, and the output peak meters with clip marks held for a second.
TEST_F(App, TheTitleBarShowsTheOctaveAHintAndTheMeters) {
    auto text = [](const char *name) {
        Sprite *s = spr_find_by_name(app_screen, name);
        return s && s->text && !strcmp(s->name, name) ? std::string(s->text) : std::string("(none)");
    };
    for (int32_t octave : {2, 6, 0, 4}) {
        app_command(app_window, APP_CMD_OCTAVE_0 + octave);
        app_redraw();
        EXPECT_EQ(text("octv"), std::to_string(octave));
    }

    // a new song has only the Master: a note key says why it plays nothing
    edit_record = 1;
    song_sel_plugin = 0;
    app_command(app_window, APP_CMD_NOTE_FIRST);
    edit_key_release = 1;
    app_command(app_window, APP_CMD_NOTE_FIRST);
    edit_key_release = 0;
    EXPECT_NE(text("hint").find("takes no notes"), std::string::npos) << text("hint");
    EXPECT_NE(text("hint").find(plug_at(0)->name), std::string::npos) << "it names the plugin";
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    app_command(app_window, APP_CMD_NOTE_FIRST);
    edit_key_release = 1;
    app_command(app_window, APP_CMD_NOTE_FIRST);
    edit_key_release = 0;
    EXPECT_EQ(text("hint"), "") << "a note that reaches a sampler clears it";

    Sprite *m = spr_find_by_name(app_screen, "meter");
    ASSERT_TRUE(m && !strcmp(m->name, "meter"));
    PlatSurface *b = app_screen->back_buffer;
    const uint32_t clip = plat_color_to_pixel(scr_meter_colour(SCR_METER_CLIP));
    const uint32_t level = plat_color_to_pixel(scr_meter_colour(SCR_METER_LEVEL));
    const int32_t bar_h = (m->height - 3) / 2;
    auto row_y = [&](int32_t c) { return m->y + 1 + c * (bar_h + 1) + bar_h / 2; };
    auto lit = [&](int32_t c) { // level pixels along a bar
        int32_t n = 0;
        for (int32_t x = m->x; x < m->x + m->width; x++) n += plat_get_pixel(b, x, row_y(c)) != plat_color_to_pixel(scr_meter_colour(SCR_METER_BACK)) &&
                                                             plat_get_pixel(b, x, row_y(c)) != clip &&
                                                             plat_get_pixel(b, x, row_y(c)) != plat_color_to_pixel(scr_meter_colour(SCR_METER_IDLE));
        return n;
    };
    auto clipped = [&](int32_t c) { return plat_get_pixel(b, m->x + m->width - 3, row_y(c)) == clip; };
    scr_status_reset();
    mix_peak_left = 3277.0f; // -20 dB
    mix_peak_right = 0.0f;
    ASSERT_EQ(scr_status_meters(app_screen, 10000, 1, nullptr), 1);
    const int32_t bar_w = m->width - SCR_METER_CLIP_W - 2;
    EXPECT_NEAR(lit(0), bar_w * 28 / 48, 2);
    EXPECT_EQ(plat_get_pixel(b, m->x + 2, row_y(0)), level);
    EXPECT_EQ(lit(1), 0);
    EXPECT_FALSE(clipped(0));
    EXPECT_FALSE(clipped(1));
    // the right channel clips: its mark stays lit for a second, then goes out
    mix_peak_right = 40000.0f;
    mix_clip_right = 1;
    scr_status_meters(app_screen, 10010, 0, nullptr);
    EXPECT_EQ(lit(1), bar_w);
    EXPECT_TRUE(clipped(1));
    EXPECT_FALSE(clipped(0));
    scr_status_meters(app_screen, 10900, 0, nullptr);
    EXPECT_TRUE(clipped(1)) << "held for a second";
    EXPECT_LT(lit(1), bar_w) << "the level falls back";
    scr_status_meters(app_screen, 11020, 0, nullptr);
    EXPECT_FALSE(clipped(1));
    // what the screen took is gone from the render's side
    EXPECT_EQ(mix_peak_right.load(), 0.0f);
    EXPECT_EQ(mix_clip_right.load(), 0);
    // an unchanged picture is not drawn again
    scr_status_meters(app_screen, 30000, 0, nullptr);
    EXPECT_EQ(scr_status_meters(app_screen, 30005, 0, nullptr), 0);
    // with the bars empty, a peak below their left end (an echo's tail far under a bit)
    // leaves nothing for the idle redraw to do; one above it does
    song_edit_octave = 4;
    scr_status_texts(app_screen);
    EXPECT_EQ(scr_status_waiting(), 0);
    mix_peak_left = 0.0015f;
    EXPECT_EQ(scr_status_waiting(), 0);
    mix_peak_left = 200.0f; // -44 dB
    EXPECT_EQ(scr_status_waiting(), 1);
    mix_peak_left = 0.0f;
}

// Adding or deleting a plugin stops the player; the transport switches go dark with it.
TEST_F(App, AddingOrDeletingAPluginDarkensThePlaySwitches) {
    struct Case {
        const char *what;
        int32_t play;
        bool add;
    } cases[] = {{"add while the song plays", APP_CMD_PLAY_SONG, true},
                 {"add while the pattern plays", APP_CMD_PLAY_PATTERN, true},
                 {"delete while the song plays", APP_CMD_PLAY_SONG, false},
                 {"delete while the pattern plays", APP_CMD_PLAY_PATTERN, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.add) {
            app_command(app_window, APP_CMD_ADD_SAMPLER);
            song_sel_plugin = plug_get_count() - 1;
        }
        app_command(app_window, c.play);
        ASSERT_EQ(play_playing, 1);
        const char *lit = c.play == APP_CMD_PLAY_SONG ? "play" : "playp";
        Sprite *s = spr_find_nth(app_screen, lit, 0);
        ASSERT_TRUE(s && !strcmp(s->name, lit));
        ASSERT_EQ(shared_get(s->value), 1.0f);
        if (c.add) {
            app_command(app_window, APP_CMD_ADD_SAMPLER);
        } else {
            plat_headless_answer(PLAT_IDYES);
            app_command(app_window, APP_CMD_DELETE_PLUGIN);
        }
        EXPECT_EQ(play_playing, 0);
        EXPECT_EQ(shared_get(s->value), 0.0f);
    }
}

// New and Delete plugin free what the views draw from; the idle thread redraws all the while
// (the main thread never comes back to its loop here). The sanitizer build catches a redraw
// reading freed patterns or envelopes.
TEST_F(App, NewAndDeleteWhileTheIdleThreadRedraws) {
    for (int i = 0; i < 60; i++) {
        Pattern *p = song_current_pattern();
        ASSERT_NE(p, nullptr);
        song_cell_set(p, 0, 0, PatternCell{37, 1, 2, 0x0510});
        song_pattern_dirty = 1;
        song_automation_dirty = 1;
        plat_sleep_ms(i % 3 == 0 ? 16 : 1);
        if (i % 2) {
            plat_headless_answer(PLAT_IDYES);
            app_command(app_window, APP_CMD_NEW);
            EXPECT_TRUE(song_cell_is_empty(song_cell_get(song_current_pattern(), 0, 0)));
        } else {
            app_command(app_window, APP_CMD_ADD_SAMPLER);
            song_sel_plugin = plug_get_count() - 1;
            plat_headless_answer(PLAT_IDYES);
            app_command(app_window, APP_CMD_DELETE_PLUGIN);
            EXPECT_EQ(plug_get_count(), 1);
        }
    }
}

TEST_F(App, ExitPostsTheQuitOnPressAndRelease) {
    quit_posted();
    app_command(app_window, APP_CMD_EXIT);
    EXPECT_TRUE(quit_posted());
    edit_key_release = 1;
    app_command(app_window, APP_CMD_EXIT);
    edit_key_release = 0;
    EXPECT_TRUE(quit_posted());
    // the loop ends at the quit message
    app_command(app_window, APP_CMD_EXIT);
    int passes = 0;
    while (app_loop_once() && passes < 100) passes++;
    EXPECT_EQ(app_quit, 1);
    EXPECT_EQ(app_exit_code, 0);
}

TEST_F(App, CommandsTable) {
    struct Case {
        int32_t id;
        int32_t release; // dispatched as a key release
        int32_t boxes;   // message boxes shown
    };
    // Commands that show a note or ask; during a key release only New asks. Load, Save and Add
    // custom plugin open their file dialogs instead (cancelled here, so no box).
    const Case cases[] = {
        {APP_CMD_NOT_IMPLEMENTED_A, 0, 1}, {APP_CMD_NOT_IMPLEMENTED_B, 0, 1}, {APP_CMD_NOT_IMPLEMENTED_A, 1, 0},
        {APP_CMD_SAVE, 0, 0},              {APP_CMD_LOAD, 0, 0},              {APP_CMD_SAVE, 1, 0},
        {APP_CMD_DELETE_PLUGIN, 0, 1},     {APP_CMD_DELETE_PLUGIN, 1, 0},     {APP_CMD_ADD_CUSTOM_PLUGIN, 0, 0},
        {APP_CMD_LOAD_INSTRUMENT, 0, 0},   {APP_CMD_NOTHING_A, 0, 0},         {APP_CMD_NOTHING_B, 0, 0},
        {APP_CMD_DIGIT_ONLY_FIRST, 0, 0},  {APP_CMD_DIGIT_ONLY_LAST, 0, 0},   {12345, 0, 0},
    };
    for (const Case &k : cases) {
        edit_key_release = k.release;
        EXPECT_EQ(boxes_for(k.id, PLAT_IDNO), k.boxes) << "command " << k.id << " release " << k.release;
        edit_key_release = 0;
        plat_headless_clear_answers();
    }
    EXPECT_EQ(plug_get_count(), 1);
}

TEST_F(App, NotImplementedNoteNamesTheProgram) {
    testing::internal::CaptureStdout();
    app_command(app_window, APP_CMD_NOT_IMPLEMENTED_B);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("[") + APP_BANNER + "] sorry, not implemented!"), std::string::npos) << out;
}

TEST_F(App, PreviewVoiceAdvancesOnEveryCommandAndWraps) {
    edit_preview_voice = 0;
    const int32_t expect[] = {1, 2, 3, 4, 0, 1};
    for (int32_t v : expect) {
        app_command(app_window, APP_CMD_NOTHING_A);
        EXPECT_EQ(edit_preview_voice, v);
    }
}

TEST_F(App, InstrumentStepsStopAtTheEnds) {
    smp_current_instrument = 254;
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    EXPECT_EQ(smp_current_instrument, 255);
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    EXPECT_EQ(smp_current_instrument, 255);
    smp_current_instrument = 1;
    app_command(app_window, APP_CMD_PREV_INSTRUMENT);
    EXPECT_EQ(smp_current_instrument, 0);
    app_command(app_window, APP_CMD_PREV_INSTRUMENT);
    EXPECT_EQ(smp_current_instrument, 0);
    // not during a key release
    edit_key_release = 1;
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    edit_key_release = 0;
    EXPECT_EQ(smp_current_instrument, 0);
}

TEST_F(App, AddSamplerThenDeleteAsksAndKeepsTheMaster) {
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    ASSERT_EQ(plug_get_count(), 2);
    EXPECT_EQ(plug_at(1)->type, 3);
    // the Master selected: asked, and nothing deleted even on Yes
    song_sel_plugin = 0;
    EXPECT_EQ(boxes_for(APP_CMD_DELETE_PLUGIN, PLAT_IDYES), 1);
    EXPECT_EQ(plug_get_count(), 2);
    // the sampler selected, No: kept
    song_sel_plugin = 1;
    EXPECT_EQ(boxes_for(APP_CMD_DELETE_PLUGIN, PLAT_IDNO), 1);
    EXPECT_EQ(plug_get_count(), 2);
    // Yes: gone, every view to be redrawn
    song_pattern_dirty = 0;
    song_order_dirty = 0;
    EXPECT_EQ(boxes_for(APP_CMD_DELETE_PLUGIN, PLAT_IDYES), 1);
    EXPECT_EQ(plug_get_count(), 1);
    EXPECT_EQ(song_pattern_dirty, 1);
    EXPECT_EQ(song_order_dirty, 1);
    EXPECT_EQ(song_sel_plugin, 0);
}

TEST_F(App, TransportAndRecordSwitch) {
    app_command(app_window, APP_CMD_PLAY_PATTERN);
    EXPECT_EQ(play_playing, 1);
    EXPECT_EQ(play_song_mode, 0);
    app_command(app_window, APP_CMD_RECORD); // stops and switches recording on
    EXPECT_EQ(play_playing, 0);
    EXPECT_EQ(edit_record, 1);
    Sprite *rec = spr_find_by_name(app_screen, "rec");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(spr_value(rec), 1.0f);
    app_command(app_window, APP_CMD_RECORD);
    EXPECT_EQ(edit_record, 0);
    EXPECT_EQ(spr_value(rec), 0.0f);
}

TEST_F(App, MenuCommandsArriveThroughTheWindowProcedure) {
    // a command message from a menu item: low word the id, high word 0
    plat_headless_answer(PLAT_IDYES);
    int32_t before = plat_message_box_count();
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    plat_post_message(app_window, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(APP_CMD_NEXT_INSTRUMENT, 0), 0);
    smp_current_instrument = 7;
    pump();
    EXPECT_EQ(smp_current_instrument, 8);
    EXPECT_EQ(plat_message_box_count(), before);
}

// Menu 600's popups, opened by the screen's menu button with the mouse and chosen with keys
// inside the menu's modal loop: the choice reaches app_command.
struct MenuScript {
    std::vector<int32_t> keys;
    size_t next = 0;
    static void hook(void *user) {
        MenuScript *s = (MenuScript *)user;
        if (s->next < s->keys.size()) {
            plat_headless_key(app_window, s->keys[s->next], 1);
            plat_headless_key(app_window, s->keys[s->next], 0);
            s->next++;
        } else {
            plat_headless_set_modal_hook(nullptr, nullptr);
        }
    }
};

TEST_F(App, MenuButtonOpensThePluginsPopupAndItsChoiceIsDispatched) {
    // File: New, Load, Save, Save As, a separator, Help, Exit. Plugins: Add sampler, Add
    // plug-in..., Add custom plugin, Delete plugin, a separator, the selected plug-in's editor
    // and its bypass.
    const int32_t counts[5] = {7, 7, 1, 13, 3};
    for (int i = 0; i < 5; i++) {
        ASSERT_NE(app_popup_menus[i], nullptr) << i;
        EXPECT_EQ(plat_menu_count(app_popup_menus[i]), counts[i]) << i;
    }
    Sprite *b = spr_find_by_name(app_screen, "plugins");
    ASSERT_NE(b, nullptr);
    pump();
    MenuScript script;
    script.keys = {PLAT_VK_DOWN, PLAT_VK_RETURN}; // the first item: "Add sampler"
    plat_headless_set_modal_hook(&MenuScript::hook, &script);
    int32_t x = b->x + b->width / 2, y = b->y + b->height / 2;
    plat_headless_mouse_button(app_window, 0, 1, x, y, 0);
    plat_headless_mouse_button(app_window, 0, 0, x, y, 0);
    pump(50);
    plat_headless_set_modal_hook(nullptr, nullptr);
    EXPECT_EQ(plug_get_count(), 2);
    EXPECT_EQ(script.next, 2u);
}

TEST_F(App, IdleThreadRedrawsWhileTheMainThreadIsAway) {
    pump();
    song_pattern_dirty = 1;
    // the main thread stays away from its loop (a menu, a long command)
    for (int i = 0; i < 200 && song_pattern_dirty == 1; i++) plat_sleep_ms(5);
    EXPECT_EQ(song_pattern_dirty, 0);
    EXPECT_GE(app_idle_count, 3);
}

// While the loop keeps finding no message the idle thread has nothing to do and waits, looking
// now and then; counting a period every 5 ms it would count about a hundred here.
TEST_F(App, IdleThreadWaitsWhileTheLoopKeepsComingBack) {
    pump();
    const uint32_t before = app_idle_period_count();
    const uint32_t start = plat_ticks_ms();
    while (plat_ticks_ms() - start < 500) app_loop_once();
    EXPECT_LT(app_idle_period_count() - before, 40u);
    // and once the loop stays away it counts again, and redraws
    song_pattern_dirty = 1;
    for (int i = 0; i < 200 && song_pattern_dirty == 1; i++) plat_sleep_ms(5);
    EXPECT_EQ(song_pattern_dirty, 0);
    EXPECT_GT(app_idle_period_count() - before, 2u);
}

// Stopped, with nothing able to sound and the musician away, the output sleeps. A message wakes
// it before it is handled; so do a start of play and a note that came by no message.
TEST_F(App, TheOutputSleepsWhileNothingCanSoundAndWakesForAnything) {
    app_doze_set_after_ms(100);
    // the virtual card plays 5 ms of audio at each pass of the loop
    auto pass = [] {
        plat_sound_advance(drv_sound_buffer(), 882);
        app_loop_once();
    };
    auto run_until = [&](auto pred) {
        for (int i = 0; i < 600 && !pred(); i++) pass();
        return pred();
    };
    auto asleep = [] { return drv_dozing() == 1; };
    auto awake = [] { return drv_dozing() == 0; };
    const uint32_t t0 = plat_ticks_ms();
    ASSERT_TRUE(run_until(asleep));
    EXPECT_GE(plat_ticks_ms() - t0, 100u) << "not before the musician has been away that long";
    EXPECT_EQ(plat_sound_suspended(drv_sound_buffer()), 1);
    // the first message wakes it, before its handler runs
    plat_headless_mouse_move(app_window, 10, 10);
    pass();
    EXPECT_EQ(drv_dozing(), 0);
    EXPECT_EQ(plat_sound_suspended(drv_sound_buffer()), 0);
    // play started without a message wakes it at the next pass, and keeps it awake
    ASSERT_TRUE(run_until(asleep));
    play_start_song();
    pass();
    EXPECT_EQ(drv_dozing(), 0);
    for (int i = 0; i < 60; i++) pass();
    EXPECT_EQ(drv_dozing(), 0) << "asleep while playing";
    play_stop();
    // a sampler note sent straight to the plugin wakes it within 100 ms of passes
    ASSERT_EQ(plug_add_sampler(), 1);
    ASSERT_EQ(plug_connect(plug_get_count() - 1, 0), 1);
    Plugin *p = plug_at(plug_get_count() - 1);
    Sample *smp = smp_new_sample(&smp_instruments[0], 0);
    smp->length = 11025;
    smp->data = smp_alloc_sample_data(smp->length);
    for (int32_t i = 0; i < smp->length; i++) smp->data[i] = (float)std::sin(i * 0.05);
    smp->data_right = smp->data;
    smp->volume = 1.0f;
    smp_instruments[0].sample_count = 1;
    ASSERT_TRUE(run_until(asleep));
    p->command(p, Q4_CMD_INSTRUMENT, 0);
    p->command(p, Q4_CMD_NOTE_ON, 48);
    int passes = 0;
    while (drv_dozing() && passes < 100) {
        pass();
        passes++;
    }
    EXPECT_EQ(drv_dozing(), 0);
    EXPECT_LE(passes, 20);
    // and while the note sounds it does not sleep again, nor once it has played out
    for (int i = 0; i < 60; i++) pass();
    EXPECT_TRUE(awake());
    ASSERT_TRUE(run_until(asleep)) << "the sample plays out in about 1.3 s";
    app_doze_set_after_ms(0);
}

TEST_F(App, RedrawShowsThePlayedRowInTheWindow) {
    Pattern *p = song_pattern(0);
    ASSERT_NE(p, nullptr);
    song_cell_set(p, 0, 3, PatternCell{37, 1, 255, 0xFF00});
    song_cur_row = 0;
    song_pattern_dirty = 1;
    pump();
    PlatSurface *a = plat_surface_create(800, 600), *b = plat_surface_create(800, 600);
    ASSERT_EQ(plat_window_read_pixels(app_window, a), 1);
    song_cur_row = 3; // as the player moves on
    song_pattern_dirty = 1;
    pump();
    ASSERT_EQ(plat_window_read_pixels(app_window, b), 1);
    int32_t inside = 0, outside = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            bool in_view = x >= scr_pat_left - 32 && x < scr_pat_left + scr_pat_width + 32 && y >= scr_pat_top - 2 &&
                           y < scr_pat_top + (scr_visible_rows + 1) * scr_row_height;
            bool d = plat_get_pixel(a, x, y) != plat_get_pixel(b, x, y);
            if (!in_envelope_view(x, y)) (in_view ? inside : outside) += d;
            if (!in_envelope_view(x, y)) {
                EXPECT_EQ(plat_get_pixel(b, x, y), plat_get_pixel(app_screen->back_buffer, x, y)) << x << "," << y;
            }
            if (HasFailure()) break;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    plat_surface_destroy(a);
    plat_surface_destroy(b);
}

TEST_F(App, SongOnTheCommandLineLoads) {
    const std::string song = std::string(Q4_RUN_DIR) + "/songs/demo1.q4s";
    if (!exists(song)) GTEST_SKIP() << "no demo song";
    int32_t before = plat_message_box_count();
    EXPECT_EQ(app_load_song_argument(song.c_str()), 1);
    EXPECT_EQ(plat_message_box_count(), before);
    EXPECT_GT(plug_get_count(), 1);
    EXPECT_GT(song_order_length, 1);
    EXPECT_EQ(play_suspended, 0);
}

TEST_F(App, BadSongOnTheCommandLineLeavesTheNewSongAndSaysWhy) {
    const std::string dir = test_temp_dir("app-bad-song");
    struct Bad {
        std::string name;
        std::string bytes;
    };
    std::string demo;
    {
        std::ifstream in(std::string(Q4_RUN_DIR) + "/songs/demo1.q4s", std::ios::binary);
        demo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const Bad bad[] = {
        {"missing.q4s", ""},
        {"notasong.q4s", "RIFF this is not a song"},
        {"cut.q4s", demo.substr(0, demo.size() > 100 ? 100 : demo.size())},
    };
    for (const Bad &b : bad) {
        std::string path = dir + "/" + b.name;
        if (!b.bytes.empty()) std::ofstream(path, std::ios::binary) << b.bytes;
        testing::internal::CaptureStdout();
        int32_t before = plat_message_box_count();
        EXPECT_EQ(app_load_song_argument(path.c_str()), 0) << b.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plat_message_box_count(), before + 1) << b.name;
        EXPECT_NE(out.find("[" APP_CAPTION "] The song \"" + path + "\" cannot be loaded:"), std::string::npos) << out;
        EXPECT_EQ(plug_get_count(), 1) << b.name;
        EXPECT_EQ(song_order_length, 1) << b.name;
    }
}

// Counts the dialogs the shutdown opens; in a Save dialog types a file name and Enter, or
// cancels it when the name is empty.
struct SaveDialogScript {
    static inline std::atomic<int32_t> dialogs{0};
    static inline std::string name;
    static inline PlatDialog *seen = nullptr;
    static void hook(void *) {
        PlatDialog *d = plat_dialog_active();
        PlatMsg m;
        if (!d || d == seen || plat_peek_message(&m, 0)) return;
        seen = d;
        dialogs++;
        if (name.empty()) {
            plat_dialog_end(d, 0);
            return;
        }
        PlatWindow *w = plat_dialog_window(d);
        for (char c : name) plat_headless_char(w, (unsigned char)c);
        plat_headless_key(w, PLAT_VK_RETURN, 1);
        plat_headless_key(w, PLAT_VK_RETURN, 0);
    }
    static void arm(const std::string &n) {
        dialogs = 0;
        seen = nullptr;
        name = n;
        plat_headless_set_modal_hook(&hook, nullptr);
    }
};

TEST_F(App, ShutdownAsksToSaveNoExitsWithTheReport) {
    app_command(app_window, APP_CMD_PLAY_SONG);
    plat_headless_answer(PLAT_IDNO);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int32_t before = plat_message_box_count();
    SaveDialogScript::arm(test_temp_dir("app-no-save") + "/never");
    int32_t code = app_shutdown();
    plat_headless_set_modal_hook(nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(plat_message_box_count(), before + 1);
    EXPECT_NE(out.find("[" APP_CAPTION "] Do you want to save last changes before quitting?"), std::string::npos);
    EXPECT_EQ(SaveDialogScript::dialogs, 0) << "No saves nothing";
    EXPECT_NE(err.find("underruns: 0\n"), std::string::npos) << err; // the virtual device never runs dry
    EXPECT_NE(out.find("Memory not freed = "), std::string::npos);
    EXPECT_EQ(play_playing, 0);
    EXPECT_EQ(app_screen, nullptr);
}

TEST_F(App, ShutdownYesRunsTheSaveCommand) {
    plat_headless_answer(PLAT_IDYES);
    const std::string file = test_temp_dir("app-yes-save") + "/kept";
    testing::internal::CaptureStdout();
    int32_t before = plat_message_box_count();
    // The tracker may still ask something on the way out (the main window is gone by then).
    SaveDialogScript::arm(file);
    app_shutdown();
    plat_headless_set_modal_hook(nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // the question, then the Save dialog; the song is in the file named there
    EXPECT_EQ(plat_message_box_count(), before + 1) << out;
    EXPECT_EQ(SaveDialogScript::dialogs, 1);
    std::ifstream f(file + ".q4s", std::ios::binary);
    char magic[5] = {};
    f.read(magic, 4);
    EXPECT_STREQ(magic, "q4tr");
}

// New and Load replace the ticks per row and the edit step; their displays follow, so the
// screen never shows a tempo or a step the song does not have.
TEST_F(App, NewAndLoadShowTheirTicksPerRowAndStep) {
    auto shown = [](Sprite *s) {
        char buf[SPR_TEXT_SIZE];
        spr_get_text(s, buf, sizeof buf);
        return std::string(buf);
    };
    ASSERT_TRUE(scr_spr_tpbv && scr_spr_addv);
    const std::string song = test_temp_dir("app-settings-shown") + "/three.q4s";
    song_tpb = 3;
    ASSERT_EQ(file_save_song(song.c_str()), 1);
    song_tpb = 6;
    scr_show_tpb();
    app_command(app_window, APP_CMD_STEP_1 + 4); // step 5
    ASSERT_EQ(shown(scr_spr_addv), "5");
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    EXPECT_EQ(shown(scr_spr_tpbv), std::to_string(song_tpb));
    EXPECT_EQ(shown(scr_spr_addv), std::to_string(song_edit_step));
    EXPECT_EQ(song_edit_step, 1);
    // the loaded song's 3 ticks per row, and the step New gave it
    app_command(app_window, APP_CMD_STEP_1 + 6);
    ASSERT_EQ(file_cmd_load_path(app_window, song.c_str()), 1);
    EXPECT_EQ(song_tpb, 3);
    EXPECT_EQ(shown(scr_spr_tpbv), "3");
    EXPECT_EQ(shown(scr_spr_addv), std::to_string(song_edit_step));
}

// A new block marked with the start and end keys below an old one is the rows between the
// new marks, with the screen redrawn between the keys as it is while a musician works.
TEST_F(App, BlockMarkedBelowTheLastOneIsTheRowsBetweenItsMarks) {
    Pattern *p = song_current_pattern();
    for (int32_t r = 0; r < 16; r++) song_cell_set(p, 0, r, PatternCell{1 + r, 0, 255, 0xFF00});
    auto mark = [&](int32_t row, int32_t id) {
        song_cur_row = row;
        app_command(app_window, id);
        song_pattern_dirty = 1;
        pump();
    };
    mark(5, APP_CMD_BLOCK_START);
    mark(6, APP_CMD_BLOCK_END);
    mark(12, APP_CMD_BLOCK_START);
    mark(13, APP_CMD_BLOCK_END);
    EXPECT_EQ(edit_block_first_row, 12);
    EXPECT_EQ(edit_block_last_row, 13);
    app_command(app_window, APP_CMD_BLOCK_UP);
    p = song_current_pattern();
    for (int32_t r = 0; r < 16; r++)
        EXPECT_EQ(song_cell_get(p, 0, r).note, 1 + r + (r == 12 || r == 13 ? 1 : 0)) << "row " << r;
}

// A selection gesture lasts while the shifted cursor key repeats; every release ends it, so the
// next Shift+Down starts a new block at the cursor, as the design has it.
TEST_F(App, ASelectionGestureEndsWithEveryKeyRelease) {
    song_cur_row = 8;
    plat_headless_key(app_window, PLAT_VK_LSHIFT, 1);
    pump();
    for (int i = 0; i < 3; i++) { // Down held: the key repeats
        plat_headless_key(app_window, PLAT_VK_DOWN, 1);
        pump();
    }
    EXPECT_EQ(edit_selecting, 1);
    EXPECT_EQ(song_cur_row, 11);
    EXPECT_EQ(edit_block_first_row, 8);
    EXPECT_EQ(edit_block_last_row, 11);
    plat_headless_key(app_window, PLAT_VK_DOWN, 0);
    pump();
    EXPECT_EQ(edit_selecting, 0);
    // Down tapped again with Shift still held: a new block from the cursor
    plat_headless_key(app_window, PLAT_VK_DOWN, 1);
    plat_headless_key(app_window, PLAT_VK_DOWN, 0);
    pump();
    plat_headless_key(app_window, PLAT_VK_LSHIFT, 0);
    pump();
    EXPECT_EQ(edit_selecting, 0);
    EXPECT_EQ(song_cur_row, 12);
    EXPECT_EQ(edit_block_first_row, 11);
    EXPECT_EQ(edit_block_last_row, 12);
}

// Yes at the quit question and then no file: the tracker goes back to the song instead of
// ending without it. Cases: the Save dialog cancelled; a name whose file cannot be written (a
// folder of that name: the replace question is answered Yes, the error is shown); a name that
// is saved, which ends the program at once. A command sent after the failed save is handled by
// the loop, and the next quit, answered No, ends it.
TEST_F(App, QuitWhoseSaveDidNotHappenGoesBackToTheSong) {
    struct Case {
        const char *what;
        const char *name;  // typed in the Save dialog, in the case's folder; "" cancels
        bool folder;       // a folder of that name (with .q4s) stands where the file would go
        bool stays;        // the tracker goes on after the first quit
        int32_t boxes;     // message boxes until the program may end
    } cases[] = {
        {"cancelled", "", false, true, 2},          // question, (back), question
        {"not written", "taken", true, true, 4},    // question, replace?, cannot be saved, question
        {"saved", "kept", false, false, 1},         // question
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = test_temp_dir(std::string("app-quit-") + c.name);
        if (c.folder) std::filesystem::create_directories(dir + "/" + c.name + ".q4s");
        plat_headless_clear_answers();
        plat_headless_answer(PLAT_IDYES); // save before quitting
        if (c.folder) plat_headless_answer(PLAT_IDYES); // replace it
        if (c.folder) plat_headless_answer(PLAT_IDOK);  // cannot be saved
        if (c.stays) plat_headless_answer(PLAT_IDNO);  // the second quit
        SaveDialogScript::arm(*c.name ? dir + "/" + c.name : "");
        const int32_t record = edit_record;
        // After the first Save dialog: a command, and quit once more.
        std::atomic<bool> done{false};
        std::thread user([&] {
            for (int i = 0; i < 10000 && !done && !(SaveDialogScript::dialogs > 0 && app_quit == 0); i++)
                plat_sleep_ms(1);
            if (done) return;
            plat_post_message(app_window, PLAT_WM_COMMAND, APP_CMD_RECORD, 0);
            plat_sleep_ms(50);
            plat_post_quit(0);
        });
        testing::internal::CaptureStdout();
        const int32_t before = plat_message_box_count();
        app_command(app_window, APP_CMD_EXIT);
        app_run_until_quit();
        done = true;
        user.join();
        std::string out = testing::internal::GetCapturedStdout();
        plat_headless_set_modal_hook(nullptr, nullptr);
        EXPECT_EQ(plat_message_box_count() - before, c.boxes) << out;
        EXPECT_EQ(SaveDialogScript::dialogs, 1);
        // the loop went on after the failed save: the command was handled there
        EXPECT_EQ(edit_record != record, c.stays);
        if (c.folder) {
            EXPECT_NE(out.find("The song cannot be saved"), std::string::npos) << out;
        }
        if (!c.stays) {
            EXPECT_TRUE(exists(dir + "/" + c.name + ".q4s"));
        }
        // the next test case starts from a running loop
        app_quit = 0;
        edit_record = 0;
    }
}

// The envelope view draws into the window only: its row marker follows the row, a point is a
// 4 x 4 square, and the back buffer stays the picture without them.
class EnvView : public App {
protected:
    void SetUp() override {
        App::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pump();
        app_quit = 1; // the idle thread ends; the test redraws by itself
        plat_sleep_ms(30);
    }
    uint32_t shown(int32_t x, int32_t y) {
        PlatSurface *s = plat_surface_create(800, 600);
        plat_window_read_pixels(app_window, s);
        uint32_t p = plat_get_pixel(s, x, y);
        plat_surface_destroy(s);
        return p;
    }
    int32_t marker_pixels(int32_t x) {
        PlatSurface *s = plat_surface_create(800, 600);
        plat_window_read_pixels(app_window, s);
        int32_t n = 0;
        for (int32_t y = scr_env_top; y < scr_env_top + scr_env_height; y++)
            n += plat_get_pixel(s, x, y) == plat_color_to_pixel(PLAT_RGB(112, 112, 112));
        plat_surface_destroy(s);
        return n;
    }
};

TEST_F(EnvView, RowMarkerFollowsTheRow) {
    Pattern *p = song_current_pattern();
    ASSERT_NE(p, nullptr);
    song_set_rows(p, 64);
    song_cur_row = 16;
    song_automation_dirty = 1;
    song_pattern_dirty = 1;
    app_redraw();
    const int32_t x16 = scr_env_left + 16 * scr_env_width / 64;
    EXPECT_GT(marker_pixels(x16), scr_env_height / 3);
    EXPECT_EQ(marker_pixels(scr_env_left), 0);
    if (scr_env_width == 256) {
        EXPECT_EQ(x16, scr_env_left + 64);
    }
    // the back buffer never holds the marker
    int32_t in_back = 0;
    for (int32_t y = scr_env_top; y < scr_env_top + scr_env_height; y++)
        in_back += plat_get_pixel(app_screen->back_buffer, x16, y) == plat_color_to_pixel(PLAT_RGB(112, 112, 112));
    EXPECT_EQ(in_back, 0);
    // the next row moves it; the old column shows the background again
    song_cur_row = 32;
    song_pattern_dirty = 1;
    app_redraw();
    EXPECT_GT(marker_pixels(scr_env_left + 32 * scr_env_width / 64), scr_env_height / 3);
    EXPECT_EQ(marker_pixels(x16), 0);
    // a pattern redraw at the same row (Left/Right while stopped) keeps the marker
    const int32_t at32 = marker_pixels(scr_env_left + 32 * scr_env_width / 64);
    for (int32_t i = 0; i < 3; i++) {
        env_view_follow_row(app_window, app_screen);
        EXPECT_EQ(marker_pixels(scr_env_left + 32 * scr_env_width / 64), at32);
    }
    app_command(app_window, APP_CMD_NEXT_TRACK);
    app_redraw();
    EXPECT_EQ(marker_pixels(scr_env_left + 32 * scr_env_width / 64), at32);
}

TEST_F(EnvView, OnePointShowsOnlyItsSquare) {
    AutomationEnvelope *e = auto_current_envelope();
    ASSERT_NE(e, nullptr) << "the Master's first parameter has an envelope for pattern 0";
    auto_clear(e);
    ASSERT_NE(auto_insert(e, 100, 20.0f), nullptr);
    song_automation_dirty = 1;
    app_redraw();
    const int32_t px = scr_env_left + 100, py = scr_env_top + scr_env_h - 20;
    const uint32_t point = plat_color_to_pixel(PLAT_RGB(240, 240, 240));
    for (int32_t y = py - 2; y < py + 2; y++)
        for (int32_t x = px - 2; x < px + 2; x++) EXPECT_EQ(shown(x, y), point) << x << "," << y;
    EXPECT_NE(shown(px + 2, py), point);
    EXPECT_NE(shown(px - 3, py), point);
    auto_clear(e);
    song_automation_dirty = 1;
    app_redraw();
    EXPECT_NE(shown(px, py), point);
}

TEST(AppZoom, SettingText) {
    struct Case {
        const char *text;
        int32_t zoom;
    } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {" 2 ", 2}, {"0", 0}, {"", 0}, {"4", 0}, {"2x", 0}, {"-1", 0}, {"12", 0}};
    for (const Case &c : cases) EXPECT_EQ(app_zoom_setting(c.text), c.zoom) << '"' << c.text << '"';
    EXPECT_EQ(app_zoom_setting(nullptr), 0);
}

class AppZoomed : public App {
protected:
    void before_start() override {
        mem_start();
        CfgHandle *h = cfg_open_root();
        ASSERT_NE(h, nullptr);
        cfg_create_sub(h, "q4");
        cfg_set_string(h, "zoom", "2");
        cfg_close(h);
    }
};

TEST_F(AppZoomed, TheZoomSettingIsApplied) {
    EXPECT_EQ(plat_window_zoom(app_window), 2);
}

TEST_F(App, WithoutAZoomSettingTheDisplayDecides) {
    EXPECT_EQ(plat_window_zoom(app_window), plat_display_zoom_auto());
}

TEST(AppResources, MenuSixHundredHoldsTheFivePopups) {
    const char *titles[5] = {"&File", "&Plugins", "&Options", "&Edit", "&Sampler"};
    const int32_t items[5] = {7, 7, 1, 13, 3};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(res_menu_main[i].title, titles[i]);
        EXPECT_EQ(res_menu_main[i].count, items[i]);
    }
    EXPECT_EQ(res_menu_main[0].items[6].id, APP_CMD_EXIT);
    EXPECT_EQ(res_menu_main[0].items[4].id, 0); // separator
    EXPECT_EQ(res_menu_main[0].items[3].id, APP_CMD_SAVE_AS);
    EXPECT_STREQ(res_menu_main[0].items[3].text, "Save As");
    // Help, above Exit: the key reference
    EXPECT_STREQ(res_menu_main[0].items[5].text, "Help");
    EXPECT_EQ(res_menu_main[0].items[5].id, APP_CMD_HELP);
    EXPECT_STREQ(res_menu_main[3].items[12].text, "Paste pattern");
    EXPECT_EQ(res_menu_main[3].items[12].id, APP_CMD_PASTE_PATTERN);
    EXPECT_EQ(res_menu_main[1].items[1].id, APP_CMD_BROWSE_PLUGINS);
    EXPECT_EQ(res_menu_main[1].items[5].id, APP_CMD_PLUGIN_EDITOR);
    EXPECT_EQ(res_menu_main[1].items[6].id, APP_CMD_BYPASS_PLUGIN);
}

} // namespace
