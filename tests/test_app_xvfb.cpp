// The tracker itself in a real window under a virtual X server: q4 started with a demo song,
// the play key pressed through the X server, the pattern view seen moving in the window's
// pixels (read back with xwd), a menu opened with the mouse, then the Exit key and No at the
// save question; the program ends with exit code 0 and its memory report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"

namespace {

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

int32_t differ_in(const TestPicture &a, const TestPicture &b, PlatRect r) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST(AppXvfb, TrackerPlaysOpensAMenuAndQuitsWithTheReport) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_TRUE(exists(run + "/q4")) << "the tracker is not built";
    ASSERT_TRUE(exists(run + "/songs/demo1.q4s"));
    ASSERT_EQ(std::system("command -v xdotool >/dev/null && command -v xwd >/dev/null"), 0)
        << "xdotool and xwd (x11-apps) drive and read the window";

    // Where the pattern view and the File button are: the same skin, laid out headless.
    ASSERT_EQ(plat_init(PLAT_HEADLESS), 1);
    PlatWindow *hw = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    spr_init();
    char old[4096];
    ASSERT_EQ(plat_get_cwd(old, sizeof old), 1);
    ASSERT_EQ(plat_set_cwd((run + "/skins").c_str()), 1);
    Screen *layout = spr_create_screen(hw, 800, 600, "screen.sdl");
    ASSERT_NE(layout, nullptr);
    scr_build(layout);
    Sprite *file = spr_find_by_name(layout, "file");
    ASSERT_NE(file, nullptr);
    const PlatRect pattern = {scr_pat_left, scr_pat_top, scr_pat_left + scr_pat_width, scr_pat_top + scr_pat_height};
    const PlatRect below_file = {file->x, file->y + file->height + 2, file->x + 60, file->y + file->height + 40};
    const int32_t file_x = file->x + file->width / 2, file_y = file->y + file->height / 2;
    plat_set_cwd(old);

    // The tracker, with settings of its own and SDL's silent audio driver.
    setenv("XDG_CONFIG_HOME", test_temp_dir("app-xvfb-settings").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The tracker runs from its runtime folder, as make run starts it.
    ASSERT_EQ(plat_set_cwd(run.c_str()), 1);
    static std::atomic<int32_t> ended{0};
    static char out[1 << 20];
    static PlatProcessResult result{};
    static const std::string program = run + "/q4";
    std::thread tracker([] {
        // the diagnostics (the underrun count) go to standard error
        const std::string cmd = "exec '" + program + "' songs/demo1.q4s 2>&1";
        const char *argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
        plat_process_run(argv, out, sizeof out, 90000, &result);
        ended = 1;
    });

    std::string window = test_shell_output("timeout 30 xdotool search --sync --name '^q4 0\\.1\\.90' | head -1");
    if (window.empty()) {
        // the helper's time limit ends the tracker
        tracker.detach();
        FAIL() << "the tracker's window did not appear";
    }
    std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    plat_sleep_ms(1500);

    TestPicture stopped, playing1, playing2, menu;
    ASSERT_TRUE(test_grab_window(window, &stopped));
    EXPECT_EQ(stopped.width, 800);
    EXPECT_EQ(stopped.height, 600);

    // Enter plays the song (keyft2.cfg): the pattern scrolls under the cursor line.
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    plat_sleep_ms(1500);
    ASSERT_TRUE(test_grab_window(window, &playing1));
    plat_sleep_ms(1000);
    ASSERT_TRUE(test_grab_window(window, &playing2));
    EXPECT_GT(differ_in(stopped, playing1, pattern), 200) << "the pattern view did not move after play";
    EXPECT_GT(differ_in(playing1, playing2, pattern), 200) << "the pattern view stopped following the player";

    // The File button opens its menu below it; Esc closes it.
    TestPicture before_menu;
    ASSERT_TRUE(test_grab_window(window, &before_menu));
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(file_x) + " " +
                           std::to_string(file_y) + " click 1")
                              .c_str()),
              0);
    plat_sleep_ms(1000);
    ASSERT_TRUE(test_grab_window(window, &menu));
    EXPECT_GT(differ_in(before_menu, menu, below_file), 300) << "no menu below the File button";
    // the views keep following the player while the menu is open
    TestPicture menu2;
    plat_sleep_ms(800);
    ASSERT_TRUE(test_grab_window(window, &menu2));
    EXPECT_GT(differ_in(menu, menu2, pattern), 100) << "the pattern view froze while the menu was open";
    std::system("xdotool key Escape");
    plat_sleep_ms(500);

    // Ctrl+Q quits; N answers the save question.
    ASSERT_EQ(std::system("xdotool key ctrl+q"), 0);
    plat_sleep_ms(1500);
    std::system("xdotool key n");
    for (int i = 0; i < 200 && !ended; i++) plat_sleep_ms(100);
    if (!ended) {
        // a second try, in case the box came up late
        std::system("xdotool key n");
        for (int i = 0; i < 100 && !ended; i++) plat_sleep_ms(100);
    }
    tracker.join();
    plat_set_cwd(old);
    std::string text = out;
    EXPECT_EQ(result.how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(result.code, 0) << text;
    EXPECT_NE(text.find("[q4 tracker] Do you want to save last changes before quitting?"), std::string::npos) << text;
    EXPECT_NE(text.find("Memory not freed = "), std::string::npos) << text;
    EXPECT_NE(text.find("underruns: "), std::string::npos) << text;
    spr_destroy_screen(layout);
    plat_shutdown();
}

} // namespace
