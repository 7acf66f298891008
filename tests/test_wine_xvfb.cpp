// The Windows build in a real window: q4.exe started under Wine and a virtual X server with a
// demo song, the play key pressed through the X server, the pattern view seen moving in the
// window's pixels, then Ctrl+Q and N at the save question; the program ends with exit code 0.
// make test-win runs it with Q4_WIN_BUILD naming the Windows build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "session/song_life.h"
#include "songfile/file_song.h"
#include "support.h"
#include "xvfb_tracker.h"

namespace {

// q4.exe of the Windows build `win` under Wine, from the runtime folder `folder`, with a song.
XvfbTrackerOptions wine_tracker(const std::string &folder, const char *win, const char *song) {
    XvfbTrackerOptions o;
    o.folder = folder;
    o.program = std::string(Q4_SOURCE_DIR) + "/tools/wine-run.sh " + win + "/wine ./q4.exe";
    o.args = {song};
    return o;
}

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
    ASSERT_TRUE(tracker.start(wine_tracker(run, win, "songs/demo1.q4s"))) << "the tracker's window did not appear";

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

// A VST plug-in whose editor crashes when it opens, in q4.exe under Wine: the editor, asked for
// from Plugins > Plug-in editor, opens in the plug-in's host process (q4-vst-host.exe), so only
// that process ends, by its exception; the tracker names it, plays on, and quits cleanly.
TEST(WineXvfb, AnEditorThatCrashesOnOpenTakesOnlyItsHostDown) {
    namespace fs = std::filesystem;
    const char *win = std::getenv("Q4_WIN_BUILD");
    ASSERT_NE(win, nullptr) << "Q4_WIN_BUILD names no Windows build (make test-win sets it)";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display";
    ASSERT_EQ(xvfb_tracker_missing(), "");
    const std::string built = std::string(win) + "/run";
    const std::string dll = std::string(win) + "/vst-test-plugins/q4test_vst_crash_editor.dll";
    ASSERT_EQ(access(dll.c_str(), R_OK), 0);
    // A runtime folder of its own: the programs copied (they find their helpers beside them),
    // the rest linked, the plug-in in its plugins folder.
    const std::string run = test_temp_dir("wine-editor-run");
    for (const char *prog : {"q4.exe", "q4-vst-host.exe", "q4-vst-probe.exe"})
        fs::copy_file(built + "/" + prog, run + "/" + prog);
    for (const char *linked : {"keyft2.cfg", "skins", "samples"}) fs::create_symlink(built + "/" + linked, run + "/" + linked);
    fs::create_directories(run + "/plugins");
    fs::create_directories(run + "/songs");
    fs::copy_file(dll, run + "/plugins/q4test_vst_crash_editor.dll");

    // The song, made here with the Linux library of the same plug-in: the Windows build finds
    // the .dll by the song's .so name.
    const std::string here = test_temp_dir("wine-editor-linux");
    fs::create_directories(here + "/plugins");
    fs::copy_file(Q4_VST_TEST_PLUGINS "/q4test_vst_crash_editor.so", here + "/plugins/q4test_vst_crash_editor.so");
    test_engine_reset();
    plug_set_start_folder(here.c_str());
    ASSERT_EQ(plug_add_from_file("q4test_vst_crash_editor.so"), 1) << plug_module_error();
    plug_connect(1, 0);
    ASSERT_EQ(file_save_song((run + "/songs/editor.q4s").c_str()), 1) << file_error();
    song_new();
    plug_set_start_folder(Q4_RUN_DIR);

    // Where the Plugins button is: the same skin, laid out headless.
    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    Sprite *plugins = spr_find_nth(layout, "plugins", 0);
    ASSERT_NE(plugins, nullptr);
    const int32_t plugins_x = plugins->x + plugins->width / 2, plugins_y = plugins->y + plugins->height / 2;

    XvfbTracker t;
    ASSERT_TRUE(t.start(wine_tracker(run, win, "songs/editor.q4s"))) << "the tracker's window did not appear";
    plat_sleep_ms(3000);
    EXPECT_FALSE(t.ended()) << t.output();
    // The plug-in selected (Ctrl+Right from the Master), then Plugins > Plug-in editor (after
    // Add sampler, Add plug-in..., Add custom plugin and Delete plugin).
    t.focus();
    ASSERT_TRUE(t.key("ctrl+Right"));
    plat_sleep_ms(500);
    EXPECT_TRUE(t.click(plugins_x, plugins_y));
    plat_sleep_ms(1000);
    EXPECT_TRUE(t.key("Down Down Down Down Down Return"));
    // The box that names the crash: answered, then the tracker goes on.
    plat_sleep_ms(5000);
    EXPECT_FALSE(t.ended()) << t.output();
    t.focus();
    t.key("Return");
    plat_sleep_ms(1000);
    EXPECT_FALSE(t.ended()) << t.output();
    ASSERT_TRUE(t.quit_answering_no());
    ASSERT_TRUE(t.ended());
    const std::string out = t.output();
    EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << out;
    EXPECT_EQ(t.result().code, 0) << out;
    EXPECT_NE(out.find("q4: the plug-in \"Q4 Test Synth\" crashed (access violation)"), std::string::npos) << out;
    EXPECT_EQ(out.find("when it opened"), std::string::npos) << "nothing crashed while the song loaded\n" << out;
    EXPECT_EQ(out.find("cannot be loaded"), std::string::npos) << out;
}

} // namespace
