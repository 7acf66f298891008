// The real tracker under the virtual X server with a song whose VST plug-in's editor crashes
// when it opens: the editor opens in the plug-in's host process, so only that process dies;
// the tracker opens the plug-in again without its editor, says so, plays on, and quits
// cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "session/song_life.h"
#include "song/song.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"
#include "xvfb_tracker.h"

namespace fs = std::filesystem;

TEST(VstHostXvfb, AnEditorThatCrashesOnOpenTakesOnlyItsHostDown) {
    std::string missing = xvfb_tracker_missing();
    ASSERT_TRUE(missing.empty()) << missing;
    // A runtime folder of its own, so that its plugins folder can hold the test plug-in: the
    // programs copied (they find their helpers beside them), the rest linked.
    std::string run = test_temp_dir("vst-host-xvfb-run");
    for (const char *prog : {"q4", "q4-vst-host", "q4-vst-probe"})
        fs::copy_file(std::string(Q4_RUN_DIR) + "/" + prog, run + "/" + prog);
    for (const char *linked : {"keyft2.cfg", "skins", "samples"})
        fs::create_symlink(std::string(Q4_RUN_DIR) + "/" + linked, run + "/" + linked);
    fs::create_directories(run + "/plugins");
    fs::create_directories(run + "/songs");
    fs::copy_file(Q4_VST_TEST_PLUGINS "/q4test_vst_crash_editor.so", run + "/plugins/q4test_vst_crash_editor.so");

    // The song, made here without a display: the plug-in opens without its editor.
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    ASSERT_EQ(plug_add_from_file("q4test_vst_crash_editor.so"), 1) << plug_module_error();
    plug_connect(1, 0);
    std::string song = run + "/songs/editor.q4s";
    ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    song_new();
    plug_set_start_folder(Q4_RUN_DIR);

    XvfbTracker t;
    XvfbTrackerOptions o;
    o.run_dir = run;
    o.args = {song};
    o.config_dir = test_temp_dir("vst-host-xvfb-settings");
    ASSERT_TRUE(t.start(o));
    // The box that names the editor's crash: answered, then the tracker goes on.
    plat_sleep_ms(3000);
    EXPECT_FALSE(t.ended()) << t.output();
    t.focus();
    t.key("Return");
    plat_sleep_ms(500);
    EXPECT_FALSE(t.ended()) << t.output();
    ASSERT_TRUE(t.quit_answering_no());
    ASSERT_TRUE(t.ended());
    std::string out = t.output();
    EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << out;
    EXPECT_EQ(t.result().code, 0) << out;
    EXPECT_NE(out.find("q4: the editor of the plug-in \"Q4 Test Synth\" crashed (SIGSEGV) when it opened; the "
                       "plug-in plays on without it"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("cannot be loaded"), std::string::npos) << out;
}
