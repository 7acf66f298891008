// Work that survives the tracker's end, in its real window under a virtual X server: a note
// typed into a song, then the tracker killed (SIGKILL after an autosave) or told to end
// (SIGTERM, no autosave yet); the next start offers the song back, Yes loads it, Ctrl+S writes
// it to the song's own file, and that file holds the note.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/plat.h"
#include "player/play.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "song/song.h"
#include "songfile/file_song.h"
#include "sampler/smp_plugin.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

namespace fs = std::filesystem;

struct RecoverXvfb : ::testing::Test {
    std::string dir, config, song;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
        ASSERT_EQ(xvfb_tracker_missing(), "");
        dir = test_temp_dir("recover-xvfb");
        config = dir + "/config";
        song = dir + "/mine.q4s";
        std::error_code ec;
        fs::remove_all(test_user_root() + "/state", ec);
        // A song with a sampler sending to the Master.
        test_engine_reset();
        ASSERT_EQ(plug_add_sampler(), 1);
        ASSERT_EQ(plug_connect(1, 0), 1);
        ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    }
    void settings(int32_t autosave_seconds) {
        fs::create_directories(config + "/q4");
        std::ofstream(config + "/q4/settings") << "[SOFTWARE]\n[SOFTWARE\\q4]\nautosave_seconds=" << autosave_seconds << "\n";
    }
    // The sampler selected, record on, a C typed at row 0 of track 0.
    void type_note(XvfbTracker &t) {
        ASSERT_TRUE(t.key("ctrl+Right"));
        plat_sleep_ms(200);
        ASSERT_TRUE(t.key("space"));
        plat_sleep_ms(200);
        ASSERT_TRUE(t.key("z"));
        plat_sleep_ms(300);
    }
    // A start that finds the song left behind: Yes, Ctrl+S, quit. The output of that run.
    std::string recover_and_save() {
        XvfbTracker t;
        XvfbTrackerOptions o;
        o.config_dir = config;
        if (!t.start(o)) return "(no window)";
        t.key("y");
        plat_sleep_ms(1500);
        t.focus();
        t.key("ctrl+s");
        plat_sleep_ms(1500);
        t.quit_answering_no();
        return t.output();
    }
    // The note in the song's own file.
    int32_t saved_note() {
        test_engine_reset();
        play_suspended = 1;
        int32_t ok = file_load_song(song.c_str());
        play_suspended = 0;
        if (!ok) return -1;
        return song_cell_get(song_pattern(0), 0, 0).note;
    }
    bool copy_left() {
        std::error_code ec;
        for (fs::directory_iterator it(test_user_root() + "/state/q4/recovery", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".q4s" && it->path().filename().string().rfind("song-", 0) == 0) return true;
        return false;
    }
};

TEST_F(RecoverXvfb, KilledAfterAnAutosaveTheNextStartBringsTheEditBack) {
    settings(1);
    {
        XvfbTracker t;
        XvfbTrackerOptions o;
        o.config_dir = config;
        o.args = {song};
        ASSERT_TRUE(t.start(o));
        type_note(t);
        plat_sleep_ms(2500); // an autosave
        ASSERT_TRUE(t.send_signal(SIGKILL));
        ASSERT_TRUE(t.wait(10000));
        EXPECT_EQ(t.result().how, PLAT_PROC_SIGNALED) << t.output();
    }
    ASSERT_EQ(saved_note(), 0) << "the file itself never had the note";
    ASSERT_TRUE(copy_left());
    const std::string out = recover_and_save();
    EXPECT_NE(out.find("[q4 tracker] Recover the song mine.q4s from "), std::string::npos) << out;
    EXPECT_GT(saved_note(), 0) << out;
    EXPECT_FALSE(copy_left()) << "saved and quit: no copy is left";
}

