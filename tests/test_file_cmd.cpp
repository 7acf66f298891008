// Load and Save as the user meets them: the tracker started headless from the runtime folder,
// the file dialogs answered by scripted keys, bad files refused without touching the open
// song, and a demo song loaded and saved again byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/app_instrument.h"
#include "app/cfg_settings.h"
#include "app/app_pending.h"
#include "app/cfg_dialog.h"
#include "audio/drv.h"
#include "resources/res_dialog.h"
#include "sampler/smp_instrument.h"
#include "app/file_cmd.h"
#include "edit/edit.h"
#include "player/play.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_placeholder.h"
#include "sampler/smp_import.h"
#include "plugins/plug_module.h"
#include "plugins/auto.h"
#include "platform/plat.h"
#include "songfile/file_song.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"
#include "base/audio_thread.h"
#include "base/mem.h"
#include "plugins/plug_panel.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"

namespace {

using Bytes = std::vector<char>;

Bytes read(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void write(const std::string &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary);
    f.write(b.data(), (std::streamsize)b.size());
}


struct FileCommands : ::testing::Test {
    static inline bool started = false;
    std::string dir, run = Q4_RUN_DIR;
    static void SetUpTestSuite() {
        if (started) return;
        started = test_app_start("file-cmd-config") == 1;
    }
    static void TearDownTestSuite() {
        if (!started) return;
        test_app_shutdown();
        started = false;
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        dir = test_temp_dir("file-cmd");
        plat_headless_clear_answers();
    }
    void TearDown() override { plat_headless_set_modal_hook(nullptr, nullptr); }
    std::string demo(int n) { return run + "/songs/demo" + std::to_string(n) + ".q4s"; }
};

TEST_F(FileCommands, LoadAndSaveThroughTheDialogsGiveTheSameBytes) {
    for (int n : {1, 2}) {
        const std::string out = dir + "/again" + std::to_string(n); // a bare name: .q4s added
        TestDialogKeys load;
        load.type(demo(n)).key(PLAT_VK_RETURN).arm();
        ASSERT_EQ(file_cmd_load_song(app_window), 1) << demo(n);
        TestDialogKeys save;
        save.type(out).key(PLAT_VK_RETURN).arm();
        ASSERT_EQ(file_cmd_save_as(app_window), 1);
        Bytes a = read(demo(n)), b = read(out + ".q4s");
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "demo" << n << ": " << a.size() << " vs " << b.size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(out + ".q4s.part"));
    }
}

// A song that uses every part of the format, saved once, then loaded and saved again through
// the dialogs: the second file is the first byte for byte.
TEST_F(FileCommands, ASongWithEveryFeatureComesBackThroughTheDialogsByteForByte) {
    const std::string a = dir + "/every.q4s", b = dir + "/every-again.q4s";
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    // plugins of every kind the folder holds: the sampler with an XI and a WAV instrument, the
    // two example modules, connected with their own volumes and pans, one renamed
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    const int32_t sampler = plug_get_count() - 1;
    ASSERT_GT(sampler, 0);
    smp_current_instrument = 1;
    ASSERT_EQ(smp_load_instrument_path((run + "/samples/bass.xi").c_str()), 1);
    smp_current_instrument = 2;
    ASSERT_EQ(smp_load_instrument_path((run + "/samples/snare.wav").c_str()), 1);
    smp_current_instrument = 0;
    const int32_t synth = plug_add_from_file("synth.so");
    const int32_t echo = plug_add_from_file("echo.so");
    ASSERT_GT(synth, 0) << plug_module_error();
    ASSERT_GT(echo, 0) << plug_module_error();
    // the synth goes through the echo as well as straight to the Master
    plug_connect(synth, echo);
    for (int32_t src : {sampler, synth, echo})
        for (int32_t dst = 0; dst < plug_get_count(); dst++)
            if (plug_connected(plug_at(src), plug_at(dst))) {
                plug_set_volume(src, dst, 0.3f + 0.2f * (float)src);
                plug_set_pan(src, dst, -0.5f + 0.3f * (float)src);
            }
    plug_set_name(plug_at(echo), "Long echo");
    Plugin *sp = plug_at(synth);
    for (int32_t k = 0; k < sp->param_count && k < 4; k++)
        sp->set_param(sp, k, sp->params[k]->min + (sp->params[k]->max - sp->params[k]->min) * 0.3f);
    // patterns, the order list, tempo, notes, note offs and commands, and automation
    song_bpm = 133;
    song_tpb = 5;
    song_lpb = 3;
    song_order_length = 3;
    song_order[0] = 0;
    song_order[1] = 2;
    song_order[2] = 0;
    song_make_named_patterns();
    for (int32_t pat : {0, 2}) {
        Pattern *p = song_pattern(pat);
        ASSERT_NE(p, nullptr);
        song_set_rows(p, pat == 0 ? 48 : 17);
        song_cell_set(p, 0, 0, PatternCell{49, sampler, 1, 0xFF00});
        song_cell_set(p, 4, 0, PatternCell{127, sampler, 128, 0xFF00});
        song_cell_set(p, 1, 3, PatternCell{61, synth, 128, 0x0C40});
        song_cell_set(p, 8, 3, PatternCell{0, synth, 255, 0x8310});
    }
    for (int32_t pat : {0, 2}) {
        AutomationEnvelope *e = plug_envelope(plug_at(0), 0, pat);
        ASSERT_NE(e, nullptr);
        e->enabled = pat == 0;
        auto_insert_normalised(e, 10, 0.2f);
        auto_insert_normalised(e, 200, 0.9f);
    }
    ASSERT_EQ(file_cmd_save_path(app_window, a.c_str()), 1);

    TestDialogKeys load;
    load.type(a).key(PLAT_VK_RETURN).arm();
    ASSERT_EQ(file_cmd_load_song(app_window), 1);
    EXPECT_EQ(plug_get_count(), 4);
    TestDialogKeys save;
    save.type(b).key(PLAT_VK_RETURN).arm();
    ASSERT_EQ(file_cmd_save_as(app_window), 1);
    Bytes first = read(a), again = read(b);
    ASSERT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == again) << first.size() << " vs " << again.size() << " bytes";
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
}

TEST_F(FileCommands, TheMenuCommandsOpenTheirDialogs) {
    // Load from the File popup's command, starting in the songs folder: a bare name is enough.
    TestDialogKeys load;
    load.type("demo2").key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_LOAD);
    const std::string out = dir + "/menu.q4s";
    TestDialogKeys save;
    save.type(out).key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_SAVE_AS);
    EXPECT_TRUE(read(out) == read(demo(2)));
    // Add custom plugin starts in the plug-ins folder and takes shared objects.
    const int32_t count = plug_get_count();
    TestDialogKeys add;
    add.type("echo" Q4_LIB).key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_ADD_CUSTOM_PLUGIN);
    EXPECT_EQ(plug_get_count(), count + 1);
}

