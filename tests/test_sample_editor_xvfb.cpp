// The sample editor area in the tracker's real windows under a virtual X server: q4 started
// with a demo song, the bass instrument chosen with its key and the editor opened from the
// Sampler button's menu; a range of the waveform selected by dragging with the mouse (xdotool),
// "Loop it" clicked (a forward loop over the selection), the loop's end dragged by its line,
// the Ping-pong loop type clicked, a cut undone with the keys, each seen in the screen's
// pixels; the editor closed, the song saved under a new name. The saved song holds the loop where the mouse put it, of the
// type clicked, and the frames as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/smp_editor.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "resources/res_sampler.h"
#include "sampler/smp_instrument.h"
#include "skin/spr.h"
#include "songfile/file_song.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

uint32_t rgb(uint32_t colorref) { return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF); }

intptr_t quiet_proc(PlatDialog *, uint32_t, uintptr_t, intptr_t) { return 0; }

// Where the editor's parts are relative to an 800 x 600 owner's top left corner: the same
// layer lays the same dialog out headless.
struct Layout {
    PlatPoint client{-1, -1}, close{-1, -1};
    PlatRect frame{}, wave{}, pingpong{}, loop_it{};
};

Layout layout() {
    Layout l;
    if (!plat_init(PLAT_HEADLESS)) return l;
    PlatWindow *owner = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    PlatDialog *d = owner ? plat_dialog_create(owner, &res_dlg_sampler, quiet_proc, nullptr) : nullptr;
    PlatRect o{}, f{}, v{};
    if (d && plat_window_rect(owner, &o) && plat_window_rect(plat_dialog_window(d), &f)) {
        const PlatPoint c = plat_dialog_client_to_screen(d, 0, 0);
        l.client = PlatPoint{c.x - o.left, c.y - o.top};
        l.frame = PlatRect{f.left - o.left, f.top - o.top, f.right - o.left, f.bottom - o.top};
        l.close = PlatPoint{l.frame.right - 13, l.frame.top + (c.y - f.top) / 2};
        // the waveform lies inside the sample view's frame
        plat_dialog_item_rect(d, RES_SMP_SAMPLE_VIEW, &v);
        l.wave = PlatRect{v.left + 1, v.top + 1, v.right - 1, v.bottom - 1};
        plat_dialog_item_rect(d, RES_SMP_LOOP_PINGPONG, &l.pingpong);
        plat_dialog_item_rect(d, RES_SMP_LOOP_SELECTION, &l.loop_it);
        plat_dialog_destroy(d);
    }
    plat_shutdown();
    return l;
}

int32_t count_colour(const TestPicture &p, PlatRect r, uint32_t colour) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) n += p.at(x, y) == colour;
    return n;
}

// Pixels of the rectangle that differ between two pictures, the selection's colour taken as
// the waveform's background (an undo gives the frames back, not the selection).
int32_t wave_differs(const TestPicture &a, const TestPicture &b, PlatRect r) {
    const uint32_t sel = rgb(SMP_WAVE_SELECTED_BG), bg = rgb(SMP_WAVE_BG);
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) {
            uint32_t p = a.at(x, y), q = b.at(x, y);
            n += (p == sel ? bg : p) != (q == sel ? bg : q);
        }
    return n;
}

bool load_song(const std::string &run, const std::string &path) {
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    return file_load_song(path.c_str()) != 0;
}

// A press, moves in steps and a release, as a hand drags.
bool drag(int32_t x0, int32_t y, int32_t x1) {
    if (!XvfbTracker::xdo("mousemove " + std::to_string(x0) + " " + std::to_string(y))) return false;
    plat_sleep_ms(150);
    if (!XvfbTracker::xdo("mousedown 1")) return false;
    for (int32_t i = 1; i <= 6; i++) {
        plat_sleep_ms(60);
        XvfbTracker::xdo("mousemove " + std::to_string(x0 + (x1 - x0) * i / 6) + " " + std::to_string(y));
    }
    plat_sleep_ms(150);
    return XvfbTracker::xdo("mouseup 1");
}

