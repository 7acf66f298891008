// The tracker itself in a real window under a virtual X server: q4 started with a demo song,
// the play key pressed through the X server, the pattern view seen moving in the window's
// pixels (read back with xwd), a menu opened with the mouse, then the Exit key and No at the
// save question; the program ends with exit code 0 and its memory report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

TEST(AppXvfb, TrackerPlaysOpensAMenuAndQuitsWithTheReport) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    ASSERT_TRUE(exists(run + "/songs/demo1.q4s"));

    // Where the pattern view and the File button are: the same skin, laid out headless.
    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    Sprite *file = spr_find_by_name(layout, "file");
    ASSERT_NE(file, nullptr);
    const PlatRect pattern = {scr_pat_left, scr_pat_top, scr_pat_left + scr_pat_width, scr_pat_top + scr_pat_height};
    const PlatRect below_file = {file->x, file->y + file->height + 2, file->x + 60, file->y + file->height + 40};
    const int32_t file_x = file->x + file->width / 2, file_y = file->y + file->height / 2;

    // The tracker, with settings of its own and SDL's silent audio driver.
    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.args = {"songs/demo1.q4s"};
    o.config_dir = test_temp_dir("app-xvfb-settings");
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";

    TestPicture stopped, playing1, playing2, menu;
    ASSERT_TRUE(tracker.grab(&stopped));
    EXPECT_EQ(stopped.width, 800);
    EXPECT_EQ(stopped.height, 600);

    // Enter plays the song (keyft2.cfg): the pattern scrolls under the cursor line.
    ASSERT_TRUE(tracker.key("Return"));
    plat_sleep_ms(1500);
    ASSERT_TRUE(tracker.grab(&playing1));
    plat_sleep_ms(1000);
    ASSERT_TRUE(tracker.grab(&playing2));
    EXPECT_GT(xvfb_pixels_differ(stopped, playing1, pattern), 200) << "the pattern view did not move after play";
    EXPECT_GT(xvfb_pixels_differ(playing1, playing2, pattern), 200) << "the pattern view stopped following the player";

    // The File button opens its menu below it; Esc closes it.
    TestPicture before_menu;
    ASSERT_TRUE(tracker.grab(&before_menu));
    ASSERT_TRUE(tracker.click(file_x, file_y));
    plat_sleep_ms(1000);
    ASSERT_TRUE(tracker.grab(&menu));
    EXPECT_GT(xvfb_pixels_differ(before_menu, menu, below_file), 300) << "no menu below the File button";
    // the views keep following the player while the menu is open
    TestPicture menu2;
    plat_sleep_ms(800);
    ASSERT_TRUE(tracker.grab(&menu2));
    EXPECT_GT(xvfb_pixels_differ(menu, menu2, pattern), 100) << "the pattern view froze while the menu was open";
    tracker.key("Escape");
    plat_sleep_ms(500);

    // Ctrl+Q quits; N answers the save question.
    ASSERT_TRUE(tracker.quit_answering_no());
    std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    EXPECT_NE(text.find("[q4 tracker] Do you want to save last changes before quitting?"), std::string::npos) << text;
    // everything the tracker owned was given back: the report counts a leak only
    EXPECT_NE(text.find("\xFE Memory not freed = 0 kb\n"), std::string::npos) << text;
    EXPECT_NE(text.find("underruns: "), std::string::npos) << text;
    EXPECT_NE(text.find("sound output: default device, 8 x 2048 bytes"), std::string::npos) << text;
    spr_destroy_screen(layout);
    plat_shutdown();
}

// The README's usage line from the repository's root: no keyft2.cfg or skins/ there, so the
// tracker takes the runtime folder beside it, and the song named as that folder names it. The
// window shows what the same start from the runtime folder shows. The second start has no
// sound device (ALSA asked for one it does not have): one line says so, none of ALSA's own,
// and the exit report says nothing played.
TEST(AppXvfb, FromTheRepositoryRootTheRuntimeFolderBesideTheProgramIsUsed) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    ASSERT_FALSE(exists(std::string(Q4_SOURCE_DIR) + "/keyft2.cfg"));
    ASSERT_FALSE(exists(std::string(Q4_SOURCE_DIR) + "/songs/demo1.q4s"));
    TestPicture seen[2];
    std::string text[2];
    const std::string cwd[2] = {"", Q4_SOURCE_DIR};
    for (int i = 0; i < 2; i++) {
        XvfbTracker tracker;
        XvfbTrackerOptions o;
        o.args = {"songs/demo1.q4s"};
        o.cwd = cwd[i];
        o.config_dir = test_temp_dir("app-xvfb-root-settings");
        if (i == 1) {
            o.audio = "alsa";
            setenv("AUDIODEV", "q4-no-such-device", 1);
        }
        ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear, started from '" << cwd[i] << "'";
        ASSERT_TRUE(tracker.grab(&seen[i]));
        ASSERT_TRUE(tracker.quit_answering_no());
        text[i] = tracker.output();
        unsetenv("AUDIODEV");
        EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text[i];
        EXPECT_EQ(tracker.result().code, 0) << text[i];
        EXPECT_EQ(text[i].find("cannot load"), std::string::npos) << text[i];
    }
    EXPECT_EQ(text[1].find("ALSA lib"), std::string::npos) << text[1];
    const std::string line = "no sound device: playing on a silent clock (";
    EXPECT_NE(text[1].find(line), std::string::npos) << text[1];
    EXPECT_EQ(text[1].find(line), text[1].rfind(line)) << text[1];
    EXPECT_NE(text[1].find("sound output: none (the player ran on a silent clock)\n"), std::string::npos) << text[1];
    EXPECT_NE(text[1].find("\xFE Memory not freed = 0 kb\n"), std::string::npos) << text[1];
    ASSERT_EQ(seen[1].width, 800);
    EXPECT_EQ(xvfb_pixels_differ(seen[0], seen[1], PlatRect{0, 0, 800, 600}), 0)
        << "started from the repository's root, the window differs from a start in the runtime folder";
}

} // namespace