TEST_F(FileCommands, CancelledDialogsChangeNothing) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    const std::string before = dir + "/before.q4s", after = dir + "/after.q4s";
    ASSERT_EQ(file_save_song(before.c_str()), 1);
    TestDialogKeys esc;
    esc.key(PLAT_VK_ESCAPE).arm();
    EXPECT_EQ(file_cmd_load_song(app_window), 0);
    TestDialogKeys esc2;
    esc2.type(dir + "/never").key(PLAT_VK_ESCAPE).arm();
    EXPECT_EQ(file_cmd_save_as(app_window), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.q4s"));
    ASSERT_EQ(file_save_song(after.c_str()), 1);
    EXPECT_TRUE(read(before) == read(after));
}

// A load frees the open song's envelope points, the Master's too (New leaves those), and makes
// the loaded song's; the idle redraw, which draws the current envelope, is held out meanwhile.
TEST_F(FileCommands, LoadingHoldsTheIdleRedrawOutWhileEnvelopesChange) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    AutomationEnvelope *e = plug_envelope(plug_at(0), 0, 0);
    ASSERT_NE(e, nullptr);
    auto_clear(e);
    auto_insert(e, 10, 20.0f);
    auto_insert(e, 100, 50.0f);
    e->enabled = 1; // kept in the file
    const std::string path = dir + "/envelope.q4s";
    ASSERT_EQ(file_save_song(path.c_str()), 1) << file_error();
    auto_insert(e, 150, 5.0f);
    {
        TestEnvelopeWatch watch;
        ASSERT_EQ(file_cmd_load_path(app_window, path.c_str()), 1);
        EXPECT_GT(watch.changes(), 0);
        EXPECT_EQ(watch.unheld(), 0) << "envelope points changed while the redraw could draw them";
    }
    EXPECT_EQ(auto_point_count(plug_envelope(plug_at(0), 0, 0)), 2) << "the song's own points";
    EXPECT_FALSE(app_redraw_held());
}

TEST_F(FileCommands, ABadFileIsShownAndLeavesTheOpenSongAsItWas) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    // An edit of the user's that no file holds yet.
    song_cell_set(song_pattern(0), 3, 1, PatternCell{49, 1, 0x40, 0xFF00});
    song_bpm = 133;
    const std::string kept = dir + "/kept.q4s";
    ASSERT_EQ(file_save_song(kept.c_str()), 1);
    const Bytes good = read(demo(1));
    ASSERT_GT(good.size(), 200u);

    Bytes truncated(good.begin(), good.begin() + (ptrdiff_t)(good.size() / 2));
    Bytes magic = good;
    std::memcpy(magic.data(), "xxxx", 4);
    Bytes version = good;
    version[4] = 99;
    struct Case {
        const char *name;
        Bytes bytes;
        const char *says;
    } cases[] = {
        {"truncated.q4s", truncated, ""},
        {"magic.q4s", magic, ""},
        {"version.q4s", version, "version 99"},
    };
    for (const Case &c : cases) {
        const std::string p = dir + "/" + c.name;
        write(p, c.bytes);
        char err[FILE_ERROR_BYTES];
        EXPECT_EQ(file_check_song(p.c_str(), err, sizeof err), 0) << c.name;
        EXPECT_NE(std::string(err).find(c.says), std::string::npos) << err;
        const int32_t boxes = plat_message_box_count();
        TestDialogKeys keys;
        keys.type(p).key(PLAT_VK_RETURN).arm();
        EXPECT_EQ(file_cmd_load_song(app_window), 0) << c.name;
        EXPECT_EQ(plat_message_box_count(), boxes + 1) << c.name << ": the reason is shown";
        const std::string after = dir + "/after-" + c.name;
        ASSERT_EQ(file_save_song(after.c_str()), 1);
        EXPECT_TRUE(read(after) == read(kept)) << c.name << ": the open song changed";
    }
}

TEST_F(FileCommands, ASaveThatCannotBeWrittenSaysWhy) {
    const int32_t boxes = plat_message_box_count();
    const std::string p = dir + "/no-such-folder/song.q4s";
    EXPECT_EQ(file_cmd_save_path(app_window, p.c_str()), 0);
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    EXPECT_NE(std::string(file_error()).find("No such file or directory"), std::string::npos) << file_error();
    // An existing song is replaced only by a complete file.
    const std::string song = dir + "/song.q4s";
    ASSERT_EQ(file_cmd_save_path(app_window, song.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(song + ".part"));
}

} // namespace

namespace {

TEST_F(FileCommands, TheConfigurationDialogShowsTheOutputAndCancelCloses) {
    app_command(app_window, APP_CMD_CONFIGURATION);
    PlatDialog *d = plat_dialog_active();
    ASSERT_NE(d, nullptr);
    app_command(app_window, APP_CMD_CONFIGURATION); // each command opens one more
    PlatDialog *second = plat_dialog_active();
    ASSERT_NE(second, d);
    EXPECT_EQ(plat_dialog_list_count(d, RES_CFG_DRIVERS), drv_count());
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_DRIVERS), 0);
    char b[64];
    plat_dialog_list_text(d, RES_CFG_MIDI, 0, b, sizeof b);
    EXPECT_STREQ(b, "no driver here...");
    plat_dialog_get_text(d, RES_CFG_RATE, b, sizeof b);
    EXPECT_STREQ(b, "44100");
    plat_dialog_get_text(d, RES_CFG_LATENCY, b, sizeof b);
    EXPECT_STREQ(b, "92 ms");
    // Apply re-opens the output with what is chosen and leaves the dialog open.
    EXPECT_EQ(plat_dialog_enabled(d, RES_CFG_APPLY), 1);
    EXPECT_EQ(plat_dialog_click(d, RES_CFG_APPLY, 0), 1);
    EXPECT_TRUE(plat_dialog_alive(d));
    plat_dialog_get_text(d, RES_CFG_LATENCY, b, sizeof b);
    EXPECT_STREQ(b, "92 ms");
    EXPECT_EQ(plat_dialog_click(d, RES_CFG_CANCEL, 0), 1);
    EXPECT_FALSE(plat_dialog_alive(d));
    EXPECT_TRUE(plat_dialog_alive(second));
    plat_dialog_destroy(second);
    EXPECT_EQ(plat_dialog_active(), nullptr);
}

