// The sound driver's feeding algorithm on the virtual device (the test moves the play cursor),
// and the SDL audio path on SDL's dummy device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "platform/plat.h"

namespace {

std::atomic<int32_t> g_calls{0};
std::atomic<int64_t> g_frames{0};
std::atomic<int32_t> g_word{0}; // next value written, so each frame says when it was rendered
std::atomic<int32_t> g_call_frames[64];

int32_t count_render(uint32_t *dest, int32_t frames) {
    int32_t i = g_calls.fetch_add(1);
    if (i < 64) g_call_frames[i] = frames;
    for (int32_t f = 0; f < frames; f++) dest[f] = (uint32_t)g_word.fetch_add(1) + 1;
    g_frames += frames;
    return 1;
}

// Waits until pred holds; the thread looks every 5 ms. The deadline only ends a test whose
// thread stands still: a loaded machine may delay it by seconds.
template <class F> bool wait_for(F pred, int ms = 60000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Waits until the feeding thread has finished two more passes, so that the last move of the
// cursor has been seen and every write it called for is done.
void settle() {
    int64_t p = drv_sound_passes_done();
    ASSERT_TRUE(wait_for([&] { return drv_sound_passes_done() >= p + 2; }));
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_init(PLAT_HEADLESS);
        plat_sound_set_device(PLAT_SOUND_DEVICE_VIRTUAL);
        g_calls = 0;
        g_frames = 0;
        g_word = 0;
        for (auto &f : g_call_frames) f = 0;
        drv_select(0);
    }
    void TearDown() override {
        drv_list[0]->stop();
        drv_list[0]->close();
        plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
        plat_shutdown();
    }
    void open_default() { drv_open(nullptr, 44100, 16, 2, 8, 2048, count_render); }
    void stop_and_park() {
        drv_stop();
        ASSERT_TRUE(wait_for([] { return drv_busy() == 0; }));
    }
};

TEST_F(DriverTest, ListNameAndLatency) {
    EXPECT_GE(drv_count(), 1);
    EXPECT_STREQ(drv_name(0), "SDL audio driver");
    EXPECT_STREQ(drv_list[0]->description, "no description");
    EXPECT_STREQ(drv_name(drv_count()), "error");
    EXPECT_STREQ(drv_name(-1), "error");
    open_default();
    EXPECT_EQ(drv_latency_ms(), 92);
    EXPECT_EQ(drv_segments, 8);
    EXPECT_EQ(drv_segment_bytes, 2048);
    // Parameters the formula cannot take: no division by zero, no wrapped product.
    struct Case {
        int32_t rate, segments, bytes, ms;
    } cases[] = {{0, 8, 2048, 0}, {-44100, 8, 2048, 0}, {48000, 8, 2048, 85}, {44100, 1024, 65536, 380435}};
    for (const Case &c : cases) {
        drv_sample_rate = c.rate;
        drv_segments = c.segments;
        drv_segment_bytes = c.bytes;
        EXPECT_EQ(drv_latency_ms(), c.ms) << c.rate << " " << c.segments << " " << c.bytes;
    }
    drv_sample_rate = 44100;
    drv_segments = 8;
    drv_segment_bytes = 2048;
}

TEST_F(DriverTest, OpenedDriverIdlesUntilStarted) {
    open_default();
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_size(drv_sound_buffer()), 16384);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_calls.load(), 0);
    EXPECT_EQ(plat_sound_playing(drv_sound_buffer()), 0);
}

TEST_F(DriverTest, FirstPassFillsEverySegmentBeforePlaying) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    settle();
    // Exactly the 8 segments, 512 frames each, then play; the cursor standing still at 0 means
    // nothing was played, so nothing is written over.
    EXPECT_EQ(g_calls.load(), 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(g_call_frames[i], 512) << i;
    EXPECT_EQ(plat_sound_playing(b), 1);
    EXPECT_EQ(drv_sound_write_offset(), 0);
    stop_and_park(); // the buffer is read once the thread is known to be out of it
    const uint32_t *words = (const uint32_t *)plat_sound_data(b);
    for (int f = 0; f < 4096; f++) ASSERT_EQ(words[f], (uint32_t)f + 1) << f;
    EXPECT_EQ(drv_underruns(), 0);
}

