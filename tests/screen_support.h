// The main screen on the headless backend for the suites that drive it: the default skin as
// start-up makes it, mouse input through the window's procedure, and a holder's text compared
// with the font's own rendering. Header only: each test program has its own screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/app.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "resources/res.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"

struct TestMainScreen {
    PlatWindow *window = nullptr;
    Screen *screen = nullptr;
};

// One screen of the default skin for the whole program, as start-up makes it, its window
// handled by `proc`; later calls return the same one.
inline TestMainScreen &test_main_screen(PlatWndProc proc) {
    static TestMainScreen m;
    if (m.screen) return m;
    test_engine_reset();
    plat_init(PLAT_HEADLESS);
    m.window = plat_window_create("q4", 800, 600, proc, nullptr);
    spr_init();
    char old[4096];
    plat_get_cwd(old, sizeof old);
    plat_set_cwd((std::string(Q4_RUN_DIR) + "/skins").c_str());
    m.screen = spr_create_screen(m.window, 800, 600, "screen.sdl");
    m.screen->on_wheel_changed = scr_on_wheel_changed;
    m.screen->on_slider_changed = scr_on_slider_changed;
    scr_build(m.screen);
    plat_set_cwd(old);
    spr_tile_background(m.screen);
    scr_install_link(m.screen);
    test_install_app_shell();
    app_window = m.window;
    app_screen = m.screen;
    res_menu_load(RES_MENU_MAIN, app_popup_menus);
    return m;
}

inline void test_pump();

// Before each test: a fresh engine, no held button or captured sprite, nothing waiting in the
// queue, the player stopped at the start of pattern 0.
inline void test_screen_reset() {
    test_engine_reset();
    scr_repeat_join();
    test_pump();
    scr_button_down = 0;
    scr_captured = nullptr;
    song_cur_row = 0;
    song_cur_pos = 0;
    song_cur_pattern = 0;
    play_stop();
}

// Set when test_pump saw a quit message, which it does not dispatch.
inline bool test_quit_seen = false;

// Handles every message the queue holds.
inline void test_pump() {
    PlatMsg msg;
    while (plat_peek_message(&msg, 1)) {
        if (msg.message == PLAT_WM_QUIT) {
            test_quit_seen = true;
            continue;
        }
        plat_dispatch_message(&msg);
    }
}

// Mouse input at a client pixel, each handled before the call returns.
inline void test_mouse_press(PlatWindow *w, int32_t x, int32_t y, int32_t button = 0) {
    plat_headless_mouse_button(w, button, 1, x, y, 0);
    test_pump();
}
inline void test_mouse_release(PlatWindow *w, int32_t x, int32_t y, int32_t button = 0) {
    plat_headless_mouse_button(w, button, 0, x, y, 0);
    test_pump();
}
inline void test_mouse_move(PlatWindow *w, int32_t x, int32_t y) {
    plat_headless_mouse_move(w, x, y);
    test_pump();
}
// A press and a release at one place, and the held-button worker it may have started ended.
inline void test_click_at(PlatWindow *w, int32_t x, int32_t y, int32_t button = 0) {
    test_mouse_press(w, x, y, button);
    test_mouse_release(w, x, y, button);
    scr_repeat_join();
}

// The n-th sprite of that name, or none when there are fewer.
inline Sprite *test_nth(Screen *s, const char *name, int32_t n) {
    Sprite *x = spr_find_nth(s, name, n);
    return x && !strcmp(x->name, name) ? x : nullptr;
}

// A text drawn by the font itself at the holder's place, compared pixel for pixel with the
// screen's back buffer.
inline ::testing::AssertionResult test_shows_text(Screen *screen, const Sprite *holder, const char *text, PlatColor fg,
                                                  PlatColor bg) {
    if (!holder) return ::testing::AssertionFailure() << "no holder";
    PlatSize e = plat_text_extent(scr_spr_system->font, text);
    PlatSurface *ref = plat_surface_create(e.cx, e.cy);
    plat_text_draw(ref, scr_spr_system->font, text, 0, 0, fg, bg, 0);
    for (int32_t y = 0; y < e.cy; y++)
        for (int32_t x = 0; x < e.cx; x++)
            if (plat_get_pixel(ref, x, y) != plat_get_pixel(screen->back_buffer, holder->x + x, holder->y + y)) {
                plat_surface_destroy(ref);
                return ::testing::AssertionFailure()
                       << "'" << text << "' not shown at " << holder->x << "," << holder->y << " (pixel " << x << "," << y << ")";
            }
    plat_surface_destroy(ref);
    return ::testing::AssertionSuccess();
}
