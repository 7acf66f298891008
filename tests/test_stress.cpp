// One thread renders continuously through a driver while this thread edits the song and the
// graph. Built also with ThreadSanitizer, which must stay silent; no allocation may happen on
// the audio thread (sanitizer builds end the run at the first one, with its stack).
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>
#include <thread>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/smp_editor.h"
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "base/audio_thread.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_cparam.h"
#include "plugins/plug_module.h"
#include "platform/plat.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "support.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

// Every C++ allocation of this program is checked too, not only the memory manager's.
// (Replacing both halves pairs malloc with free, which the compiler cannot see.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    if (audio_thread_current()) audio_thread_note_alloc("operator new", (int64_t)n);
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept {
    if (p && audio_thread_current()) audio_thread_note_alloc("operator delete", 0);
    std::free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }
// The forms that return none instead of throwing (the dialogs' windows are made with them).
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    if (audio_thread_current()) audio_thread_note_alloc("operator new", (int64_t)n);
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

// A driver whose feeding thread renders 512-frame segments as fast as it can.
std::atomic<int32_t> g_running{0}, g_enabled{0}, g_busy{0};
std::atomic<int64_t> g_frames{0};
std::thread g_thread;
DrvRenderFn g_render;

int32_t sd_open(void *, int32_t, int32_t, int32_t, int32_t, int32_t, DrvRenderFn render) {
    g_render = render;
    g_running = 1;
    g_thread = std::thread([] {
        static uint32_t buf[512];
        while (g_running.load()) {
            g_busy.store(1, std::memory_order_seq_cst);
            if (g_enabled.load(std::memory_order_seq_cst)) {
                g_render(buf, 512);
                g_frames += 512;
            }
            g_busy.store(0, std::memory_order_seq_cst);
            std::this_thread::yield();
        }
    });
    return 1;
}
int32_t sd_start() { return g_enabled.store(1, std::memory_order_seq_cst), 1; }
int32_t sd_stop() { return g_enabled.store(0, std::memory_order_seq_cst), 1; }
int32_t sd_close() {
    g_running = 0;
    if (g_thread.joinable()) g_thread.join();
    return 1;
}
int32_t sd_busy() { return g_busy.load(std::memory_order_seq_cst); }
const OutputDriver g_stress_driver = {"stress", "renders flat out", sd_open, sd_start, sd_stop, sd_close, sd_busy, nullptr,
                                   nullptr, nullptr};

// Selects, opens and starts the driver above for the engine's render callback, its frames
// counted afresh.
void stress_start_rendering() {
    g_frames = 0;
    int32_t index = drv_register(&g_stress_driver);
    ASSERT_GE(index, 0);
    drv_select(index);
    drv_open(nullptr, 44100, 16, 2, 8, 2048, mix_render);
    drv_start();
}

// Parks and closes it, and selects the platform's driver again.
void stress_stop_rendering() {
    drv_stop();
    while (drv_busy()) std::this_thread::yield();
    sd_close();
    drv_select(0);
}

// Calls op at least min_ops + 1 times and for at least `seconds`, and until the audio thread
// has rendered more than 10 segments: a fixed amount of work on both threads however loaded
// the machine (the sanitizer builds run slower); the work, not the speed, is what is checked.
// Only the wait for the audio thread is bounded (120 s), so that a driver that never renders
// fails the caller's check of the frames instead of hanging. Returns the calls made.
template <class Op> int64_t stress_edit_while_rendering(int32_t seconds, int64_t min_ops, Op op) {
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::seconds(seconds), give_up = start + std::chrono::seconds(120);
    int64_t ops = 0;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        bool rendered = g_frames.load() > 512 * 10;
        if (ops > min_ops && now >= until && (rendered || now >= give_up)) break;
        op();
        ops++;
    }
    return ops;
}

} // namespace