std::atomic<int32_t> g_slow_call{-1};
int32_t slow_render(uint32_t *dest, int32_t frames) {
    if (g_calls.load() == g_slow_call.load()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return count_render(dest, frames);
}

// Each segment's render is timed against the segment's playing time: the budget follows the
// layout, and only a render longer than it counts as late.
TEST_F(DriverTest, EachSegmentsRenderIsTimedAgainstItsPlayingTime) {
    struct Case {
        int32_t segments, bytes, slow_call;
        int64_t budget_us;
    } cases[] = {{8, 2048, -1, 11609}, {7, 256, 3, 1451}, {4, 1024, 0, 5804}};
    for (const Case &c : cases) {
        g_calls = 0;
        g_slow_call = c.slow_call;
        ASSERT_EQ(drv_open(nullptr, 44100, 16, 2, c.segments, c.bytes, slow_render), 1);
        EXPECT_EQ(drv_render_budget_us(), c.budget_us) << c.bytes;
        EXPECT_EQ(drv_render_late(), 0);
        drv_start();
        ASSERT_TRUE(wait_for([&] { return g_calls.load() >= c.segments; }));
        settle();
        stop_and_park();
        // (how fast an ordinary render is depends on the machine's load: only the slow one is
        // certain to be late)
        if (c.slow_call >= 0) {
            EXPECT_GE(drv_render_worst_us(), 15000) << c.bytes;
            EXPECT_GE(drv_render_late(), 1) << c.bytes;
        }
        drv_list[0]->close();
    }
}

TEST_F(DriverTest, CursorAtWriteOffsetWritesOneByteAfterDoesNot) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    // One byte into the segment at W: the card is "playing inside it", nothing is written.
    plat_sound_set_position(b, 1);
    drv_start();
    settle();
    settle();
    EXPECT_EQ(g_calls.load(), 0);
    EXPECT_EQ(plat_sound_playing(b), 0);
    // Exactly at W: written (the whole first pass).
    plat_sound_set_position(b, 0);
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    settle();
    EXPECT_EQ(g_calls.load(), 8);
}

TEST_F(DriverTest, RefillsOneSegmentAfterTheCursorLeavesIt) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    struct Step {
        int32_t cursor, calls, w;
    } steps[] = {
        {1024, 8, 0},      // inside segment 0: wait
        {2047, 8, 0},      // last byte of segment 0
        {2048, 9, 2048},   // left it: segment 0 refilled, W moves on; the card is at W now
        {4000, 9, 2048},   // inside segment 1
        {10240, 13, 10240}, // four segments played at once: four refills
        {16383, 15, 14336}, // inside the wrapping segment [14336, 0): it waits
        {0, 16, 0},         // out of it: written
        {2048, 17, 2048},
    };
    for (const Step &s : steps) {
        plat_sound_set_position(b, s.cursor);
        settle();
        EXPECT_EQ(g_calls.load(), s.calls) << "cursor " << s.cursor;
        EXPECT_EQ(drv_sound_write_offset(), s.w) << "cursor " << s.cursor;
    }
    EXPECT_EQ(drv_underruns(), 0);
    stop_and_park();
    // Every refill renders the frames that follow the first pass, in order.
    const uint32_t *words = (const uint32_t *)plat_sound_data(b);
    EXPECT_EQ(words[0], 2u * 4096 + 1);  // segment 0, third lap: the 17th render
    EXPECT_EQ(words[512], 4096u + 512 + 1); // segment 1, second lap: the 10th render
}

TEST_F(DriverTest, WrappingLockRendersTwoPartsOf512Frames) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    stop_and_park();
    // W 1024 bytes before the end: the segment's lock wraps.
    drv_sound_place_write(16384 - 1024);
    plat_sound_set_position(b, 4096);
    int32_t before = g_calls.load();
    drv_start();
    ASSERT_TRUE(wait_for([&] { return g_calls.load() >= before + 2; }));
    settle();
    ASSERT_GE(g_calls.load(), before + 2);
    EXPECT_EQ(g_call_frames[before], 256);
    EXPECT_EQ(g_call_frames[before + 1], 256);
    EXPECT_EQ(g_call_frames[before] + g_call_frames[before + 1], 512);
    stop_and_park();
    // The two parts are the buffer's last 1024 bytes and its first 1024, in that order.
    const uint32_t *words = (const uint32_t *)plat_sound_data(b);
    EXPECT_EQ(words[4095] + 1, words[0]);
}

TEST_F(DriverTest, LostBufferIsRestoredAndFeedingGoesOn) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    // Restore fails three times: the routine gives up each time and tries again 5 ms later.
    plat_sound_lose(b, 3);
    plat_sound_set_position(b, 2048);
    ASSERT_TRUE(wait_for([] {
        int32_t p;
        return plat_sound_get_position(drv_sound_buffer(), &p) == PLAT_SOUND_OK;
    }));
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 9; }));
    settle();
    // The restored buffer came back empty, so the driver writes it all again.
    EXPECT_EQ(g_calls.load(), 16);
    stop_and_park();
    const uint32_t *words = (const uint32_t *)plat_sound_data(b);
    for (int f = 0; f < 4096; f++) ASSERT_NE(words[f], 0u) << f;
}

