// Plug-ins a song names that are not there (removed from the plugins folder, or crashing when
// tried) become placeholders: the song loads, the other plugins play, the placeholder is
// silent and says why, and the song is saved back byte for byte. The offline renderer warns
// about them, or refuses with --strict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "player/play.h"
#include "player/render.h"
#include "plugins/plug.h"
#include "plugins/auto.h"
#include "plugins/plug_cparam.h"
#include "plugins/plug_module.h"
#include "plugins/plug_placeholder.h"
#include "song/song.h"
#include "songfile/file_song.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "session/song_life.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes read(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int32_t load(const std::string &path) {
    song_new();
    play_suspended = 1;
    int32_t ok = file_load_song(path.c_str());
    play_suspended = 0;
    return ok;
}

// The energy of a second of the song, rendered from its start.
double energy() {
    song_cur_pos = 0;
    play_start_song();
    std::vector<uint32_t> out(1024);
    double e = 0.0;
    for (int32_t i = 0; i < 44; i++) {
        mix_render(out.data(), 1000);
        for (int32_t k = 0; k < 1000; k++) {
            int16_t l = (int16_t)(out[(size_t)k] & 0xFFFF);
            e += (double)l * l;
        }
    }
    play_playing = 0;
    return e;
}

struct Placeholders : ::testing::Test {
    std::string folder, song;
    void SetUp() override {
        test_engine_reset();
        vst_forget_checks();
        folder = test_temp_dir("placeholder");
        fs::create_directories(folder + "/plugins");
        for (const char *m : {"synth", "echo"})
            fs::copy_file(std::string(Q4_RUN_DIR "/plugins/") + m + Q4_LIB, folder + "/plugins/" + m + Q4_LIB);
        for (const char *v : {"synth", "crash_open"})
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + v + Q4_LIB,
                          folder + "/plugins/q4test_vst_" + v + Q4_LIB);
        plug_set_start_folder(folder.c_str());
        song = folder + "/song.q4s";
    }
    void TearDown() override {
        song_new();
        plug_set_start_folder(Q4_RUN_DIR);
        vst_forget_checks();
    }
    // A song of a sampler with an instrument, the synth module through the echo, and the test
    // VST (which keeps its state as a chunk); notes for each, automation of the VST.
    void make_song() {
        ASSERT_EQ(plug_add_from_file(SMP_PATH), 1);
        smp_current_instrument = 0;
        ASSERT_EQ(smp_load_instrument_path(Q4_RUN_DIR "/samples/bass.xi"), 1);
        ASSERT_EQ(plug_add_from_file("synth.so"), 1) << plug_module_error();
        ASSERT_EQ(plug_add_from_file("q4test_vst_synth.so"), 1) << plug_module_error();
        ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
        plug_connect(1, 0);
        plug_connect(2, 4);
        plug_connect(3, 4);
        plug_connect(4, 0);
        plug_set_volume(3, 4, 0.6f);
        plug_set_pan(2, 4, 0.3f);
        plug_set_name(plug_at(3), "Pad");
        Plugin *v = plug_at(3);
        v->set_param(v, 1, 0.7f);
        Pattern *p = song_pattern(0);
        for (int32_t r = 0; r < 32; r += 4) {
            song_cell_set(p, 0, r, PatternCell{49, 1, 0, SONG_NO_COMMAND});
            song_cell_set(p, 1, r, PatternCell{61, 2, 255, SONG_NO_COMMAND});
            song_cell_set(p, 2, r, PatternCell{56, 3, 255, 0x0180});
        }
        AutomationEnvelope *e = plug_envelope(v, 0, 0);
        ASSERT_NE(e, nullptr);
        e->enabled = 1;
        auto_insert_normalised(e, 20, 0.25f);
        ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    }
};

