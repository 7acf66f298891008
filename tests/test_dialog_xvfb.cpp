// Dialogs of the real tracker moved and driven through a virtual X server: the configuration
// dialog (a window of its own) dragged by its caption, the main window seen whole again where
// it was, its Cancel button clicked where it went; then the Load dialog (drawn over the main
// window) dragged, and Alt with its captions' letters taking it to the name field and opening
// a typed demo song.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "platform/plat_internal.h"
#include "resources/res_dialog.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

// A dialog's frame relative to its 800 x 600 owner, and a control's rectangle in its client
// area, as the same layer lays it out headless.
struct Frame {
    PlatRect frame{};  // in the owner
    PlatRect item{};   // client pixels
};

Frame frame_of(PlatDialog *d, PlatWindow *owner, int32_t item) {
    Frame f;
    PlatRect o{};
    plat_window_rect(owner, &o);
    int32_t w = 0, h = 0;
    plat_dialog_client_size(d, &w, &h);
    PlatPoint c = plat_dialog_client_to_screen(d, 0, 0);
    // The frame: a one-pixel edge round the client, the caption above it.
    f.frame = PlatRect{c.x - 1 - o.left, c.y - 22 - o.top, c.x + w + 1 - o.left, c.y + h + 1 - o.top};
    if (item) plat_dialog_item_rect(d, item, &f.item);
    return f;
}

Frame config_layout() {
    plat_init(PLAT_HEADLESS);
    PlatWindow *owner = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    PlatDialog *d = plat_dialog_create(owner, &res_dialog_config, nullptr, nullptr);
    Frame f = d ? frame_of(d, owner, RES_CFG_CANCEL) : Frame{};
    plat_dialog_destroy(d);
    plat_shutdown();
    return f;
}

Frame load_layout(const std::string &folder) {
    Frame f;
    xvfb_layout_load_dialog(folder, [&](PlatDialog *d, PlatWindow *owner) { f = frame_of(d, owner, 0); });
    return f;
}

PlatRect moved(PlatRect r, int32_t dx, int32_t dy) { return PlatRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// How much of a caption strip (right of the title, left of the close box) has the caption's
// colour in a picture, in per cent; the frame r is in the picture's pixels.
int32_t caption_share(const TestPicture &p, PlatRect r) {
    int32_t n = 0, of = 0;
    for (int32_t y = r.top + 3; y < r.top + 19; y++)
        for (int32_t x = r.right - 90; x < r.right - 30; x++, of++) n += p.at(x, y) == (uint32_t)PLAT_UI_CAPTION;
    return of ? n * 100 / of : 0;
}

// The left button pressed at (x, y) on the screen, moved by (dx, dy) in steps and released.
bool drag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    std::string a = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.2";
    for (int k = 1; k <= 4; k++)
        a += " mousemove " + std::to_string(x + dx * k / 4) + " " + std::to_string(y + dy * k / 4) + " sleep 0.15";
    a += " mouseup 1";
    return XvfbTracker::xdo(a);
}

// Takes pictures until ok holds for one (the X server under load can be seconds late with a
// window or a repaint); false when it never did within about ten seconds.
template <class Grab, class Ok> bool settle(Grab grab, TestPicture *p, Ok ok) {
    for (int i = 0; i < 50; i++) {
        if (grab(p) && ok(*p)) return true;
        plat_sleep_ms(200);
    }
    return false;
}

