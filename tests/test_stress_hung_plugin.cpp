// A plug-in that never returns from its processing: parking the audio thread gives up on it
// after two seconds instead of waiting forever, so Delete plugin, New, Load and Quit still
// work; the plug-in is silenced and named, and the rest plays on a new feeding thread. A
// program of its own: a given-up thread stays in the process. Built also with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "platform/plat.h"
#include "player/render.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "session/song_life.h"
#include "shell/shell.h"
#include "songfile/file_song.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// Ends the test program when a step hangs: a hang is the fault under test, and it must fail
// the test, not freeze the suite.
struct Watchdog {
    std::atomic<bool> done{false};
    std::thread t;
    explicit Watchdog(int seconds) {
        t = std::thread([this, seconds] {
            for (int i = 0; i < seconds * 10 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) {
                std::fprintf(stderr, "a command hung with the plug-in\n");
                std::fflush(nullptr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        done = true;
        t.join();
    }
};

using SetHang = void (*)(int);
using Hanging = int (*)();

struct HungPlugin : ::testing::Test {
    std::string folder;
    SetHang set_hang = nullptr;
    Hanging hanging = nullptr;
    Plugin *hung = nullptr;

    void SetUp() override {
        // Real time: the feeding thread renders on its own, as with a sound card.
        plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
        ASSERT_EQ(test_app_start("hung-plugin"), 1);
        folder = test_temp_dir("hung-plugin-folder");
        fs::create_directories(folder + "/plugins");
        for (const char *n : {"hang_process", "synth"})
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + ".so",
                          folder + "/plugins/q4test_vst_" + n + ".so", fs::copy_options::overwrite_existing);
        plug_set_start_folder(folder.c_str());
        ASSERT_EQ(plug_add_from_file("q4test_vst_hang_process.so"), 1) << plug_module_error();
        int32_t slot = plug_get_count() - 1;
        plug_connect(slot, 0);
        hung = plug_at(slot);
        set_hang = (SetHang)plat_lib_own_symbol((PlatLib *)hung->module, "q4test_vst_set_hang");
        hanging = (Hanging)plat_lib_own_symbol((PlatLib *)hung->module, "q4test_vst_hanging");
        ASSERT_TRUE(set_hang && hanging);
    }
    void TearDown() override { plug_set_start_folder(Q4_RUN_DIR); }

    // The plug-in starts hanging in the audio thread's render.
    void hang() {
        set_hang(1);
        for (int i = 0; i < 500 && !hanging(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(hanging(), 1) << "the render never reached the plug-in";
    }
    static double seconds_of(const std::function<void()> &f) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The output renders again: the render count moves.
    static bool renders() {
        uint32_t e0 = mix_render_epoch.load();
        for (int i = 0; i < 200; i++) {
            if (mix_render_epoch.load() - e0 >= 6) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

} // namespace

TEST_F(HungPlugin, DeleteNewAndLoadGoOnWithoutIt) {
    ASSERT_EQ(plug_add_from_file("q4test_vst_synth.so"), 1) << plug_module_error();
    int32_t synth = plug_get_count() - 1;
    plug_connect(synth, 0);
    ASSERT_TRUE(renders());
    std::string name = hung->name ? hung->name : "";
    hang();
    Watchdog dog(60);
    // Delete plugin (another one) parks the audio thread: it gives up on the hung plug-in.
    double took = seconds_of([&] { EXPECT_EQ(plug_delete(synth), 1); });
    EXPECT_GE(took, 1.9);
    EXPECT_EQ(plug_is_hung(hung), 1);
    EXPECT_EQ(hung->disabled, 1); // silenced: the Master no longer takes its output
    char notice[300] = "";
    ASSERT_EQ(plug_take_hung_notice(notice, sizeof notice), 1);
    EXPECT_NE(std::string(notice).find("\"" + name + "\" hangs in its processing"), std::string::npos) << notice;
    EXPECT_EQ(plug_take_hung_notice(notice, sizeof notice), 0); // told once
    // The song plays on, on a new feeding thread.
    EXPECT_TRUE(renders());
    EXPECT_EQ(hanging(), 1);

    // New parks again: nothing is stuck in the new thread, so it does not wait; the hung
    // plug-in leaves the list without being called (it would hang the GUI thread too).
    // (as the command does: the idle thread's redraw is kept out while the song goes)
    EXPECT_LT(seconds_of([] {
                  app_redraw_pause();
                  song_new();
                  app_redraw_resume();
              }),
              1.5);
    EXPECT_EQ(plug_get_count(), 1);
    EXPECT_TRUE(renders());
    // Load too (a demo song, with the runtime folder's plug-ins).
    plug_set_start_folder(Q4_RUN_DIR);
    std::string song = std::string(Q4_RUN_DIR) + "/songs/demo1.q4s";
    EXPECT_LT(seconds_of([&] {
                  app_redraw_pause();
                  song_new();
                  EXPECT_EQ(file_load_song(song.c_str()), 1) << file_error();
                  app_redraw_resume();
              }),
              5.0);
    EXPECT_TRUE(renders());

    // Should the plug-in come back after all, the thread given up stays out of the way: the
    // new thread goes on rendering the loaded song (and the sanitizer builds see no access to
    // what was freed meanwhile).
    set_hang(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(renders());
    EXPECT_LT(seconds_of([] { test_app_shutdown(); }), 5.0);
}

TEST_F(HungPlugin, QuitWithAHungPlugInEnds) {
    hang();
    Watchdog dog(30);
    double took = seconds_of([] { test_app_shutdown(); });
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(plug_is_hung(hung), 1);
    set_hang(0);
}
