// The tracker with a VST plug-in in a host process: when the host is killed the tracker says
// so once in a message box, the panel names what happened, and a click on the plug-in's name
// restarts it with the state the tracker holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "plugins/plug_panel.h"
#include "skin/spr.h"
#include "song/song.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

namespace fs = std::filesystem;

TEST(VstHostApp, AKilledHostIsToldOnceShownOnThePanelAndRestartedFromIt) {
    ASSERT_EQ(test_app_start("vst-host-app"), 1);
    std::string folder = test_temp_dir("vst-host-app");
    fs::create_directories(folder + "/plugins");
    fs::copy_file(Q4_VST_TEST_PLUGINS "/q4test_vst_synth" Q4_LIB, folder + "/plugins/q4test_vst_synth" Q4_LIB);
    plug_set_start_folder(folder.c_str());
    vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
    vst_hosting_enable(1);
    ASSERT_EQ(plug_add_from_file("q4test_vst_synth" Q4_LIB), 1) << plug_module_error();
    Plugin *p = plug_at(plug_get_count() - 1);
    p->set_param(p, 0, 0.5f);
    song_sel_plugin = plug_get_count() - 1;
    plug_panels_refresh();
    Sprite *md0 = spr_find_by_name(app_screen, "md0");
    ASSERT_TRUE(md0 && md0->text);
    EXPECT_STREQ(md0->text, "G: [01] Q4 Test Synth");

    int32_t boxes = plat_message_box_count();
    test_kill_process(vst_proxy_pid(p));
    for (int32_t i = 0; i < 200 && plat_message_box_count() == boxes; i++) {
        app_loop_once();
        plat_sleep_ms(5);
    }
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    for (int32_t i = 0; i < 40; i++) app_loop_once();
    EXPECT_EQ(plat_message_box_count(), boxes + 1) << "named once";
#ifdef _WIN32
    EXPECT_STREQ(md0->text, "G: [01] Q4 Test Synth - crashed"); // taskkill ends it with an exit code
#else
    EXPECT_STREQ(md0->text, "G: [01] Q4 Test Synth - crashed (SIGKILL)");
#endif

    // A click on the name: Yes restarts it, with its parameter back.
    plat_headless_answer(PLAT_IDYES);
    int32_t x = md0->x + md0->width / 2, y = md0->y + md0->height / 2;
    plat_headless_mouse_button(app_window, 0, 1, x, y, 0);
    plat_headless_mouse_button(app_window, 0, 0, x, y, 0);
    for (int32_t i = 0; i < 40; i++) app_loop_once();
    EXPECT_FALSE(vst_proxy_status(p)) << vst_proxy_error();
    EXPECT_EQ(p->get_param(p, 0), 0.5f);
    EXPECT_STREQ(md0->text, "G: [01] Q4 Test Synth");

    vst_hosting_enable(0);
    plug_set_start_folder(Q4_RUN_DIR);
    test_app_shutdown();
}