// The player builds the envelope caption on the audio thread when it enters another pattern,
// from the current control parameter, which may belong to a plugin the GUI thread has only
// just added. Reaching the record through the table must carry its initialisation along:
// ThreadSanitizer reports the race whenever the audio thread has not also read the new plugin
// count (under load, about one run of the editing stress test in twenty). The threads here
// share nothing else, so the table's own ordering is all there is.
TEST(Stress, CaptionOfAPluginJustAddedIsBuiltOnTheAudioThread) {
    test_engine_reset();
    for (int32_t round = 0; round < 8; round++) {
        std::atomic<int32_t> go{0}; // relaxed on purpose: no ordering of its own
        char text[512] = "";
        std::thread audio([&] {
            while (go.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
            audio_thread_enter();
            plug_cparam_caption_text(text, sizeof text);
            audio_thread_leave();
        });
        int32_t slot = test_add_plugin(1, 100.0f);
        ASSERT_GT(slot, 0);
        plug_cur_cparam = plug_find_cparam(plug_at(slot), 0);
        go.store(1, std::memory_order_relaxed);
        audio.join();
        char want[8];
        std::snprintf(want, sizeof want, "[%02X]", slot);
        EXPECT_EQ(std::string(text).rfind(want, 0), 0u) << text;
    }
}

TEST(Stress, RenderWhileEditing) {
    test_engine_reset();
    int64_t allocs = audio_thread_alloc_count();
    ASSERT_NO_FATAL_FAILURE(stress_start_rendering());

    std::mt19937 rng(1234);
    auto pick = [&](int32_t n) { return n > 0 ? (int32_t)(rng() % (uint32_t)n) : 0; };
    int64_t ops = stress_edit_while_rendering(3, 1000, [&] {
        int32_t count = plug_get_count();
        switch (pick(14)) {
        case 0:
            if (count < 24) test_add_plugin(pick(3) + 1, (float)pick(2000), pick(2) == 0);
            break;
        case 1:
            if (count > 1) plug_delete(1 + pick(count - 1));
            break;
        case 2:
            plug_connect(pick(count), pick(count));
            break;
        case 3:
            plug_disconnect(pick(count), pick(count));
            break;
        case 4: {
            int32_t p = pick(4);
            song_cell_set(song_pattern(p), pick(32), pick(64),
                          PatternCell{pick(128), pick(count + 2), pick(256), pick(2) ? 0xFF00 : (pick(5) << 8) | pick(256)});
            break;
        }
        case 5:
            song_cur_row = pick(64);
            song_cur_pos = pick((int32_t)song_order_length);
            break;
        case 6: {
            int32_t i = pick(count);
            Plugin *p = plug_at(i);
            if (p->param_count > 0) p->set_param(p, pick(p->param_count), (float)pick(100) / 100.0f);
            plug_set_volume(pick(count), pick(count), (float)pick(100) / 100.0f);
            plug_set_pan(pick(count), pick(count), (float)pick(100) / 100.0f);
            break;
        }
        case 7:
            if (pick(2)) play_start_song();
            else play_stop();
            break;
        case 8: {
            song_order[pick(4)] = pick(4);
            song_order_length = 1 + pick(4);
            song_bpm = 60 + pick(150);
            song_tpb = 1 + pick(8);
            break;
        }
        case 9: {
            int32_t c = pick((int32_t)plug_cparam_count);
            plug_cur_cparam = c;
            AutomationEnvelope *e = auto_current_envelope();
            if (e) {
                if (auto_point_count(e) > 8) auto_clear(e);
                auto_insert(e, pick(256), (float)pick(256));
                e->enabled = pick(2);
            }
            break;
        }
        case 10:
            song_set_rows(song_pattern(pick(4)), 1 + pick(64));
            break;
        case 11:
            if (pick(40) == 0) song_new();
            break;
        case 12:
        case 13: {
            // The editor at work: entries, rows, clipboards, transposition, the history.
            static const int32_t ids[] = {4012, 4013, 4014, 4015, 4016, 4017, 4018, 4019, 4020, 4021,
                                          4022, 4024, 4025, 4029, 4031, 4034, 4035, 4036, 4037, 4038,
                                          4039, 4040, 4041, 4042, 4081, 4082, 4083, 4084, 4085, 4088,
                                          4090, 4093, 4101, 4102, 4115, 4121, 4130, APP_CMD_UNDO,
                                          APP_CMD_REDO, APP_CMD_UNDO, 4045, 4050, 4057, 4062};
            edit_record = 1;
            song_sel_plugin = pick(count);
            int32_t id = ids[pick((int32_t)(sizeof ids / sizeof ids[0]))];
            edit_key_release = 0;
            app_command(nullptr, id);
            if (id >= 4045 && id <= 4080) {
                edit_key_release = 1;
                app_command(nullptr, id);
                edit_key_release = 0;
            }
            if (pick(8) == 0) {
                // A small block keeps the interpolation's trace short.
                edit_block_first_track = pick(32), edit_block_last_track = edit_block_first_track;
                edit_block_first_row = pick(60), edit_block_last_row = edit_block_first_row + pick(4);
                app_command(nullptr, 3104);
            }
            edit_selecting = pick(2);
            break;
        }
        }
    });
    stress_stop_rendering();
    EXPECT_GT(ops, 1000);
    EXPECT_GT(g_frames.load(), 512 * 10);
    EXPECT_EQ(audio_thread_alloc_count(), allocs) << "allocations on the audio thread";
}

namespace {
// A driver that records the order of the calls that park it.
std::vector<std::string> g_calls;
int32_t g_busy_left;
int32_t pd_open(void *, int32_t, int32_t, int32_t, int32_t, int32_t, DrvRenderFn) { return 1; }
int32_t pd_start() { return g_calls.push_back("start"), 1; }
int32_t pd_stop() { return g_calls.push_back("stop"), 1; }
int32_t pd_close() { return 1; }
int32_t pd_busy() {
    g_calls.push_back("busy");
    return g_busy_left > 0 ? (g_busy_left--, 1) : 0;
}
const OutputDriver g_park_driver = {"park", "records", pd_open, pd_start, pd_stop, pd_close, pd_busy, nullptr,
                                 nullptr, nullptr};
} // namespace

// The platform's own driver on its silent clock (a device thread whose cursor follows real
// time), put to sleep and woken at random while notes start and stop and the player starts and
// stops. The feeding thread, the clock's thread and this one meet only where they should
// (ThreadSanitizer), and the quiet question this thread asks while the output sleeps races
// with no render.
TEST(Stress, OutputSleepsAndWakesWhileNotesComeAndGo) {
    test_engine_reset();
    plug_set_start_folder(Q4_RUN_DIR);
    int64_t allocs = audio_thread_alloc_count();
    ASSERT_EQ(plug_add_sampler(), 1);
    const int32_t smp = plug_get_count() - 1;
    ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
    const int32_t echo = plug_get_count() - 1;
    ASSERT_EQ(plug_connect(smp, echo), 1);
    ASSERT_EQ(plug_connect(echo, 0), 1);
    Sample *sm = smp_new_sample(&smp_instruments[0], 0);
    ASSERT_NE(sm, nullptr);
    sm->length = 2000;
    sm->data = smp_alloc_sample_data(sm->length);
    for (int32_t i = 0; i < sm->length; i++) sm->data[i] = (i & 64) ? 0.5f : -0.5f;
    sm->data_right = sm->data;
    sm->volume = 1.0f;
    smp_instruments[0].sample_count = 1;
    Plugin *p = plug_at(smp);
    p->command(p, Q4_CMD_INSTRUMENT, 0);

    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    drv_select(0);
    ASSERT_EQ(drv_open(nullptr, 44100, 16, 2, 8, 2048, mix_render), 1);
    drv_start();
    std::mt19937 rng(99);
    int64_t slept = 0, woke = 0, asked = 0;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) || slept < 50) {
        switch (rng() % 6) {
        case 0: slept += drv_doze(); break;
        case 1:
            woke += drv_dozing();
            drv_wake();
            break;
        case 2: p->command(p, Q4_CMD_NOTE_ON, ((int32_t)(rng() % 4) << 16) + 48); break;
        case 3: p->command(p, Q4_CMD_NOTE_OFF, (int32_t)(rng() % 4) << 16); break;
        case 4:
            if (rng() % 2) play_start_pattern();
            else play_stop();
            break;
        default:
            // asked only as the tracker asks: of the engine while nothing renders
            if (drv_dozing()) asked += mix_engine_quiet() >= 0;
            else (void)mix_quiet.load();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) break;
    }
    drv_wake();
    play_stop();
    const int64_t passes = drv_sound_passes_done();
    drv_stop();
    while (drv_busy()) std::this_thread::yield();
    drv_close();
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    EXPECT_GE(slept, 50);
    EXPECT_GT(woke, 0);
    EXPECT_GT(asked, 0);
    EXPECT_GT(passes, 10);
    EXPECT_EQ(audio_thread_alloc_count(), allocs);
}

