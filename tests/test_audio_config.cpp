// The configuration dialog's audio output: the device and buffer chosen, applied by opening
// the driver afresh, kept in the settings, and taken again at start-up — with kept values that
// no longer open falling back to the default. The tracker runs headless; the named devices
// are the ones each test lists for the virtual device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/cfg_dialog.h"
#include "app/cfg_settings.h"
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "resources/res_dialog.h"
#include "support.h"

namespace {

// Row 0 of the dialog's device list is the default, so entry i here is row i + 1: "Card A" is row
// 1 and "Card B" is row 2.
const char *const two_cards[] = {"Card A", "Card B"};

struct AudioConfig : ::testing::Test {
    bool started = false;
    // Settings as a previous run left them, written before the tracker starts.
    void keep(const char *device, const char *segments, const char *bytes) {
        CfgHandle *h = cfg_open_root();
        ASSERT_NE(h, nullptr);
        cfg_create_sub(h, "q4");
        cfg_set_string(h, "audio_device", device);
        cfg_set_string(h, "audio_segments", segments);
        cfg_set_string(h, "audio_segment_bytes", bytes);
        cfg_close(h);
    }
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", test_temp_dir("audio-config").c_str(), 1);
        plat_sound_set_test_outputs(two_cards, 2);
    }
    void start() {
        AppOptions o{};
        o.backend = PLAT_HEADLESS;
        o.start_folder = Q4_RUN_DIR;
        started = app_start(&o) == 1;
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        if (!started) return;
        test_app_shutdown();
    }
    static std::string kept(const char *name) {
        char b[160] = "";
        cfg_get_string(cfg_handle, name, b, sizeof b);
        return b;
    }
    static std::string text(PlatDialog *d, int32_t id) {
        char b[160] = "";
        plat_dialog_get_text(d, id, b, sizeof b);
        return b;
    }
    static std::string entry(PlatDialog *d, int32_t id, int32_t i) {
        char b[160] = "";
        plat_dialog_list_text(d, id, i, b, sizeof b);
        return b;
    }
    static PlatDialog *open_dialog() {
        app_command(app_window, APP_CMD_CONFIGURATION);
        return plat_dialog_active();
    }
    // The feeding thread writes again once the device plays: the virtual cursor moves over a
    // segment and the write offset follows it.
    static bool feeds() {
        PlatSound *s = drv_sound_buffer();
        if (!s) return false;
        // Not before the first fill has started the device: a cursor moved before that is not
        // audio played, and the full buffer would wait for it for good.
        for (int i = 0; i < 2000 && !plat_sound_playing(s); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int32_t w = drv_sound_write_offset();
        plat_sound_advance(s, drv_segment_bytes);
        for (int i = 0; i < 2000; i++) {
            if (drv_sound_write_offset() != w) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(AudioConfig, TheDialogListsTheDevicesAndLayoutsWithTheDefaultChosen) {
    start();
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    // The default entry plus the two cards.
    ASSERT_EQ(plat_dialog_list_count(d, RES_CFG_DEVICE), 3);
    EXPECT_EQ(entry(d, RES_CFG_DEVICE, 0), CFG_DEFAULT_DEVICE);
    EXPECT_EQ(entry(d, RES_CFG_DEVICE, 1), "Card A");
    EXPECT_EQ(entry(d, RES_CFG_DEVICE, 2), "Card B");
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_DEVICE), 0);
    ASSERT_EQ(plat_dialog_list_count(d, RES_CFG_BUFFER), DRV_LAYOUTS);
    EXPECT_EQ(entry(d, RES_CFG_BUFFER, 0), "8 x 2048 bytes");
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_BUFFER), 0);
    // 8 x 2048 = 16384 bytes, and 16384 * 250 / 44100 gives 92 once the fraction is dropped.
    EXPECT_EQ(text(d, RES_CFG_LATENCY), "92 ms");
    EXPECT_EQ(plat_dialog_enabled(d, RES_CFG_APPLY), 1);
    plat_dialog_destroy(d);
}

