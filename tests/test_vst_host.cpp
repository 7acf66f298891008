// VST plug-ins in host processes of their own: the same sound as in process, to the bit; a
// plug-in that crashes, overruns its buffers or hangs takes only its host down, the rest of
// the graph plays on unchanged, the song stays whole, and the plug-in can be restarted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/recover.h"
#include "base/audio_thread.h"
#include "player/play.h"
#include "player/render.h"
#include "session/song_life.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

namespace fs = std::filesystem;

// How a host's end is named: by its signal on POSIX, by its exception on Windows (whose
// taskkill ends a process with an exit code, named as a plain crash).
#ifdef _WIN32
#define HOST_FAULT "access violation"
#define HOST_KILLED "crashed"
#else
#define HOST_FAULT "SIGSEGV"
#define HOST_KILLED "crashed (SIGKILL)"
#endif

static const char *const host_variants[] = {"synth", "fx", "pass", "crash_process", "crash_editor",
                                            "crash_get_chunk", "crash_set_chunk", "crash_second",
                                            "overrun", "hang_later", "follow", "many", "big"};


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
            // (skip: on Windows a library an earlier test of this process loaded stays in place)
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + Q4_LIB,
                          folder + "/plugins/q4test_vst_" + n + Q4_LIB, fs::copy_options::skip_existing);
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
        std::string name = std::string("q4test_vst_") + variant + Q4_LIB;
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

// A good synth beside a failing one: blocks with a note held on both. Returns the good
// synth's output, block after block.
struct CrashRun {
    std::vector<float> good;
    std::vector<float> bad_tail;  // the failing plug-in's output over the last ten blocks
    std::string status;
};

static CrashRun play_beside(VstHost *t, const char *bad_variant, int32_t blocks) {
    CrashRun r;
    int32_t good = t->add("synth");
    plug_connect(good, 0);
    Plugin *g = plug_at(good), *b = nullptr;
    if (bad_variant) {
        int32_t bad = t->add(bad_variant);
        plug_connect(bad, 0);
        b = plug_at(bad);
    }
    auto play = [&](int32_t k) {
        t->block(256, [&] {
            if (k == 0) {
                g->command(g, Q4_CMD_NOTE_ON, 60);
                if (b) b->command(b, Q4_CMD_NOTE_ON, 62);
            }
        });
        vst_proxy_poll();
    };
    for (int32_t k = 0; k < blocks; k++) {
        play(k);
        for (int32_t i = 0; i < 256; i++) r.good.push_back(g->out_left[i]);
        if (b && k >= blocks - 10)
            for (int32_t i = 0; i < 256; i++) r.bad_tail.push_back(b->out_left[i]);
    }
    // A host that was late with some blocks on a busy machine was given fewer than were
    // played (a late block is dropped), so it may fail later: play on until it has, and take
    // the failing one's tail from the ten blocks after that.
    int32_t k = blocks;
    while (b && k < blocks + 400 && !vst_proxy_status(b)) play(k++);
    if (k > blocks) {
        r.bad_tail.clear();
        for (int32_t end = k + 10; k < end; k++) {
            play(k);
            for (int32_t i = 0; i < 256; i++) r.bad_tail.push_back(b->out_left[i]);
        }
    }
    if (b) {
        for (int32_t tries = 0; tries < 200 && !vst_proxy_take_report(nullptr, 0); tries++) {
            vst_proxy_poll();
            const char *st = vst_proxy_status(b);
            if (st && std::strcmp(st, "crashed") != 0) break; // the signal is known
            plat_sleep_ms(10);
        }
        const char *st = vst_proxy_status(b);
        r.status = st ? st : "";
    }
    return r;
}

TEST_F(VstHost, AFailingPlugInGoesSilentAndTheRestPlaysOnUnchanged) {
    vst_hosting_enable(1);
    const std::vector<float> reference = play_beside(this, nullptr, 60).good;
    song_new();
    struct {
        const char *variant;
        const char *status;
    } cases[] = {
        {"crash_process", "crashed (" HOST_FAULT ")"},
#if defined(__SANITIZE_ADDRESS__)
        {"overrun", "crashed (SIGABRT)"}, // the sanitizer sees the write and aborts the host
#else
        {"overrun", "crashed (" HOST_FAULT ")"},
#endif
        {"hang_later", "not answering"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.variant);
        // A short hang limit, so that the test does not wait a second per block.
        vst_proxy_set_hang_ms(300);
        vst_proxy_set_block_deadline_us(100000);
        CrashRun r = play_beside(this, c.variant, 60);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.good.size(), reference.size());
        EXPECT_EQ(std::memcmp(r.good.data(), reference.data(), reference.size() * sizeof(float)), 0);
        for (float v : r.bad_tail) ASSERT_EQ(v, Q4_SILENCE);
        // The plugin stays in the list, with its parameters, and says what happened once.
        ASSERT_EQ(plug_get_count(), 3);
        EXPECT_EQ(plug_at(2)->param_count, 3);
        song_new();
    }
}