// Runs the text dialog with a text set into its field, ended by OK or by the close box.
struct TextCase {
    int32_t mode;
    std::string text;
    bool close_box;
};
static TextCase g_text_case;
static void text_hook(void *) {
    PlatDialog *d = plat_dialog_active();
    if (!d) return;
    plat_headless_set_modal_hook(nullptr, nullptr);
    plat_dialog_set_text(d, RES_TEXT_EDIT, g_text_case.text.c_str());
    if (g_text_case.close_box) {
        int32_t w = 0;
        plat_dialog_client_size(d, &w, nullptr);
        PlatPoint p = plat_dialog_client_to_screen(d, w - 12, -11);
        PlatRect wr{};
        plat_window_rect(plat_dialog_window(d), &wr);
        plat_headless_mouse_button(plat_dialog_window(d), 0, 1, p.x - wr.left, p.y - wr.top, 0);
        plat_headless_mouse_button(plat_dialog_window(d), 0, 0, p.x - wr.left, p.y - wr.top, 0);
    } else {
        plat_dialog_click(d, RES_TEXT_OK, 0);
    }
}

// The redraw writes the value texts the player asked for and asks the plugin for them; the
// panels ask the plugin too when they are rebuilt. Each rebuild must keep the redraw out, or
// the plugin's text (one buffer per plugin kind) is written by two threads at once.
namespace {
const char *(*g_master_text)(Plugin *, int32_t);
int32_t g_text_calls, g_text_unheld;
const char *checked_text(Plugin *p, int32_t i) {
    g_text_calls++;
    if (!app_redraw_held()) g_text_unheld++;
    return g_master_text(p, i);
}
} // namespace

TEST_F(FileCommands, EveryPanelRebuildHoldsTheIdleRedrawOut) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    song_sel_plugin = 0; // the Master: its volume row shows a value text
    Plugin *m = plug_at(0);
    g_master_text = m->param_text;
    m->param_text = checked_text;
    Sprite *wheel = spr_find_nth(app_screen, "v00", 0);
    ASSERT_NE(wheel, nullptr);
    struct Case {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        {"the next and previous instrument", [] {
             app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
             app_command(app_window, APP_CMD_PREV_INSTRUMENT);
         }},
        {"the panel scrolled", [] {
             plug_panel_scroll(0, 1);
             plug_panel_scroll(0, -1);
         }},
        {"the volume wheel turned", [&] {
             spr_set_value(app_screen, wheel, 0.5f);
             scr_on_wheel_changed(app_screen, wheel);
         }},
        {"the plugin renamed", [] {
             g_text_case = {TEXT_RENAME_PLUGIN, "Main", false};
             plat_headless_set_modal_hook(text_hook, nullptr);
             text_dialog_run(app_window, TEXT_RENAME_PLUGIN);
         }},
        {"a plug-in added, then the Master chosen again", [&] {
             const std::string echo = run + "/plugins/echo.so";
             EXPECT_EQ(file_cmd_add_vst_path(app_window, echo.c_str()), 1) << plug_module_error();
             // the added plug-in is the selected one; the Master's panel comes back with "mp"
             EXPECT_EQ(song_sel_plugin, plug_get_count() - 1);
             Sprite *prev = spr_find_by_name(app_screen, "mp");
             ASSERT_NE(prev, nullptr);
             for (int32_t i = 0; i < 8 && song_sel_plugin > 0; i++) scr_sprite_action(app_window, prev, SCR_ON_PRESS);
             EXPECT_EQ(song_sel_plugin, 0);
         }},
        {"a value the player set, written by the redraw", [] {
             std::thread player([] {
                 audio_thread_enter();
                 plug_panel_values();
                 audio_thread_leave();
             });
             player.join();
             app_redraw();
         }},
    };
    for (const Case &k : cases) {
        g_text_calls = g_text_unheld = 0;
        k.act();
        EXPECT_GT(g_text_calls, 0) << k.what;
        EXPECT_EQ(g_text_unheld, 0) << k.what << ": the panel asked for a text while the redraw could";
    }
    m->param_text = g_master_text;
    EXPECT_FALSE(app_redraw_held());
}

TEST_F(FileCommands, TheTextDialogRenamesThePluginOrTheInstrument) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    song_sel_plugin = 1;
    smp_current_instrument = 0;
    Plugin *p = plug_at(1);
    ASSERT_NE(p, nullptr);
    const std::string long_text(200, 'x');
    // flat rows (GCC 12 at -O3 takes a nested record with a string for one left uninitialised)
    struct Case {
        int32_t mode;
        std::string text;
        bool close_box;
        intptr_t result;
        std::string plugin, instrument;
    };
    const std::vector<Case> cases = {
        {TEXT_RENAME_PLUGIN, "Lead", false, 1, "Lead", smp_instruments[0].name},
        {TEXT_RENAME_INSTRUMENT, "Bass", false, 1, "Lead", "Bass"},
        {TEXT_RENAME_INSTRUMENT, long_text, false, 1, "Lead", long_text.substr(0, 127)},
        {TEXT_RENAME_PLUGIN, long_text, false, 1, long_text, long_text.substr(0, 127)},
        {TEXT_RENAME_PLUGIN, "", false, 1, long_text, long_text.substr(0, 127)}, // empty: no change
        {TEXT_RENAME_INSTRUMENT, "TestDialogKeys", true, 0, long_text, "TestDialogKeys"}, // the close box keeps it
    };
    for (const Case &k : cases) {
        g_text_case.mode = k.mode;
        g_text_case.text = k.text;
        g_text_case.close_box = k.close_box;
        plat_headless_set_modal_hook(text_hook, nullptr);
        EXPECT_EQ(text_dialog_run(app_window, k.mode), k.result) << k.text;
        EXPECT_EQ(std::string(plug_at(1)->name), k.plugin) << k.text;
        EXPECT_EQ(std::string(smp_instruments[0].name), k.instrument) << k.text;
    }
    // The new name is what the next saved song stores.
    const std::string out = dir + "/renamed.q4s";
    ASSERT_EQ(file_save_song(out.c_str()), 1);
    Bytes b = read(out);
    EXPECT_NE(std::search(b.begin(), b.end(), long_text.begin(), long_text.end()), b.end());
}

} // namespace

