// VST plug-ins' editors under the virtual X server: none opens when a plug-in is added, the
// musician opens and closes them from Plugins > Plug-in editor (in the plug-in's host process
// or in the tracker's own), and an editor that crashes its host takes only that host down and
// is offered again once the plug-in is restarted from its panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The editor windows of that title and the programs they belong to.
static std::vector<std::string> editor_owners(const std::string &title) {
    std::string ids = test_shell_output("xdotool search --name '^" + title + "$' 2>/dev/null");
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
}

// Waits (at most 6 s) until that many editors of the title are there; what was seen last.
static std::vector<std::string> wait_for_editors(const std::string &title, size_t count) {
    std::vector<std::string> seen;
    for (int i = 0; i < 40; i++) {
        seen = editor_owners(title);
        if (seen.size() == count) break;
        plat_sleep_ms(150);
    }
    return seen;
}

// Where the main screen's Plugins button and the selected plugin's name are.
struct PanelSpots {
    int32_t plugins_x = 0, plugins_y = 0, name_x = 0, name_y = 0;
};
static bool panel_spots(PanelSpots *s) {
    Screen *layout = xvfb_tracker_layout();
    if (!layout) return false;
    Sprite *plugins = spr_find_nth(layout, "plugins", 0), *name = spr_find_by_name(layout, "md0");
    bool ok = plugins && name;
    if (ok) {
        s->plugins_x = plugins->x + plugins->width / 2;
        s->plugins_y = plugins->y + plugins->height / 2;
        s->name_x = name->x + name->width / 2;
        s->name_y = name->y + name->height / 2;
    }
    spr_destroy_screen(layout);
    plat_shutdown();
    return ok;
}

// The plugins popup's Plug-in editor entry, for the selected plugin.
static void plugin_editor_entry(const XvfbTracker &t, const PanelSpots &s) {
    // Without a window manager nothing raises the tracker over an editor that came up on it.
    XvfbTracker::xdo("windowraise " + t.window());
    t.focus();
    // The pointer comes over the button as a musician's does, not already there.
    XvfbTracker::xdo("mousemove --window " + t.window() + " " + std::to_string(s.plugins_x) + " " + std::to_string(s.plugins_y + 150));
    plat_sleep_ms(100);
    EXPECT_TRUE(t.click(s.plugins_x, s.plugins_y));
    plat_sleep_ms(600);
    // Add sampler, Add plug-in..., Add custom plugin, Delete plugin, Plug-in editor
    EXPECT_TRUE(t.key("Down Down Down Down Down Return"));
    plat_sleep_ms(300);
}

// A song with the one plug-in, connected to the Master, made here without a display.
static std::string song_with(const std::string &run, const std::string &library) {
    test_engine_reset();
    plug_set_start_folder(run.c_str());
    EXPECT_EQ(plug_add_from_file(library.c_str()), 1) << plug_module_error();
    plug_connect(1, 0);
    std::string song = run + "/songs/one.q4s";
    EXPECT_EQ(file_save_song(song.c_str()), 1) << file_error();
    song_new();
    plug_set_start_folder(Q4_RUN_DIR);
    return song;
}

// A hosted plug-in added here under the desktop: no editor opens until it is asked for, yet
// the panel and the song treat it as a plug-in with an editor, so the song's bytes are the
// same whether its window is open or not, and stay so through a load.
TEST(VstHostXvfb, AHostedPlugInOpensItsEditorOnlyWhenAskedAndItsSongKeepsItsBytes) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through xvfb-run";
    std::string run = make_run_folder("vst-host-asked-run", {Q4_VST_TEST_PLUGINS "/q4test_vst_follow.so"});
    test_engine_reset();
    ASSERT_EQ(plat_init(PLAT_SDL), 1);
    ASSERT_EQ(plat_native_windows_available(), 1);
    plug_set_start_folder(run.c_str());
    vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
    vst_hosting_enable(1);
    ASSERT_EQ(plug_add_from_file("q4test_vst_follow.so"), 1) << plug_module_error();
    int32_t slot = plug_get_count() - 1;
    Plugin *p = plug_at(slot);
    ASSERT_EQ(vst_proxy_is(p), 1);
    plug_connect(slot, 0);
    EXPECT_EQ(vst_has_editor(p), 1);
    EXPECT_EQ(vst_editor_open(p), 0);
    ASSERT_EQ(p->param_count, 1);
    EXPECT_EQ(p->params[0]->kind, Q4_PARAM_HIDDEN);
    EXPECT_EQ(p->saved_param_count, 1);
    plat_sleep_ms(1000);
    EXPECT_EQ(editor_owners("Q4 Test Synth").size(), 0u) << "no editor before it is asked for";
    const std::string closed = run + "/songs/closed.q4s", open = run + "/songs/open.q4s", again = run + "/songs/again.q4s";
    ASSERT_EQ(file_save_song(closed.c_str()), 1) << file_error();

    vst_open_editor(p);
    EXPECT_EQ(vst_editor_open(p), 1);
    std::vector<std::string> shown = wait_for_editors("Q4 Test Synth", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "q4-vst-host");
    ASSERT_EQ(file_save_song(open.c_str()), 1) << file_error();
    EXPECT_EQ(test_shell_output("cmp " + closed + " " + open + " && echo same"), "same");

    song_new();
    EXPECT_EQ(wait_for_editors("Q4 Test Synth", 0).size(), 0u);
    ASSERT_EQ(file_load_song(closed.c_str()), 1) << file_error();
    EXPECT_EQ(vst_editor_open(plug_at(1)), 0) << "a song's plug-in opens no editor either";
    ASSERT_EQ(file_save_song(again.c_str()), 1) << file_error();
    EXPECT_EQ(test_shell_output("cmp " + closed + " " + again + " && echo same"), "same");
    song_new();
    vst_hosting_enable(0);
    plug_set_start_folder(Q4_RUN_DIR);
    plat_shutdown();
}