TEST_F(Placeholders, MissingPlugInsKeepTheirSlotsPlaySilentAndSaveBackByteForByte) {
    vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
    Bytes made[2];
    // The VST in the tracker's process and in a host process of its own alike (where the
    // system runs host processes).
    const int32_t ways = 1 + plat_child_supported();
    for (int32_t hosted = 0; hosted < ways; hosted++) {
        SCOPED_TRACE(hosted ? "hosted" : "in process");
        song_new();
        vst_hosting_enable(hosted);
        make_song();
        ASSERT_EQ(vst_proxy_is(plug_at(3)), hosted);
        const Bytes original = read(song);
        made[hosted] = original;
        // What becomes of the song's plug-ins: removed from the folder, or replaced by one that
        // crashes when opened.
        struct Case {
            const char *what;
            std::vector<const char *> gone;
            const char *crashing; // put in place of the VST
            std::vector<int32_t> slots;
        } cases[] = {
            {"the module removed", {"synth" Q4_LIB}, nullptr, {2}},
            {"the VST with its chunk removed", {"q4test_vst_synth" Q4_LIB}, nullptr, {3}},
            {"both removed", {"synth" Q4_LIB, "q4test_vst_synth" Q4_LIB}, nullptr, {2, 3}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::string stash = folder + "/stash";
            fs::create_directories(stash);
            for (const char *g : c.gone) fs::rename(folder + "/plugins/" + g, stash + "/" + g);
            if (c.crashing) {
                fs::rename(folder + "/plugins/" + c.crashing, stash + "/" + c.crashing);
                fs::copy_file(folder + "/plugins/q4test_vst_crash_open" Q4_LIB, folder + "/plugins/" + c.crashing);
            }
            vst_forget_checks();
            char why[FILE_ERROR_BYTES];
            EXPECT_EQ(file_check_song(song.c_str(), why, sizeof why), 1) << why;
            ASSERT_EQ(load(song), 1) << file_error();
            ASSERT_EQ(plug_get_count(), 5) << "every slot is there";
            for (int32_t s = 1; s < 5; s++) {
                bool expected = std::find(c.slots.begin(), c.slots.end(), s) != c.slots.end();
                EXPECT_EQ(plug_placeholder_reason(plug_at(s)) != nullptr, expected) << "slot " << s;
            }
            for (int32_t s : c.slots) {
                EXPECT_NE(std::string(file_placeholders()).find(plug_at(s)->path), std::string::npos) << file_placeholders();
                EXPECT_EQ(plug_connected(plug_at(s), plug_at(4)), true) << "its connection stays";
            }
            EXPECT_EQ(std::string(plug_at(3)->name), "Pad");
            // (saved before it plays: the automation moves the parameters)
            const std::string again = folder + "/again.q4s";
            ASSERT_EQ(file_save_song(again.c_str()), 1) << file_error();
            EXPECT_TRUE(read(again) == original) << "saved back byte for byte";
            EXPECT_GT(energy(), 1e6) << "the sampler still plays";
            load(song);
            // and a song saved from the placeholders loads whole once the plug-ins are back
            if (c.crashing) fs::remove(folder + "/plugins/" + c.crashing);
            for (const auto &e : fs::directory_iterator(stash)) fs::rename(e.path(), fs::path(folder) / "plugins" / e.path().filename());
            vst_forget_checks();
            ASSERT_EQ(load(again), 1);
            for (int32_t s = 1; s < 5; s++) EXPECT_EQ(plug_placeholder_reason(plug_at(s)), nullptr);
        }

    }
    vst_hosting_enable(0);
    if (ways == 2) {
        EXPECT_TRUE(made[0] == made[1]) << "the same song file hosted and in process";
    }
}

TEST_F(Placeholders, TheOfflineRendererWarnsAndStrictRefuses) {
    make_song();
    // Out of the plugins folder (moved: Windows removes no library this process has loaded).
    fs::rename(folder + "/plugins/synth" Q4_LIB, folder + "/synth" Q4_LIB);
    const std::string render = std::string(Q4_RUN_DIR) + "/q4-render";
    const TestRun warned = test_run({render, "-q", "--start-folder", folder, song, folder + "/a.wav"});
    EXPECT_NE(warned.err.find("warning: plug-in 02 (synth.so)"), std::string::npos) << warned.err;
    EXPECT_TRUE(warned.exited(0)) << warned.how << " " << warned.code;
    EXPECT_GT(fs::file_size(folder + "/a.wav"), 44100u * 4u);
    const TestRun refused = test_run({render, "-q", "--strict", "--start-folder", folder, song, folder + "/b.wav"});
    EXPECT_NE(refused.err.find("refused: plug-in 02 (synth.so)"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.exited(1)) << refused.how << " " << refused.code;
    EXPECT_FALSE(fs::exists(folder + "/b.wav"));
}

} // namespace
