// The Load and Save dialogs in the tracker's real window under a virtual X server: q4 started
// without a song, Ctrl+O opens the Load dialog, a click on a demo song in its list and Enter
// load it, Ctrl+S opens the Save dialog, a new name typed there and Enter save it, and the
// saved file is the demo song byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

std::vector<char> read(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Where, relative to an 800 x 600 owner, the Load dialog shows line `row` of its list: the same
// layer lays the same dialog out headless.
PlatPoint list_line_in_owner(const std::string &folder, int32_t row) {
    PlatPoint at{-1, -1};
    xvfb_layout_load_dialog(folder, [&](PlatDialog *d, PlatWindow *owner) {
        PlatRect r{}, o{};
        plat_dialog_item_rect(d, PLAT_FD_LIST, &r);
        plat_window_rect(owner, &o);
        const int32_t line = 15; // the dialog font's cell and two pixels
        PlatPoint p = plat_dialog_client_to_screen(d, r.left + 30, r.top + 1 + row * line + line / 2);
        at = PlatPoint{p.x - o.left, p.y - o.top};
    });
    return at;
}

TEST(FileDialogXvfb, LoadADemoSongWithKeysAndMouseAndSaveItUnderANewName) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    // The songs folder lists "[..]", then demo1.q4s: line 1.
    const PlatPoint demo1 = list_line_in_owner(run + "/songs", 1);
    ASSERT_GE(demo1.x, 0);
    std::printf("demo1.q4s at %d, %d in the window\n", demo1.x, demo1.y);

    const std::string dir = test_temp_dir("file-dialog-xvfb");
    const std::string saved = dir + "/copy"; // typed without its extension
    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.config_dir = dir + "/config";
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";

    // Load: Ctrl+O, a click on demo1.q4s in the list, Enter.
    ASSERT_TRUE(tracker.key("ctrl+o"));
    plat_sleep_ms(1000);
    ASSERT_TRUE(tracker.click(demo1.x, demo1.y));
    plat_sleep_ms(500);
    ASSERT_TRUE(tracker.key("Return"));
    plat_sleep_ms(1500);

    // Save: Ctrl+S, the name typed over the selected pattern, Enter.
    ASSERT_TRUE(tracker.save_song_as(saved));

    // Quit: Ctrl+Q, No at the save question.
    tracker.quit_answering_no();
    std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    std::vector<char> a = read(run + "/songs/demo1.q4s"), b = read(saved + ".q4s");
    ASSERT_FALSE(b.empty()) << "nothing saved\n" << text;
    EXPECT_TRUE(a == b) << a.size() << " vs " << b.size() << " bytes\n" << text;
}

} // namespace