namespace {

TEST_F(FileCommands, LoadInstrumentTakesXiAndWavFromTheSamplesFolderAndShowsWhatIsRefused) {
    smp_current_instrument = 5;
    Instrument &inst = smp_instruments[5];
    // The dialog lists both kinds in the samples folder; a bare name needs its extension
    // only for WAV (".xi" is the default).
    std::vector<std::string> listed;
    TestDialogKeys xi;
    xi.steps.push_back([&] {
        PlatDialog *d = plat_dialog_active();
        char b[256];
        for (int i = 0; i < plat_dialog_list_count(d, PLAT_FD_LIST); i++) {
            plat_dialog_list_text(d, PLAT_FD_LIST, i, b, sizeof b);
            listed.push_back(b);
        }
    });
    xi.type("bass").key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_LOAD_INSTRUMENT);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "bass.xi"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "kick.wav"), listed.end());
    EXPECT_GE(inst.sample_count, 1) << "the XI file filled the instrument";

    TestDialogKeys wav;
    wav.type("snare.wav").key(PLAT_VK_RETURN).arm();
    EXPECT_EQ(smp_cmd_load_instrument(app_window), 1);
    EXPECT_EQ(inst.sample_count, 1);

    // A file that is not a WAV: the reader's message is shown.
    const std::string bad = dir + "/noise.wav";
    write(bad, Bytes(64, 'n'));
    const int32_t boxes = plat_message_box_count();
    TestDialogKeys refused;
    refused.type(bad).key(PLAT_VK_RETURN).arm();
    EXPECT_EQ(smp_cmd_load_instrument(app_window), 0);
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    // The samples folder follows the chosen file.
    EXPECT_EQ(std::string(cfg_sampdir), dir);

    // The editor's Add: WAV only, into the slot given.
    TestDialogKeys add;
    add.type(run + "/samples/kick").key(PLAT_VK_RETURN).arm();
    EXPECT_EQ(wav_choose_and_load(&inst, 1), 1);
    ASSERT_NE(inst.samples[1], nullptr);
    EXPECT_NE(inst.samples[1]->data, nullptr);
}

} // namespace

namespace {

TEST_F(FileCommands, RecentSongsAreListedInTheFilePopupKeptInTheSettingsAndLoadAgain) {
    const std::string a = dir + "/first & best.q4s", b = dir + "/second.q4s";
    ASSERT_EQ(file_cmd_load_path(app_window, demo(2).c_str()), 1);
    ASSERT_EQ(file_cmd_save_path(app_window, a.c_str()), 1);
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    ASSERT_EQ(file_cmd_save_path(app_window, b.c_str()), 1);
    ASSERT_EQ(file_cmd_load_path(app_window, a.c_str()), 1); // again: moves to the top
    ASSERT_GE(file_recent_count(), 4);
    EXPECT_EQ(std::string(file_recent(0)), a);
    EXPECT_EQ(std::string(file_recent(1)), b);
    EXPECT_EQ(std::string(file_recent(2)), demo(1));
    EXPECT_EQ(std::string(file_recent(3)), demo(2));
    // The File popup: its seven items (Exit last), a separator, then the songs by name.
    PlatMenu *m = app_popup_menus[0];
    uintptr_t id = 0;
    char text[256];
    ASSERT_TRUE(plat_menu_item(m, 6, &id, text, sizeof text));
    EXPECT_EQ(id, (uintptr_t)APP_CMD_EXIT);
    ASSERT_TRUE(plat_menu_item(m, 8, &id, text, sizeof text));
    EXPECT_EQ(id, (uintptr_t)FILE_CMD_RECENT);
    EXPECT_STREQ(text, "&1 first && best.q4s");
    ASSERT_TRUE(plat_menu_item(m, 9, &id, text, sizeof text));
    EXPECT_STREQ(text, "&2 second.q4s");
    // Kept in the settings: read back as the next start would.
    file_recent_load();
    EXPECT_EQ(std::string(file_recent(1)), b);
    EXPECT_EQ(plat_menu_count(m), 8 + file_recent_count());
    // Choosing an entry loads it.
    app_command(app_window, FILE_CMD_RECENT + 1);
    EXPECT_EQ(std::string(file_recent(0)), b);
    const std::string again = dir + "/again.q4s";
    ASSERT_EQ(file_save_song(again.c_str()), 1);
    EXPECT_TRUE(read(again) == read(b));
    // A list longer than eight forgets the oldest.
    for (int i = 0; i < 10; i++) file_recent_add((dir + "/x" + std::to_string(i) + ".q4s").c_str());
    EXPECT_EQ(file_recent_count(), FILE_RECENT_COUNT);
    EXPECT_EQ(std::string(file_recent(0)), dir + "/x9.q4s");
}

} // namespace

namespace {

TEST_F(FileCommands, KeysInTheConfigurationDialogAreItsOwn) {
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    app_command(app_window, APP_CMD_CONFIGURATION);
    PlatDialog *d = plat_dialog_active();
    ASSERT_NE(d, nullptr);
    PlatWindow *w = plat_dialog_window(d);
    // Enter plays the song in the main window; here it is the dialog's (its default button is
    // disabled, so nothing happens), and Esc closes it.
    plat_headless_key(w, PLAT_VK_RETURN, 1);
    plat_headless_key(w, PLAT_VK_RETURN, 0);
    for (int i = 0; i < 20; i++) app_loop_once();
    EXPECT_EQ(play_playing, 0);
    EXPECT_TRUE(plat_dialog_alive(d));
    plat_headless_key(w, PLAT_VK_ESCAPE, 1);
    plat_headless_key(w, PLAT_VK_ESCAPE, 0);
    for (int i = 0; i < 20; i++) app_loop_once();
    EXPECT_FALSE(plat_dialog_alive(d));
}

} // namespace