// In the real tracker: a song's plug-in opens no editor; Plugins > Plug-in editor opens it,
// closes it and opens it again, in the plug-in's host or in the tracker itself.
TEST(VstHostXvfb, EditorsOpenAndCloseFromThePluginsMenuOnly) {
    std::string missing = xvfb_tracker_missing();
    ASSERT_TRUE(missing.empty()) << missing;
    PanelSpots spots;
    ASSERT_TRUE(panel_spots(&spots));
    struct Case {
        const char *library;
        const char *title;
        bool in_process;
        const char *owner;
    } cases[] = {
        {Q4_VST_TEST_PLUGINS "/q4test_vst_follow.so", "Q4 Test Synth", false, "q4-vst-host"},
        {"/usr/lib/vst/Nekobi-vst.so", "Nekobi", true, "q4"},
    };
    int32_t ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        if (!fs::exists(c.library)) continue;
        std::string run = make_run_folder(std::string("vst-menu-run-") + c.owner, {c.library});
        std::string song = song_with(run, fs::path(c.library).filename().string());

        XvfbTracker t;
        XvfbTrackerOptions o;
        o.folder = run;
        o.args = {song};
        if (c.in_process) o.args.insert(o.args.begin(), "--in-process");
        o.config_dir = test_temp_dir(std::string("vst-menu-settings-") + c.owner);
        ASSERT_TRUE(t.start(o));
        plat_sleep_ms(1500);
        EXPECT_EQ(editor_owners(c.title).size(), 0u) << "loading the song opened no editor";
        // The plug-in selected (Ctrl+Right from the Master), then the menu's entry, three times.
        t.focus();
        ASSERT_TRUE(t.key("ctrl+Right"));
        plat_sleep_ms(300);
        plugin_editor_entry(t, spots);
        std::vector<std::string> first = wait_for_editors(c.title, 1);
        ASSERT_EQ(first.size(), 1u) << "Plug-in editor opens it";
        EXPECT_EQ(first[0], c.owner);
        // The editor has the focus now, and its first drawing: the tracker's window again.
        plat_sleep_ms(1000);
        plugin_editor_entry(t, spots);
        EXPECT_EQ(wait_for_editors(c.title, 0).size(), 0u) << "and closes it";
        plugin_editor_entry(t, spots);
        std::vector<std::string> again = wait_for_editors(c.title, 1);
        ASSERT_EQ(again.size(), 1u) << "and opens it again";
        EXPECT_EQ(again[0], c.owner);
        EXPECT_FALSE(t.ended()) << t.output();
        t.focus();
        ASSERT_TRUE(t.quit_answering_no());
        ASSERT_TRUE(t.ended());
        EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << t.output();
        EXPECT_EQ(t.result().code, 0) << t.output();
        EXPECT_EQ(wait_for_editors(c.title, 0).size(), 0u) << "no editor is left after the quit";
        ran++;
    }
    EXPECT_GT(ran, 0);
}

// An editor that crashes its host when the musician opens it: only the host dies, the box
// names the plug-in, a click on its name restarts it, and its editor is offered again (this
// one crashes again, and is named again); the tracker quits cleanly.
TEST(VstHostXvfb, AnEditorThatCrashesItsHostIsOfferedAgainAfterARestart) {
    std::string missing = xvfb_tracker_missing();
    ASSERT_TRUE(missing.empty()) << missing;
    PanelSpots spots;
    ASSERT_TRUE(panel_spots(&spots));
    std::string run = make_run_folder("vst-host-xvfb-run", {Q4_VST_TEST_PLUGINS "/q4test_vst_crash_editor.so"});
    std::string song = song_with(run, "q4test_vst_crash_editor.so");

    XvfbTracker t;
    XvfbTrackerOptions o;
    o.folder = run;
    o.args = {song};
    o.config_dir = test_temp_dir("vst-host-xvfb-settings");
    ASSERT_TRUE(t.start(o));
    plat_sleep_ms(1500);
    t.focus();
    ASSERT_TRUE(t.key("ctrl+Right"));
    plat_sleep_ms(300);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "after the restart" : "first");
        plugin_editor_entry(t, spots);
        // The box that names the crash: answered, then the tracker goes on.
        plat_sleep_ms(2000);
        EXPECT_FALSE(t.ended()) << t.output();
        t.focus();
        t.key("Return");
        plat_sleep_ms(500);
        if (round == 0) {
            // A click on its name offers the restart: Yes.
            t.focus();
            EXPECT_TRUE(t.click(spots.name_x, spots.name_y));
            plat_sleep_ms(1000);
            t.key("y");
            plat_sleep_ms(1500);
        }
    }
    EXPECT_FALSE(t.ended()) << t.output();
    t.focus();
    ASSERT_TRUE(t.quit_answering_no());
    ASSERT_TRUE(t.ended());
    std::string out = t.output();
    EXPECT_EQ(t.result().how, PLAT_PROC_EXITED) << out;
    EXPECT_EQ(t.result().code, 0) << out;
    // Named once per crash: the editor was offered again after the restart.
    const std::string crashed = "q4: the plug-in \"Q4 Test Synth\" crashed (SIGSEGV)";
    size_t first = out.find(crashed);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(crashed, first + crashed.size()), std::string::npos) << out;
    EXPECT_EQ(out.find("when it opened"), std::string::npos) << "nothing crashed while the song loaded\n" << out;
    EXPECT_EQ(out.find("cannot be loaded"), std::string::npos) << out;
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
