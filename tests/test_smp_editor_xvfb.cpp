// The sampler editor in the tracker's real windows under a virtual X server: q4 started with
// a demo song, the bass instrument chosen with its key, the editor opened from the Sampler
// button's menu; its keyboard and envelope seen in the screen's pixels (xwd), a WAV file added
// through the Add button and the file dialog, a key of the keyboard assigned to the new
// sample and an envelope point put with the mouse, the editor closed with its close box, the
// song saved under a new name and the tracker quit. The saved song holds what was done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The colours the editor draws, as the X server's pixels give them (0xRRGGBB).
uint32_t rgb(uint32_t colorref) { return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF); }

// Where the editor's parts are relative to an 800 x 600 owner's top left corner: the same
// layer lays the same dialog out headless.
struct EditorLayout {
    PlatPoint client{-1, -1}; // the client area's origin
    PlatPoint close{-1, -1};  // the caption's close box
    PlatRect frame{}, add{}, list{}, sample_view{}, looped{};
};

intptr_t quiet_proc(PlatDialog *, uint32_t, uintptr_t, intptr_t) { return 0; }

EditorLayout editor_layout() {
    EditorLayout l;
    if (!plat_init(PLAT_HEADLESS)) return l;
    PlatWindow *owner = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    PlatDialog *d = owner ? plat_dialog_create(owner, &res_dlg_sampler, quiet_proc, nullptr) : nullptr;
    PlatRect o{}, f{};
    if (d && plat_window_rect(owner, &o) && plat_window_rect(plat_dialog_window(d), &f)) {
        const PlatPoint c = plat_dialog_client_to_screen(d, 0, 0);
        l.client = PlatPoint{c.x - o.left, c.y - o.top};
        l.frame = PlatRect{f.left - o.left, f.top - o.top, f.right - o.left, f.bottom - o.top};
        // The close box: the caption's last 22 pixels but 4, half-way down the caption.
        l.close = PlatPoint{l.frame.right - 13, l.frame.top + (c.y - f.top) / 2};
        plat_dialog_item_rect(d, RES_SMP_ADD, &l.add);
        plat_dialog_item_rect(d, RES_SMP_LIST, &l.list);
        plat_dialog_item_rect(d, RES_SMP_SAMPLE_VIEW, &l.sample_view);
        plat_dialog_item_rect(d, RES_SMP_LOOPED, &l.looped);
        plat_dialog_destroy(d);
    }
    plat_shutdown();
    return l;
}

PlatRect offset(PlatRect r, PlatPoint by) { return PlatRect{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }

int32_t count_colour(const TestPicture &p, PlatRect r, uint32_t colour) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) n += p.at(x, y) == colour;
    return n;
}

// The columns [left, right) of the rectangle where two pictures differ.
bool differing_columns(const TestPicture &a, const TestPicture &b, PlatRect r, int32_t *left, int32_t *right) {
    *left = r.right;
    *right = r.left;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++)
            if (a.at(x, y) != b.at(x, y)) {
                if (x < *left) *left = x;
                if (x + 1 > *right) *right = x + 1;
            }
    return *left < *right;
}

// The bass instrument of the demo song, as the song file gives it.
struct Bass {
    int32_t sample_count = 0;
    std::string first_sample;
    Envelope volume{};
};

bool load_song(const std::string &run, const std::string &path) {
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    return file_load_song(path.c_str()) != 0;
}