TEST_F(RecoverXvfb, SigtermEndsAtOnceWithStatusZeroAndKeepsTheUnsavedEdit) {
    settings(0); // no autosave: the signal alone keeps the song
    {
        XvfbTracker t;
        XvfbTrackerOptions o;
        o.config_dir = config;
        o.args = {song};
        ASSERT_TRUE(t.start(o));
        type_note(t);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(t.send_signal(SIGTERM));
        ASSERT_TRUE(t.wait(10000));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        std::printf("ended %.2f s after SIGTERM\n", took);
        EXPECT_LT(took, 1.0) << t.output();
        EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << t.output();
        EXPECT_EQ(t.result().code, 0) << t.output();
        EXPECT_EQ(t.output().find("Do you want to save"), std::string::npos) << "no question: " << t.output();
    }
    ASSERT_TRUE(copy_left());
    const std::string out = recover_and_save();
    EXPECT_NE(out.find("[q4 tracker] Recover the song mine.q4s from "), std::string::npos) << out;
    EXPECT_GT(saved_note(), 0) << out;
}

// Load with an unsaved edit asks first: Yes writes the song to its own file before the Load
// dialog opens, and cancelling that dialog leaves the song open.
TEST_F(RecoverXvfb, LoadAsksToSaveTheChangedSongFirst) {
    settings(0);
    XvfbTracker t;
    XvfbTrackerOptions o;
    o.config_dir = config;
    o.args = {song};
    ASSERT_TRUE(t.start(o));
    type_note(t);
    ASSERT_TRUE(t.key("ctrl+o"));
    plat_sleep_ms(1000);
    ASSERT_TRUE(t.key("y"));
    plat_sleep_ms(1200);
    ASSERT_TRUE(t.key("Escape")); // the Load dialog
    plat_sleep_ms(800);
    EXPECT_FALSE(t.ended());
    t.focus();
    t.quit_answering_no();
    const std::string out = t.output();
    EXPECT_NE(out.find("[q4 tracker] Do you want to save last changes before loading another song?"), std::string::npos)
        << out;
    EXPECT_GT(saved_note(), 0) << "Yes saved the edit into the song's file\n" << out;
}

// A song naming a module that is not there: it loads with a placeholder in the module's slot,
// the other plugins play (the disk audio driver's file has sound), and Ctrl+S writes the same
// bytes back.
TEST(PlaceholderXvfb, ASongNamingAMissingModuleLoadsPlaysAndSavesBackTheSameBytes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const std::string dir = test_temp_dir("placeholder-xvfb"), song = dir + "/missing.q4s", audio = dir + "/out.raw";
    std::ifstream in(std::string(Q4_RUN_DIR) + "/songs/demo1.q4s", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("synth.so");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "synzz.so");
    std::ofstream(song, std::ios::binary) << bytes;
    XvfbTracker t;
    XvfbTrackerOptions o;
    o.config_dir = dir + "/config";
    o.args = {song};
    o.audio = "disk";
    o.audio_file = audio;
    ASSERT_TRUE(t.start(o));
    ASSERT_TRUE(t.key("Return")); // play the song
    plat_sleep_ms(2500);
    t.key("F8");
    plat_sleep_ms(300);
    t.key("ctrl+s");
    plat_sleep_ms(1500);
    t.quit_answering_no();
    const std::string out = t.output();
    EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << out;
    EXPECT_EQ(out.find("cannot be loaded"), std::string::npos) << out;
    std::ifstream saved(song, std::ios::binary);
    const std::string again((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(again == bytes) << again.size() << " vs " << bytes.size() << " bytes";
    std::ifstream raw(audio, std::ios::binary);
    const std::string pcm((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    size_t loud = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t v = (int16_t)((uint8_t)pcm[i] | ((uint8_t)pcm[i + 1] << 8));
        if (v > 1000 || v < -1000) loud++;
    }
    EXPECT_GT(loud, 1000u) << "the other plugins play (" << pcm.size() << " bytes of sound)";
}

} // namespace