TEST_F(VstHost, AMissedDeadlineGivesSilenceForThatBlockNotAStall) {
    vst_proxy_set_block_deadline_us(2000);
    vst_proxy_set_hang_ms(400);
    int32_t s = add("hang_later");
    plug_connect(s, 0);
    Plugin *p = plug_at(s);
    int64_t slowest = 0;
    int32_t k = 0;
    for (; k < 200 && !vst_proxy_status(p); k++) {
        int64_t t0 = plat_now_ns();
        block(256, [&] {
            if (k == 0) p->command(p, Q4_CMD_NOTE_ON, 60);
        });
        int64_t took = plat_now_ns() - t0;
        if (took > slowest) slowest = took;
        vst_proxy_poll();
        plat_sleep_ms(5); // the pace of a real output
    }
    ASSERT_TRUE(vst_proxy_status(p));
    EXPECT_STREQ(vst_proxy_status(p), "not answering");
    // Every block came back within its deadline (and the scheduler's slack), never the hang.
    EXPECT_LT(slowest, 100000000) << "a block waited " << slowest / 1000 << " us";
    EXPECT_GT(k, 20);
}

TEST_F(VstHost, EachInstanceHasItsOwnProcess) {
    // This plug-in crashes when a second instance is made in the same process.
    int32_t a = add("crash_second"), b = add("crash_second");
    plug_connect(a, 0);
    plug_connect(b, 0);
    Plugin *pa = plug_at(a), *pb = plug_at(b);
    EXPECT_NE(vst_proxy_pid(pa), vst_proxy_pid(pb));
    block(256, [&] {
        pa->command(pa, Q4_CMD_NOTE_ON, 60);
        pb->command(pb, Q4_CMD_NOTE_ON, 61);
    });
    block();
    vst_proxy_poll();
    EXPECT_FALSE(vst_proxy_status(pa));
    EXPECT_FALSE(vst_proxy_status(pb));
    EXPECT_EQ(pa->out_left[0], 0.25f * 32767.0f + 1.0e-7f / 32768.0f);
    EXPECT_EQ(pb->out_left[0], pa->out_left[0]);
}

