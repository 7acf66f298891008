// The null sound device's clock, integer zoom at presentation, and the physical key positions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/plat.h"
#include "platform/plat_internal.h"

namespace {

struct Headless : ::testing::Test {
    void SetUp() override { ASSERT_EQ(plat_init(PLAT_HEADLESS), 1); }
    void TearDown() override {
        plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
        plat_shutdown();
    }
};

// ---------------------------------------------------------------------------------------------
// The null sound device

TEST_F(Headless, NullDevicePlaysIntoNothingAtTheByteRate) {
    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    char err[128] = "";
    const int32_t size = 8 * 2048, rate = 44100, byte_rate = rate * 4;
    PlatSound *s = plat_sound_create(rate, 16, 2, size, err, sizeof err);
    ASSERT_NE(s, nullptr) << err;
    EXPECT_EQ(plat_sound_device_of(s), PLAT_SOUND_DEVICE_NULL);
    int32_t cur = -1;
    // Not playing: the clock stands still.
    plat_sleep_ms(30);
    ASSERT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_OK);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(plat_sound_bytes_played(s), 0);

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(plat_sound_play(s, 1), PLAT_SOUND_OK);
    plat_sleep_ms(150);
    const int64_t played = plat_sound_bytes_played(s);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_OK);
    // Loose bounds: it moved by a good part of the time slept, never ahead of real time, and the
    // cursor is where the bytes played (laps of the buffer counted) put it.
    EXPECT_GE(played, (int64_t)byte_rate / 20); // at least 50 ms of the 150 slept
    EXPECT_LE(played, (int64_t)(secs * byte_rate) + 4);
    EXPECT_GT(played, size); // it wrapped: 150 ms is more than the 93 ms buffer
    EXPECT_EQ(played % 4, 0); // whole frames
    EXPECT_GE(cur, 0);
    EXPECT_LT(cur, size);
    int32_t cur2;

    // Stopped, it stays.
    plat_sound_stop(s);
    plat_sleep_ms(10);
    const int64_t stopped = plat_sound_bytes_played(s);
    plat_sound_get_position(s, &cur);
    plat_sleep_ms(40);
    plat_sound_get_position(s, &cur2);
    EXPECT_EQ(cur2, cur);
    EXPECT_EQ(plat_sound_bytes_played(s), stopped);
    EXPECT_EQ(stopped % size, cur); // every byte played passed the cursor
    plat_sound_destroy(s);
}

TEST_F(Headless, NullDeviceWithoutLoopingStopsAtTheEnd) {
    plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
    // 20 ms of sound.
    PlatSound *s = plat_sound_create(8000, 16, 1, 320, nullptr, 0);
    ASSERT_NE(s, nullptr);
    plat_sound_play(s, 0);
    for (int i = 0; i < 200 && plat_sound_playing(s); i++) plat_sleep_ms(5);
    EXPECT_EQ(plat_sound_playing(s), 0);
    int32_t cur = -1;
    plat_sound_get_position(s, &cur);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(plat_sound_bytes_played(s), 320);
    plat_sound_destroy(s);
}

} // namespace
