// The real SDL window under a virtual X server (run through xvfb-run): the default skin drawn,
// a bound key turned into its command by the accelerators, and the window's pixels read back
// and compared with the off-screen rendering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "keyboard/kbd.h"
#include "platform/plat.h"
#include "skin/spr.h"

namespace {

Screen *g_screen = nullptr;
std::vector<int32_t> g_commands;
int32_t g_paints = 0;

intptr_t e2e_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
    case PLAT_WM_PAINT: {
        PlatSurface *s = plat_begin_paint(w, nullptr);
        if (s && g_screen) spr_blit(g_screen, s);
        plat_end_paint(w);
        g_paints++;
        return 0;
    }
    case PLAT_WM_ERASEBKGND: return 1;
    case PLAT_WM_COMMAND: g_commands.push_back(PLAT_LOWORD(wp)); return 0;
    default: return plat_def_window_proc(w, msg, wp, lp);
    }
}

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// The default skin drawn by the headless backend, as the tests and the preview draw it.
std::vector<uint32_t> headless_rendering(const std::string &run) {
    std::vector<uint32_t> pixels;
    if (!plat_init(PLAT_HEADLESS)) return pixels;
    PlatWindow *w = plat_window_create("q4 headless", 800, 600, plat_def_window_proc, nullptr);
    spr_init();
    char old[4096];
    plat_get_cwd(old, sizeof old);
    plat_set_cwd((run + "/skins").c_str());
    Screen *screen = w ? spr_create_screen(w, 800, 600, "screen.sdl") : nullptr;
    plat_set_cwd(old);
    if (screen) {
        spr_tile_background(screen);
        spr_redraw(screen);
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) pixels.push_back(plat_get_pixel(screen->back_buffer, x, y));
        spr_destroy_screen(screen);
    }
    plat_shutdown();
    return pixels;
}

TEST(WindowE2E, SkinKeyAndPixelsThroughTheRealWindow) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    if (!exists(run + "/skins/screen.sdl") || !exists(run + "/keyft2.cfg"))
        GTEST_SKIP() << "runtime folder has no skin or key configuration yet";
    mem_start();
    std::vector<uint32_t> headless = headless_rendering(run);
    ASSERT_EQ(headless.size(), 800u * 600u);
    ASSERT_EQ(plat_init(PLAT_SDL), 1);
    char old[4096];
    ASSERT_EQ(plat_get_cwd(old, sizeof old), 1);
    ASSERT_EQ(plat_set_cwd(run.c_str()), 1);
    PlatAccel *acc = kbd_load_config("keyft2.cfg");
    ASSERT_NE(acc, nullptr);
    // The first letter key bound without modifiers.
    int32_t key = 0, cmd = 0;
    for (int32_t i = 0; i < kbd_table_count; i++)
        if ((kbd_table[i].fVirt & ~(PLAT_FVIRTKEY | PLAT_FNOINVERT)) == 0 && kbd_table[i].key >= 'A' &&
            kbd_table[i].key <= 'Z') {
            key = kbd_table[i].key;
            cmd = kbd_table[i].cmd;
            break;
        }
    ASSERT_NE(key, 0);

    PlatWindow *w = plat_window_create("q4 e2e", 800, 600, e2e_proc, nullptr);
    ASSERT_NE(w, nullptr);
    spr_init();
    ASSERT_EQ(plat_set_cwd((run + "/skins").c_str()), 1);
    g_screen = spr_create_screen(w, 800, 600, "screen.sdl");
    ASSERT_NE(g_screen, nullptr);
    ASSERT_EQ(plat_set_cwd(run.c_str()), 1);
    spr_tile_background(g_screen);
    spr_redraw(g_screen);
    plat_window_invalidate(w, nullptr, 0);

    PlatMsg m;
    auto pump = [&](int rounds) {
        for (int i = 0; i < rounds; i++) {
            while (plat_peek_message(&m, 1)) {
                if (m.message == PLAT_WM_QUIT) break;
                if (!plat_translate_accelerator(w, acc, &m)) plat_dispatch_message(&m);
            }
            plat_sleep_ms(5);
        }
    };
    pump(20);
    // A real key press through the X server (XTEST) when xdotool is there; otherwise the
    // press enters at the platform's key translation.
    if (std::system("command -v xdotool >/dev/null 2>&1") == 0) {
        std::string keysym(1, (char)(key - 'A' + 'a'));
        std::string cmdline = "xdotool search --sync --name '^q4 e2e$' windowfocus --sync key " + keysym;
        ASSERT_EQ(std::system(cmdline.c_str()), 0) << cmdline;
    } else {
        std::printf("xdotool not found: the key press enters at the platform layer\n");
        plat_headless_key(w, key, 1);
        plat_headless_key(w, key, 0);
    }
    for (int i = 0; i < 400 && (g_commands.empty() || g_paints == 0); i++) pump(1);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], cmd);
    ASSERT_GT(g_paints, 0);

    PlatSurface *shown = plat_surface_create(800, 600);
    ASSERT_EQ(plat_window_read_pixels(w, shown), 1);
    int32_t differ = 0, differ_headless = 0, colours = 0;
    uint32_t first = plat_get_pixel(g_screen->back_buffer, 0, 0);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            uint32_t a = plat_get_pixel(shown, x, y), b = plat_get_pixel(g_screen->back_buffer, x, y);
            differ += a != b;
            differ_headless += a != headless[(size_t)y * 800 + x];
            colours += b != first;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(differ_headless, 0); // the window shows what the headless backend draws
    EXPECT_GT(colours, 1000); // the skin drew something, not one flat colour
    plat_surface_destroy(shown);
    plat_set_cwd(old);
    plat_shutdown();
}

} // namespace
