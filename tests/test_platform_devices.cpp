// The null sound device's clock, integer zoom at presentation, and the physical key positions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"

namespace {

struct Headless : ::testing::Test {
    void SetUp() override { ASSERT_EQ(plat_init(PLAT_HEADLESS), 1); }
    void TearDown() override {
        plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
        plat_shutdown();
    }
};

// ---------------------------------------------------------------------------------------------
// The null sound device

TEST_F(Headless, NullDevicePlaysIntoNothingAtTheByteRate) {
    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    char err[128] = "";
    const int32_t size = 8 * 2048, rate = 44100, byte_rate = rate * 4;
    PlatSound *s = plat_sound_create(rate, 16, 2, size, err, sizeof err);
    ASSERT_NE(s, nullptr) << err;
    EXPECT_EQ(plat_sound_device_of(s), PLAT_SOUND_DEVICE_NULL);
    int32_t cur = -1;
    // Not playing: the clock stands still.
    plat_sleep_ms(30);
    ASSERT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_OK);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(plat_sound_bytes_played(s), 0);

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(plat_sound_play(s, 1), PLAT_SOUND_OK);
    plat_sleep_ms(150);
    const int64_t played = plat_sound_bytes_played(s);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_OK);
    // Loose bounds: it moved by a good part of the time slept, never ahead of real time, and the
    // cursor is where the bytes played (laps of the buffer counted) put it.
    EXPECT_GE(played, (int64_t)byte_rate / 20); // at least 50 ms of the 150 slept
    EXPECT_LE(played, (int64_t)(secs * byte_rate) + 4);
    EXPECT_GT(played, size); // it wrapped: 150 ms is more than the 93 ms buffer
    EXPECT_EQ(played % 4, 0); // whole frames
    EXPECT_GE(cur, 0);
    EXPECT_LT(cur, size);
    int32_t cur2;

    // Stopped, it stays.
    plat_sound_stop(s);
    plat_sleep_ms(10);
    const int64_t stopped = plat_sound_bytes_played(s);
    plat_sound_get_position(s, &cur);
    plat_sleep_ms(40);
    plat_sound_get_position(s, &cur2);
    EXPECT_EQ(cur2, cur);
    EXPECT_EQ(plat_sound_bytes_played(s), stopped);
    EXPECT_EQ(stopped % size, cur); // every byte played passed the cursor
    plat_sound_destroy(s);
}

TEST_F(Headless, NullDeviceWithoutLoopingStopsAtTheEnd) {
    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    // 20 ms of sound.
    PlatSound *s = plat_sound_create(8000, 16, 1, 320, nullptr, 0);
    ASSERT_NE(s, nullptr);
    plat_sound_play(s, 0);
    for (int i = 0; i < 200 && plat_sound_playing(s); i++) plat_sleep_ms(5);
    EXPECT_EQ(plat_sound_playing(s), 0);
    int32_t cur = -1;
    plat_sound_get_position(s, &cur);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(plat_sound_bytes_played(s), 320);
    plat_sound_destroy(s);
}

// ---------------------------------------------------------------------------------------------
// Zoom

std::vector<PlatMsg> g_mouse;
intptr_t mouse_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg >= PLAT_WM_MOUSEMOVE && msg <= PLAT_WM_MOUSEWHEEL) g_mouse.push_back(PlatMsg{w, msg, wp, lp, 0, {0, 0}});
    return plat_def_window_proc(w, msg, wp, lp);
}

struct Zoom : Headless {
    PlatWindow *w = nullptr;
    void SetUp() override {
        Headless::SetUp();
        plat_headless_set_screen_size(2560, 1600);
        w = plat_window_create("zoomed", 800, 600, mouse_proc, nullptr);
        ASSERT_NE(w, nullptr);
        g_mouse.clear();
    }
    void pump() {
        PlatMsg m;
        for (int i = 0; i < 1000 && plat_peek_message(&m, 1); i++) {
            if (m.message >= PLAT_WM_MOUSEMOVE && m.message <= PLAT_WM_MOUSEWHEEL) g_pts.push_back(m.pt);
            plat_dispatch_message(&m);
        }
    }
    std::vector<PlatPoint> g_pts;
};

