// A melody typed in the tracker's real window under a virtual X server: q4 started with a song
// whose sampler holds a sine instrument and with SDL's disk audio driver, the sampler
// selected with its key, record switched on, four notes typed with the note keys through the
// X server, the pattern played with its key; the note names are read in the window's pixels
// (xwd) on their rows, the pitch of each note in the sound the device received, and the
// program ends with exit code 0 after the Exit key and No.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "songfile/file_song.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

int64_t file_size(const std::string &p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    return f ? (int64_t)f.tellg() : 0;
}

// Master and a sampler whose instrument 0 is a 441 Hz sine that plays at its recorded rate
// on C-4, shorter than the three rows between the typed notes, so silence parts the notes.
bool write_song(const std::string &run, const std::string &dir, const std::string &path) {
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    if (!plug_add_from_file("q4:sampler")) return false;
    const std::string wav = test_sine_wav(dir, 441.0, 13230);
    Instrument *in = &smp_instruments[0];
    if (wav.empty() || !wav_load(wav.c_str(), in, 0)) return false;
    std::snprintf(in->name, sizeof in->name, "%s", "sine");
    in->sample_count = 1;
    for (int k = 0; k < SMP_KEYS; k++) in->keymap[k] = 0;
    in->samples[0]->relative_note = 28;
    in->samples[0]->finetune = 99.0f;
    in->samples[0]->volume = 0.8f;
    if (!plug_connect(1, 0)) return false;
    plug_set_volume(1, 0, 1.0f);
    song_tpb = 6;
    song_bpm = 125;
    return file_save_song(path.c_str()) != 0;
}

// The font's rendering of `text` and the window's pixels at (x, y) are the same picture in
// other colours: each shade of the rendering stands for one colour of the window's, and
// different shades for different colours (a blank cell or another text fails).
bool shows(const TestPicture &w, const PlatFont *font, int32_t x, int32_t y, const char *text) {
    PlatSize e = plat_text_extent(font, text);
    PlatSurface *ref = plat_surface_create(e.cx, e.cy);
    if (!ref) return false;
    plat_text_draw(ref, font, text, 0, 0, 0xFFFFFF, 0x000000, 0);
    std::map<uint32_t, uint32_t> colour;
    bool same = true;
    for (int32_t j = 0; j < e.cy && same; j++)
        for (int32_t i = 0; i < e.cx && same; i++) {
            uint32_t r = plat_get_pixel(ref, i, j) & 0xFFFFFF, v = w.at(x + i, y + j);
            auto it = colour.find(r);
            if (it == colour.end()) colour[r] = v;
            else same = it->second == v;
        }
    plat_surface_destroy(ref);
    std::set<uint32_t> distinct;
    for (auto &kv : colour) distinct.insert(kv.second);
    return same && colour.size() >= 2 && distinct.size() == colour.size();
}

// Where a note starts after silence in the left channel, from `from` on.
std::vector<size_t> onsets(const std::vector<int16_t> &left, size_t from) {
    std::vector<size_t> found;
    size_t quiet = 0;
    for (size_t i = from; i < left.size(); i++) {
        if (std::abs(left[i]) < 64) quiet++;
        else {
            if (quiet >= 1000 && std::abs(left[i]) >= 64) found.push_back(i);
            quiet = 0;
        }
    }
    return found;
}