TEST(Stress, DeletionParksTheAudioThread) {
    test_engine_reset();
    int32_t s = test_add_plugin(1, 0.0f);
    int32_t index = drv_register(&g_park_driver);
    ASSERT_GE(index, 0);
    drv_select(index);
    g_calls.clear();
    g_busy_left = 2;
    plug_delete(s);
    drv_select(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "busy", "busy", "busy", "start"}));
    EXPECT_EQ(plug_get_count(), 1);
}

// The player writes the envelope caption, the current plugin's name in it, whenever it enters
// another pattern; a rename gives the old name back only once no render can be reading it.
TEST(Stress, RenamingParksTheAudioThreadBeforeTheOldNameGoes) {
    test_engine_reset();
    int32_t index = drv_register(&g_park_driver);
    ASSERT_GE(index, 0);
    drv_select(index);
    g_calls.clear();
    g_busy_left = 2;
    ASSERT_EQ(plug_set_name(plug_at(0), "Main"), 1);
    drv_select(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "busy", "busy", "busy", "start"}));
    EXPECT_STREQ(plug_at(0)->name, "Main");
}

TEST(Stress, RenamingWhileThePlayerChangesPatterns) {
    test_engine_reset();
    // one row per pattern and one tick per row: every tick enters another pattern and writes
    // the caption of the current parameter, the Master's volume
    test_set_order({{0, 1}, {1, 1}, {0, 1}, {1, 1}});
    song_tpb = 1;
    play_set_bpm(255);
    plug_cur_cparam = 0;
    play_start_song();
    ASSERT_NO_FATAL_FAILURE(stress_start_rendering());
    int64_t passes = play_song_passes;
    static const char *const names[] = {"Main", "Master of all things", "M"};
    int32_t k = 0;
    int64_t ops = stress_edit_while_rendering(2, 1000, [&] { plug_set_name(plug_at(0), names[k++ % 3]); });
    stress_stop_rendering();
    play_stop();
    EXPECT_GT(ops, 1000);
    EXPECT_GT(play_song_passes, passes) << "the player went through the patterns";
    EXPECT_STREQ(plug_at(0)->name, names[(k - 1) % 3]);
}