TEST_F(AudioConfig, ApplyReopensTheDriverWithTheChoiceAndKeepsIt) {
    start();
    const int32_t plugins = plug_get_count();
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    // Counts down so that the last round applies layout 0, leaving the 8 x 2048 buffer in place
    // for the steps after the loop.
    for (int32_t layout = DRV_LAYOUTS - 1; layout >= 0; layout--) {
        // Alternates the cards with the layout: even layouts take row 1, odd ones row 2.
        // Neighbouring rounds therefore change both device and buffer, and a value left over from
        // the previous round would show.
        const int32_t device = 1 + layout % 2;
        const std::string name = two_cards[device - 1];
        plat_dialog_list_select(d, RES_CFG_DEVICE, device);
        plat_dialog_list_select(d, RES_CFG_BUFFER, layout);
        EXPECT_EQ(plat_dialog_click(d, RES_CFG_APPLY, 0), 1);
        EXPECT_TRUE(plat_dialog_alive(d)); // Apply leaves the dialog open, showing the result
        // The driver's globals, the real buffer size, the output's name and the kept settings are
        // all compared with this one table row.
        const DrvLayout &l = drv_layouts[layout];
        EXPECT_EQ(drv_segments, l.segments);
        EXPECT_EQ(drv_segment_bytes, l.segment_bytes);
        ASSERT_NE(drv_sound_buffer(), nullptr);
        EXPECT_EQ(plat_sound_size(drv_sound_buffer()), l.segments * l.segment_bytes);
        EXPECT_STREQ(plat_sound_output_of(drv_sound_buffer()), name.c_str());
        EXPECT_EQ(kept("audio_device"), name);
        EXPECT_EQ(kept("audio_segments"), std::to_string(l.segments));
        EXPECT_EQ(kept("audio_segment_bytes"), std::to_string(l.segment_bytes));
        // The product is widened to 64 bits before scaling, and the integer division rounds down
        // as the dialog's text does.
        EXPECT_EQ(text(d, RES_CFG_LATENCY),
                  std::to_string((int64_t)l.segments * l.segment_bytes * 250 / 44100) + " ms");
        EXPECT_TRUE(feeds()) << "layout " << layout;
    }
    // The player's song is untouched by the re-opens.
    EXPECT_EQ(plug_get_count(), plugins);
    // The default device again: kept as an empty name.
    plat_dialog_list_select(d, RES_CFG_DEVICE, 0);
    plat_dialog_click(d, RES_CFG_APPLY, 0);
    EXPECT_STREQ(plat_sound_output_of(drv_sound_buffer()), "");
    EXPECT_EQ(kept("audio_device"), "");
    plat_dialog_destroy(d);
}

TEST_F(AudioConfig, ADeviceGoneBeforeApplyFallsBackToTheDefault) {
    start();
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    plat_dialog_list_select(d, RES_CFG_DEVICE, 2);
    plat_dialog_list_select(d, RES_CFG_BUFFER, 2);
    // The count of 1 hides the second name. This comes after the selection, so the dialog still
    // holds row 2 when Apply tries to open it.
    plat_sound_set_test_outputs(two_cards, 1); // Card B unplugged
    plat_dialog_click(d, RES_CFG_APPLY, 0);
    EXPECT_STREQ(drv_device, "");
    // The fallback drops the chosen buffer along with the device: layout 2 was selected, yet 8 x
    // 2048 is opened, kept and shown.
    EXPECT_EQ(drv_segments, 8);
    EXPECT_EQ(drv_segment_bytes, 2048);
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 16384);
    EXPECT_EQ(kept("audio_device"), "");
    EXPECT_EQ(kept("audio_segments"), "8");
    EXPECT_EQ(kept("audio_segment_bytes"), "2048");
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_DEVICE), 0);
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_BUFFER), 0);
    EXPECT_TRUE(feeds());
    plat_dialog_destroy(d);
}

TEST_F(AudioConfig, StartUpOpensTheKeptChoice) {
    // 7 x 256 is row 3 of the layouts, making a 1792-byte buffer; 1792 * 250 / 44100 rounds down
    // to the 10 ms expected below.
    keep("Card B", "7", "256");
    start();
    EXPECT_STREQ(drv_device, "Card B");
    EXPECT_EQ(drv_segments, 7);
    EXPECT_EQ(drv_segment_bytes, 256);
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 1792);
    EXPECT_STREQ(plat_sound_output_of(drv_sound_buffer()), "Card B");
    EXPECT_TRUE(feeds());
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_DEVICE), 2);
    EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_BUFFER), 3);
    EXPECT_EQ(text(d, RES_CFG_LATENCY), "10 ms");
    plat_dialog_destroy(d);
}

TEST_F(AudioConfig, AKeptDeviceThatIsGoneFallsBackToTheDefault) {
    // "Card C" is not among the listed outputs. The kept 4 x 512 is given up together with it, so
    // the buffer is 16384 bytes and not 2048.
    keep("Card C", "4", "512");
    start();
    EXPECT_STREQ(drv_device, "");
    EXPECT_EQ(drv_segments, 8);
    EXPECT_EQ(drv_segment_bytes, 2048);
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 16384);
    EXPECT_TRUE(feeds());
}

TEST_F(AudioConfig, AKeptLayoutNotOfferedFallsBackToTheDefault) {
    // the layout is what is refused, and the line says so (the device is not the reason)
    struct Case {
        const char *segments, *bytes;
        bool refused;
    } cases[] = {{"3", "1000", true}, {"6", "256", true}, {"7", "256", false}};
    for (const Case &c : cases) {
        keep("", c.segments, c.bytes);
        testing::internal::CaptureStderr();
        start();
        std::string err = testing::internal::GetCapturedStderr();
        const std::string line = std::string("sound output: ") + c.segments + " x " + c.bytes +
                                 " bytes is not a buffer layout (8 x 2048, 4 x 1024, 4 x 512, 7 x 256), using the "
                                 "default device with 8 x 2048 bytes\n";
        EXPECT_EQ(err.find(line) != std::string::npos, c.refused) << err;
        EXPECT_EQ(err.find("could not be opened"), std::string::npos) << err;
        EXPECT_EQ(drv_segments, c.refused ? 8 : 7);
        test_app_shutdown();
    }
    keep("Card A", "3", "1000");
    start();
    EXPECT_EQ(drv_segments, 8);
    EXPECT_EQ(drv_segment_bytes, 2048);
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 16384);
    EXPECT_TRUE(feeds());
}