TEST_F(DriverTest, StarvedCardCountsOneUnderrun) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    stop_and_park();
    // Stopped, the card goes on looping: after one lap it plays audio already heard.
    int32_t pos = 0;
    for (int i = 0; i < 3; i++) {
        pos += 4096;
        plat_sound_set_position(b, pos);
        settle();
    }
    EXPECT_EQ(drv_underruns(), 0); // 12288 of 16384 bytes played: still fresh audio
    for (int i = 0; i < 3; i++) {
        pos += 4096;
        plat_sound_set_position(b, pos);
        settle();
    }
    EXPECT_EQ(drv_underruns(), 1); // one starvation, however long it lasts
    EXPECT_EQ(g_calls.load(), 8);
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 16; }));
    settle();
    EXPECT_EQ(drv_underruns(), 1);
    // Starved again later: counted again.
    stop_and_park();
    for (int i = 0; i < 5; i++) {
        pos += 4096;
        plat_sound_set_position(b, pos);
        settle();
    }
    EXPECT_EQ(drv_underruns(), 2);
}

TEST_F(DriverTest, AStallLongerThanALapCountsAnUnderrun) {
    open_default();
    PlatSound *b = drv_sound_buffer();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    stop_and_park();
    // The feeding stalls while the card plays one and a half laps: the cursor ends only half
    // a lap further, but 24576 bytes were played of the 16384 written.
    plat_sound_advance(b, 16384 + 8192);
    settle();
    EXPECT_EQ(drv_underruns(), 1);
    // The same distance in the cursor alone (half a lap) is fresh audio.
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 12; }));
    settle();
    int32_t calls = g_calls.load();
    stop_and_park();
    plat_sound_advance(b, 8192);
    settle();
    EXPECT_EQ(drv_underruns(), 1);
    // Three whole laps: the cursor is back where it was, and the stall still counts.
    drv_start();
    ASSERT_TRUE(wait_for([&] { return g_calls.load() >= calls + 4; }));
    settle();
    stop_and_park();
    plat_sound_advance(b, 3 * 16384);
    settle();
    EXPECT_EQ(drv_underruns(), 2);
}

TEST_F(DriverTest, StopParksTheThread) {
    open_default();
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    drv_stop();
    ASSERT_TRUE(wait_for([] { return drv_busy() == 0; }));
    int32_t calls = g_calls.load();
    plat_sound_set_position(drv_sound_buffer(), 8192);
    settle();
    EXPECT_EQ(g_calls.load(), calls);
}

// Asleep, the thread makes no passes and the device has let go (the cursor stands, nothing
// counts as played); awake, feeding goes on from where it stopped, with no underrun. Only an
// output that is feeding sleeps.
TEST_F(DriverTest, DozeStopsFeedingAndWakeGoesOnWhereItStopped) {
    open_default();
    EXPECT_EQ(drv_doze(), 0) << "opened, not started";
    drv_start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 8; }));
    settle();
    PlatSound *b = drv_sound_buffer();
    ASSERT_EQ(drv_doze(), 1);
    EXPECT_EQ(drv_dozing(), 1);
    EXPECT_EQ(plat_sound_suspended(b), 1);
    EXPECT_EQ(drv_busy(), 0);
    const int64_t passes = drv_sound_passes_done();
    const int32_t calls = g_calls.load();
    const int64_t played = plat_sound_bytes_played(b);
    plat_sound_advance(b, 8192);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(drv_sound_passes_done(), passes);
    EXPECT_EQ(g_calls.load(), calls);
    EXPECT_EQ(plat_sound_bytes_played(b), played) << "a suspended device plays nothing";
    EXPECT_EQ(drv_doze(), 1) << "already asleep";
    drv_wake();
    EXPECT_EQ(drv_dozing(), 0);
    EXPECT_EQ(plat_sound_suspended(b), 0);
    settle();
    plat_sound_advance(b, 8192);
    ASSERT_TRUE(wait_for([&] { return g_calls.load() >= calls + 4; }));
    settle();
    EXPECT_EQ(g_calls.load(), calls + 4) << "the four segments played, and no more";
    EXPECT_EQ(drv_underruns(), 0);
    // a parked driver does not sleep
    stop_and_park();
    EXPECT_EQ(drv_doze(), 0);
}