namespace {
// Our own VST test plug-ins (tests/vst), copied into a start folder of their own.
std::string vst_start_folder() {
    std::string folder = test_temp_dir("stress-vst");
    std::error_code ec;
    std::filesystem::create_directories(folder + "/plugins", ec);
    for (const char *n : {"synth", "fx", "pass", "many"})
        // A second run in the same process finds them there still loaded (Windows keeps a
        // loaded library's file from being replaced).
        if (!ec) std::filesystem::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + Q4_LIB,
                                            folder + "/plugins/q4test_vst_" + n + Q4_LIB,
                                            std::filesystem::copy_options::skip_existing, ec);
    return ec ? std::string() : folder;
}
} // namespace

TEST(Stress, VstPlugInsWhileRendering) {
    test_engine_reset();
    std::string folder = vst_start_folder();
    ASSERT_FALSE(folder.empty());
    plug_set_start_folder(folder.c_str());
    ASSERT_EQ(plug_add_from_file("q4test_vst_synth.so"), 1) << plug_module_error();
    ASSERT_EQ(plug_add_from_file("q4test_vst_fx.so"), 1) << plug_module_error();
    plug_connect(1, 2);
    plug_connect(2, 0);
    int64_t allocs = audio_thread_alloc_count();
    ASSERT_NO_FATAL_FAILURE(stress_start_rendering());

    std::mt19937 rng(99);
    auto pick = [&](int32_t n) { return n > 0 ? (int32_t)(rng() % (uint32_t)n) : 0; };
    stress_edit_while_rendering(2, 2000, [&] {
        Plugin *synth = plug_at(1);
        int32_t count = plug_get_count();
        switch (pick(8)) {
        case 0:
        case 1: // keyboard play on the GUI thread while the player's block sends the queue
            synth->command(synth, Q4_CMD_NOTE_ON, (pick(32) << 16) + pick(128));
            break;
        case 2:
            synth->command(synth, Q4_CMD_NOTE_OFF, pick(32) << 16);
            break;
        case 3: {
            Plugin *p = plug_at(1 + pick(count - 1));
            if (p->param_count > 0) p->set_param(p, pick(p->param_count), (float)pick(100) / 100.0f);
            break;
        }
        case 4: {
            Plugin *p = plug_at(1 + pick(count - 1));
            if (p->param_count > 0) {
                (void)p->get_param(p, pick(p->param_count));
                (void)p->param_text(p, pick(p->param_count));
            }
            break;
        }
        case 5: {
            VstInstance *r = vst_instance_of(synth);
            if (r) vst_host_callback(r->effect.load(), audioMasterAutomate, pick(3), 0, nullptr, 0.5f);
            break;
        }
        case 6:
            vst_gui_idle();
            break;
        case 7: // the effect comes and goes
            if (pick(20) == 0) {
                if (count > 2) {
                    plug_delete(2);
                } else if (plug_add_from_file("q4test_vst_fx.so")) {
                    plug_connect(1, 2);
                    plug_connect(2, 0);
                }
            }
            break;
        }
    });
    stress_stop_rendering();
    for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
    plug_set_start_folder(Q4_RUN_DIR);
    EXPECT_GT(g_frames.load(), 512 * 10);
    EXPECT_EQ(audio_thread_alloc_count(), allocs) << "allocations on the audio thread";
}