// Every kind of change the user makes raises the song's changed flag, Load, Save and New clear
// it, and Load asks whether to save first only while the song has changes.
TEST_F(FileCommands, TheSongKnowsWhetherItChangedAndLoadAsksOnlyThen) {
    const std::string mine = dir + "/mine.q4s";
    std::filesystem::copy_file(demo(1), mine);
    ASSERT_EQ(file_cmd_load_path(app_window, mine.c_str()), 1);
    EXPECT_EQ(song_changed, 0) << "a song just loaded";
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    const int32_t sampler = plug_get_count() - 1;
    struct Change {
        const char *what;
        std::function<void()> make;
    } changes[] = {
        {"a cell typed", [] {
             Pattern *w = edit_begin(0);
             ASSERT_NE(w, nullptr);
             song_cell_set(w, 2, 5, PatternCell{50, 1, 0, SONG_NO_COMMAND});
             edit_commit(w);
         }},
        {"the edit undone", [] { ASSERT_EQ(edit_undo(), 1); }},
        {"a plugin added", [] { app_command(app_window, APP_CMD_ADD_SAMPLER); }},
        {"a connection made", [&] {
             // an added sampler comes connected to the Master: made again from nothing
             plug_disconnect(sampler, 0);
             song_mark_unchanged();
             ASSERT_EQ(plug_connect(sampler, 0), 1);
         }},
        {"a connection's pan", [&] { plug_set_pan(sampler, 0, 0.1f); }},
        {"a connection's volume", [&] { plug_set_volume(sampler, 0, 0.25f); }},
        {"a parameter turned on the panel", [&] {
             song_sel_plugin = sampler;
             plug_panels_refresh();
             Sprite *v = spr_find_nth(app_screen, "v00", 0);
             ASSERT_NE(v, nullptr);
             shared_set(v->value, 0.3f);
             scr_on_wheel_changed(app_screen, v);
         }},
        {"a connection removed", [&] { plug_disconnect(sampler, 0); }},
        {"a plugin renamed", [&] { plug_set_name(plug_at(sampler), "Drums"); }},
        {"an envelope drawn", [] {
             edit_env_begin();
             AutomationEnvelope *e = auto_current_envelope();
             ASSERT_NE(e, nullptr);
             auto_insert(e, 40, 30.0f);
             edit_env_end();
         }},
        {"a plugin deleted", [] {
             song_sel_plugin = plug_get_count() - 1;
             plat_headless_answer(PLAT_IDYES);
             app_command(app_window, APP_CMD_DELETE_PLUGIN);
         }},
    };
    for (const Change &c : changes) {
        song_mark_unchanged();
        c.make();
        EXPECT_EQ(song_changed, 1) << c.what;
    }
    // Load with changes asks first; No goes on to the dialog and the song loaded is unchanged.
    ASSERT_EQ(song_changed, 1);
    int32_t boxes = plat_message_box_count();
    plat_headless_answer(PLAT_IDNO);
    TestDialogKeys load;
    load.type(mine).key(PLAT_VK_RETURN).arm();
    ASSERT_EQ(file_cmd_load_song(app_window), 1);
    EXPECT_EQ(plat_message_box_count(), boxes + 1) << "the question";
    EXPECT_EQ(song_changed, 0);
    // without changes it asks nothing
    boxes = plat_message_box_count();
    TestDialogKeys again;
    again.type(mine).key(PLAT_VK_RETURN).arm();
    ASSERT_EQ(file_cmd_load_song(app_window), 1);
    EXPECT_EQ(plat_message_box_count(), boxes);
    // Yes, then the Save dialog cancelled: nothing is loaded and the edit stays
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    Pattern *w = edit_begin(0);
    song_cell_set(w, 1, 1, PatternCell{40, 0, 0, SONG_NO_COMMAND});
    edit_commit(w);
    ASSERT_EQ(song_changed, 1);
    plat_headless_answer(PLAT_IDYES);
    TestDialogKeys esc;
    esc.key(PLAT_VK_ESCAPE).arm();
    EXPECT_EQ(file_cmd_load_song(app_window), 0);
    EXPECT_EQ(song_cell_get(song_pattern(0), 1, 1).note, 40);
    EXPECT_EQ(song_changed, 1);
    EXPECT_EQ(edit_undo_depth(), 1) << "the history stays";
    // a save clears it
    ASSERT_EQ(file_cmd_save_path(app_window, (dir + "/saved.q4s").c_str()), 1);
    EXPECT_EQ(song_changed, 0);
}

// Save writes the song to the file it came from without a dialog, Save As asks for a name in
// the song's own folder, and the caption names the song with a star while it has changes.
TEST_F(FileCommands, SaveWritesInPlaceSaveAsStartsInTheSongsFolderAndTheCaptionFollows) {
    const std::string mine = dir + "/mine.q4s";
    std::filesystem::copy_file(demo(1), mine);
    ASSERT_EQ(file_cmd_load_path(app_window, mine.c_str()), 1);
    auto caption = [] {
        for (int i = 0; i < 5; i++) app_loop_once();
        return std::string(plat_window_title(app_window));
    };
    EXPECT_EQ(caption(), std::string(APP_WINDOW_TITLE) + " - mine.q4s");
    Pattern *w = edit_begin(0);
    ASSERT_NE(w, nullptr);
    song_cell_set(w, 5, 9, PatternCell{61, 1, 0, SONG_NO_COMMAND});
    edit_commit(w);
    EXPECT_EQ(caption(), std::string(APP_WINDOW_TITLE) + " - mine.q4s*");
    const Bytes before = read(mine);
    const int32_t boxes = plat_message_box_count();
    app_command(app_window, APP_CMD_SAVE); // no dialog is armed: none may open
    EXPECT_EQ(plat_message_box_count(), boxes);
    const Bytes after = read(mine);
    EXPECT_FALSE(before == after) << "the edit went into the file it came from";
    EXPECT_EQ(song_changed, 0);
    EXPECT_EQ(caption(), std::string(APP_WINDOW_TITLE) + " - mine.q4s");
    // Save As: a bare name lands in the song's folder, and the song is that file from now on
    TestDialogKeys as;
    as.type("other").key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_SAVE_AS);
    ASSERT_TRUE(std::filesystem::exists(dir + "/other.q4s"));
    EXPECT_TRUE(read(dir + "/other.q4s") == after);
    EXPECT_EQ(std::string(file_song_path), dir + PLAT_PATH_SEP + "other.q4s");
    EXPECT_EQ(caption(), std::string(APP_WINDOW_TITLE) + " - other.q4s");
    // the File popup has Save As, and Ctrl+Shift+S is bound to it
    EXPECT_EQ(plat_accel_lookup(app_accelerators, 'S', PLAT_FCONTROL | PLAT_FSHIFT), APP_CMD_SAVE_AS);
    // a New song has no file: its caption says so
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    EXPECT_EQ(caption(), std::string(APP_WINDOW_TITLE) + " - untitled");
    EXPECT_EQ(file_song_path[0], 0);
}