TEST_F(DriverTest, BadLayoutOpensNothing) {
    struct Case {
        int32_t segments, bytes;
    } cases[] = {{0, 2048}, {8, 0}, {8, 2047}, {-1, 2048}, {8, -4}};
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(drv_list[0]->open(nullptr, 44100, 16, 2, c.segments, c.bytes, count_render), 0);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("playing silently"), std::string::npos) << out;
        EXPECT_EQ(drv_sound_buffer(), nullptr);
    }
}

#ifndef _WIN32 // SDL's audio: not built for Windows, whose device is WASAPI (tested below)
TEST(DriverSdl, NoDeviceFallsBackToTheSilentClockInOneLine) {
    // An SDL without that driver, and ALSA asked for a device it does not have: ALSA's own
    // lines stay silent, one line of ours says what happens.
    struct Case {
        const char *driver, *device;
    } cases[] = {{"no-such-driver", nullptr}, {"alsa", "q4-no-such-device"}};
    plat_init(PLAT_HEADLESS);
    for (const Case &c : cases) {
        plat_sound_set_device(PLAT_SOUND_DEVICE_SDL);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.device) setenv("AUDIODEV", c.device, 1);
        g_calls = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(drv_list[0]->open(nullptr, 44100, 16, 2, 8, 2048, count_render), 1);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.rfind("no sound device: playing on a silent clock (", 0), 0u) << c.driver << ": " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.driver << ": " << out;
        EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
        ASSERT_NE(drv_sound_buffer(), nullptr);
        EXPECT_EQ(plat_sound_device_of(drv_sound_buffer()), PLAT_SOUND_DEVICE_NULL);
        EXPECT_EQ(drv_sound_silent(), 1) << "the exit report says no sound device played";
        // the clock moves on by itself: the render callback keeps being asked for audio
        drv_list[0]->start();
        ASSERT_TRUE(wait_for([] { return g_calls.load() >= 16; }));
        drv_list[0]->stop();
        ASSERT_TRUE(wait_for([] { return drv_list[0]->busy() == 0; }));
        drv_list[0]->close();
        EXPECT_EQ(drv_sound_silent(), 1) << "closed, nothing plays";
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("AUDIODEV");
    }
    // SDL's silent driver is a device that opened: the report names it.
    plat_sound_set_device(PLAT_SOUND_DEVICE_SDL);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(drv_list[0]->open(nullptr, 44100, 16, 2, 8, 2048, count_render), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(drv_sound_silent(), 0);
    drv_list[0]->close();
    unsetenv("SDL_AUDIODRIVER");
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    plat_shutdown();
}

TEST(DriverSdl, DummyDevicePlaysASecondWithoutUnderruns) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat_init(PLAT_HEADLESS);
    plat_sound_set_device(PLAT_SOUND_DEVICE_SDL);
    g_calls = 0;
    g_frames = 0;
    drv_select(0);
    drv_open(nullptr, 44100, 16, 2, 8, 2048, count_render);
    PlatSound *b = drv_sound_buffer();
    ASSERT_NE(b, nullptr);
    const int64_t second = 44100LL * 4;
    auto start = std::chrono::steady_clock::now();
    drv_start();
    // A second of audio as the device counts it: a loaded machine only makes it take longer.
    ASSERT_TRUE(wait_for([&] { return plat_sound_bytes_played(b) >= second; }));
    double took_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The device stops before the driver: a card left playing after the driver stopped would
    // loop stale audio, which rightly counts as an underrun.
    plat_sound_stop(b);
    drv_stop();
    ASSERT_TRUE(wait_for([] { return drv_busy() == 0; }));
    int64_t played = plat_sound_bytes_played(b);
    int64_t frames = g_frames.load();
    drv_list[0]->close();
    // The dummy device paces itself by the clock (a second of audio takes more than a third of
    // a second); the driver stays at most a buffer and a segment ahead of it.
    EXPECT_GT(took_ms, 1000.0 / 3);
    EXPECT_GE(played, second);
    EXPECT_GE(frames * 4, played);
    EXPECT_LE(frames * 4, played + 16384 + 2048);
    EXPECT_EQ(g_calls.load() * 512LL, frames);
    EXPECT_EQ(drv_underruns(), 0);
    unsetenv("SDL_AUDIODRIVER");
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    plat_shutdown();
}

static int sdl_audio_threads() {
    int n = 0;
    for (const auto &t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(t.path() / "comm");
        std::string name;
        std::getline(f, name);
        if (name.rfind("SDLAudio", 0) == 0) n++;
    }
    return n;
}

