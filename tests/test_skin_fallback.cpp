// A skin that cannot be used at start-up: the file that is wrong is named with the reason and
// the program's own skin is drawn instead; when that one cannot be used either, nothing can be
// drawn and the program ends with status 1. Before, a damaged description gave a black window
// and a damaged bitmap a box naming no file and status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/app.h"
#include "platform/plat.h"
#include "skin/spr.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

std::string bmp_claiming(int32_t width, int32_t height) {
    std::string f(64, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + i] = (char)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, 64);
    put32(10, 58);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    f[26] = 1, f[28] = 8;
    put32(30, 1); // RLE8
    put32(46, 1);
    f[58] = 0, f[59] = 1;
    return f;
}

int32_t sprite_count(const Screen *s) {
    int32_t n = 0;
    for (const Sprite *p = s ? s->first : nullptr; p; p = p->next) n++;
    return n;
}

// Starts the program headless from the runtime folder with the settings naming `skin` as the
// skin folder.
int32_t start_with_skin(const std::string &config, const std::string &skin) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    PlatSettings *s = plat_settings_open("SOFTWARE\\q4", 1);
    if (!s) return 0;
    std::string run = fs::canonical(Q4_RUN_DIR).string();
    plat_settings_set(s, "rootdir", run.c_str());
    plat_settings_set(s, "skindir", skin.c_str());
    plat_settings_set(s, "plugdir", (run + "/plugins").c_str());
    plat_settings_set(s, "songdir", (run + "/songs").c_str());
    plat_settings_set(s, "sampdir", (run + "/samples").c_str());
    plat_settings_close(s);
    AppOptions o{};
    o.backend = PLAT_HEADLESS;
    o.start_folder = Q4_RUN_DIR;
    return app_start(&o);
}

void write(const std::string &path, const std::string &bytes) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Damage {
    const char *name;
    void (*damage)(const std::string &folder);
    const char *why; // the file and the reason
};

const Damage damages[] = {
    {"GarbageDescription",
     [](const std::string &d) { write(d + "/screen.sdl", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\x03\0>\0", 16)); },
     "screen.sdl: it describes nothing to draw"},
    {"DescriptionIsAPipe",
     [](const std::string &d) {
         fs::remove(d + "/screen.sdl");
         mkfifo((d + "/screen.sdl").c_str(), 0600);
     },
     "screen.sdl: is not a regular file"},
    {"BitmapClaiming16384x16384", [](const std::string &d) { write(d + "/frame.bmp", bmp_claiming(16384, 16384)); },
     "frame.bmp: too large (16384 x 16384 pixels"},
    {"BitmapMissing", [](const std::string &d) { fs::remove(d + "/backdrop.bmp"); },
     "backdrop.bmp: cannot be opened: No such file or directory"},
    {"BitmapCutShort", [](const std::string &d) { write(d + "/backdrop.bmp", "BM" + std::string(40, '\x01')); },
     "backdrop.bmp: truncated file"},
};

struct SkinFallback : ::testing::TestWithParam<Damage> {};

// One start per process: the program keeps its skin and plugins for its run.
TEST_P(SkinFallback, ADamagedSkinIsNamedAndTheDefaultSkinIsDrawn) {
    const Damage &c = GetParam();
    const std::string skins = std::string(Q4_RUN_DIR) + "/skins";
    ASSERT_TRUE(fs::exists(skins + "/screen.sdl"));
    std::string dir = test_temp_dir(std::string("skin-fallback-") + c.name) + "/myskin";
    fs::copy(skins, dir, fs::copy_options::recursive);
    c.damage(dir);
    int32_t boxes = plat_message_box_count();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int32_t started = start_with_skin(test_temp_dir(std::string("skin-fallback-config-") + c.name), dir);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, 1);
    std::string want = "The skin in \"" + dir + "\" cannot be used: " + c.why;
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_NE(out.find(want), std::string::npos) << out; // the box
    EXPECT_NE(err.find("The default skin is used."), std::string::npos) << err;
    EXPECT_GE(plat_message_box_count() - boxes, 1);
    // The default skin's screen: its views are there to draw.
    EXPECT_GT(sprite_count(app_screen), 100);
    EXPECT_NE(spr_find_by_name(app_screen, "env"), nullptr);
    plat_headless_answer(PLAT_IDNO);
    app_shutdown();
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Damages, SkinFallback, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

// The program's own skin damaged: nothing can be drawn, which ends the program with status 1
// and the file named.
TEST(SkinFallbackDeathTest, WithoutAnyUsableSkinTheProgramEndsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string run = test_temp_dir("skin-fallback-run");
    fs::copy(std::string(Q4_RUN_DIR) + "/skins", run + "/skins", fs::copy_options::recursive);
    fs::copy(std::string(Q4_RUN_DIR) + "/keyft2.cfg", run + "/keyft2.cfg");
    write(run + "/skins/screen.sdl", "<<<<");
    std::string config = test_temp_dir("skin-fallback-run-config");
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            AppOptions o{};
            o.backend = PLAT_HEADLESS;
            o.start_folder = run.c_str();
            app_start(&o);
        },
        ::testing::ExitedWithCode(1), "The skin in \".*/skins\" cannot be used: screen.sdl: ");
}