// Delete plugin is a step of the history: Ctrl+Z brings the plugin back with its notes in
// every pattern (a tempo cell too), its connections, parameters, name and envelopes, so the
// song saves to the same bytes as before; Ctrl+Y deletes it again.
TEST_F(FileCommands, DeletePluginIsUndoneWholeAndRedone) {
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    const int32_t sampler = plug_get_count() - 1;
    const int32_t synth = plug_add_from_file("synth.so");
    const int32_t echo = plug_add_from_file("echo.so");
    ASSERT_GT(synth, 0) << plug_module_error();
    ASSERT_GT(echo, 0) << plug_module_error();
    plug_connect(sampler, 0);
    plug_connect(sampler, echo);
    plug_connect(synth, echo);
    plug_connect(synth, 0);
    plug_connect(echo, 0);
    plug_set_volume(synth, echo, 0.4f);
    plug_set_pan(synth, 0, 0.2f);
    plug_set_volume(sampler, echo, 0.7f);
    plug_set_name(plug_at(synth), "Lead");
    Plugin *sp = plug_at(synth);
    for (int32_t k = 0; k < sp->param_count && k < 3; k++)
        sp->set_param(sp, k, sp->params[k]->min + (sp->params[k]->max - sp->params[k]->min) * 0.6f);
    song_order_length = 2;
    song_order[0] = 0;
    song_order[1] = 1;
    song_make_named_patterns();
    for (int32_t pat : {0, 1}) {
        Pattern *w = edit_begin(pat);
        ASSERT_NE(w, nullptr);
        song_cell_set(w, 0, 0, PatternCell{49, sampler, 0, SONG_NO_COMMAND});
        song_cell_set(w, 1, 2, PatternCell{61, synth, 255, 0x0140});
        song_cell_set(w, 1, 6, PatternCell{0, synth, 255, 0x8F90}); // a tempo cell on the synth
        song_cell_set(w, 2, 4, PatternCell{127, echo, 255, SONG_NO_COMMAND});
        edit_commit(w);
        AutomationEnvelope *e = plug_envelope(sp, 0, pat);
        ASSERT_NE(e, nullptr);
        e->enabled = 1;
        auto_insert_normalised(e, 30, 0.3f);
        auto_insert_normalised(e, 220, 0.8f);
    }
    const std::string a = dir + "/a.q4s", b = dir + "/b.q4s", c = dir + "/c.q4s", d = dir + "/d.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();

    song_sel_plugin = synth;
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_DELETE_PLUGIN);
    ASSERT_EQ(plug_get_count(), 3);
    EXPECT_EQ(song_cell_get(song_pattern(1), 1, 6).command, SONG_NO_COMMAND) << "the synth's tempo cell went";
    EXPECT_EQ(song_cell_get(song_pattern(1), 2, 4).plugin, echo - 1) << "the echo's cells follow it down";
    ASSERT_EQ(file_save_song(b.c_str()), 1);
    EXPECT_FALSE(read(a) == read(b));

    app_command(app_window, APP_CMD_UNDO);
    ASSERT_EQ(plug_get_count(), 4);
    EXPECT_EQ(plug_at(synth), sp) << "the same plugin, in its place";
    EXPECT_EQ(song_sel_plugin, synth);
    ASSERT_EQ(file_save_song(c.c_str()), 1);
    EXPECT_TRUE(read(a) == read(c)) << "the song is back byte for byte";

    app_command(app_window, APP_CMD_REDO);
    ASSERT_EQ(plug_get_count(), 3);
    ASSERT_EQ(file_save_song(d.c_str()), 1);
    EXPECT_TRUE(read(b) == read(d));
    app_command(app_window, APP_CMD_UNDO);
    // and the edits made before it undo as ever, with the plugin numbers they had
    app_command(app_window, APP_CMD_UNDO);
    EXPECT_TRUE(song_cell_is_empty(song_cell_get(song_pattern(1), 1, 2)));
    app_command(app_window, APP_CMD_REDO);
    EXPECT_EQ(song_cell_get(song_pattern(1), 1, 2).plugin, synth);
    // A new edit after the undo drops the redo of the deletion; New ends the deleted plugin.
    app_command(app_window, APP_CMD_REDO);
    ASSERT_EQ(plug_get_count(), 3);
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    EXPECT_EQ(plug_get_count(), 1);
    EXPECT_EQ(edit_undo_depth(), 0);
}

// A song naming a plug-in that is not there loads through the command with a placeholder in
// its slot, whose panel says why, and Save writes the file back byte for byte.
TEST_F(FileCommands, ASongWithAMissingPlugInLoadsWithAPlaceholderAndSavesBackTheSameBytes) {
    Bytes missing = read(demo(1));
    auto at = std::search(missing.begin(), missing.end(), std::begin("synth.so"), std::end("synth.so") - 1);
    ASSERT_NE(at, missing.end());
    std::memcpy(&*at, "synzz.so", 8);
    const std::string p = dir + "/missing.q4s";
    write(p, missing);
    ASSERT_EQ(file_cmd_load_path(app_window, p.c_str()), 1) << file_error();
    int32_t slot = -1;
    for (int32_t s = 1; s < plug_get_count(); s++)
        if (plug_placeholder_reason(plug_at(s))) slot = s;
    ASSERT_GT(slot, 0);
    EXPECT_NE(std::string(plug_at(slot)->path).find("synzz.so"), std::string::npos);
    song_sel_plugin = slot;
    plug_panels_refresh();
    Sprite *caption = spr_find_nth(app_screen, "md0", 0);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(caption->text, nullptr);
    EXPECT_NE(std::string(caption->text).find("(silent: "), std::string::npos) << caption->text;
    app_command(app_window, APP_CMD_SAVE);
    EXPECT_TRUE(read(p) == missing) << "saved back byte for byte";
}

// The plug-in browser: the scan fills the list with a bar and a count, typing filters it, a
// refused entry says why instead of being added, and the chosen one is added by its name.
namespace {
struct BrowserScript {
    int32_t step = 0, turns = 0;
    int32_t listed = 0, filtered = 0, after_refusal = 0;
    std::string status, detail, refused_line;
};
std::string dialog_text(PlatDialog *d, int32_t id) {
    char buf[1200] = "";
    plat_dialog_get_text(d, id, buf, sizeof buf);
    return buf;
}
void browser_hook(void *u) {
    BrowserScript *s = (BrowserScript *)u;
    PlatDialog *d = plat_dialog_active();
    PlatMsg m;
    if (!d || plat_peek_message(&m, 0)) return;
    PlatWindow *w = plat_dialog_window(d);
    if (++s->turns > 5000) {
        plat_headless_set_modal_hook(nullptr, nullptr);
        return;
    }
    switch (s->step) {
    case 0:
        // The scan runs on the dialog's idle turns.
        if (vst_scan_total() == 0 || vst_scan_known() < vst_scan_total() ||
            dialog_text(d, RES_VSTB_STATUS).find("Scanning") != std::string::npos)
            return;
        s->status = dialog_text(d, RES_VSTB_STATUS);
        s->listed = plat_dialog_list_count(d, RES_VSTB_LIST);
        for (char c : std::string("CRASH")) plat_headless_char(w, (unsigned char)c);
        s->step++;
        return;
    case 1: {
        s->filtered = plat_dialog_list_count(d, RES_VSTB_LIST);
        char line[900] = "";
        plat_dialog_list_text(d, RES_VSTB_LIST, 0, line, sizeof line);
        s->refused_line = line;
        // Down from no selection picks the first entry, as a user's key does.
        plat_dialog_set_focus(d, RES_VSTB_LIST);
        plat_headless_key(w, PLAT_VK_DOWN, 1);
        plat_headless_key(w, PLAT_VK_DOWN, 0);
        s->step++;
        return;
    }
    case 2: {
        s->detail = dialog_text(d, RES_VSTB_DETAIL);
        plat_headless_answer(PLAT_IDOK); // the box saying why it is refused
        plat_dialog_click(d, RES_VSTB_ADD, 0);
        s->step++;
        return;
    }
    case 3:
        s->after_refusal = plat_dialog_alive(d);
        plat_dialog_set_focus(d, RES_VSTB_FILTER);
        for (int i = 0; i < 5; i++) {
            plat_headless_key(w, PLAT_VK_BACK, 1);
            plat_headless_key(w, PLAT_VK_BACK, 0);
        }
        for (char c : std::string("test synth")) plat_headless_char(w, (unsigned char)c);
        s->step++;
        return;
    case 4:
        if (plat_dialog_list_count(d, RES_VSTB_LIST) != 1) return;
        plat_dialog_list_select(d, RES_VSTB_LIST, 0);
        plat_dialog_click(d, RES_VSTB_ADD, 0);
        s->step++;
        plat_headless_set_modal_hook(nullptr, nullptr);
        return;
    default: return;
    }
}
} // namespace