TEST(DialogXvfb, DialogsMoveByTheirCaptionAndTakeAltWithTheirLetters) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const Frame cfg = config_layout();
    const Frame load = load_layout(run + "/songs");
    ASSERT_GT(cfg.frame.right, cfg.frame.left);
    ASSERT_GT(load.frame.right, load.frame.left);
    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    Sprite *options = spr_find_by_name(layout, "options");
    ASSERT_NE(options, nullptr);
    const int32_t options_x = options->x + options->width / 2, options_y = options->y + options->height / 2;
    const PlatRect pattern = {scr_pat_left, scr_pat_top, scr_pat_left + scr_pat_width, scr_pat_top + scr_pat_height};
    spr_destroy_screen(layout);
    plat_shutdown();

    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.config_dir = test_temp_dir("dialog-xvfb") + "/config";
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";
    PlatPoint at{};
    ASSERT_TRUE(tracker.origin(&at));
    TestPicture plain, opened, dragged, closed;
    ASSERT_TRUE(XvfbTracker::grab_screen(&plain));

    // The configuration dialog, from the Options menu: a window of its own over the main one.
    // A menu that was not open yet when the keys came is closed and opened again.
    const PlatRect c0 = moved(cfg.frame, at.x, at.y);
    auto screen = [](TestPicture *p) { return XvfbTracker::grab_screen(p); };
    auto window = [&tracker](TestPicture *p) { return tracker.grab(p); };
    for (int attempt = 0; attempt < 3; attempt++) {
        ASSERT_TRUE(tracker.click(options_x, options_y));
        plat_sleep_ms(600 + 600 * attempt);
        ASSERT_TRUE(tracker.key("Down Return"));
        if (settle(screen, &opened, [&](const TestPicture &p) { return caption_share(p, c0) > 70; })) break;
        ASSERT_TRUE(tracker.key("Escape"));
        plat_sleep_ms(500);
    }
    EXPECT_GT(caption_share(opened, c0), 70) << "no configuration dialog at " << c0.left << ", " << c0.top;

    // Dragged by its caption up and left.
    const int32_t dx = -200, dy = -120;
    ASSERT_TRUE(drag(c0.left + 60, c0.top + 11, dx, dy));
    const PlatRect c1 = moved(c0, dx, dy);
    const PlatRect uncovered = {c0.right - 60, c0.bottom - 40, c0.right - 5, c0.bottom - 5};
    settle(screen, &dragged, [&](const TestPicture &p) {
        return caption_share(p, c1) > 70 && xvfb_pixels_differ(plain, p, uncovered) < 20;
    });
    EXPECT_GT(caption_share(dragged, c1), 70) << "the dialog did not follow the drag";
    EXPECT_LT(caption_share(dragged, c0), 10) << "the caption is still where it was";
    // Where its lower right part was, the main window shows again as it was.
    EXPECT_LT(xvfb_pixels_differ(plain, dragged, uncovered), 20) << "a trail is left where the dialog was";
    EXPECT_GT(xvfb_pixels_differ(plain, opened, uncovered), 500) << "the dialog was not there before the drag";

    // It keeps working where it is: Cancel, clicked there, closes it.
    const PlatRect cancel = moved(cfg.item, c1.left + 1, c1.top + 22);
    ASSERT_TRUE(XvfbTracker::click_screen((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2));
    settle(screen, &closed, [&](const TestPicture &p) {
        return caption_share(p, c1) < 10 && xvfb_pixels_differ(plain, p, c1) < 200;
    });
    EXPECT_LT(caption_share(closed, c1), 10) << "Cancel at the dialog's new place did not close it";
    EXPECT_LT(xvfb_pixels_differ(plain, closed, c1), 200) << "the main window is not whole again";

    // The Load dialog, drawn over the main window, is dragged there too.
    ASSERT_TRUE(tracker.focus());
    TestPicture before_load, load_opened, load_dragged, loaded;
    ASSERT_TRUE(tracker.grab(&before_load));
    ASSERT_TRUE(tracker.key("ctrl+o"));
    settle(window, &load_opened, [&](const TestPicture &p) { return caption_share(p, load.frame) > 70; });
    EXPECT_GT(caption_share(load_opened, load.frame), 70) << "no Load dialog";
    const int32_t lx = -60, ly = -40;
    ASSERT_TRUE(drag(at.x + load.frame.left + 60, at.y + load.frame.top + 11, lx, ly));
    const PlatRect l1 = moved(load.frame, lx, ly);
    const PlatRect l_uncovered = {load.frame.right - 50, load.frame.bottom - 30, load.frame.right - 5, load.frame.bottom - 5};
    settle(window, &load_dragged, [&](const TestPicture &p) {
        return caption_share(p, l1) > 70 && xvfb_pixels_differ(before_load, p, l_uncovered) < 20;
    });
    EXPECT_GT(caption_share(load_dragged, l1), 70) << "the Load dialog did not follow the drag";
    EXPECT_LT(xvfb_pixels_differ(before_load, load_dragged, l_uncovered), 20) << "a trail is left where the Load dialog was";

    // Tab leaves the name field; Alt+N ("File &name:") comes back to it with its text selected;
    // the typed name's letters go into it (an 'o' is not "&Open" there); Alt+O opens.
    ASSERT_TRUE(tracker.key("Tab"));
    plat_sleep_ms(300);
    ASSERT_TRUE(tracker.key("alt+n"));
    plat_sleep_ms(300);
    ASSERT_TRUE(tracker.type("demo2.q4s"));
    plat_sleep_ms(300);
    ASSERT_TRUE(tracker.key("alt+o"));
    settle(window, &loaded, [&](const TestPicture &p) {
        return caption_share(p, l1) < 10 && xvfb_pixels_differ(before_load, p, pattern) > 200;
    });
    EXPECT_LT(caption_share(loaded, l1), 10) << "the Load dialog is still open";
    EXPECT_GT(xvfb_pixels_differ(before_load, loaded, pattern), 200) << "demo2 was not loaded";

    tracker.quit_answering_no();
    std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    EXPECT_EQ(text.find("cannot be loaded"), std::string::npos) << text;
    EXPECT_EQ(text.find("File not found"), std::string::npos) << text;
}

} // namespace