TEST(SamplerEditorXvfb, AddASampleAssignAKeyPutAPointAndFindThemInTheSavedSong) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    ASSERT_EQ(std::system("command -v xwininfo >/dev/null"), 0) << "xwininfo (x11-utils) finds the screen";
    const std::string demo = run + "/songs/demo1.q4s";

    // Instrument 3 of the demo song: one sample and a volume envelope.
    const int32_t bass = 3;
    ASSERT_TRUE(load_song(run, demo)) << plug_module_error();
    Bass before;
    before.sample_count = smp_instruments[bass].sample_count;
    ASSERT_EQ(before.sample_count, 1);
    before.first_sample = smp_instruments[bass].samples[0]->name;
    before.volume = smp_instruments[bass].envelopes[0];
    ASSERT_GE(before.volume.point_count, 2);
    // A free place for a new point: the middle of the widest gap between two points, high up.
    int32_t gap_x = -1, widest = 0;
    for (int32_t i = 0; i + 1 < before.volume.point_count; i++) {
        const int32_t a = before.volume.points[i].tick * SMP_ENV_WIDTH / SMP_ENV_TICKS;
        const int32_t b = before.volume.points[i + 1].tick * SMP_ENV_WIDTH / SMP_ENV_TICKS;
        if (b - a > widest) widest = b - a, gap_x = (a + b) / 2;
    }
    const int32_t last_x = before.volume.points[before.volume.point_count - 1].tick * SMP_ENV_WIDTH / SMP_ENV_TICKS;
    if (SMP_ENV_WIDTH - last_x > widest) widest = SMP_ENV_WIDTH - last_x, gap_x = (last_x + SMP_ENV_WIDTH) / 2;
    ASSERT_GE(widest, 20) << "no room for a new envelope point";
    const int32_t point_y = 100;

    // Where the Sampler button is, and the editor's parts.
    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    Sprite *sampler = spr_find_by_name(layout, "sampler");
    ASSERT_NE(sampler, nullptr);
    const int32_t sampler_x = sampler->x + sampler->width / 2, sampler_y = sampler->y + sampler->height / 2;
    spr_destroy_screen(layout);
    plat_shutdown();
    const EditorLayout ed = editor_layout();
    ASSERT_GE(ed.client.x, 0);
    ASSERT_GT(ed.add.right, ed.add.left);

    // The sample to add: a WAV file of a sine, with a length of its own.
    const std::string dir = test_temp_dir("smp-editor-xvfb");
    const int32_t frames = 17641;
    const std::string wav = test_sine_wav(dir, 441.0, frames);
    ASSERT_FALSE(wav.empty());
    const std::string saved = dir + "/edited"; // typed without its extension

    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.args = {"songs/demo1.q4s"};
    o.config_dir = dir + "/config";
    o.limit_ms = 150000;
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";
    PlatPoint win{};
    ASSERT_TRUE(tracker.origin(&win));
    const PlatPoint client{win.x + ed.client.x, win.y + ed.client.y};
    const PlatRect frame = offset(ed.frame, win);
    const PlatRect keyboard = offset(PlatRect{SMP_KEYBOARD_LEFT, SMP_KEYBOARD_TOP, SMP_KEYBOARD_RIGHT, SMP_KEYBOARD_BOTTOM}, client);
    const PlatRect envelope = offset(PlatRect{SMP_ENV_LEFT, SMP_ENV_TOP, SMP_ENV_RIGHT, SMP_ENV_BOTTOM}, client);
    const PlatRect list = offset(ed.list, client), sample_view = offset(ed.sample_view, client);
    const uint32_t mark = rgb(RES_KEY_MARK), white = rgb(RES_KEY_WHITE), point = rgb(SMP_ENV_POINT_COLOR),
                   line = rgb(SMP_ENV_LINE_COLOR);
    // The keyboard picture is there: most of it in the colours of its keys, marked or not.
    auto keyboard_shown = [&](const TestPicture &p) {
        int32_t n = count_colour(p, keyboard, white) + count_colour(p, keyboard, mark) +
                    count_colour(p, keyboard, rgb(RES_KEY_BLACK)) + count_colour(p, keyboard, rgb(RES_KEY_EDGE));
        return n > (keyboard.right - keyboard.left) * (keyboard.bottom - keyboard.top) * 3 / 4;
    };

    // Ctrl+Down three times: instrument 3 (keyft2.cfg). Each press shows on the main screen.
    TestPicture before_keys, now;
    ASSERT_TRUE(tracker.grab(&before_keys));
    for (int32_t i = 0; i < bass; i++) {
        ASSERT_TRUE(tracker.key("ctrl+Down"));
        plat_sleep_ms(400);
    }
    ASSERT_TRUE(tracker.grab(&now));
    EXPECT_NE(now.pixels, before_keys.pixels) << "the instrument did not change";

    // The Sampler button opens its menu; its last item, "Edit instrument", opens the editor.
    TestPicture closed, open;
    ASSERT_TRUE(XvfbTracker::grab_screen(&closed));
    ASSERT_TRUE(tracker.click(sampler_x, sampler_y));
    plat_sleep_ms(800);
    ASSERT_TRUE(tracker.key("End"));
    plat_sleep_ms(200);
    ASSERT_TRUE(tracker.key("Return"));
    bool shown = false;
    for (int32_t i = 0; i < 40 && !shown; i++) {
        plat_sleep_ms(250);
        shown = XvfbTracker::grab_screen(&open) && keyboard_shown(open) && count_colour(open, keyboard, mark) > 1000;
    }
    // One sample: every key plays it, and every key shows marked.
    if (!shown) xvfb_save_picture(open, dir + "/open.ppm");
    ASSERT_TRUE(shown) << "no editor with a marked keyboard where it opens (the screen: " << dir << "/open.ppm)";
    EXPECT_GT(xvfb_pixels_differ(closed, open, frame), (frame.right - frame.left) * (frame.bottom - frame.top) / 2);
    // The envelope: its points' squares and the line through them on black.
    EXPECT_GE(count_colour(open, envelope, point), 16 * (before.volume.point_count - 1)) << "no envelope points";
    EXPECT_GT(count_colour(open, envelope, line), 50) << "no envelope line";
    EXPECT_GT(count_colour(open, envelope, 0x000000), (envelope.right - envelope.left) * (envelope.bottom - envelope.top) / 2);

    // Add: the file dialog, the WAV's path typed, Enter. The new sample is selected, and no
    // key plays it yet: the marks go.
    ASSERT_TRUE(XvfbTracker::click_screen(client.x + (ed.add.left + ed.add.right) / 2, client.y + (ed.add.top + ed.add.bottom) / 2));
    TestPicture dialog;
    bool asked = false;
    for (int32_t i = 0; i < 40 && !asked; i++) {
        plat_sleep_ms(250);
        asked = XvfbTracker::grab_screen(&dialog) &&
                xvfb_pixels_differ(open, dialog, PlatRect{0, 0, dialog.width, dialog.height}) > 20000;
    }
    if (!asked) xvfb_save_picture(dialog, dir + "/dialog.ppm");
    ASSERT_TRUE(asked) << "the Add button opened no file dialog (" << dir << "/dialog.ppm)";
    ASSERT_TRUE(tracker.type(wav));
    plat_sleep_ms(300);
    ASSERT_TRUE(tracker.key("Return"));
    TestPicture added;
    bool unmarked = false;
    for (int32_t i = 0; i < 40 && !unmarked; i++) {
        plat_sleep_ms(250);
        unmarked = XvfbTracker::grab_screen(&added) && keyboard_shown(added) && count_colour(added, keyboard, mark) == 0;
    }
    if (!unmarked) xvfb_save_picture(added, dir + "/added.ppm");
    EXPECT_TRUE(unmarked) << "the keyboard still shows the first sample's keys (" << dir << "/added.ppm)";
    EXPECT_GT(xvfb_pixels_differ(open, added, list), 40) << "the list did not change";
    // The sample editor area shows the new sample's waveform instead of the first one's.
    EXPECT_GT(xvfb_pixels_differ(open, added, sample_view), 100);

    // A click on C-2 (key 24, its lower half) gives that key to the new sample. (A song file
    // keeps the first 32 keys' map.)
    const int32_t key = 24, octave = key / 12;
    ASSERT_EQ(smp_editor_key_at(SMP_KEYBOARD_LEFT + 70 * octave + 5, SMP_KEYBOARD_TOP + 50), key);
    ASSERT_TRUE(XvfbTracker::click_screen(keyboard.left + 70 * octave + 5, keyboard.top + 50));
    // The pointer leaves the keyboard, so the key shows marked and not hovered.
    plat_sleep_ms(300);
    ASSERT_TRUE(XvfbTracker::xdo("mousemove " + std::to_string(client.x + 300) + " " + std::to_string(client.y + 130)));
    TestPicture keyed;
    int32_t left = 0, right = 0;
    bool changed = false;
    for (int32_t i = 0; i < 20 && !changed; i++) {
        plat_sleep_ms(250);
        changed = XvfbTracker::grab_screen(&keyed) && count_colour(keyed, keyboard, mark) > 0 &&
                  differing_columns(added, keyed, keyboard, &left, &right);
    }
    if (!changed) xvfb_save_picture(keyed, dir + "/keyed.ppm");
    ASSERT_TRUE(changed) << "the key did not change (" << dir << "/keyed.ppm)";
    // Only that key's picture changed, and it shows marked.
    EXPECT_GE(left, keyboard.left + 70 * octave);
    EXPECT_LE(right, keyboard.left + 70 * octave + RES_KEY_SHAPE_W);
    EXPECT_GT(count_colour(keyed, keyboard, mark), 100);

    // A click in a free place of the envelope area puts a point there.
    const int32_t px = client.x + SMP_ENV_ORIGIN_X + gap_x, py = client.y + SMP_ENV_ORIGIN_Y - point_y;
    EXPECT_NE(keyed.at(px, py), point);
    ASSERT_TRUE(XvfbTracker::click_screen(px, py));
    TestPicture pointed;
    bool put = false;
    for (int32_t i = 0; i < 20 && !put; i++) {
        plat_sleep_ms(250);
        put = XvfbTracker::grab_screen(&pointed) && pointed.at(px, py) == point;
    }
    if (!put) xvfb_save_picture(pointed, dir + "/pointed.ppm");
    EXPECT_TRUE(put) << "no point where the envelope was clicked (" << dir << "/pointed.ppm)";
    EXPECT_GE(count_colour(pointed, envelope, point), count_colour(keyed, envelope, point) + 12);

    // The Looped check box loops the envelope: its loop lines show.
    const uint32_t loop = rgb(SMP_ENV_LOOP_COLOR);
    ASSERT_FALSE(before.volume.looped);
    EXPECT_EQ(count_colour(pointed, envelope, loop), 0);
    ASSERT_TRUE(XvfbTracker::click_screen(client.x + ed.looped.left + 5, client.y + (ed.looped.top + ed.looped.bottom) / 2));
    TestPicture looped;
    bool lines = false;
    for (int32_t i = 0; i < 20 && !lines; i++) {
        plat_sleep_ms(250);
        lines = XvfbTracker::grab_screen(&looped) && count_colour(looped, envelope, loop) > 40;
    }
    EXPECT_TRUE(lines) << "no loop lines after a click on Looped";

    // The close box closes the editor, and the main screen shows again where it was.
    ASSERT_TRUE(XvfbTracker::click_screen(win.x + ed.close.x, win.y + ed.close.y));
    TestPicture gone;
    bool closed_again = false;
    for (int32_t i = 0; i < 20 && !closed_again; i++) {
        plat_sleep_ms(250);
        closed_again = XvfbTracker::grab_screen(&gone) && xvfb_pixels_differ(closed, gone, frame) < 2000;
    }
    if (!closed_again) xvfb_save_picture(gone, dir + "/gone.ppm");
    EXPECT_TRUE(closed_again) << xvfb_pixels_differ(closed, gone, frame) << " pixels differ from the main screen ("
                              << dir << "/gone.ppm)";

    // Saved under a new name: Ctrl+S, the name typed, Enter.
    ASSERT_TRUE(tracker.focus());
    ASSERT_TRUE(tracker.save_song_as(saved));

    tracker.quit_answering_no();
    const std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;
    // The list's selection moved to the new sample.
    EXPECT_NE(text.find("zmiana na sampel: 1\n"), std::string::npos) << text;

    // The saved song: the bass instrument with the added sample (the file's name, its length
    // and its data), the clicked key mapped to it and the others to the first, one point more.
    ASSERT_EQ(access((saved + ".q4s").c_str(), R_OK), 0) << "nothing saved\n" << text;
    ASSERT_TRUE(load_song(run, saved + ".q4s"));
    const Instrument &in = smp_instruments[bass];
    ASSERT_EQ(in.sample_count, 2);
    ASSERT_NE(in.samples[0], nullptr);
    ASSERT_NE(in.samples[1], nullptr);
    EXPECT_EQ(std::string(in.samples[0]->name), before.first_sample);
    EXPECT_STREQ(in.samples[1]->name, "sine.wav");
    ASSERT_EQ(in.samples[1]->length, frames);
    double worst = 0;
    for (int32_t i = 0; i < frames; i++) {
        const double want = (int16_t)(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100)) / 32768.0;
        worst = std::fmax(worst, std::fabs(in.samples[1]->data[i] - want));
    }
    EXPECT_LT(worst, 1.0 / 32768.0) << "the sample's data is not the file's";
    for (int32_t k = 0; k < 32; k++) EXPECT_EQ(in.keymap[k], k == key ? 1 : 0) << "key " << k;
    const Envelope &v = in.envelopes[0];
    EXPECT_EQ(v.looped, 1);
    EXPECT_EQ(v.sustain, before.volume.sustain);
    ASSERT_EQ(v.point_count, before.volume.point_count + 1);
    int32_t found = -1;
    for (int32_t i = 0; i < v.point_count; i++)
        if (v.points[i].tick == gap_x * SMP_ENV_TICKS / SMP_ENV_WIDTH) found = i;
    ASSERT_GE(found, 0) << "no point at the clicked tick";
    // (A song file keeps envelope values in 256ths.)
    EXPECT_FLOAT_EQ(v.points[found].value, std::floor((float)point_y / (float)SMP_ENV_HEIGHT * 256.0f) / 256.0f);
    // The points that were there are kept, in order around the new one.
    for (int32_t i = 0, j = 0; i < v.point_count; i++) {
        if (i == found) continue;
        EXPECT_EQ(v.points[i].tick, before.volume.points[j].tick) << "point " << i;
        EXPECT_FLOAT_EQ(v.points[i].value, before.volume.points[j].value) << "point " << i;
        j++;
    }
    // The other instruments are as they were.
    ASSERT_TRUE(load_song(run, demo));
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < bass; i++) counts.push_back(smp_instruments[i].sample_count);
    ASSERT_TRUE(load_song(run, saved + ".q4s"));
    for (int32_t i = 0; i < bass; i++) EXPECT_EQ(smp_instruments[i].sample_count, counts[i]) << "instrument " << i;
}

} // namespace