#ifndef _WIN32
// VST plug-ins in host processes of their own while the audio thread renders flat out: the
// GUI thread plays notes, sets and reads parameters and their texts, takes and restores
// chunks, takes every host's state as the autosave does, and kills hosts and restarts them.
// Only the hosts killed fail, every one comes back, and the restarted synth plays.
TEST(Stress, VstPlugInsInHostsWhileRendering) {
    test_engine_reset();
    std::string folder = vst_start_folder();
    ASSERT_FALSE(folder.empty());
    plug_set_start_folder(folder.c_str());
    vst_proxy_set_helper(Q4_RUN_DIR "/q4-vst-host");
    vst_hosting_enable(1);
    if (!vst_hosting_enabled()) GTEST_SKIP() << "no host processes on this system";
    // The sanitizer builds are slow, the hosts too: blocks wait long enough to be rendered,
    // and no host counts as not answering.
    vst_proxy_set_block_deadline_us(200000);
    vst_proxy_set_hang_ms(20000);
    const char *const kinds[] = {"synth", "synth", "synth", "pass", "many"};
    for (const char *k : kinds) ASSERT_EQ(plug_add_from_file((std::string("q4test_vst_") + k + Q4_LIB).c_str()), 1) << plug_module_error();
    plug_connect(1, 4);
    plug_connect(4, 0);
    plug_connect(2, 0);
    plug_connect(3, 0);
    plug_connect(5, 0);
    for (int32_t s = 1; s <= 5; s++) ASSERT_TRUE(vst_proxy_is(plug_at(s))) << s;
    int64_t allocs = audio_thread_alloc_count();
    ASSERT_NO_FATAL_FAILURE(stress_start_rendering());

    std::mt19937 rng(7);
    auto pick = [&](int32_t n) { return n > 0 ? (int32_t)(rng() % (uint32_t)n) : 0; };
    Plugin *victim = nullptr;
    int32_t kills = 0, restarts = 0;
    int64_t ops = stress_edit_while_rendering(4, 400, [&] {
        Plugin *synth = plug_at(1 + pick(3));
        Plugin *any = plug_at(1 + pick(5));
        switch (pick(10)) {
        case 0:
            synth->command(synth, Q4_CMD_NOTE_ON, (pick(32) << 16) + pick(128));
            break;
        case 1:
            synth->command(synth, Q4_CMD_NOTE_OFF, pick(32) << 16);
            break;
        case 2:
            any->set_param(any, pick(any->param_count), (float)pick(100) / 100.0f);
            break;
        case 3:
            (void)any->get_param(any, pick(any->param_count));
            (void)any->param_text(any, pick(any->param_count));
            break;
        case 4: {
            const unsigned char *data = nullptr;
            int32_t n = vst_take_chunk(synth, &data);
            if (n > 0) {
                std::vector<unsigned char> copy(data, data + n);
                vst_restore_chunk(synth, copy.data(), n);
            }
            break;
        }
        case 5:
            vst_proxy_snapshot_all();
            break;
        case 6:
            vst_set_bypass(any, pick(2));
            break;
        case 7:
            vst_proxy_poll();
            break;
        default:
            // One host at a time is killed, and restarted once the tracker has seen it go.
            if (!victim && kills < 4 && pick(8) == 0) {
                victim = any;
                test_kill_process(vst_proxy_pid(victim));
                kills++;
            } else if (victim) {
                vst_proxy_poll();
                if (vst_proxy_status(victim)) {
                    EXPECT_EQ(vst_proxy_restart(victim), 1) << vst_proxy_error();
                    restarts++;
                    victim = nullptr;
                }
            }
            break;
        }
    });
    for (int32_t tries = 0; victim && tries < 2000; tries++) {
        vst_proxy_poll();
        if (vst_proxy_status(victim)) {
            EXPECT_EQ(vst_proxy_restart(victim), 1) << vst_proxy_error();
            restarts++;
            victim = nullptr;
        }
        plat_sleep_ms(5);
    }
    stress_stop_rendering();
    vst_proxy_poll();
    EXPECT_GT(ops, 400);
    EXPECT_GT(kills, 0);
    EXPECT_EQ(restarts, kills);
    for (int32_t s = 1; s <= 5; s++) EXPECT_EQ(vst_proxy_status(plug_at(s)), nullptr) << s << ": " << vst_proxy_status(plug_at(s));
    char msg[512];
    int32_t told = 0;
    while (vst_proxy_take_report(msg, sizeof msg)) told++;
    EXPECT_EQ(told, 0) << "every failure was a kill, restarted before it was told";
    // Every synth plays a held note (the restarted ones too).
    for (int32_t s = 1; s <= 3; s++) {
        plug_at(s)->set_param(plug_at(s), 0, 1.0f);
        vst_set_bypass(plug_at(s), 0);
    }
    for (int32_t b = 0; b < 3; b++) {
        audio_thread_enter();
        if (b == 0)
            for (int32_t s = 1; s <= 3; s++) plug_at(s)->command(plug_at(s), Q4_CMD_NOTE_ON, (31 << 16) + 60);
        plug_at(0)->work(plug_at(0), plug_at(0)->out_left, plug_at(0)->out_right, 256);
        audio_thread_leave();
    }
    for (int32_t s = 2; s <= 3; s++) EXPECT_GT(plug_at(s)->out_left[0], 1000.0f) << s;
    EXPECT_GT(g_frames.load(), 512 * 10);
    EXPECT_EQ(audio_thread_alloc_count(), allocs) << "allocations on the audio thread";
    for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
    vst_hosting_enable(0);
    vst_proxy_set_block_deadline_us(0);
    vst_proxy_set_hang_ms(1000);
    plug_set_start_folder(Q4_RUN_DIR);
}
#endif

