// The whole program started headless, its idle thread redrawing while the main thread edits.
// Built also with ThreadSanitizer, which must stay silent, and with AddressSanitizer. A program
// of its own: the program is started once in a process, as it is by a musician.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>

#include "app/app.h"
#include "app/app_commands.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"

// The envelope view edited by the mouse and the history through the program's own loop while
// its idle thread redraws the view: a long stream of messages keeps the loop from finding its
// queue empty, so the idle thread draws the current envelope between and during them. The
// redraw must never read points as they are moved or after they are freed (the sanitizer
// builds see both).
TEST(Stress, EnvelopeEditsWhileTheIdleThreadRedraws) {
    ASSERT_EQ(test_app_start("stress-app"), 1);
    plug_cur_cparam = 0; // the Master's volume, in pattern 0
    Sprite *env = spr_find_by_name(app_screen, "env");
    ASSERT_NE(env, nullptr);
    const int32_t left = env->x, bottom = env->y + env->height - 1, w = env->width, h = env->height;
    auto handle_all = [] {
        PlatMsg m;
        while (plat_peek_message(&m, 0)) app_loop_once();
    };
    std::mt19937 rng(5);
    auto pick = [&](int32_t n) { return (int32_t)(rng() % (uint32_t)n); };
    auto start = std::chrono::steady_clock::now();
    int32_t rounds = 0;
    while (rounds < 20 || std::chrono::steady_clock::now() < start + std::chrono::seconds(2)) {
        // points put and dragged across the view, then most of them deleted
        for (int32_t k = 0; k < 12; k++) {
            int32_t x = left + 2 + pick(w - 4), y = bottom - pick(h);
            plat_headless_mouse_button(app_window, 0, 1, x, y, 0);
            for (int32_t i = 0; i < 150; i++) plat_headless_mouse_move(app_window, left + pick(w), bottom - pick(h));
            plat_headless_mouse_button(app_window, 0, 0, x, y, 0);
        }
        for (int32_t x = left; x < left + w; x += 3) {
            plat_headless_mouse_button(app_window, 1, 1, x, bottom - 2, 0);
            plat_headless_mouse_button(app_window, 1, 0, x, bottom - 2, 0);
        }
        handle_all();
        // the history walked back and forth while the idle thread goes on redrawing
        for (int32_t i = 0; i < 10; i++) app_command(app_window, APP_CMD_UNDO);
        for (int32_t i = 0; i < 10; i++) app_command(app_window, APP_CMD_REDO);
        rounds++;
    }
    // the idle thread was redrawing all along: the loop never found its queue empty
    EXPECT_GT(app_idle_count, 2);
    // and the points are a whole list, in order
    AutomationEnvelope *e = auto_current_envelope();
    ASSERT_NE(e, nullptr);
    AutomationPoint *prev = nullptr;
    for (AutomationPoint *p = e->first; p; prev = p, p = p->next) {
        ASSERT_EQ(p->prev, prev);
        if (prev) {
            ASSERT_LT(prev->x, p->x);
        }
    }
    EXPECT_EQ(e->last, prev);
    scr_repeat_join();
    test_app_shutdown();
}

// The player turns the selected plugin's wheel as its automation goes and asks for the value
// texts, which the idle thread's redraw writes, asking the plugin for them; meanwhile the main
// thread rebuilds the panels through a long stream of commands, asking the plugin too. The
// Master's text (one buffer) must never be written by both at once.
TEST(Stress, PanelsRebuiltWhileTheIdleThreadWritesThePlayersValues) {
    // a clock of real time, so the player goes on through the rows all along
    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    ASSERT_EQ(test_app_start("stress-app-panels"), 1);
    song_sel_plugin = 0;
    plug_cur_cparam = 0;
    AutomationEnvelope *e = auto_current_envelope();
    ASSERT_NE(e, nullptr);
    auto_insert(e, 0, 10.0f);
    auto_insert(e, 250, 200.0f);
    e->enabled = 1;
    song_tpb = 1;
    play_set_bpm(255);
    play_start_pattern();
    auto start = std::chrono::steady_clock::now();
    int32_t rounds = 0;
    std::set<int32_t> rows;
    int32_t idle = 0;
    while (rounds < 10 || std::chrono::steady_clock::now() < start + std::chrono::seconds(2)) {
        // commands handed straight to the window: the main thread stays away from its loop,
        // long enough for the idle thread to redraw several times
        for (int32_t i = 0; i < 40 || (app_idle_count < 6 && i < 4000); i++)
            plat_send_message(app_window, PLAT_WM_COMMAND, i % 2 ? APP_CMD_PREV_INSTRUMENT : APP_CMD_NEXT_INSTRUMENT, 0);
        if (app_idle_count > idle) idle = app_idle_count;
        // then a few passes of the loop (the player keeps asking for repaints: the queue may
        // never be empty under a sanitizer)
        for (int32_t i = 0; i < 10; i++) app_loop_once();
        rows.insert(song_cur_row);
        rounds++;
    }
    // the idle thread redrew all along, and the player went on through the rows meanwhile
    EXPECT_GT(idle, 2);
    EXPECT_GT(rows.size(), 3u);
    play_stop();
    test_app_shutdown();
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
}