TEST_F(AudioConfig, KeptValuesThatAreNotNumbersAreIgnored) {
    // The empty name stands for the default device, so only the two number fields are bad: one is
    // no number at all, the other is negative.
    keep("", "many", "-5");
    start();
    EXPECT_EQ(drv_segments, 8);
    EXPECT_EQ(drv_segment_bytes, 2048);
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 16384);
}

} // namespace

// The latency field holds a three-digit latency whole: "104 ms" shows its "1", not "04 ms".
TEST_F(AudioConfig, TheLatencyFieldShowsThreeDigitsWhole) {
    start();
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    PlatRect r{};
    ASSERT_TRUE(plat_dialog_item_rect(d, RES_CFG_LATENCY, &r));
    // Bright text pixels inside the field's border.
    auto ink = [&](const char *t) {
        plat_dialog_set_text(d, RES_CFG_LATENCY, t);
        PlatSurface *s = plat_dialog_surface(d);
        int32_t n = 0;
        for (int32_t y = r.top + 1; y < r.bottom - 1; y++)
            for (int32_t x = r.left + 1; x < r.right - 1; x++)
                if ((plat_get_pixel(s, x, y) & 0xFF) > 0x90) n++;
        return n;
    };
    const int32_t two = ink("04 ms"), three = ink("104 ms"), one = ink("1");
    EXPECT_GT(one, 0);
    EXPECT_GE(three, two + one) << "the 1 of 104 is shown beside the rest";
    plat_dialog_destroy(d);
}

// The buffer list drops down every layout it offers, inside the dialog, and each can be chosen.
TEST_F(AudioConfig, TheBufferListDropsDownAllItsEntries) {
    start();
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    int32_t cw = 0, ch = 0, bx = 0, by = 0;
    plat_dialog_client_size(d, &cw, &ch);
    plat_dialog_base_units(d, &bx, &by);
    const int32_t line = by + 2;
    for (int32_t want = 0; want < DRV_LAYOUTS; want++) {
        PlatRect field{};
        ASSERT_TRUE(plat_dialog_item_rect(d, RES_CFG_BUFFER, &field));
        const int32_t fx = field.left + 10, fy = field.top + 4;
        PlatPoint p = plat_dialog_client_to_screen(d, fx, fy);
        PlatWindow *w = plat_dialog_window(d);
        PlatRect wr{};
        plat_window_rect(w, &wr);
        plat_headless_mouse_button(w, 0, 1, p.x - wr.left, p.y - wr.top, 0);
        plat_headless_mouse_button(w, 0, 0, p.x - wr.left, p.y - wr.top, 0);
        PlatMsg m;
        for (int i = 0; i < 100 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
        PlatRect drop{};
        ASSERT_TRUE(plat_dialog_drop_rect(d, RES_CFG_BUFFER, &drop));
        EXPECT_GE(drop.top, 0);
        EXPECT_LE(drop.bottom, ch);
        EXPECT_GE((drop.bottom - drop.top - 2) / line, DRV_LAYOUTS);
        const int32_t ex = drop.left + 10, ey = drop.top + 1 + want * line + line / 2;
        p = plat_dialog_client_to_screen(d, ex, ey);
        plat_headless_mouse_button(w, 0, 1, p.x - wr.left, p.y - wr.top, 0);
        plat_headless_mouse_button(w, 0, 0, p.x - wr.left, p.y - wr.top, 0);
        for (int i = 0; i < 100 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
        EXPECT_EQ(plat_dialog_list_selection(d, RES_CFG_BUFFER), want);
    }
    plat_dialog_destroy(d);
}

// Apply re-opens the output even when the settings cannot be written, and says so.
#ifndef _WIN32 // a folder in the settings file's place: Windows keeps the settings in the registry
TEST_F(AudioConfig, ApplySaysWhenTheSettingsCannotBeWritten) {
    start();
    char path[1024] = "";
    ASSERT_TRUE(plat_settings_path(path, sizeof path));
    std::remove(path);
    // A folder where the file goes: no one, not even root, can write the file there.
    ASSERT_TRUE(std::filesystem::create_directories(path));
    PlatDialog *d = open_dialog();
    ASSERT_NE(d, nullptr);
    plat_dialog_list_select(d, RES_CFG_BUFFER, 2);
    const int32_t boxes = plat_message_box_count();
    testing::internal::CaptureStdout();
    plat_dialog_click(d, RES_CFG_APPLY, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    EXPECT_NE(out.find("[Configuration] The output now plays with this choice, but the settings file"), std::string::npos)
        << out;
    EXPECT_EQ(drv_segments, drv_layouts[2].segments);
    // Written once it can be: no box.
    std::filesystem::remove_all(path);
    plat_dialog_click(d, RES_CFG_APPLY, 0);
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    EXPECT_EQ(kept("audio_segments"), std::to_string(drv_layouts[2].segments));
    plat_dialog_destroy(d);
}
#endif