TEST(SampleEditorXvfb, SelectWithTheMouseLoopItDragTheEndAndSave) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const std::string demo = run + "/songs/demo1.q4s";

    // Instrument 3 of the demo song: one sample.
    const int32_t bass = 3;
    ASSERT_TRUE(load_song(run, demo)) << plug_module_error();
    ASSERT_EQ(smp_instruments[bass].sample_count, 1);
    const Sample *orig = smp_instruments[bass].samples[0];
    ASSERT_NE(orig, nullptr);
    const int32_t len = orig->length;
    ASSERT_GT(len, 400);
    const std::vector<float> frames(orig->data, orig->data + len);

    Screen *screen = xvfb_tracker_layout();
    ASSERT_NE(screen, nullptr);
    Sprite *sampler = spr_find_by_name(screen, "sampler");
    ASSERT_NE(sampler, nullptr);
    const int32_t sampler_x = sampler->x + sampler->width / 2, sampler_y = sampler->y + sampler->height / 2;
    spr_destroy_screen(screen);
    plat_shutdown();
    const Layout ed = layout();
    ASSERT_GE(ed.client.x, 0);
    ASSERT_GT(ed.wave.right - ed.wave.left, 600);

    // The whole sample is in view when the editor opens: the frame nearest a pixel column and
    // the column a frame's line is drawn in, as the editor works them out.
    const int32_t width = ed.wave.right - ed.wave.left;
    auto frame_at = [&](int32_t cx) {
        double f = std::floor((double)(cx - ed.wave.left) * len / width + 0.5);
        return (int32_t)(f < 0 ? 0 : f > len ? len : f);
    };
    auto column_of = [&](int32_t f) { return ed.wave.left + (int32_t)std::floor((double)f * width / len); };

    const std::string dir = test_temp_dir("sample-editor-xvfb");
    const std::string saved = dir + "/looped";
    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.args = {"songs/demo1.q4s"};
    o.config_dir = dir + "/config";
    o.limit_ms = 150000;
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";
    PlatPoint win{};
    ASSERT_TRUE(tracker.origin(&win));
    const PlatPoint client{win.x + ed.client.x, win.y + ed.client.y};
    const PlatRect wave{client.x + ed.wave.left, client.y + ed.wave.top, client.x + ed.wave.right, client.y + ed.wave.bottom};
    const uint32_t green = rgb(SMP_WAVE_COLOR), selected = rgb(SMP_WAVE_SELECTED_BG), loop = rgb(SMP_WAVE_LOOP_COLOR);

    // Ctrl+Down three times: instrument 3. The Sampler button's menu, its last item: the editor.
    for (int32_t i = 0; i < bass; i++) {
        ASSERT_TRUE(tracker.key("ctrl+Down"));
        plat_sleep_ms(400);
    }
    ASSERT_TRUE(tracker.click(sampler_x, sampler_y));
    plat_sleep_ms(800);
    ASSERT_TRUE(tracker.key("End"));
    plat_sleep_ms(200);
    ASSERT_TRUE(tracker.key("Return"));
    TestPicture open;
    bool shown = false;
    for (int32_t i = 0; i < 40 && !shown; i++) {
        plat_sleep_ms(250);
        shown = XvfbTracker::grab_screen(&open) && count_colour(open, wave, green) > width;
    }
    if (!shown) xvfb_save_picture(open, dir + "/open.ppm");
    ASSERT_TRUE(shown) << "no waveform where the editor's sample area is (" << dir << "/open.ppm)";
    EXPECT_EQ(count_colour(open, wave, selected), 0);

    // A drag across the waveform selects a range: its columns turn to the selection's colour.
    const int32_t y = (wave.top + wave.bottom) / 2 + 15;
    const int32_t x0 = ed.wave.left + 150, x1 = ed.wave.left + 350;
    ASSERT_TRUE(drag(client.x + x0, y, client.x + x1));
    const int32_t ls = frame_at(x0), sel_end = frame_at(x1);
    TestPicture picked;
    bool seen = false;
    for (int32_t i = 0; i < 20 && !seen; i++) {
        plat_sleep_ms(250);
        seen = XvfbTracker::grab_screen(&picked) &&
               count_colour(picked, PlatRect{client.x + x0 + 2, wave.top, client.x + x1 - 2, wave.bottom}, selected) > 1000;
    }
    if (!seen) xvfb_save_picture(picked, dir + "/picked.ppm");
    ASSERT_TRUE(seen) << "no selection where the mouse dragged (" << dir << "/picked.ppm)";
    EXPECT_EQ(count_colour(picked, PlatRect{client.x + x1 + 3, wave.top, wave.right, wave.bottom}, selected), 0);

    // Loop it: a forward loop over the selection, its lines at both ends.
    ASSERT_TRUE(XvfbTracker::click_screen(client.x + (ed.loop_it.left + ed.loop_it.right) / 2,
                                          client.y + (ed.loop_it.top + ed.loop_it.bottom) / 2));
    const int32_t start_col = column_of(ls), end_col = column_of(sel_end) - 1;
    TestPicture looped;
    bool lines = false;
    for (int32_t i = 0; i < 20 && !lines; i++) {
        plat_sleep_ms(250);
        lines = XvfbTracker::grab_screen(&looped) &&
                looped.at(client.x + start_col, wave.bottom - 3) == loop && looped.at(client.x + end_col, wave.bottom - 3) == loop;
    }
    if (!lines) xvfb_save_picture(looped, dir + "/looped.ppm");
    ASSERT_TRUE(lines) << "no loop lines at the selection's ends (" << dir << "/looped.ppm)";

    // The loop's end taken by its line and dragged to the right.
    const int32_t x2 = ed.wave.left + 560, le = frame_at(x2);
    ASSERT_TRUE(drag(client.x + end_col, y, client.x + x2));
    const int32_t moved_col = column_of(le) - 1;
    TestPicture dragged;
    bool followed = false;
    for (int32_t i = 0; i < 20 && !followed; i++) {
        plat_sleep_ms(250);
        followed = XvfbTracker::grab_screen(&dragged) && dragged.at(client.x + moved_col, wave.bottom - 3) == loop &&
                   dragged.at(client.x + end_col, wave.bottom - 3) != loop;
    }
    if (!followed) xvfb_save_picture(dragged, dir + "/dragged.ppm");
    EXPECT_TRUE(followed) << "the loop's end did not follow the mouse (" << dir << "/dragged.ppm)";

    // Ping-pong: the loop type changes, its points stay.
    ASSERT_TRUE(XvfbTracker::click_screen(client.x + ed.pingpong.left + 5, client.y + (ed.pingpong.top + ed.pingpong.bottom) / 2));
    plat_sleep_ms(500);
    TestPicture typed;
    ASSERT_TRUE(XvfbTracker::grab_screen(&typed));
    EXPECT_EQ(typed.at(client.x + moved_col, wave.bottom - 3), loop) << "the loop stays where it was dragged";

    // Ctrl+X cuts the selection (the waveform changes), Ctrl+Z brings it back as it was, and
    // Ctrl+C leaves a copy in the clipboard until the end of the run.
    ASSERT_TRUE(XvfbTracker::xdo("mousemove " + std::to_string(client.x + x0 + 20) + " " + std::to_string(y)));
    ASSERT_TRUE(XvfbTracker::xdo("key ctrl+x"));
    TestPicture cut;
    bool changed = false;
    for (int32_t i = 0; i < 20 && !changed; i++) {
        plat_sleep_ms(250);
        changed = XvfbTracker::grab_screen(&cut) && wave_differs(typed, cut, wave) > 200;
    }
    if (!changed) xvfb_save_picture(cut, dir + "/cut.ppm");
    EXPECT_TRUE(changed) << "Ctrl+X cut nothing (" << dir << "/cut.ppm)";
    ASSERT_TRUE(XvfbTracker::xdo("key ctrl+z"));
    TestPicture undone;
    bool back = false;
    for (int32_t i = 0; i < 20 && !back; i++) {
        plat_sleep_ms(250);
        back = XvfbTracker::grab_screen(&undone) && wave_differs(typed, undone, wave) == 0;
    }
    if (!back) xvfb_save_picture(undone, dir + "/undone.ppm");
    EXPECT_TRUE(back) << "Ctrl+Z did not bring the waveform back (" << dir << "/undone.ppm)";
    ASSERT_TRUE(XvfbTracker::xdo("key ctrl+c"));
    plat_sleep_ms(300);

    // The close box, then Save As under a new name, and quit.
    ASSERT_TRUE(XvfbTracker::click_screen(win.x + ed.close.x, win.y + ed.close.y));
    plat_sleep_ms(500);
    ASSERT_TRUE(tracker.focus());
    ASSERT_TRUE(tracker.save_song_as(saved));
    tracker.quit_answering_no();
    const std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    // The undo history and the sample clipboard were given back at the end.
    EXPECT_NE(text.find("\xFE Memory not freed = 0 kb\n"), std::string::npos) << text;

    // The saved song: the loop where the mouse put it, of the type clicked, the frames untouched.
    ASSERT_EQ(access((saved + ".q4s").c_str(), R_OK), 0) << "nothing saved\n" << text;
    ASSERT_TRUE(load_song(run, saved + ".q4s"));
    const Sample *s = smp_instruments[bass].samples[0];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->loop_type, SMP_LOOP_PINGPONG);
    EXPECT_EQ(s->loop_start, ls);
    EXPECT_EQ(s->loop_end, le);
    ASSERT_EQ(s->length, len);
    for (int32_t i = 0; i < len; i++) ASSERT_EQ(s->data[i], frames[(size_t)i]) << "frame " << i;
}

} // namespace
