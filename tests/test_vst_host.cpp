// VST plug-ins in host processes of their own: the same sound as in process, to the bit; a
// plug-in that crashes, overruns its buffers or hangs takes only its host down, the rest of
// the graph plays on unchanged, the song stays whole, and the plug-in can be restarted.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/audio_thread.h"
#include "engine/play.h"
#include "engine/song.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

namespace fs = std::filesystem;

static const char *const host_variants[] = {"synth", "fx", "pass", "crash_process", "crash_editor",
                                            "crash_get_chunk", "crash_set_chunk", "crash_second",
                                            "overrun", "hang_process"};


class VstHost : public ::testing::Test {
  public:
    std::string folder;
    void SetUp() override {
        test_engine_reset();
        vst_forget_checks();
        vst_set_probe_timeout_ms(10000);
        vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
        // Generous for the checks of sound: a loaded test machine must not lose blocks.
        vst_proxy_set_block_deadline_us(1000000);
        vst_proxy_set_hang_ms(1000);
        folder = test_temp_dir("vst-host");
        fs::create_directories(folder + "/plugins");
        for (const char *n : host_variants)
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + ".so",
                          folder + "/plugins/q4test_vst_" + n + ".so");
        plug_set_start_folder(folder.c_str());
        vst_hosting_enable(1);
    }
    void TearDown() override {
        for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
        vst_hosting_enable(0);
        vst_proxy_set_block_deadline_us(0);
        vst_proxy_set_hang_ms(1000);
        vst_proxy_poll();
        char msg[512];
        while (vst_proxy_take_report(msg, sizeof msg)) {
        }
        plug_set_start_folder(Q4_RUN_DIR);
    }
    int32_t add(const char *variant) {
        std::string name = std::string("q4test_vst_") + variant + ".so";
        int32_t before = plug_get_count();
        EXPECT_EQ(plug_add_from_file(name.c_str()), 1) << plug_module_error();
        EXPECT_EQ(plug_get_count(), before + 1);
        block(1);
        return plug_get_count() - 1;
    }
    // One block as the player makes it: commands and parameters on the audio thread, then
    // the Master's work.
    void block(int32_t frames = 256, const std::function<void()> &before = nullptr) {
        audio_thread_enter();
        if (before) before();
        Plugin *m = plug_at(0);
        m->work(m, m->out_left, m->out_right, frames);
        audio_thread_leave();
    }
};

// The same graph and script, in process and through hosts: Master output per block.
static std::vector<float> run_script(VstHost *t, bool hosted) {
    vst_hosting_enable(hosted ? 1 : 0);
    song_new();
    int32_t synth = t->add("synth");
    int32_t fx = t->add("fx");
    int32_t pass = t->add("pass");
    plug_connect(synth, fx);
    plug_connect(fx, pass);
    plug_connect(pass, 0);
    plug_connect(synth, 0);
    plug_set_pan(synth, 0, 0.3f);
    plug_set_volume(pass, 0, 0.7f);
    std::vector<float> out;
    Plugin *s = plug_at(synth), *f = plug_at(fx), *m = plug_at(0);
    for (int32_t b = 0; b < 40; b++) {
        int32_t frames = b % 7 == 3 ? 100 : 256;
        t->block(frames, [&] {
            if (b == 0) s->command(s, Q4_CMD_NOTE_ON, (0 << 16) + 60);
            if (b == 3) s->command(s, Q4_CMD_NOTE_ON, (1 << 16) + 64);
            if (b == 5) s->set_param(s, 0, 0.37f);
            if (b == 6) f->set_param(f, 0, 0.81f);
            if (b == 9) s->command(s, Q4_CMD_NOTE_OFF, 0 << 16);
            if (b == 12)
                for (int32_t k = 0; k < 40; k++) s->command(s, Q4_CMD_NOTE_ON, ((k % 20) << 16) + 30 + k);
            if (b == 20) s->command(s, Q4_CMD_NOTE_ON, (17 << 16) + 50);
            if (b == 22) s->command(s, Q4_CMD_NOTE_OFF, 17 << 16);
            if (b == 25) s->command(s, Q4_CMD_NOTE_ON, (2 << 16) + 121);
            if (b == 30) s->set_param(s, 0, 0.37f);
        });
        if (b == 15) s->set_param(s, 0, 0.9f); // from the panel (GUI thread)
        for (int32_t i = 0; i < frames; i++) {
            out.push_back(m->out_left[i]);
            out.push_back(m->out_right[i]);
        }
    }
    out.push_back(s->get_param(s, 0));
    out.push_back(f->get_param(f, 0));
    song_new();
    return out;
}

TEST_F(VstHost, RendersTheSameAsInProcessToTheBit) {
    std::vector<float> in_process = run_script(this, false);
    std::vector<float> hosted = run_script(this, true);
    ASSERT_EQ(in_process.size(), hosted.size());
    int32_t loud = 0;
    for (float v : in_process) loud += v > 100.0f || v < -100.0f;
    EXPECT_GT(loud, 1000) << "the script must make sound";
    EXPECT_EQ(std::memcmp(in_process.data(), hosted.data(), hosted.size() * sizeof(float)), 0);
}