TEST_F(FileCommands, ThePlugInBrowserListsFiltersRefusesWithTheReasonAndAdds) {
    std::string vst = dir + "/vst", home = dir + "/home";
    std::filesystem::create_directories(vst);
    for (const char *n : {"synth", "fx", "crash_open"})
        std::filesystem::copy_file(std::string(Q4_VST_TEST_PLUGINS) + "/q4test_vst_" + n + Q4_LIB,
                                   vst + "/q4test_vst_" + n + Q4_LIB);
    setenv("HOME", home.c_str(), 1);
    const std::string cache = test_cache_under(home + "/cache", "vst-scan");
    setenv("VST_PATH", vst.c_str(), 1);
    plug_set_system_folders("");
    vst_forget_checks();
    int32_t before = plug_get_count();
    BrowserScript script;
    plat_headless_set_modal_hook(&browser_hook, &script);
    EXPECT_EQ(app_command(app_window, APP_CMD_BROWSE_PLUGINS), 1);
    plat_headless_set_modal_hook(nullptr, nullptr);
    EXPECT_EQ(script.step, 5);
    // The runtime folder's two example modules and the three libraries of VST_PATH.
    EXPECT_EQ(script.listed, 5);
    EXPECT_EQ(script.status, "5 plug-ins, 1 refused");
    EXPECT_EQ(script.filtered, 1);
    EXPECT_NE(script.refused_line.find("q4test_vst_crash_open" Q4_LIB), std::string::npos) << script.refused_line;
    EXPECT_NE(script.refused_line.find("refused"), std::string::npos) << script.refused_line;
    EXPECT_NE(script.detail.find("crashed while being opened"), std::string::npos) << script.detail;
    EXPECT_EQ(script.after_refusal, 1) << "a refused plug-in leaves the browser open";
    ASSERT_EQ(plug_get_count(), before + 1);
    EXPECT_STREQ(plug_at(before)->name, "Q4 Test Synth");
    EXPECT_TRUE(std::filesystem::exists(cache)) << cache;
    plug_delete(before);
    unsetenv("VST_PATH");
}

// The Plugins popup's bypass switch and editor entry work on the selected plug-in; the panel's
// caption says when it is bypassed and what delay it reports, as soon as it reports it.
TEST_F(FileCommands, BypassAndEditorCommandsActOnTheSelectedPlugInAndTheCaptionShowsThem) {
    std::string vst = dir + "/vst";
    std::filesystem::create_directories(vst);
    std::filesystem::copy_file(std::string(Q4_VST_TEST_PLUGINS) + "/q4test_vst_many" + Q4_LIB, vst + "/q4test_vst_many" + Q4_LIB);
    setenv("VST_PATH", vst.c_str(), 1);
    plug_set_system_folders("");
    vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
    // In the tracker's process and in a host process of its own alike (where the system runs
    // host processes).
    for (int32_t hosted = 0; hosted < 1 + plat_child_supported(); hosted++) {
        SCOPED_TRACE(hosted ? "hosted" : "in process");
        vst_hosting_enable(hosted);
        ASSERT_EQ(plug_add_from_file("q4test_vst_many.so"), 1) << plug_module_error();
        int32_t slot = plug_get_count() - 1;
        Plugin *p = plug_at(slot);
        ASSERT_EQ(vst_proxy_is(p), hosted);
        song_sel_plugin = slot;
        plug_panels_refresh();
        auto caption = [] {
            char buf[256] = "";
            spr_get_text(spr_find_by_name(app_screen, "md0"), buf, sizeof buf);
            return std::string(buf);
        };
        EXPECT_NE(caption().find("(64 smp)"), std::string::npos) << caption();
        EXPECT_EQ(caption().find("[bypassed]"), std::string::npos) << caption();
        // Its look-ahead turned from the panel: the plug-in reports its new delay, and the
        // caption follows it in the main loop, before any block has been played.
        p->set_param(p, 299, 0.5f);
        EXPECT_EQ(vst_latency(p), 96);
        for (int i = 0; i < 3; i++) app_loop_once();
        EXPECT_NE(caption().find("(96 smp)"), std::string::npos) << caption();
        app_command(app_window, APP_CMD_BYPASS_PLUGIN);
        EXPECT_EQ(vst_bypassed(p), 1);
        EXPECT_NE(caption().find("[bypassed]"), std::string::npos) << caption();
        app_command(app_window, APP_CMD_BYPASS_PLUGIN);
        EXPECT_EQ(vst_bypassed(p), 0);
        // The panel's switch, shown for a VST plug-in only, does the same.
        Sprite *byp = spr_find_by_name(app_screen, "byp");
        ASSERT_TRUE(byp);
        EXPECT_EQ(byp->visible, 1);
        int32_t x = byp->x + byp->width / 2, y = byp->y + byp->height / 2;
        plat_headless_mouse_button(app_window, 0, 1, x, y, 0);
        plat_headless_mouse_button(app_window, 0, 0, x, y, 0);
        for (int i = 0; i < 20; i++) {
            PlatMsg m;
            while (plat_peek_message(&m, 1)) plat_dispatch_message(&m);
        }
        EXPECT_EQ(vst_bypassed(p), 1);
        EXPECT_NE(caption().find("[bypassed]"), std::string::npos) << caption();
        song_sel_plugin = 0;
        plug_panels_refresh();
        EXPECT_EQ(byp->visible, 0) << "the Master has no bypass";
        song_sel_plugin = slot;
        // This one has no editor: the entry says so instead of doing nothing.
        plat_headless_answer(PLAT_IDOK);
        app_command(app_window, APP_CMD_PLUGIN_EDITOR);
        EXPECT_EQ(vst_editor_open(p), 0);
        plug_delete(slot);
        song_sel_plugin = 0;
    }
    vst_hosting_enable(0);
    unsetenv("VST_PATH");
}