// Saves the song into a file of the test folder and returns its bytes.
static std::vector<uint8_t> save_song(const std::string &path) {
    EXPECT_EQ(file_save_song(path.c_str()), 1) << file_error();
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(VstHost, AStateCallThatCrashesLeavesTheSongWhole) {
    // effGetChunk crashes on Save: the song is saved all the same, with the parameters the
    // tracker holds, and saving again gives the same bytes.
    int32_t s = add("crash_get_chunk");
    Plugin *p = plug_at(s);
    p->set_param(p, 0, 0.25f);
    p->set_param(p, 1, 0.5f);
    std::vector<uint8_t> first = save_song(folder + "/get.q4s");
    vst_proxy_poll();
    EXPECT_STREQ(vst_proxy_status(p) ? "gone" : "running", "gone");
    std::vector<uint8_t> again = save_song(folder + "/get2.q4s");
    EXPECT_EQ(first, again);
    EXPECT_EQ(p->get_param(p, 0), 0.25f);
    EXPECT_EQ(p->get_param(p, 1), 0.5f);
    char error[512];
    EXPECT_EQ(file_check_song((folder + "/get.q4s").c_str(), error, sizeof error), 1) << error;

    // effSetChunk crashes on Load: the song loads, the plug-in is silent, and the song saved
    // afterwards is the one loaded, its chunk included.
    song_new();
    s = add("crash_set_chunk");
    p = plug_at(s);
    p->set_param(p, 0, 0.75f);
    std::vector<uint8_t> stored = save_song(folder + "/set.q4s");
    song_new();
    ASSERT_EQ(file_load_song((folder + "/set.q4s").c_str()), 1) << file_error();
    ASSERT_EQ(plug_get_count(), 2);
    p = plug_at(1);
    for (int32_t tries = 0; tries < 50 && !vst_proxy_status(p); tries++) {
        vst_proxy_poll();
        plat_sleep_ms(10);
    }
    EXPECT_TRUE(vst_proxy_status(p));
    std::vector<uint8_t> resaved = save_song(folder + "/set2.q4s");
    EXPECT_EQ(stored, resaved);
}

TEST_F(VstHost, ARestartBringsTheStateBack) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    Plugin *p = plug_at(s);
    p->set_param(p, 0, 0.5f);
    p->set_param(p, 2, 0.125f);
    int32_t pid = vst_proxy_pid(p);
    ASSERT_GT(pid, 0);
    test_kill_process(vst_proxy_pid(p));
    for (int32_t tries = 0; tries < 100; tries++) {
        vst_proxy_poll();
        const char *st = vst_proxy_status(p);
        if (st && std::strcmp(st, HOST_KILLED) == 0 && !plat_process_alive(pid)) break;
        plat_sleep_ms(10);
    }
    EXPECT_STREQ(vst_proxy_status(p), HOST_KILLED);
    char msg[512];
    ASSERT_EQ(vst_proxy_take_report(msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "the plug-in \"Q4 Test Synth\" " HOST_KILLED);
    EXPECT_EQ(vst_proxy_take_report(msg, sizeof msg), 0) << "told once";
    // Silent while it is gone; what the panel shows is what the tracker holds.
    block(256, [&] { p->command(p, Q4_CMD_NOTE_ON, 60); });
    EXPECT_EQ(p->out_left[0], Q4_SILENCE);
    EXPECT_EQ(p->get_param(p, 0), 0.5f);

    ASSERT_EQ(vst_proxy_restart(p), 1) << vst_proxy_error();
    EXPECT_FALSE(vst_proxy_status(p));
    // The values come from the new host, which got them from the tracker's copy.
    EXPECT_EQ(p->get_param(p, 0), 0.5f);
    EXPECT_EQ(p->get_param(p, 2), 0.125f);
    EXPECT_STREQ(p->param_text(p, 0), "0.50");
    block(256, [&] { p->command(p, Q4_CMD_NOTE_ON, 60); });
    EXPECT_EQ(p->out_left[0], 0.25f * 0.5f * 32767.0f + 1.0e-7f / 32768.0f);
}

// The state of a hosted plug-in changes where the tracker does not see it (a note changes its
// chunk; the song stays as its autosaved copy has it): the autosave takes it all the same, and
// a restart after its host is killed brings back that state, which a twin given the same note
// and never killed has too.
TEST_F(VstHost, ARestartBringsBackTheStateOfTheLastAutosave) {
    recover_start();
    recover_seconds = 1;
    auto autosave = [] {
        for (uint32_t start = plat_ticks_ms(); plat_ticks_ms() - start < 1300; plat_sleep_ms(5)) recover_tick();
        recover_wait();
    };
    Plugin *p[3];
    for (Plugin *&q : p) {
        int32_t s = add("big");
        plug_connect(s, 0);
        q = plug_at(s);
    }
    // The new plug-ins changed the song: a copy of it is made, with their first state.
    autosave();
    ASSERT_TRUE(fs::exists(recover_copy_path()));
    // The first two get a note, which changes their state; the third stays as it came.
    block(256, [&] {
        for (int32_t k = 0; k < 2; k++) p[k]->command(p[k], Q4_CMD_NOTE_ON, 60);
    });
    block();
    autosave();

    test_kill_process(vst_proxy_pid(p[0]));
    for (int32_t tries = 0; tries < 200 && !vst_proxy_status(p[0]); tries++) {
        vst_proxy_poll();
        plat_sleep_ms(5);
    }
    ASSERT_TRUE(vst_proxy_status(p[0]));
    ASSERT_EQ(vst_proxy_restart(p[0]), 1) << vst_proxy_error();
    std::string state[3];
    for (int32_t k = 0; k < 3; k++) {
        const unsigned char *data = nullptr;
        int32_t n = vst_take_chunk(p[k], &data);
        ASSERT_EQ(n, 40 << 20) << k;
        state[k].assign((const char *)data, (size_t)n);
    }
    EXPECT_FALSE(state[1] == state[2]) << "the note changed the state";
    EXPECT_TRUE(state[0] == state[1]) << "the restart brought back the state autosaved after the note";
    recover_clean_quit();
    recover_seconds = 0;
}

// A song of two synths, notes on both; `second` is the variant of the second one.
static void make_song(VstHost *t, const std::string &path, const char *second) {
    song_new();
    int32_t a = t->add("synth");
    int32_t f = t->add("fx");
    int32_t b = t->add(second);
    plug_connect(a, f);
    plug_connect(f, 0);
    plug_connect(b, 0);
    plug_at(a)->set_param(plug_at(a), 0, 0.6f);
    test_set_order({{0, 32}});
    Pattern *pat = song_pattern(0);
    for (int32_t row = 0; row < 32; row += 8) {
        song_cell_set(pat, 0, row, PatternCell{37 + row / 4, a, 255, 0xFF00});
        song_cell_set(pat, 1, row, PatternCell{49 + row / 8, b, 255, 0xFF00});
    }
    song_cell_set(pat, 0, 28, PatternCell{127, a, 255, 0xFF00});
    ASSERT_EQ(file_save_song(path.c_str()), 1) << file_error();
    song_new();
}

struct Rendered {
    int rc = -1;
    std::string err;
    std::vector<uint8_t> wav;
};

static Rendered render_song(const std::string &folder, const std::string &song, const std::string &options) {
    std::string wav = song + "." + std::to_string(std::hash<std::string>()(options)) + ".wav";
    std::string err = wav + ".err";
#ifdef _WIN32
    // cmd.exe takes the line: the whole of it quoted once more, since it strips the outer pair.
    std::string cmd = std::string("\"\"") + Q4_RUN_DIR + "/q4-render.exe\" --start-folder \"" + folder + "\" " + options +
                      " \"" + song + "\" \"" + wav + "\" 2> \"" + err + "\"\"";
    int rc = std::system(cmd.c_str());
    Rendered r;
    r.rc = rc;
#else
    std::string cmd = std::string("'") + Q4_RUN_DIR + "/q4-render' --start-folder '" + folder + "' " + options + " '" +
                      song + "' '" + wav + "' 2> '" + err + "'";
    int rc = std::system(cmd.c_str());
    Rendered r;
    r.rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
    std::ifstream e(err), w(wav, std::ios::binary);
    r.err.assign((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    r.wav.assign((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>());
    return r;
}

TEST_F(VstHost, QFourRenderThroughHostsEqualsInProcessAndSurvivesACrash) {
    std::string good = folder + "/good.q4s", bad = folder + "/bad.q4s", alone = folder + "/alone.q4s";
    make_song(this, good, "synth");
    make_song(this, bad, "crash_process");
    make_song(this, alone, "pass"); // the second synth's place taken by an effect with no input
    Rendered hosted = render_song(folder, good, "-q");
    Rendered inside = render_song(folder, good, "-q --in-process");
    ASSERT_EQ(hosted.rc, 0) << hosted.err;
    ASSERT_EQ(inside.rc, 0) << inside.err;
    ASSERT_GT(hosted.wav.size(), 44u + 10000u);
    EXPECT_TRUE(hosted.wav == inside.wav) << "hosted and in-process renders differ";

    // The crashing synth: a WAV all the same, with that synth silent once it crashed, a
    // warning line, exit 0; --strict fails and leaves no WAV.
    Rendered crashed = render_song(folder, bad, "");
    EXPECT_EQ(crashed.rc, 0) << crashed.err;
    EXPECT_NE(crashed.err.find("q4-render: warning: the plug-in \"Q4 Test Synth\" crashed (" HOST_FAULT ")"), std::string::npos)
        << crashed.err;
    Rendered without = render_song(folder, alone, "-q");
    ASSERT_EQ(without.rc, 0) << without.err;
    ASSERT_EQ(crashed.wav.size(), without.wav.size());
    // From a little after the crash on, the WAV is the one without the second synth.
    size_t from = 44 + 4 * 44100 / 2;
    EXPECT_TRUE(std::equal(crashed.wav.begin() + (long)from, crashed.wav.end(), without.wav.begin() + (long)from));
    EXPECT_FALSE(crashed.wav == without.wav) << "the synth played before it crashed";
    Rendered strict = render_song(folder, bad, "--strict");
    EXPECT_EQ(strict.rc, 1);
    EXPECT_NE(strict.err.find("crashed (" HOST_FAULT ")"), std::string::npos) << strict.err;
    EXPECT_TRUE(strict.wav.empty());
}

// Whether a process has the library loaded: on Linux one that maps it; on Windows a loaded
// library cannot be opened for writing.
static bool library_in_use(const std::string &file) {
#ifdef _WIN32
    std::FILE *f = std::fopen(file.c_str(), "r+b");
    if (f) std::fclose(f);
    return f == nullptr;
#else
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream maps(e.path() / "maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find(file) != std::string::npos) return true;
    }
    return false;
#endif
}

TEST_F(VstHost, AProgramsHostsEndWithIt) {
    // A song rendered by q4-render from a folder of its own, with its plug-in there only: the
    // render is killed while its host plays the plug-in, and the host goes with it.
    std::string own = folder + "/own", song = own + "/one.q4s";
    fs::create_directories(own + "/plugins");
    const std::string lib = own + "/plugins/q4test_vst_pass" Q4_LIB;
    fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_pass") + Q4_LIB, lib);
    song_new();
    int32_t s = add("pass");
    plug_connect(s, 0);
    ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    song_new();
    ASSERT_FALSE(library_in_use(lib));
    std::string wav = own + "/one.wav";
    const char *argv[] = {Q4_RUN_DIR "/q4-render", "-q", "--start-folder", own.c_str(), "--seconds", "1200",
                          song.c_str(), wav.c_str(), nullptr};
    PlatChild *render = plat_child_start(argv, nullptr, 0);
    ASSERT_NE(render, nullptr);
    // Playing: a few seconds of the WAV are written (the song's blocks go through the host).
    std::error_code ec;
    for (int32_t i = 0; i < 1000 && plat_child_alive(render) && !(fs::file_size(wav, ec) > (1u << 20) && !ec); i++)
        plat_sleep_ms(10);
    ASSERT_TRUE(plat_child_alive(render)) << "the render ended before it was killed";
    ASSERT_TRUE(library_in_use(lib)) << "the render's host does not have the plug-in";
    plat_child_kill(render);
    plat_child_release(render, 5000);
    bool gone = false;
    for (int32_t i = 0; i < 500 && !gone; i++) {
        gone = !library_in_use(lib);
        if (!gone) plat_sleep_ms(10);
    }
    EXPECT_TRUE(gone) << "the host outlived the program that started it";
}

#ifndef _WIN32 // Debian's plug-ins are Linux libraries
// Real plug-ins from Debian's packages: a synth played into an effect, in process and through
// hosts, to the bit.
TEST_F(VstHost, DebianPlugInsSoundTheSameThroughHosts) {
    const char *dir = "/usr/lib/vst";
    struct {
        const char *synth, *effect;
    } cases[] = {{"amsynth_vst.so", "MVerb-vst.so"}, {"Kars-vst.so", "MaFreeverb-vst.so"}};
    int32_t ran = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.synth);
        std::string s = std::string(dir) + "/" + c.synth, e = std::string(dir) + "/" + c.effect;
        if (!fs::exists(s) || !fs::exists(e)) continue;
        for (const std::string &f : {s, e})
            if (!fs::exists(folder + "/plugins/" + fs::path(f).filename().string()))
                fs::copy_file(f, folder + "/plugins/" + fs::path(f).filename().string());
        std::vector<float> out[2];
        for (int32_t hosted = 0; hosted < 2; hosted++) {
            vst_hosting_enable(hosted);
            song_new();
            std::string sn = c.synth, en = c.effect;
            ASSERT_EQ(plug_add_from_file(sn.c_str()), 1) << plug_module_error();
            ASSERT_EQ(plug_add_from_file(en.c_str()), 1) << plug_module_error();
            plug_connect(1, 2);
            plug_connect(2, 0);
            Plugin *syn = plug_at(1);
            for (int32_t b = 0; b < 200; b++) {
                block(256, [&] {
                    if (b % 40 == 0) syn->command(syn, Q4_CMD_NOTE_ON, (0 << 16) + 48 + b / 40);
                    if (b % 40 == 30) syn->command(syn, Q4_CMD_NOTE_OFF, 0 << 16);
                });
                Plugin *m = plug_at(0);
                out[hosted].insert(out[hosted].end(), m->out_left, m->out_left + 256);
                out[hosted].insert(out[hosted].end(), m->out_right, m->out_right + 256);
            }
            song_new();
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        double energy = 0;
        for (float v : out[0]) energy += (double)v * v;
        EXPECT_GT(energy, 1.0) << "the synth must sound";
        EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
        ran++;
    }
    if (!ran) GTEST_SKIP() << "no Debian VST plug-ins installed";
}
#endif

// What the tracker asks of a VST plugin, the same in process and through a host: the time
// info and the MIDI one plug-in sends another (both in what they play), the latency, the
// bypass and the editor's presence. Returns the followers' first frames per block, the
// Master's output, and the saved song's bytes.
struct FollowRun {
    std::vector<float> out;
    std::vector<float> a_head, b_head; // per block: the first 8 frames of each follower
    std::string file;
    int32_t latency = -1, has_editor = -1, bypassed = -1;
};

static std::string test_bytes(const std::string &f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

static FollowRun run_follow(VstHost *t, bool hosted) {
    FollowRun r;
    // Each run from the player's first state: the position is what is compared.
    test_engine_reset();
    plug_set_start_folder(t->folder.c_str());
    vst_hosting_enable(hosted ? 1 : 0);
    song_new();
    int32_t a = t->add("follow"), b = t->add("follow");
    plug_connect(a, b);
    plug_connect(b, 0);
    plug_connect(a, 0);
    Plugin *pa = plug_at(a), *pb = plug_at(b), *m = plug_at(0);
    EXPECT_EQ(vst_proxy_is(pa), hosted ? 1 : 0);
    r.latency = vst_latency(pa);
    r.has_editor = vst_has_editor(pa);
    std::vector<uint32_t> pcm(256);
    play_start_song();
    for (int32_t k = 0; k < 60; k++) {
        audio_thread_enter();
        if (k == 3) pa->command(pa, Q4_CMD_NOTE_ON, (0 << 16) + 60);
        if (k == 9) pa->command(pa, Q4_CMD_NOTE_ON, (1 << 16) + 67);
        if (k == 40) play_stop();
        mix_render(pcm.data(), 256);
        audio_thread_leave();
        if (k == 20) vst_set_bypass(pb, 1); // from the panel
        r.a_head.insert(r.a_head.end(), pa->out_left, pa->out_left + 8);
        r.b_head.insert(r.b_head.end(), pb->out_left, pb->out_left + 8);
        r.out.insert(r.out.end(), m->out_left, m->out_left + 256);
    }
    std::string path = t->folder + (hosted ? "/follow-hosted.q4s" : "/follow-inside.q4s");
    EXPECT_EQ(file_save_song(path.c_str()), 1) << file_error();
    r.file = test_bytes(path);
    song_new();
    EXPECT_EQ(file_load_song(path.c_str()), 1) << file_error();
    if (plug_get_count() == 3) {
        r.bypassed = vst_bypassed(plug_at(2)) * 2 + vst_bypassed(plug_at(1));
        std::string again = path + ".again";
        EXPECT_EQ(file_save_song(again.c_str()), 1) << file_error();
        EXPECT_EQ(test_bytes(again), r.file) << "saved again after loading";
    }
    song_new();
    return r;
}

TEST_F(VstHost, TimeInfoMidiOutLatencyAndBypassAreTheSameThroughHosts) {
    FollowRun inside = run_follow(this, false), hosted = run_follow(this, true);
    EXPECT_EQ(inside.latency, 32);
    EXPECT_EQ(hosted.latency, 32);
    EXPECT_EQ(inside.has_editor, 1);
    EXPECT_EQ(hosted.has_editor, 1);
    EXPECT_EQ(inside.bypassed, 2) << "the second follower came back bypassed";
    EXPECT_EQ(hosted.bypassed, 2);
    // What the followers learnt: the position moved while playing, the flags changed at the
    // stop, the second got the first's notes an octave up until it was bypassed.
    const float scale = 32767.0f / 65536.0f;
    auto at = [&](const std::vector<float> &head, int32_t block, int32_t i) { return head[(size_t)block * 8 + (size_t)i] / scale; };
    for (const FollowRun *r : {&inside, &hosted}) {
        SCOPED_TRACE(r == &hosted ? "hosted" : "in process");
        EXPECT_GT(at(r->a_head, 39, 0), at(r->a_head, 30, 0)) << "beats while playing";
        EXPECT_GT(at(r->a_head, 30, 0), 0.1f);
        EXPECT_GT(at(r->a_head, 39, 4), 4.0f) << "the sample position, in thousands";
        EXPECT_EQ((int32_t)at(r->a_head, 39, 2) & kVstTransportPlaying, kVstTransportPlaying);
        EXPECT_EQ((int32_t)at(r->a_head, 45, 2) & kVstTransportPlaying, 0);
        EXPECT_NEAR(at(r->a_head, 39, 3), 125.0f, 0.01f) << "tempo";
        // (the graph's silence marker rides on every value)
        EXPECT_NEAR(at(r->b_head, 15, 6), 2.0f, 0.01f) << "notes received from the first";
        EXPECT_NEAR(at(r->b_head, 15, 7), 79.0f, 0.01f) << "the last an octave above 67";
        EXPECT_LT(std::fabs(at(r->b_head, 30, 0)), 1e-5f) << "a bypassed generator is silent";
    }
    for (size_t i = 0; i < inside.a_head.size(); i++)
        if (inside.a_head[i] != hosted.a_head[i]) {
            ADD_FAILURE() << "block " << i / 8 << " value " << i % 8 << ": " << inside.a_head[i] / scale << " in process, "
                          << hosted.a_head[i] / scale << " hosted";
            break;
        }
    EXPECT_EQ(std::memcmp(inside.a_head.data(), hosted.a_head.data(), inside.a_head.size() * sizeof(float)), 0);
    for (size_t i = 0; i < inside.b_head.size(); i++)
        if (inside.b_head[i] != hosted.b_head[i]) {
            ADD_FAILURE() << "second, block " << i / 8 << " value " << i % 8 << ": " << inside.b_head[i] / scale
                          << " in process, " << hosted.b_head[i] / scale << " hosted";
            break;
        }
    EXPECT_EQ(std::memcmp(inside.b_head.data(), hosted.b_head.data(), inside.b_head.size() * sizeof(float)), 0);
    ASSERT_EQ(inside.out.size(), hosted.out.size());
    EXPECT_EQ(std::memcmp(inside.out.data(), hosted.out.data(), inside.out.size() * sizeof(float)), 0);
    EXPECT_NE(inside.file.find("BYPS"), std::string::npos);
    EXPECT_TRUE(inside.file == hosted.file) << "the same song file in process and hosted";
}

// The song file's extension block, hosted as in process: the synth's chunk (VSTC), the
// parameters past the block's 255 and the bypass (PRMX, BYPS) come back from the file, a
// second save gives the same bytes, and both kinds write the same file.
TEST_F(VstHost, TheExtensionBlockIsTheSameHostedAndInProcess) {
    struct Case {
        const char *variant;
        const char *tag;
    } cases[] = {{"synth", "VSTC"}, {"many", "PRMX"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        std::string bytes[2];
        for (int32_t hosted = 0; hosted < 2; hosted++) {
            SCOPED_TRACE(hosted ? "hosted" : "in process");
            vst_hosting_enable(hosted);
            song_new();
            int32_t s = add(c.variant);
            plug_connect(s, 0);
            Plugin *p = plug_at(s);
            ASSERT_EQ(vst_proxy_is(p), hosted);
            EXPECT_EQ(p->has_chunk, 0) << "nothing in the chunk block";
            for (int32_t k = 0; k < p->param_count; k++) p->set_param(p, k, (float)(k % 7) / 8.0f);
            vst_set_bypass(p, 1);
            std::string a = folder + "/ext-a.q4s", b = folder + "/ext-b.q4s";
            ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
            bytes[hosted] = test_bytes(a);
            EXPECT_NE(bytes[hosted].find(c.tag), std::string::npos);
            EXPECT_NE(bytes[hosted].find("BYPS"), std::string::npos);
            song_new();
            ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
            ASSERT_EQ(plug_get_count(), 2);
            Plugin *q = plug_at(1);
            EXPECT_EQ(vst_proxy_is(q), hosted);
            EXPECT_EQ(vst_bypassed(q), 1);
            for (int32_t k = 0; k < q->param_count; k++) ASSERT_EQ(q->get_param(q, k), (float)(k % 7) / 8.0f) << k;
            ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
            EXPECT_TRUE(test_bytes(b) == bytes[hosted]) << "save, load, save";
            song_new();
        }
        EXPECT_TRUE(bytes[0] == bytes[1]) << "hosted and in process give the same file";
    }
}

// A state larger than the shared block between the tracker and a host (40 MB, which every
// note changes along its whole length) crosses both ways: the song saved holds it whole, it
// loads into a fresh plug-in (which refuses a state cut or damaged), and saving again gives
// the same bytes; hosted and in process write the same file.
TEST_F(VstHost, AStateOfFortyMegabytesSavesAndLoadsWhole) {
    std::string bytes[2];
    for (int32_t hosted = 0; hosted < 2; hosted++) {
        SCOPED_TRACE(hosted ? "hosted" : "in process");
        vst_hosting_enable(hosted);
        song_new();
        std::string fresh = folder + "/big-fresh.q4s", a = folder + "/big-a.q4s", b = folder + "/big-b.q4s";
        int32_t s = add("big");
        plug_connect(s, 0);
        Plugin *p = plug_at(s);
        ASSERT_EQ(vst_proxy_is(p), hosted);
        ASSERT_EQ(file_save_song(fresh.c_str()), 1) << file_error();
        block(256, [&] {
            p->command(p, Q4_CMD_NOTE_ON, 60);
            p->command(p, Q4_CMD_NOTE_ON, (1 << 16) + 67);
        });
        block();
        ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
        bytes[hosted] = test_bytes(a);
        size_t ext = bytes[hosted].find("VSTC");
        ASSERT_NE(ext, std::string::npos);
        int32_t length = 0;
        std::memcpy(&length, bytes[hosted].data() + ext + 4, 4);
        EXPECT_EQ(length, 1 + (40 << 20)) << "the slot and the whole state";
        EXPECT_FALSE(test_bytes(fresh) == bytes[hosted]) << "the notes changed the state";
        song_new();
        ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
        ASSERT_EQ(plug_get_count(), 2);
        EXPECT_EQ(vst_proxy_is(plug_at(1)), hosted);
        EXPECT_EQ(vst_proxy_status(plug_at(1)), nullptr);
        ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
        EXPECT_TRUE(test_bytes(b) == bytes[hosted]) << "save, load, save";
        song_new();
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << "hosted and in process give the same file";
}

// A song saved before the extension block, with the synth's chunk in the chunk block, loads
// into a host: the chunk reaches the plug-in (its parameters are the chunk's), and the song
// saved again is of today's layout.
TEST_F(VstHost, ASongWithAChunkRecordInTheChunkBlockLoadsHosted) {
    vst_hosting_enable(0);
    song_new();
    int32_t s = add("synth");
    plug_connect(s, 0);
    Plugin *p = plug_at(s);
    p->set_param(p, 1, 0.75f);
    std::string a = folder + "/a.q4s", old = folder + "/old.q4s", b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    std::string bytes = test_bytes(a);
    size_t ext = bytes.find("VSTC");
    ASSERT_NE(ext, std::string::npos);
    int32_t size = 0;
    std::memcpy(&size, bytes.data() + ext + 4, 4);
    std::string chunk = bytes.substr(ext + 9, (size_t)size - 1);
    std::string layout = bytes.substr(0, ext);
    size_t names = layout.find(std::string("\x06Master\x0dQ4 Test Synth"));
    ASSERT_NE(names, std::string::npos);
    int32_t n = (int32_t)chunk.size();
    std::ofstream(old, std::ios::binary) << layout.substr(0, names) + std::string(reinterpret_cast<const char *>(&n), 4) + chunk +
                                                layout.substr(names);
    song_new();
    vst_hosting_enable(1);
    char why[512];
    ASSERT_EQ(file_check_song(old.c_str(), why, sizeof why), 1) << why;
    ASSERT_EQ(file_load_song(old.c_str()), 1) << file_error();
    Plugin *q = plug_at(1);
    ASSERT_EQ(vst_proxy_is(q), 1);
    EXPECT_EQ(q->get_param(q, 1), 0.75f);
    ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
    EXPECT_TRUE(test_bytes(b) == bytes);
}

// Quitting: every host is asked to close its plug-in and ends; the plugins stay, silent.
TEST_F(VstHost, QuittingClosesEveryHost) {
    Plugin *a = plug_at(add("synth"));
    Plugin *b = plug_at(add("follow"));
    int32_t pa = vst_proxy_pid(a), pb = vst_proxy_pid(b);
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    vst_close_all();
    for (int32_t pid : {pa, pb}) EXPECT_FALSE(plat_process_alive(pid)) << "host " << pid << " ended";
    EXPECT_EQ(vst_proxy_pid(a), 0);
    EXPECT_EQ(vst_proxy_status(a), nullptr) << "not a failure";
    EXPECT_EQ(vst_bypassed(a), 0);
    block(64);
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(plug_at(0)->out_left[i], plug_at(0)->out_left[0]);
    vst_proxy_poll();
    EXPECT_EQ(vst_proxy_unreported(), 0);
}

// Quitting while a host is stuck in the plug-in's processing (before the watch has given up
// on it): that host is ended, not asked, and the quit goes on.
TEST_F(VstHost, QuittingEndsAHostStuckInItsProcessing) {
    vst_proxy_set_block_deadline_us(2000);
    vst_proxy_set_hang_ms(60000); // the watch does not give up during the test
    int32_t s = add("hang_later");
    plug_connect(s, 0);
    Plugin *p = plug_at(s);
    int32_t pid = vst_proxy_pid(p);
    ASSERT_GT(pid, 0);
    for (int32_t k = 0; k < 150; k++) {
        block(256, [&] {
            if (k == 0) p->command(p, Q4_CMD_NOTE_ON, 60);
        });
        plat_sleep_ms(5);
    }
    for (int32_t i = 0; i < 256; i++) ASSERT_EQ(p->out_left[i], Q4_SILENCE) << "the held note is not heard: the host is stuck";
    ASSERT_EQ(vst_proxy_status(p), nullptr) << "still counted as running";
    ASSERT_TRUE(plat_process_alive(pid)) << "the host still runs";
    vst_close_all();
    EXPECT_FALSE(plat_process_alive(pid)) << "the stuck host was ended";
    EXPECT_EQ(vst_proxy_pid(p), 0);
    block(64);
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(p->out_left[i], Q4_SILENCE);
}