// A redraw that copies several pieces shows them in one present, at the hold's release; a
// copy outside a hold is shown at once.
TEST_F(Zoom, HeldBlitsAreShownTogetherAtTheRelease) {
    ASSERT_EQ(plat_window_set_zoom(w, 1), 1);
    PlatSurface *red = plat_surface_create(800, 600), *green = plat_surface_create(800, 600);
    PlatSurface *shown = plat_surface_create(800, 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            plat_set_pixel(red, x, y, 0xFF0000);
            plat_set_pixel(green, x, y, 0x00FF00);
        }
    auto at = [&](int32_t x, int32_t y) {
        EXPECT_EQ(plat_window_read_presented(w, shown), 1);
        return plat_get_pixel(shown, x, y) & 0xFFFFFF;
    };
    ASSERT_EQ(plat_window_blit(w, 0, 0, red, 0, 0, 800, 600), 1);
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    plat_window_hold_present(w, 1);
    ASSERT_EQ(plat_window_blit(w, 0, 0, green, 0, 0, 400, 600), 1);
    ASSERT_EQ(plat_window_blit(w, 400, 0, green, 0, 0, 400, 300), 1);
    EXPECT_EQ(at(10, 10), 0xFF0000u) << "held";
    plat_window_hold_present(w, 0);
    EXPECT_EQ(at(10, 10), 0x00FF00u);
    EXPECT_EQ(at(600, 100), 0x00FF00u);
    EXPECT_EQ(at(600, 500), 0xFF0000u);
    plat_surface_destroy(red);
    plat_surface_destroy(green);
    plat_surface_destroy(shown);
}

TEST_F(Zoom, PresentationScalesEveryPixelIntoABlock) {
    EXPECT_EQ(plat_display_zoom_auto(), 1); // headless
    PlatSurface *pic = plat_surface_create(800, 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) plat_set_pixel(pic, x, y, (uint32_t)(x * 7 + y * 13) & 0xFFFFFF);
    for (int32_t z : {2, 3, 1}) {
        ASSERT_EQ(plat_window_set_zoom(w, z), 1);
        EXPECT_EQ(plat_window_zoom(w), z);
        PlatRect r;
        plat_window_rect(w, &r);
        EXPECT_EQ(r.right - r.left, 800 * z);
        EXPECT_EQ(r.bottom - r.top, 600 * z);
        EXPECT_EQ((r.left + r.right) / 2, 1280); // about the screen's centre, where it was
        ASSERT_EQ(plat_window_blit(w, 0, 0, pic, 0, 0, 800, 600), 1);
        PlatSurface *shown = plat_surface_create(800 * z, 600 * z);
        ASSERT_EQ(plat_window_read_presented(w, shown), 1);
        int32_t wrong = 0;
        for (int y = 0; y < 600 * z; y += 1 + (y % 5))
            for (int x = 0; x < 800 * z; x += 1 + (x % 7))
                wrong += plat_get_pixel(shown, x, y) != plat_get_pixel(pic, x / z, y / z);
        EXPECT_EQ(wrong, 0) << "zoom " << z;
        plat_surface_destroy(shown);
        // The program's own reading stays at 1x.
        PlatSurface *one = plat_surface_create(800, 600);
        ASSERT_EQ(plat_window_read_pixels(w, one), 1);
        EXPECT_EQ(plat_get_pixel(one, 799, 599), plat_get_pixel(pic, 799, 599));
        plat_surface_destroy(one);
    }
    EXPECT_EQ(plat_window_set_zoom(w, 0), 0);
    EXPECT_EQ(plat_window_set_zoom(w, 4), 0);
    EXPECT_EQ(plat_window_zoom(w), 1);
    plat_surface_destroy(pic);
}

TEST_F(Zoom, MouseCoordinatesAreDividedAndTheWindowKeptOnScreen) {
    ASSERT_EQ(plat_window_set_zoom(w, 2), 1);
    PlatRect r;
    plat_window_rect(w, &r);
    plat_headless_mouse_move(w, 10, 20);
    plat_headless_mouse_button(w, 0, 1, 799, 599, 0);
    pump();
    ASSERT_EQ(g_mouse.size(), 2u);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_mouse[0].lparam), 10);
    EXPECT_EQ(PLAT_GET_Y_LPARAM(g_mouse[0].lparam), 20);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_mouse[1].lparam), 799);
    ASSERT_EQ(g_pts.size(), 2u);
    EXPECT_EQ(g_pts[0].x, r.left + 20); // the screen point is zoomed
    EXPECT_EQ(g_pts[0].y, r.top + 40);
    // Captured, a point left of the window stays left of it.
    PlatWindow *other = plat_window_create("other", 100, 100, mouse_proc, nullptr);
    plat_window_move(other, r.left - 100, r.top, 100, 100, 0);
    plat_set_capture(w);
    g_mouse.clear();
    plat_headless_mouse_move(other, 99, 0); // one screen pixel left of w
    pump();
    plat_release_capture();
    ASSERT_EQ(g_mouse.size(), 1u);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_mouse[0].lparam), -1);
    // Zoom 3 on a screen too small for it: the window stays on the screen.
    plat_headless_set_screen_size(1920, 1080);
    ASSERT_EQ(plat_window_set_zoom(w, 3), 1);
    plat_window_rect(w, &r);
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
}