namespace {
// A 22050 Hz sawtooth of n frames as a 16-bit mono WAV.
std::vector<uint8_t> stress_wav(int32_t frames) {
    std::vector<int16_t> pcm((size_t)frames);
    for (int32_t i = 0; i < frames; i++) pcm[(size_t)i] = (int16_t)((i % 50) * 500 - 12000);
    return test_wav_bytes(pcm, 22050);
}
void stress_pump() {
    PlatMsg m;
    for (int i = 0; i < 200 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
}
// Mouse input at a client pixel of the open editor.
void stress_mouse(int32_t kind, int32_t x, int32_t y) {
    PlatDialog *d = smp_editor_dialog();
    if (!d) return;
    PlatPoint p = plat_dialog_client_to_screen(d, x, y);
    PlatWindow *w = plat_dialog_window(d);
    PlatRect wr{};
    plat_window_rect(w, &wr);
    if (kind < 0) plat_headless_mouse_move(w, p.x - wr.left, p.y - wr.top);
    else plat_headless_mouse_button(w, kind / 2, kind % 2 == 0 ? 1 : 0, p.x - wr.left, p.y - wr.top, 0);
    stress_pump();
}
} // namespace

// The sampler editor writes the keymap, the envelopes and the base note, and its sample area
// replaces the frames, moves the loop and undoes and redoes both, while the player starts notes
// on the same instrument and the keyboard clicks play it.
TEST(Stress, SamplerEditorWhileRendering) {
    test_engine_reset();
    ASSERT_EQ(plat_init(PLAT_HEADLESS), 1);
    ASSERT_EQ(plug_add_sampler(), 1);
    const int32_t s = plug_get_count() - 1;
    plug_connect(s, 0);
    Instrument *inst = &smp_instruments[0];
    for (int32_t i = 0; i < 2; i++) {
        auto b = stress_wav(3000 + 1000 * i);
        ASSERT_EQ(wav_load_memory(b.data(), (int64_t)b.size(), "stress.wav", inst, i), 1);
    }
    inst->sample_count = 2;
    for (int32_t row = 0; row < 64; row += 2)
        for (int32_t track = 0; track < 4; track++)
            song_cell_set(song_pattern(0), track, row, PatternCell{37 + (row + track * 7) % 48, s, 0, 0xFF00});
    smp_current_instrument = 0;
    song_sel_plugin = s;
    int64_t allocs = audio_thread_alloc_count();
    ASSERT_NO_FATAL_FAILURE(stress_start_rendering());
    play_start_song();
    ASSERT_EQ(smp_editor_create(nullptr), 1);
    PlatDialog *d = smp_editor_dialog();
    ASSERT_NE(d, nullptr);

    std::mt19937 rng(77);
    auto pick = [&](int32_t n) { return n > 0 ? (int32_t)(rng() % (uint32_t)n) : 0; };
    static const int32_t arrows[] = {3200, 3201, 3202, 3205, 3206};
    static const int32_t checks[] = {1085, 1095, 1115, 1045, 1055, 1045};
    int64_t ops = stress_edit_while_rendering(2, 200, [&] {
        switch (pick(10)) {
        case 0: { // a key clicked (played) or unmarked
            int32_t x = 20 + pick(556), y = 162 + pick(58), b = pick(2);
            stress_mouse(-1, x, y);
            stress_mouse(b * 2, x, y);
            stress_mouse(b * 2 + 1, x, y);
            break;
        }
        case 1: { // a point put and dragged
            int32_t x = 102 + pick(606), y = 263 + pick(124);
            stress_mouse(0, x, y);
            stress_mouse(-1, x + pick(40) - 20, y + pick(40) - 20);
            stress_mouse(1, x, y);
            break;
        }
        case 2: // a point deleted
            stress_mouse(2, 102 + pick(606), 300);
            stress_mouse(3, 102 + pick(606), 300);
            break;
        case 3: plat_dialog_click(d, arrows[pick(5)], pick(2)); break;
        case 4: plat_dialog_click(d, checks[pick(6)], 0); break;
        case 5: // the other sample selected
            plat_dialog_list_select(d, 1255, pick(2));
            plat_dialog_click(d, 1045, 0);
            break;
        case 6: { // frames edited in a range
            Sample *cur = smp_editor_current_sample();
            int32_t len = cur ? cur->length : 0;
            int32_t a = pick(len + 1), b = a + pick(len - a + 1);
            smp_editor_select(a, b);
            smp_editor_action(pick(SMP_ED_FADE_OUT + 1));
            break;
        }
        case 7: { // the loop's type, then its end dragged
            smp_editor_set_loop_type(pick(3));
            PlatRect w{};
            if (smp_editor_wave_rect(&w)) {
                Sample *cur = smp_editor_current_sample();
                int32_t x = cur ? smp_editor_x_of(cur->loop_end) - 1 : w.left, y = (w.top + w.bottom) / 2;
                stress_mouse(0, x, y);
                stress_mouse(-1, w.left + pick(w.right - w.left), y);
                stress_mouse(1, x, y);
            }
            break;
        }
        case 8: edit_undo(); break;
        case 9: edit_redo(); break;
        }
    });
    EXPECT_GT(edit_undo_depth() + edit_redo_depth(), 0) << "the sample area made steps";
    edit_undo_clear();
    smp_editor_close();
    int32_t points = 0;
    for (const Envelope &e : inst->envelopes) points += e.point_count;
    stress_stop_rendering();
    play_stop();
    EXPECT_GT(ops, 200);
    EXPECT_GT(points, 0) << "the envelopes were drawn";
    EXPECT_GT(g_frames.load(), 512 * 10);
    EXPECT_EQ(audio_thread_alloc_count(), allocs) << "allocations on the audio thread";
}