TEST(MelodyXvfb, TypedMelodyIsShownOnItsRowsAndPlayedAtItsPitches) {
    const std::string run = Q4_RUN_DIR;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const std::string dir = test_temp_dir("melody-xvfb"), song = dir + "/melody.q4s", audio = dir + "/audio.raw";
    ASSERT_TRUE(write_song(run, dir, song)) << plug_module_error();

    // Where the pattern view's cells are and the font they are drawn in: the same skin, laid
    // out headless.
    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(scr_spr_system, nullptr);
    const PlatFont *font = scr_spr_system->font;
    const int32_t tracks = edit_visible_tracks;
    // The view keeps the cursor's row on line scr_pat_half; the typed rows lie above it.
    ASSERT_GE(scr_pat_half, 12);
    auto cell_at = [&](int32_t line, PlatPoint *p) {
        Sprite *holder = spr_find_nth(layout, "pat", (line * tracks + 0) * 9);
        if (!holder) return false;
        *p = PlatPoint{holder->x, holder->y};
        return true;
    };
    const PlatRect pattern = {scr_pat_left, scr_pat_top, scr_pat_left + scr_pat_width, scr_pat_top + scr_pat_height};

    // The tracker, with settings of its own and the sound it plays written to a file.
    XvfbTracker tracker;
    XvfbTrackerOptions o;
    o.args = {song};
    o.config_dir = dir + "/config";
    o.audio = "disk";
    o.audio_file = audio;
    o.limit_ms = 150000;
    ASSERT_TRUE(tracker.start(o)) << "the tracker's window did not appear";

    // A key pressed until the window shows what it does: a key the server dropped is pressed
    // again, one that is only slow is waited for.
    TestPicture now;
    auto press = [&](const std::string &key, const std::function<bool(const TestPicture &)> &done) {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (!tracker.key(key)) return false;
            for (int i = 0; i < 40; i++) {
                plat_sleep_ms(250);
                if (tracker.grab(&now) && done(now)) return true;
            }
        }
        return false;
    };
    auto changed_from = [&](const TestPicture &before) {
        return [&before](const TestPicture &p) { return p.pixels != before.pixels; };
    };
    TestPicture before;
    ASSERT_TRUE(tracker.grab(&before));
    // Ctrl+Right selects the next plugin, the sampler; Ctrl+3 sets the step to 3; Space
    // switches record on (keyft2.cfg).
    EXPECT_TRUE(press("ctrl+Right", changed_from(before))) << "the sampler was not selected";
    before = now;
    EXPECT_TRUE(press("ctrl+3", changed_from(before))) << "the step did not change";
    before = now;
    EXPECT_TRUE(press("space", changed_from(before))) << "record did not switch on";

    // C, E, G of the edit octave (4) and the C above: Z, C and B on the lower letter row and
    // Q on the upper one. Each typed note moves the cursor three rows down, so the row just
    // typed shows three lines above the cursor's.
    const char *keys[4] = {"z", "c", "b", "q"};
    const int32_t notes[4] = {49, 53, 56, 61};
    char names[4][8];
    PlatPoint just_typed{};
    ASSERT_TRUE(cell_at(scr_pat_half - 3, &just_typed));
    for (int32_t i = 0; i < 4; i++) {
        scr_note_text(notes[i], names[i]);
        EXPECT_TRUE(press(keys[i], [&](const TestPicture &p) {
            return shows(p, font, just_typed.x, just_typed.y, names[i]);
        })) << names[i] << " was not entered";
    }
    // All four on their rows: 0, 3, 6 and 9, with the cursor on row 12.
    ASSERT_TRUE(tracker.grab(&now));
    for (int32_t i = 0; i < 4; i++) {
        PlatPoint at{};
        ASSERT_TRUE(cell_at(scr_pat_half - 12 + 3 * i, &at));
        EXPECT_TRUE(shows(now, font, at.x, at.y, names[i])) << names[i] << " not on row " << 3 * i;
    }

    // The previews of the typing die away; then Right Ctrl plays the pattern, and the view
    // follows the player.
    plat_sleep_ms(2000);
    const int64_t before_play = file_size(audio);
    EXPECT_GT(before_play, 0) << "the disk audio driver wrote nothing";
    before = now;
    EXPECT_TRUE(press("Control_R", [&](const TestPicture &p) { return xvfb_pixels_differ(p, before, pattern) > 200; }))
        << "the pattern did not play";
    // Four notes of three rows of 6 ticks at 125 BPM (882 frames a tick), 4 bytes a frame,
    // and some to spare; the device writes in real time.
    const int64_t wanted = before_play + (int64_t)5 * 3 * 6 * 882 * 4;
    for (int i = 0; i < 600 && file_size(audio) < wanted; i++) plat_sleep_ms(100);
    EXPECT_GE(file_size(audio), wanted) << "the device stopped receiving sound";
    tracker.key("F8");
    plat_sleep_ms(500);

    // Ctrl+Q quits; N answers the save question.
    tracker.quit_answering_no();
    std::string text = tracker.output();
    EXPECT_EQ(tracker.result().how, PLAT_PROC_EXITED) << text;
    EXPECT_EQ(tracker.result().code, 0) << text;

    // The device's file: 44100 Hz, 16-bit, two channels interleaved.
    std::ifstream in(audio, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left(raw.size() / 4);
    for (size_t i = 0; i < left.size(); i++) left[i] = (int16_t)((uint8_t)raw[i * 4] | (uint8_t)raw[i * 4 + 1] << 8);
    std::vector<size_t> starts = onsets(left, (size_t)before_play / 4);
    ASSERT_GE(starts.size(), 4u) << "the pattern's notes were not heard";
    double f[4];
    for (int32_t i = 0; i < 4; i++) f[i] = test_cycles_per_sample(left, starts[i] + 300, 4000) * 44100.0;
    std::printf("fundamentals: %.2f %.2f %.2f %.2f Hz\n", f[0], f[1], f[2], f[3]);
    ASSERT_GT(f[0], 50.0);
    const double semitones[4] = {0, 4, 7, 12};
    for (int32_t i = 1; i < 4; i++)
        EXPECT_NEAR(1200.0 * std::log2(f[i] / f[i - 1]), (semitones[i] - semitones[i - 1]) * 100.0, 5.0)
            << names[i] << " after " << names[i - 1];

    spr_destroy_screen(layout);
    plat_shutdown();
}

} // namespace