// SDL's device thread keeps waking while the device is open, paused or not: asleep, the
// device is closed and the thread gone; awake, it plays on from the cursor without underruns.
TEST(DriverSdl, DozeEndsTheDeviceThreadAndWakeBringsItBack) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat_init(PLAT_HEADLESS);
    plat_sound_set_device(PLAT_SOUND_DEVICE_SDL);
    drv_select(0);
    ASSERT_EQ(drv_open(nullptr, 44100, 16, 2, 8, 2048, count_render), 1);
    PlatSound *b = drv_sound_buffer();
    ASSERT_EQ(plat_sound_device_of(b), PLAT_SOUND_DEVICE_SDL);
    drv_start();
    ASSERT_TRUE(wait_for([&] { return plat_sound_bytes_played(b) >= 44100; }));
    EXPECT_EQ(sdl_audio_threads(), 1);
    ASSERT_EQ(drv_doze(), 1);
    EXPECT_EQ(sdl_audio_threads(), 0);
    const int64_t played = plat_sound_bytes_played(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(plat_sound_bytes_played(b), played);
    drv_wake();
    // the new thread names itself once it runs
    EXPECT_TRUE(wait_for([] { return sdl_audio_threads() == 1; }));
    ASSERT_TRUE(wait_for([&] { return plat_sound_bytes_played(b) >= played + 44100 * 4; }));
    plat_sound_stop(b);
    drv_stop();
    ASSERT_TRUE(wait_for([] { return drv_busy() == 0; }));
    EXPECT_EQ(drv_underruns(), 0);
    // closing a sleeping output lets SDL's audio go too
    ASSERT_EQ(drv_doze(), 0) << "stopped";
    drv_start();
    ASSERT_EQ(drv_doze(), 1);
    drv_list[0]->close();
    EXPECT_EQ(sdl_audio_threads(), 0);
    unsetenv("SDL_AUDIODRIVER");
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    plat_shutdown();
}

// The latency shown counts what the device said it holds beside our buffer; the device's period
// shrinks with a small buffer so that one pull takes at most a quarter of it.
TEST(DriverSdl, LatencyCountsTheBufferTheDeviceReports) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat_init(PLAT_HEADLESS);
    plat_sound_set_device(PLAT_SOUND_DEVICE_SDL);
    drv_select(0);
    struct Case {
        int32_t segments, bytes, device_bytes, ms;
    } cases[] = {{8, 2048, 2048, 104}, {4, 1024, 1024, 29}, {7, 256, 256, 11}};
    for (const Case &c : cases) {
        ASSERT_EQ(drv_open(nullptr, 44100, 16, 2, c.segments, c.bytes, count_render), 1);
        ASSERT_NE(drv_sound_buffer(), nullptr);
        ASSERT_EQ(plat_sound_device_of(drv_sound_buffer()), PLAT_SOUND_DEVICE_SDL);
        EXPECT_EQ(plat_sound_device_bytes(drv_sound_buffer()), c.device_bytes) << c.segments << " x " << c.bytes;
        EXPECT_EQ(drv_latency_ms(), c.ms) << c.segments << " x " << c.bytes;
        drv_list[0]->close();
    }
    unsetenv("SDL_AUDIODRIVER");
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    plat_shutdown();
}
#endif

#ifdef _WIN32
// A WASAPI endpoint that cannot be opened (here: a name no endpoint has) leaves the driver on
// the silent clock, with one line saying why, as the SDL device does on Linux.
TEST(DriverWasapi, AnEndpointThatDoesNotOpenFallsBackToTheSilentClock) {
    plat_init(PLAT_HEADLESS);
    plat_sound_set_device(PLAT_SOUND_DEVICE_WASAPI);
    plat_sound_set_output("no such endpoint");
    g_calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(drv_list[0]->open(nullptr, 44100, 16, 2, 8, 2048, count_render), 1);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("no sound device: ", 0), 0u) << out;
    EXPECT_NE(out.find("no such sound device"), std::string::npos) << out;
    ASSERT_NE(drv_sound_buffer(), nullptr);
    EXPECT_EQ(plat_sound_device_of(drv_sound_buffer()), PLAT_SOUND_DEVICE_NULL);
    drv_list[0]->start();
    ASSERT_TRUE(wait_for([] { return g_calls.load() >= 16; }));
    drv_list[0]->stop();
    ASSERT_TRUE(wait_for([] { return drv_list[0]->busy() == 0; }));
    drv_list[0]->close();
    plat_sound_set_output("");
    plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
    plat_shutdown();
}
#endif

} // namespace
