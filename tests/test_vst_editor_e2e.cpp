// A real plug-in's editor under a virtual X server (run through xvfb-run): Nekobi from
// dpf-plugins-vst opens no editor when it is added, only when asked (what Plugins > Plug-in
// editor calls); then on a native window of ours, sized from its rectangle, with its idle from
// the message loop, and the window goes with the plugin. Kars, which has no editor, keeps its
// parameters on the panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dsp/mix.h"
#include "player/render.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"

namespace fs = std::filesystem;

namespace {

// The X windows titled with the plug-in's name, as xdotool lists them (decimal ids).
std::string editor_windows(const char *title = "Nekobi") {
    std::string out;
    FILE *f = popen(("xdotool search --name '^" + std::string(title) + "$' 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    return out;
}

void pump(Plugin *p, int32_t blocks) {
    for (int32_t b = 0; b < blocks; b++) {
        // What the Master's work does after every block, then the main loop's turn.
        p->command(p, Q4_CMD_END_OF_BLOCK, 0);
        PlatMsg m;
        while (plat_peek_message(&m, 1)) plat_dispatch_message(&m);
        plat_sleep_ms(1);
    }
}

} // namespace

TEST(VstEditorE2E, ARealEditorOpensOnItsWindowAndCloses) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run through xvfb-run)";
    for (const char *f : {"Nekobi-vst.so", "Kars-vst.so"})
        if (!fs::exists(std::string("/usr/lib/vst/") + f)) GTEST_SKIP() << f << " is not installed";
    test_engine_reset();
    ASSERT_EQ(plat_init(PLAT_SDL), 1);
    std::string folder = test_temp_dir("vst-editor");
    fs::create_directories(folder + "/plugins");
    for (const char *f : {"Nekobi-vst.so", "Kars-vst.so"})
        fs::copy_file(std::string("/usr/lib/vst/") + f, folder + "/plugins/" + f);
    plug_set_start_folder(folder.c_str());

    ASSERT_EQ(plug_add_from_file("Kars-vst.so"), 1) << plug_module_error();
    Plugin *kars = plug_at(plug_get_count() - 1);
    EXPECT_EQ(vst_instance_of(kars)->editor_window, nullptr);
    EXPECT_EQ(kars->saved_param_count, 0);
    EXPECT_EQ(kars->params[0]->kind, Q4_PARAM_WHEEL);
    EXPECT_EQ(editor_windows(), "");

    ASSERT_EQ(plug_add_from_file("Nekobi-vst.so"), 1) << plug_module_error();
    int32_t slot = plug_get_count() - 1;
    Plugin *p = plug_at(slot);
    VstInstance *r = vst_instance_of(p);
    // No editor until it is asked for; yet with an editor and a desktop for it the parameters
    // leave the panel, and the song stores all of them, whether its window is open or not.
    EXPECT_EQ(r->editor_window, nullptr);
    EXPECT_EQ(vst_has_editor(p), 1);
    EXPECT_EQ(vst_editor_open(p), 0);
    EXPECT_GT(p->param_count, 0);
    for (int32_t i = 0; i < p->param_count; i++) EXPECT_EQ(p->params[i]->kind, Q4_PARAM_HIDDEN) << i;
    EXPECT_EQ(p->saved_param_count, p->param_count);
    pump(p, 50);
    EXPECT_EQ(editor_windows(), "") << "adding it opened a window";
    const std::string closed = folder + "/closed.q4s", open = folder + "/open.q4s";
    ASSERT_EQ(file_save_song(closed.c_str()), 1) << file_error();

    vst_open_editor(p);
    ASSERT_TRUE(r->editor_window);
    ASSERT_EQ(file_save_song(open.c_str()), 1) << file_error();
    EXPECT_EQ(test_shell_output("cmp " + closed + " " + open + " && echo same"), "same");
    // The window has the editor's size.
    VstEffect *e = r->effect.load();
    VstRect *rect = nullptr;
    e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f);
    ASSERT_TRUE(rect);
    int32_t w = 0, h = 0;
    ASSERT_EQ(plat_native_window_size(r->editor_window, &w, &h), 1);
    EXPECT_EQ(w, rect->right - rect->left);
    EXPECT_EQ(h, rect->bottom - rect->top);
    EXPECT_GT(w, 50);
    // The X server knows the window by its id and title.
    pump(p, 50);
    std::string id = std::to_string(plat_native_window_id(r->editor_window));
    EXPECT_NE(editor_windows().find(id), std::string::npos) << editor_windows();
    // The plug-in opened its view inside our window.
    std::string children;
    if (FILE *f = popen(("xwininfo -children -id " + id + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) children += buf;
        pclose(f);
    }
    EXPECT_NE(children.find("1 child:"), std::string::npos) << children;

    // The song plays while the editor is open.
    plug_connect(slot, 0);
    p->command(p, Q4_CMD_NOTE_ON, 48);
    std::vector<uint32_t> pcm(8192);
    mix_render(pcm.data(), 8192);
    int loud = 0;
    for (uint32_t s : pcm)
        if (std::abs((int16_t)(s & 0xFFFF)) > 200) loud++;
    EXPECT_GT(loud, 100);
    pump(p, 50);

    // The close box closes the editor (effEditClose first); it opens again when asked, with
    // the same title, and the song plays on meanwhile.
    plat_native_window_post_close(r->editor_window);
    pump(p, 5);
    EXPECT_EQ(r->editor_window, nullptr);
    EXPECT_EQ(vst_editor_open(p), 0);
    EXPECT_EQ(editor_windows(), "");
    mix_render(pcm.data(), 1024);
    vst_open_editor(p);
    ASSERT_TRUE(r->editor_window);
    pump(p, 20);
    EXPECT_NE(editor_windows().find(std::to_string(plat_native_window_id(r->editor_window))), std::string::npos);
    // The plug-in's own size request is honoured.
    EXPECT_EQ(vst_host_callback(e, audioMasterSizeWindow, 320, 240, nullptr, 0.0f), 1);
    ASSERT_EQ(plat_native_window_size(r->editor_window, &w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    EXPECT_EQ(plug_delete(slot), 1);
    pump(kars, 20);
    EXPECT_EQ(editor_windows(), "");
    plug_delete(plug_get_count() - 1);
    plug_set_start_folder(Q4_RUN_DIR);
    plat_shutdown();
}