TEST_F(Zoom, MenusOverAZoomedWindowAreZoomedAndHitWhereTheyShow) {
    ASSERT_EQ(plat_window_set_zoom(w, 2), 1);
    PlatRect r;
    plat_window_rect(w, &r);
    PlatMenu *m = plat_menu_create();
    plat_menu_append(m, PLAT_MF_STRING, 7, "&One");
    plat_menu_append(m, PLAT_MF_STRING, 8, "&Two");
    PlatRect item{};
    uint32_t hot = 0;
    static int step;
    step = 0;
    struct Ctx {
        PlatWindow *w;
        PlatRect *r, *item;
        uint32_t *hot;
    } ctx{w, &r, &item, &hot};
    plat_headless_set_modal_hook(
        [](void *u) {
            Ctx *c = (Ctx *)u;
            if (step == 0) {
                plat_menu_item_screen_rect(0, 1, c->item);
                // The pointer on the item's lower half, in the window's client pixels.
                int32_t sx = (c->item->left + c->item->right) / 2, sy = c->item->bottom - 3;
                plat_headless_mouse_move(c->w, (sx - c->r->left) / 2, (sy - c->r->top) / 2);
            } else if (step == 1) {
                PlatSurface *s = plat_surface_create(1600, 1200);
                plat_window_read_presented(c->w, s);
                *c->hot = plat_get_pixel(s, c->item->left + 2 - c->r->left, c->item->bottom - 2 - c->r->top);
                plat_surface_destroy(s);
                plat_headless_key(c->w, PLAT_VK_RETURN, 1);
            } else plat_headless_set_modal_hook(nullptr, nullptr);
            step++;
        },
        &ctx);
    EXPECT_EQ(plat_menu_track(m, r.left + 200, r.top + 100, w), 8);
    plat_headless_set_modal_hook(nullptr, nullptr);
    EXPECT_EQ(item.bottom - item.top, 44); // 22 pixels, twice
    EXPECT_EQ(hot, (uint32_t)PLAT_UI_HILITE);
    plat_menu_destroy(m);
}

// ---------------------------------------------------------------------------------------------
// Physical key positions

TEST(PlatKeys, ScancodesSendTheirUsLayoutVirtualKeys) {
    // SDL scancodes are USB keyboard usages; each position sends what it has on a US layout,
    // so on an AZERTY or QWERTZ desktop the same physical keys play the same notes.
    struct Row {
        int32_t usage, vk;
    };
    const Row rows[] = {
        {4, 'A'}, {20, 'Q'}, {26, 'W'}, {29, 'Z'}, {28, 'Y'}, {16, 'M'}, {30, '1'}, {38, '9'}, {39, '0'},
        {45, PLAT_VK_OEM_MINUS}, {46, PLAT_VK_OEM_PLUS}, {47, PLAT_VK_OEM_4}, {48, PLAT_VK_OEM_6},
        {49, PLAT_VK_OEM_5}, {50, PLAT_VK_OEM_5}, {51, PLAT_VK_OEM_1}, {52, PLAT_VK_OEM_7},
        {53, PLAT_VK_OEM_3}, {54, PLAT_VK_OEM_COMMA}, {55, PLAT_VK_OEM_PERIOD}, {56, PLAT_VK_OEM_2},
        {100, PLAT_VK_OEM_102}, {40, PLAT_VK_RETURN}, {88, PLAT_VK_RETURN}, {41, PLAT_VK_ESCAPE},
        {44, PLAT_VK_SPACE}, {58, PLAT_VK_F1}, {69, PLAT_VK_F1 + 11}, {82, PLAT_VK_UP},
        {89, PLAT_VK_NUMPAD0 + 1}, {98, PLAT_VK_NUMPAD0}, {224, PLAT_VK_CONTROL}, {229, PLAT_VK_SHIFT},
        {230, PLAT_VK_MENU}, {0, 0}, {300, 0},
    };
    for (const Row &r : rows) EXPECT_EQ(plat_sdl_scancode_vk(r.usage), r.vk) << "usage " << r.usage;
    // Every letter and digit position, in order.
    for (int32_t i = 0; i < 26; i++) EXPECT_EQ(plat_sdl_scancode_vk(4 + i), 'A' + i);
    for (int32_t i = 0; i < 9; i++) EXPECT_EQ(plat_sdl_scancode_vk(30 + i), '1' + i);
}

TEST_F(Headless, TextInputIsOffUntilAnEditControlAsks) {
    EXPECT_EQ(plat_text_input_active(), 0);
    plat_text_input(nullptr, 1);
    EXPECT_EQ(plat_text_input_active(), 1);
    plat_text_input(nullptr, 0);
    EXPECT_EQ(plat_text_input_active(), 0);
    plat_text_input(nullptr, 1);
    ASSERT_EQ(plat_init(PLAT_HEADLESS), 1); // a new start begins with it off
    EXPECT_EQ(plat_text_input_active(), 0);
}

} // namespace
