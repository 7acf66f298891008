// The null sound device: a clock thread that plays the buffer into nothing at the format's byte
// rate, so the play cursor moves as a sound card's would when no card could be opened.
#include <chrono>
#include <new>
#include <thread>

#include "platform/plat_internal.h"

struct PlatNullSound {
    std::thread clock;
    std::atomic<int32_t> run{1};
};

static void plat_null_sound_clock(PlatSound *s, PlatNullSound *n) {
    using clk = std::chrono::steady_clock;
    clk::time_point start = clk::now();
    int64_t frames_done = 0;
    bool was_playing = false;
    while (n->run.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool playing = s->playing.load(std::memory_order_acquire) != 0;
        if (!playing) {
            was_playing = false;
            continue;
        }
        if (!was_playing) {
            // Time starts when the buffer starts playing.
            start = clk::now();
            frames_done = 0;
            was_playing = true;
            continue;
        }
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(clk::now() - start).count();
        const int64_t due = us * s->rate / 1000000;
        int64_t frames = due - frames_done;
        if (frames <= 0) continue;
        frames_done = due;
        // A card's clock does not wait for this thread: after a stall every byte counts as
        // played, laps of the buffer included (the driver counts its underruns from them).
        int64_t bytes = frames * s->block;
        if (bytes > (1 << 30)) bytes = (int64_t)(1 << 30) / s->block * s->block;
        plat_sound_pull(s, nullptr, (int32_t)bytes);
    }
}

static int32_t plat_null_sound_open(PlatSound *s, int32_t, int32_t, char *err, int32_t err_size) {
    PlatNullSound *n = new (std::nothrow) PlatNullSound();
    if (!n) {
        plat_sound_error(err, err_size, "out of memory");
        return 0;
    }
    try {
        n->clock = std::thread(plat_null_sound_clock, s, n);
    } catch (...) {
        delete n;
        plat_sound_error(err, err_size, "cannot start the sound clock");
        return 0;
    }
    s->native = n;
    return 1;
}

static void plat_null_sound_close(PlatSound *s) {
    PlatNullSound *n = (PlatNullSound *)s->native;
    if (!n) return;
    n->run.store(0, std::memory_order_release);
    n->clock.join();
    delete n;
    s->native = nullptr;
}

static void plat_null_sound_play(PlatSound *) {}

const PlatSoundDevice plat_null_sound_device = {plat_null_sound_open, plat_null_sound_close, plat_null_sound_play, nullptr,
                                                nullptr};