// A plugin the user adds is the selected one; a source sounds at once through the Master at
// full volume, an effect waits unconnected. A song's plugins keep the file's connections.
TEST_F(FileCommands, AnAddedPluginIsSelectedAndASourceIsConnectedToTheMaster) {
    // a start folder of our own whose plugins folder holds the example modules and two of
    // our VST 2 test plug-ins
    namespace fs = std::filesystem;
    const std::string start = test_temp_dir("added-plugins");
    fs::create_directories(start + "/plugins");
    for (const char *m : {"echo", "synth"})
        fs::copy_file(run + "/plugins/" + m + Q4_LIB, start + "/plugins/" + m + Q4_LIB);
    for (const char *v : {"synth", "fx"})
        fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + v + Q4_LIB,
                      start + "/plugins/q4test_vst_" + v + Q4_LIB);
    plug_set_start_folder(start.c_str());
    const std::string in = start + "/plugins/";
    struct Case {
        const char *what;
        std::function<void()> add;
        bool connected;
    } cases[] = {
        {"sampler", [] { app_command(app_window, APP_CMD_ADD_SAMPLER); }, true},
        {"generator module", [&] { file_cmd_add_vst_path(app_window, (in + "synth" Q4_LIB).c_str()); }, true},
        {"effect module", [&] { file_cmd_add_vst_path(app_window, (in + "echo" Q4_LIB).c_str()); }, false},
        {"VST instrument", [&] { file_cmd_add_vst_path(app_window, (in + "q4test_vst_synth" Q4_LIB).c_str()); }, true},
        {"VST effect", [&] { file_cmd_add_vst_path(app_window, (in + "q4test_vst_fx" Q4_LIB).c_str()); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = plug_get_count();
        song_sel_plugin = 0;
        c.add();
        ASSERT_EQ(plug_get_count(), before + 1) << plug_module_error();
        const int32_t index = before;
        Plugin *p = plug_at(index), *master = plug_at(0);
        EXPECT_EQ(song_sel_plugin, index);
        EXPECT_EQ(plug_connected(p, master), c.connected ? 1 : 0);
        for (int32_t i = 0; i < master->input_count; i++)
            if (master->inputs[i] == p) {
                EXPECT_EQ(master->input_volume[i], 1.0f);
            }
        for (int32_t i = 1; i < before; i++) EXPECT_EQ(plug_connected(plug_at(i), p), 0) << "nothing else feeds it";
    }
    plug_set_start_folder(run.c_str());
    // The song file's own edges only: a loaded song gains none.
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    std::vector<int32_t> inputs;
    for (int32_t i = 0; i < plug_get_count(); i++) inputs.push_back(plug_at(i)->input_count);
    const std::string path = dir + "/again.q4s";
    ASSERT_EQ(file_cmd_save_path(app_window, path.c_str()), 1);
    ASSERT_EQ(file_cmd_load_path(app_window, path.c_str()), 1);
    for (int32_t i = 0; i < plug_get_count(); i++) EXPECT_EQ(plug_at(i)->input_count, inputs[(size_t)i]) << i;
    EXPECT_EQ(song_sel_plugin, 0);
}

// A load that runs out of memory halfway (each allocation of it refused in turn) leaves the open
// song exactly as it was: its bytes, a pattern the file would not hold, the cursor, the selected
// plugin and the undo history.
TEST_F(FileCommands, ALoadThatRunsOutOfMemoryLeavesTheOpenSongExactlyAsItWas) {
    const int64_t start = mem_alloc_calls();
    ASSERT_EQ(file_cmd_load_path(app_window, demo(1).c_str()), 1);
    const int64_t load_calls = mem_alloc_calls() - start;
    ASSERT_GT(load_calls, 10);
    std::string before;
    auto make_open = [&] {
        ASSERT_EQ(file_cmd_load_path(app_window, demo(2).c_str()), 1);
        Pattern *w = edit_begin(0);
        ASSERT_NE(w, nullptr);
        song_cell_set(w, 2, 3, PatternCell{50, 1, 0, SONG_NO_COMMAND});
        edit_commit(w);
        Pattern *x = edit_begin(200); // past the order list: no song file holds it
        ASSERT_NE(x, nullptr);
        song_cell_set(x, 4, 4, PatternCell{70, 1, 0, SONG_NO_COMMAND});
        edit_commit(x);
        song_cur_row = 9;
        song_cursor_column = 3;
        song_sel_plugin = 1;
        ASSERT_EQ(file_song_bytes(&before), 1);
    };
    make_open();
    int32_t refused = 0, tried = 0;
    // Every one of the first and the last allocations (reading the file; the instruments and
    // automation at its end), and a sample between.
    const int64_t step = load_calls > 40 ? load_calls / 40 : 1;
    for (int64_t k = 1; k <= load_calls + 20; k += (k < 60 || k > load_calls - 80 ? 1 : step)) {
        tried++;
        mem_fail_once_at(mem_alloc_calls() + k);
        const int32_t ok = file_cmd_load_path(app_window, demo(1).c_str());
        mem_fail_once_at(0);
        if (ok) { // the refusal fell where the load gets by (a placeholder, say): start again
            make_open();
            continue;
        }
        refused++;
        std::printf("refused at %lld: %s\n", (long long)k, file_error());
        std::string after;
        ASSERT_EQ(file_song_bytes(&after), 1);
        ASSERT_TRUE(after == before) << "refused at allocation " << k << ": the song changed";
        ASSERT_EQ(song_cell_get(song_pattern(200), 4, 4).note, 70) << k;
        ASSERT_EQ(edit_undo_depth(), 2) << k;
        ASSERT_EQ((int32_t)song_cur_row, 9) << k;
        ASSERT_EQ((int32_t)song_cursor_column, 3) << k;
        ASSERT_EQ((int32_t)song_sel_plugin, 1) << k;
        ASSERT_EQ(song_changed, 1) << k;
    }
    std::printf("%d of %d refused allocations refused the load\n", refused, tried);
    EXPECT_GT(refused, 5);
    // and the history still works on the song put back
    ASSERT_EQ(edit_undo(), 1);
    EXPECT_EQ(song_cell_get(song_pattern(200), 4, 4).note, 0);
}
