// Real VST 2 plug-ins from Debian's dpf-plugins-vst, copied into a start folder's plugins/:
// each loads, reports its parameters, makes sound from a note or changes a signal in a
// render, and comes back from a save and load of the song with its parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"

namespace fs = std::filesystem;

static const char *kDebianVst = "/usr/lib/vst";

struct RealPlugin {
    const char *file;
    int32_t type;
    int32_t param; // a parameter the test changes
    float value;
};

static const RealPlugin kPlugins[] = {
    {"Kars-vst.so", Q4_TYPE_GENERATOR, 0, 0.25f},
    {"Nekobi-vst.so", Q4_TYPE_GENERATOR, 1, 0.75f},
    {"MVerb-vst.so", Q4_TYPE_EFFECT, 0, 0.5f},
    {"3BandEQ-vst.so", Q4_TYPE_EFFECT, 0, 0.0f}, // the low band all the way down
};

class DebianVst : public ::testing::TestWithParam<RealPlugin> {
  protected:
    std::string folder;
    void SetUp() override {
        std::string src = std::string(kDebianVst) + "/" + GetParam().file;
        if (!fs::exists(src)) GTEST_SKIP() << src << " is not installed (package dpf-plugins-vst)";
        test_engine_reset();
        folder = test_temp_dir(std::string("vst-debian-") + GetParam().file);
        fs::create_directories(folder + "/plugins");
        fs::copy_file(src, folder + "/plugins/" + GetParam().file);
        plug_set_start_folder(folder.c_str());
    }
    void TearDown() override {
        for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
        plug_set_start_folder(Q4_RUN_DIR);
    }
    // Renders frames through the graph and returns the left channel as 16-bit samples.
    std::vector<int16_t> render(int32_t frames) {
        std::vector<uint32_t> pcm((size_t)frames);
        mix_render(pcm.data(), frames);
        std::vector<int16_t> left;
        for (uint32_t w : pcm) left.push_back((int16_t)(w & 0xFFFF));
        return left;
    }
    static double energy(const std::vector<int16_t> &v, size_t from = 0) {
        double e = 0;
        for (size_t i = from; i < v.size(); i++) e += (double)v[i] * v[i];
        return e / (double)(v.size() - from);
    }
};

TEST_P(DebianVst, LoadsPlaysAndSurvivesASaveAndLoad) {
    const RealPlugin &rp = GetParam();
    ASSERT_EQ(plug_add_from_file(rp.file), 1) << plug_module_error();
    int32_t slot = plug_get_count() - 1;
    Plugin *p = plug_at(slot);
    EXPECT_EQ(p->type, rp.type);
    ASSERT_GT(p->param_count, rp.param);
    for (int32_t i = 0; i < p->param_count; i++) {
        EXPECT_GT(std::strlen(p->params[i]->name), 0u) << i;
        float v = p->get_param(p, i);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i << ": " << v;
    }
    std::string name = p->name;
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "VST loader");

    if (rp.type == Q4_TYPE_GENERATOR) {
        plug_connect(slot, 0);
        render(512);
        double quiet = energy(render(4096));
        p->command(p, Q4_CMD_NOTE_ON, 48);
        double loud = energy(render(8192));
        EXPECT_GT(loud, 1000.0) << "a note makes sound";
        EXPECT_LT(quiet, 1.0) << "no sound before the note";
        p->command(p, Q4_CMD_NOTE_OFF, 0);
    } else {
        // A low, steady tone through the effect: its output differs from what goes in.
        int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 8000.0f);
        plug_connect(src, 0);
        render(512);
        double dry = energy(render(8192));
        plug_disconnect(src, 0);
        plug_connect(src, slot);
        plug_connect(slot, 0);
        p->set_param(p, rp.param, rp.value);
        render(8192);
        double wet = energy(render(8192));
        EXPECT_GT(std::fabs(wet - dry), dry * 0.05) << "dry " << dry << ", through the effect " << wet;
        // The test source is no plug-in a song file can name.
        plug_delete(src);
    }

    // The changed parameter comes back from the song file.
    p->set_param(p, rp.param, rp.value);
    float set = p->get_param(p, rp.param);
    int32_t params = p->param_count;
    std::string a = folder + "/a.q4s", b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    char why[512];
    ASSERT_EQ(file_check_song(a.c_str(), why, sizeof why), 1) << why;
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
    play_suspended = 0;
    Plugin *q = nullptr;
    for (int32_t s = 1; s < plug_get_count(); s++)
        if (vst_instance_of(plug_at(s))) q = plug_at(s);
    ASSERT_TRUE(q);
    EXPECT_EQ(std::string(q->name), name);
    EXPECT_EQ(q->param_count, params);
    EXPECT_NEAR(q->get_param(q, rp.param), set, 1e-4);
    ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
    EXPECT_EQ(fs::file_size(a), fs::file_size(b));
}

INSTANTIATE_TEST_SUITE_P(Dpf, DebianVst, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<RealPlugin> &i) {
                             std::string n = i.param.file;
                             n = n.substr(0, n.find('-'));
                             if (n[0] >= '0' && n[0] <= '9') n = "Eq" + n;
                             return n;
                         });
