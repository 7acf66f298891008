// The real tracker under the virtual X server with a song whose VST plug-in's editor crashes
// when it opens: the editor opens in the plug-in's host process, so only that process dies;
// the tracker opens the plug-in again without its editor, says so, plays on, and quits
// cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/cfg_settings.h"
#include "platform/plat.h"
#include "skin/spr.h"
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

// A runtime folder of its own, so that its plugins folder can hold the plug-ins given: the
// programs copied (they find their helpers beside them), the rest linked.
static std::string make_run_folder(const std::string &name, const std::vector<std::string> &plugins) {
    std::string run = test_temp_dir(name);
    for (const char *prog : {"q4", "q4-vst-host", "q4-vst-probe"})
        fs::copy_file(std::string(Q4_RUN_DIR) + "/" + prog, run + "/" + prog);
    for (const char *linked : {"keyft2.cfg", "skins", "samples"})
        fs::create_symlink(std::string(Q4_RUN_DIR) + "/" + linked, run + "/" + linked);
    fs::create_directories(run + "/plugins");
    fs::create_directories(run + "/songs");
    for (const std::string &p : plugins) fs::copy_file(p, run + "/plugins/" + fs::path(p).filename().string());
    return run;
}

TEST(VstHostXvfb, AnEditorThatCrashesOnOpenTakesOnlyItsHostDown) {
    std::string missing = xvfb_tracker_missing();
    ASSERT_TRUE(missing.empty()) << missing;
    std::string run = make_run_folder("vst-host-xvfb-run", {Q4_VST_TEST_PLUGINS "/q4test_vst_crash_editor.so"});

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
    o.folder = run;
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

// The editor of a hosted plug-in, in the real tracker: its host opens it on the tracker's
// display, titled with the plug-in's name; Plugins > Plug-in editor closes it and opens it
// again, in the same host.
TEST(VstHostXvfb, AHostedPlugInsEditorClosesAndReopensFromThePluginsMenu) {
    std::string missing = xvfb_tracker_missing();
    ASSERT_TRUE(missing.empty()) << missing;
    std::string run = make_run_folder("vst-host-editor-run", {Q4_VST_TEST_PLUGINS "/q4test_vst_follow.so"});
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    ASSERT_EQ(plug_add_from_file("q4test_vst_follow.so"), 1) << plug_module_error();
    plug_connect(1, 0);
    std::string song = run + "/songs/follow.q4s";
    ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    song_new();
    plug_set_start_folder(Q4_RUN_DIR);

    Screen *layout = xvfb_tracker_layout();
    ASSERT_NE(layout, nullptr);
    Sprite *plugins = spr_find_nth(layout, "plugins", 0);
    ASSERT_NE(plugins, nullptr);
    const int32_t px = plugins->x + plugins->width / 2, py = plugins->y + plugins->height / 2;
    spr_destroy_screen(layout);
    plat_shutdown();

    XvfbTracker t;
    XvfbTrackerOptions o;
    o.folder = run;
    o.args = {song};
    o.config_dir = test_temp_dir("vst-host-editor-settings");
    ASSERT_TRUE(t.start(o));
    // The editor windows of that name and the programs they belong to.
    auto editors = [] {
        std::string ids = test_shell_output("xdotool search --name '^Q4 Test Synth$' 2>/dev/null");
        std::vector<std::string> owners;
        size_t at = 0;
        while (at < ids.size()) {
            size_t end = ids.find('\n', at);
            std::string id = ids.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? ids.size() : end + 1;
            if (id.empty()) continue;
            std::string pid = test_shell_output("xdotool getwindowpid " + id + " 2>/dev/null");
            while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
            std::string comm = pid.empty() ? "" : test_shell_output("cat /proc/" + pid + "/comm 2>/dev/null");
            while (!comm.empty() && comm.back() == '\n') comm.pop_back();
            owners.push_back(comm);
        }
        return owners;
    };
    auto wait_for = [&](size_t count) {
        std::vector<std::string> seen;
        for (int i = 0; i < 40; i++) {
            seen = editors();
            if (seen.size() == count) break;
            plat_sleep_ms(150);
        }
        return seen;
    };
    std::vector<std::string> first = wait_for(1);
    ASSERT_EQ(first.size(), 1u) << "the editor opened with the plug-in";
    EXPECT_EQ(first[0], "q4-vst-host") << "in the plug-in's host, not in the tracker";
    // The plug-in selected (Ctrl+Right from the Master), then the menu's entry, twice.
    auto menu_entry = [&] {
        t.focus();
        EXPECT_TRUE(t.click(px, py));
        plat_sleep_ms(600);
        // Add sampler, Add plug-in..., Add custom plugin, Delete plugin, Plug-in editor
        EXPECT_TRUE(t.key("Down Down Down Down Down Return"));
        plat_sleep_ms(300);
    };
    t.focus();
    ASSERT_TRUE(t.key("ctrl+Right"));
    plat_sleep_ms(300);
    menu_entry();
    EXPECT_EQ(wait_for(0).size(), 0u) << "Plug-in editor closes the open editor";
    menu_entry();
    std::vector<std::string> again = wait_for(1);
    ASSERT_EQ(again.size(), 1u) << "and opens it again";
    EXPECT_EQ(again[0], "q4-vst-host");
    EXPECT_FALSE(t.ended()) << t.output();
    t.focus();
    ASSERT_TRUE(t.quit_answering_no());
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << t.output();
    EXPECT_EQ(t.result().code, 0) << t.output();
    EXPECT_EQ(wait_for(0).size(), 0u) << "no editor is left after the quit";
}

// A measurement, run by hand (--gtest_also_run_disabled_tests): 32 instances of Debian's
// amsynth, each in its host (or all inside the tracker, for comparison), playing chords for
// 60 s in the real tracker at the smallest buffer (7 x 256 bytes); the tracker's own underrun
// count at the end is the figure.
static void soak(bool hosted) {
    const std::string amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (!fs::exists(amsynth)) GTEST_SKIP() << "amsynth is not installed";
    std::string run = make_run_folder("vst-host-soak-run", {amsynth});
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    for (int32_t i = 0; i < 32; i++) {
        ASSERT_EQ(plug_add_from_file("amsynth_vst.so"), 1) << plug_module_error();
        plug_connect(i + 1, 0);
    }
    plug_master_volume = 0.05f;
    test_set_order({{0, 16}});
    Pattern *pat = song_pattern(0);
    for (int32_t t = 0; t < 32; t++) {
        song_cell_set(pat, t, 0, PatternCell{25 + t, t + 1, 255, 0xFF00});
        song_cell_set(pat, t, 12, PatternCell{127, t + 1, 255, 0xFF00});
    }
    std::string song = run + "/songs/soak.q4s";
    ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    song_new();
    plug_set_start_folder(Q4_RUN_DIR);

    std::string config = test_temp_dir("vst-host-soak-settings");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    CfgHandle *h = cfg_open_root();
    ASSERT_NE(h, nullptr);
    cfg_create_sub(h, "q4");
    cfg_set_string(h, "audio_segments", "7");
    cfg_set_string(h, "audio_segment_bytes", "256");
    cfg_close(h);

    XvfbTracker t;
    XvfbTrackerOptions o;
    o.folder = run;
    o.args = {song};
    if (!hosted) o.args.insert(o.args.begin(), "--in-process");
    o.config_dir = config;
    o.limit_ms = 150000;
    ASSERT_TRUE(t.start(o));
    plat_sleep_ms(2000);
    t.focus();
    t.key("Control_R"); // plays the pattern
    plat_sleep_ms(60000);
    // The plug-ins' editors opened on the same display and may hold the focus.
    t.focus();
    ASSERT_TRUE(t.quit_answering_no());
    std::string out = t.output();
    size_t at = out.find("underruns:");
    std::printf("%s: %s\n", hosted ? "host processes" : "in process",
                at == std::string::npos ? "no underrun count" : out.substr(at, out.find('\n', at) - at).c_str());
    EXPECT_NE(out.find("7 x 256 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("underruns: 0\n"), std::string::npos) << out;
}

TEST(VstHostXvfb, DISABLED_ThirtyTwoAmsynthsPlayAMinuteInHosts) { soak(true); }
TEST(VstHostXvfb, DISABLED_ThirtyTwoAmsynthsPlayAMinuteInProcess) { soak(false); }
