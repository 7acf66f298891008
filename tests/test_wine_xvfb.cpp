// The Windows build in a real window: q4.exe started under Wine and a virtual X server with a
// demo song, the play key pressed through the X server, the pattern view seen moving in the
// window's pixels, then Ctrl+Q and N at the save question; the program ends with exit code 0.
// make test-win runs it with Q4_WIN_BUILD naming the Windows build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "screen/scr.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

TEST(WineXvfb, TrackerPlaysItsDemoSongAndQuits) {
    const char *win = std::getenv("Q4_WIN_BUILD");
    ASSERT_NE(win, nullptr) << "Q4_WIN_BUILD names no Windows build (make test-win sets it)";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const std::string run = std::string(win) + "/run";
    ASSERT_EQ(access((run + "/q4.exe").c_str(), R_OK), 0);
    ASSERT_EQ(access((run + "/songs/demo1.q4s").c_str(), R_OK), 0);

    // Where the pattern view is: the same skin, laid out headless.
    ASSERT_NE(xvfb_tracker_layout(), nullptr);
    const PlatRect pattern = {scr_pat_left, scr_pat_top, scr_pat_left + scr_pat_width, scr_pat_top + scr_pat_height};

    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.folder = run;
    o.program = std::string(Q4_SOURCE_DIR) + "/tools/wine-run.sh " + win + "/wine ./q4.exe";
    o.args = {"songs/demo1.q4s"};
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";

    TestPicture stopped, playing1, playing2;
    ASSERT_TRUE(tracker.grab(&stopped));
    EXPECT_EQ(stopped.width, 800);
    EXPECT_EQ(stopped.height, 600);
    // Enter plays the song (keyft2.cfg): the pattern scrolls under the cursor line, on the
    // silent clock when Wine has no sound device.
    ASSERT_TRUE(tracker.key("Return"));
    plat_sleep_ms(1500);
    ASSERT_TRUE(tracker.grab(&playing1));
    plat_sleep_ms(1000);
    ASSERT_TRUE(tracker.grab(&playing2));
    EXPECT_GT(xvfb_pixels_differ(stopped, playing1, pattern), 200) << "the pattern view did not move after play";
    EXPECT_GT(xvfb_pixels_differ(playing1, playing2, pattern), 200) << "the pattern view stopped following the player";
    xvfb_save_picture(playing2, std::string(win) + "/wine-window.ppm");

    ASSERT_TRUE(tracker.quit_answering_no());
    ASSERT_TRUE(tracker.ended()) << "the tracker did not end after Ctrl+Q and N";
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << tracker.output();
    EXPECT_EQ(tracker.result().code, 0) << tracker.output();
}

} // namespace
