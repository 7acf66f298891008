// The sound driver over the platform's looping buffer. The feeding thread looks at the play
// cursor every 5 ms (more often for a buffer shorter than 20 ms), or sleeps until the cursor is
// due to leave its segment when that is later, and refills each segment once the cursor has
// left it.
#include "audio/drv_sound.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "base/trace.h"

static PlatSound *drv_sound_buf = nullptr;
static PlatThread *drv_sound_thread = nullptr;
static DrvRenderFn drv_sound_render = nullptr;
static int32_t drv_sound_segments = 0;      // s
static int32_t drv_sound_seg_bytes = 0;     // b
static int32_t drv_sound_total = 0;         // T
static std::atomic<int32_t> drv_sound_w{0}; // W (read by tests)
static int32_t drv_sound_e = 0;             // E
static int32_t drv_sound_plan = 0;          // segments to write in the next pass
static int32_t drv_sound_last_cursor = 0;
static int32_t drv_sound_started = 0;
// 1 while the buffer is the silent clock's, no sound device having opened.
static int32_t drv_sound_on_clock = 0;
// The cursor's and the writes' positions counted without wrapping, to know how much unplayed
// audio the buffer holds. What was played comes from the device's count of bytes played, not
// from the cursor, which cannot tell a stall of more than one lap from a short one.
static int64_t drv_sound_played_total = 0;
static int64_t drv_sound_played_mark = 0; // the device's count when last read
static int64_t drv_sound_written_total = 0;
static std::atomic<int32_t> drv_sound_running{0};
static std::atomic<int32_t> drv_sound_enabled{0};
static std::atomic<int32_t> drv_sound_busy_flag{0};
static std::atomic<int64_t> drv_sound_underrun_count{0};
static std::atomic<int64_t> drv_sound_passes{0};
static int32_t drv_sound_starving = 0;
// How long the feeding thread sleeps between looks at the cursor: 5 ms, or a quarter of the
// buffer's playing time when that is shorter, so that a low-latency buffer is looked at several
// times before it can run dry.
static int32_t drv_sound_wake_ms = 5;
// Bytes the device plays per second, and the bytes the cursor still has to cover before the
// next segment can be written, as the last pass saw them (-1: not known, look again after
// drv_sound_wake_ms). The thread sleeps until then when that is later than its usual look.
static int64_t drv_sound_byte_rate = 0;
static int32_t drv_sound_due_bytes = -1;
// Segments written per wake when the buffer is long: the thread sleeps until that many are
// free rather than waking for each, and the buffer still holds three quarters of its audio
// ahead of the card at every wake (one segment per wake for a buffer of fewer than 8).
static int32_t drv_sound_batch = 1;
// Each segment's render timed against its playing time (written by the feeding thread only).
static std::atomic<int64_t> drv_sound_worst_us{0};
static std::atomic<int64_t> drv_sound_budget_us{0};
static std::atomic<int64_t> drv_sound_late{0};
static std::atomic<int32_t> drv_sound_rt{0};
// Real-time priority of the feeding thread: below the device's own thread, above the screen.
static const int32_t drv_sound_rt_priority = 10;

// The output's sleep (drv_sound_doze): while dozing is 1 no pass feeds, and the thread waits
// on the condition until the GUI wakes it, instead of looking at the cursor.
static std::atomic<int32_t> drv_sound_dozing{0};
static std::mutex drv_sound_doze_lock;
static std::condition_variable drv_sound_doze_wake;

// Failures other than a lost buffer are retried, but not forever: a device that keeps failing
// would otherwise hold the audio thread in this loop.
static const int32_t drv_sound_retries = 100;

int32_t drv_sound_silent() { return !drv_sound_buf || drv_sound_on_clock; }
int64_t drv_underruns() { return drv_sound_underrun_count.load(std::memory_order_relaxed); }
int64_t drv_render_worst_us() { return drv_sound_worst_us.load(std::memory_order_relaxed); }
int64_t drv_render_budget_us() { return drv_sound_budget_us.load(std::memory_order_relaxed); }
int64_t drv_render_late() { return drv_sound_late.load(std::memory_order_relaxed); }
int32_t drv_sound_realtime() { return drv_sound_rt.load(std::memory_order_relaxed); }
PlatSound *drv_sound_buffer() { return drv_sound_buf; }
int32_t drv_sound_write_offset() { return drv_sound_w.load(std::memory_order_relaxed); }
int64_t drv_sound_passes_done() { return drv_sound_passes.load(std::memory_order_acquire); }

void drv_sound_place_write(int32_t w) {
    if (drv_sound_total <= 0) return;
    w %= drv_sound_total;
    if (w < 0) w += drv_sound_total;
    drv_sound_w.store(w, std::memory_order_relaxed);
    drv_sound_e = (w + drv_sound_seg_bytes) % drv_sound_total;
}

// Step 1: the play cursor, restoring a lost buffer; 0 when the buffer cannot be restored.
static int32_t drv_sound_read_cursor(int32_t *p) {
    for (int32_t tries = 0;; tries++) {
        int32_t r = plat_sound_get_position(drv_sound_buf, p);
        if (r == PLAT_SOUND_OK) break;
        if (r == PLAT_SOUND_ERR_LOST) {
            if (plat_sound_restore(drv_sound_buf) != PLAT_SOUND_OK) return 0;
            // Whatever the buffer held is gone.
            drv_sound_written_total = drv_sound_played_total;
        } else if (tries >= drv_sound_retries) {
            return 0;
        }
    }
    int64_t played = plat_sound_bytes_played(drv_sound_buf);
    if (!drv_sound_started) {
        // Nothing plays yet: the cursor only says where playing will begin.
        drv_sound_played_total = *p;
        drv_sound_played_mark = played;
        drv_sound_last_cursor = *p;
        return 1;
    }
    if (played > drv_sound_played_mark) drv_sound_played_total += played - drv_sound_played_mark;
    drv_sound_played_mark = played;
    drv_sound_last_cursor = *p;
    if (drv_sound_played_total > drv_sound_written_total) {
        // Counted once per starvation, however long the card then plays stale audio.
        if (!drv_sound_starving) drv_sound_underrun_count.fetch_add(1, std::memory_order_relaxed);
        drv_sound_starving = 1;
        drv_sound_written_total = drv_sound_played_total;
    }
    return 1;
}

static int32_t drv_sound_lock(void **p1, int32_t *n1, void **p2, int32_t *n2) {
    for (int32_t tries = 0;; tries++) {
        int32_t r = plat_sound_lock(drv_sound_buf, drv_sound_w.load(std::memory_order_relaxed), drv_sound_seg_bytes,
                                    p1, n1, p2, n2);
        if (r == PLAT_SOUND_OK) return 1;
        if (r == PLAT_SOUND_ERR_LOST) {
            if (plat_sound_restore(drv_sound_buf) != PLAT_SOUND_OK) return 0;
            drv_sound_written_total = drv_sound_played_total;
        } else if (tries >= drv_sound_retries) {
            return 0;
        }
    }
}

static void drv_sound_feed() {
    for (;;) {
        int32_t p;
        if (!drv_sound_read_cursor(&p)) return;
        int32_t w = drv_sound_w.load(std::memory_order_relaxed), e = drv_sound_e;
        if (e >= w) {
            if (w < p && p < e) {
                drv_sound_due_bytes = e - p + (drv_sound_batch - 1) * drv_sound_seg_bytes;
                return;
            }
        } else {
            if (!(e <= p && p <= w)) {
                drv_sound_due_bytes =
                    (e - p + drv_sound_total) % drv_sound_total + (drv_sound_batch - 1) * drv_sound_seg_bytes;
                return;
            }
        }
        // The cursor alone cannot tell "the card has just reached W" from "the card is about
        // to play W": a buffer already full of unplayed audio is never written over.
        const int64_t unplayed = drv_sound_written_total - drv_sound_played_total;
        if (unplayed >= drv_sound_total) {
            // room for the next segments once the device has played their worth more
            drv_sound_due_bytes = (int32_t)(unplayed - drv_sound_total + drv_sound_batch * drv_sound_seg_bytes);
            return;
        }
        for (int32_t i = 0; i < drv_sound_plan; i++) {
            void *p1 = nullptr, *p2 = nullptr;
            int32_t n1 = 0, n2 = 0;
            if (!drv_sound_lock(&p1, &n1, &p2, &n2)) return;
            const int64_t t0 = plat_now_us();
            if (n1 / 4 > 0) drv_sound_render((uint32_t *)p1, n1 / 4);
            if (p2 && n2 / 4 > 0) drv_sound_render((uint32_t *)p2, n2 / 4);
            const int64_t took = plat_now_us() - t0;
            if (took > drv_sound_worst_us.load(std::memory_order_relaxed))
                drv_sound_worst_us.store(took, std::memory_order_relaxed);
            if (took > drv_sound_budget_us.load(std::memory_order_relaxed))
                drv_sound_late.fetch_add(1, std::memory_order_relaxed);
            plat_sound_unlock(drv_sound_buf, p1, n1, p2, n2);
            w = (w + drv_sound_seg_bytes) % drv_sound_total;
            drv_sound_w.store(w, std::memory_order_relaxed);
            drv_sound_e = (drv_sound_e + drv_sound_seg_bytes) % drv_sound_total;
            drv_sound_written_total += drv_sound_seg_bytes;
            drv_sound_starving = 0;
        }
        drv_sound_plan = 1;
        if (!drv_sound_started) {
            plat_sound_play(drv_sound_buf, 1);
            drv_sound_started = 1;
        }
    }
}

// Until the cursor reaches the end of the segment it is playing, whole milliseconds rounded
// down so the pass comes no later than that; the usual look when that is sooner or unknown.
static int32_t drv_sound_sleep_ms() {
    if (drv_sound_due_bytes < 0 || drv_sound_byte_rate <= 0) return drv_sound_wake_ms;
    const int64_t due = (int64_t)drv_sound_due_bytes * 1000 / drv_sound_byte_rate;
    return due > drv_sound_wake_ms ? (int32_t)due : drv_sound_wake_ms;
}

// The GUI stops feeding with enabled = 0 and then waits while busy is 1. busy is raised before
// enabled is looked at (both sequentially consistent), so once the GUI has seen busy 0 after
// its stop, no feeding pass is running or can start.
static void drv_sound_thread_main(void *) {
    while (drv_sound_running.load(std::memory_order_seq_cst)) {
        drv_sound_busy_flag.store(1, std::memory_order_seq_cst);
        if (drv_sound_dozing.load(std::memory_order_seq_cst)) {
            // Asleep: nothing to look at until woken (the timeout is only a safety net). The
            // wait is outside any render.
            drv_sound_busy_flag.store(0, std::memory_order_seq_cst);
            std::unique_lock<std::mutex> lk(drv_sound_doze_lock);
            drv_sound_doze_wake.wait_for(lk, std::chrono::seconds(1), [] {
                return !drv_sound_dozing.load(std::memory_order_seq_cst) ||
                       !drv_sound_running.load(std::memory_order_seq_cst);
            });
            continue;
        }
        drv_sound_due_bytes = -1;
        if (drv_sound_enabled.load(std::memory_order_seq_cst)) {
            drv_sound_feed();
        } else if (drv_sound_started) {
            // Stopped: the card loops what it has; keep following its cursor so that the
            // stale audio it plays counts as an underrun.
            int32_t p;
            drv_sound_read_cursor(&p);
        }
        // Counted when the pass is over, not when it read the cursor: a pass that read the
        // cursor just before a move, or that is still writing, does not count as having seen it.
        drv_sound_passes.fetch_add(1, std::memory_order_release);
        drv_sound_busy_flag.store(0, std::memory_order_seq_cst);
        plat_sleep_ms(drv_sound_sleep_ms());
    }
}

static int32_t drv_sound_close();

static int32_t drv_sound_open(void *, int32_t rate, int32_t bits, int32_t channels, int32_t segments,
                              int32_t segment_bytes, DrvRenderFn render) {
    if (drv_sound_thread) drv_sound_close();
    drv_sound_segments = segments;
    drv_sound_seg_bytes = segment_bytes;
    // Segments must hold whole frames of the render callback's 32-bit words.
    if (segments < 1 || segments > 1024 || segment_bytes < 4 || segment_bytes % 4 != 0 ||
        (int64_t)segments * segment_bytes > 64 * 1024 * 1024 || !render) {
        diag_printf("sound driver: bad buffer layout (%d segments of %d bytes), playing silently\n", segments,
                    segment_bytes);
        return 0;
    }
    drv_sound_total = segment_bytes * segments;
    drv_sound_batch = segments >= 8 ? segments / 4 : 1;
    {
        const int64_t quarter_ms = rate > 0 && channels > 0 && bits > 0
                                       ? (int64_t)drv_sound_total * 1000 / ((int64_t)rate * channels * (bits / 8)) / 4
                                       : 5;
        drv_sound_wake_ms = quarter_ms >= 5 ? 5 : quarter_ms < 1 ? 1 : (int32_t)quarter_ms;
        drv_sound_byte_rate = rate > 0 && channels > 0 && bits > 0 ? (int64_t)rate * channels * (bits / 8) : 0;
        drv_sound_due_bytes = -1;
        drv_sound_budget_us.store(drv_sound_byte_rate > 0 ? (int64_t)segment_bytes * 1000000 / drv_sound_byte_rate : 0);
        drv_sound_worst_us.store(0);
        drv_sound_late.store(0);
    }
    char err[256] = "";
    // The device's own period: at most a quarter of our buffer and at most the 512 frames the
    // render callback is built around, so that one device pull takes little of a small buffer
    // and the feeding thread, waking every 5 ms, finds it far from empty.
    int32_t period = 512;
    while (period > 64 && period * 4 * 4 > drv_sound_total) period /= 2;
    plat_sound_set_period(period);
    drv_sound_on_clock = 0;
    drv_sound_buf = plat_sound_create(rate, bits, channels, drv_sound_total, err, sizeof err);
    if (!drv_sound_buf && drv_device[0]) {
        // A named device that is missing is not replaced here: the caller falls back to the
        // default device and says so.
        drv_sound_total = 0;
        return 0;
    }
    if (!drv_sound_buf) {
        // Without a card the player still runs on a clock of its own, so the song plays on
        // screen.
        char null_err[256] = "";
        plat_sound_set_device(PLAT_SOUND_DEVICE_NULL);
        drv_sound_buf = plat_sound_create(rate, bits, channels, drv_sound_total, null_err, sizeof null_err);
        plat_sound_set_device(PLAT_SOUND_DEVICE_AUTO);
        if (!drv_sound_buf) {
            diag_printf("no sound device (%s), and no silent clock either (%s): the player stands still\n",
                        err[0] ? err : "unknown reason", null_err);
            return 0;
        }
        drv_sound_on_clock = 1;
        diag_printf("no sound device: playing on a silent clock (%s)\n", err[0] ? err : "unknown reason");
    }
    drv_sound_w.store(0, std::memory_order_relaxed);
    drv_sound_last_cursor = 0;
    drv_sound_e = segment_bytes < drv_sound_total ? segment_bytes : drv_sound_total - 1;
    drv_sound_plan = segments;
    drv_sound_started = 0;
    drv_sound_played_total = 0;
    drv_sound_played_mark = 0;
    drv_sound_written_total = 0;
    drv_sound_underrun_count.store(0);
    drv_sound_passes.store(0);
    drv_sound_starving = 0;
    drv_sound_render = render;
    drv_sound_dozing.store(0, std::memory_order_seq_cst);
    drv_sound_enabled.store(0, std::memory_order_seq_cst);
    drv_sound_running.store(1, std::memory_order_seq_cst);
    drv_sound_thread = plat_thread_start(drv_sound_thread_main, nullptr);
    if (!drv_sound_thread) {
        drv_sound_running.store(0);
        plat_sound_destroy(drv_sound_buf);
        drv_sound_buf = nullptr;
        diag_printf("sound driver: no feeding thread, playing silently\n");
        return 0;
    }
    {
        // A feeding thread the screen or other programs can hold up misses short buffers.
        char why[320] = "";
        static int32_t said;
        drv_sound_rt.store(plat_thread_realtime(drv_sound_thread, drv_sound_rt_priority, why, sizeof why));
        if (!drv_sound_rt.load() && !said) {
            diag_printf("sound: real-time priority is %s; the feeding thread runs at normal priority\n", why);
            said = 1;
        }
    }
    return 1;
}

static int32_t drv_sound_start() {
    drv_sound_enabled.store(1, std::memory_order_seq_cst);
    return 1;
}

static int32_t drv_sound_stop() {
    drv_sound_enabled.store(0, std::memory_order_seq_cst);
    return 1;
}

static void drv_sound_end_doze() {
    {
        std::lock_guard<std::mutex> g(drv_sound_doze_lock);
        drv_sound_dozing.store(0, std::memory_order_seq_cst);
    }
    drv_sound_doze_wake.notify_one();
}

// Only an output that is feeding dozes. The pass that may be running is let finish (a render
// takes well under a millisecond; one still running after 200 ms keeps the output awake), then
// the device lets go of the card with the audio already written still ahead of its cursor.
static int32_t drv_sound_doze() {
    if (!drv_sound_buf || !drv_sound_thread) return 0;
    if (drv_sound_dozing.load(std::memory_order_seq_cst)) return 1;
    if (!drv_sound_enabled.load(std::memory_order_seq_cst)) return 0;
    drv_sound_dozing.store(1, std::memory_order_seq_cst);
    for (int32_t i = 0; drv_sound_busy_flag.load(std::memory_order_seq_cst); i++) {
        if (i >= 200) {
            drv_sound_end_doze();
            return 0;
        }
        plat_sleep_ms(1);
    }
    // The thread is parked: its state may be read here.
    if (!drv_sound_started || !plat_sound_suspend(drv_sound_buf)) {
        drv_sound_end_doze();
        return 0;
    }
    return 1;
}

static int32_t drv_sound_wake() {
    if (!drv_sound_dozing.load(std::memory_order_seq_cst)) return 1;
    char err[256] = "";
    if (!plat_sound_resume(drv_sound_buf, err, sizeof err)) {
        // The caller opens the output afresh; until then nothing feeds a buffer nobody plays.
        diag_printf("sound output: the device could not be taken again after a pause (%s); opening it afresh\n",
                    err[0] ? err : "no reason given");
        return 0;
    }
    drv_sound_end_doze();
    return 1;
}

// Ends the thread's loop. The program never calls it; tests do, to open the driver afresh.
static int32_t drv_sound_close() {
    drv_sound_running.store(0, std::memory_order_seq_cst);
    drv_sound_end_doze();
    if (drv_sound_thread) {
        plat_thread_join(drv_sound_thread);
        drv_sound_thread = nullptr;
    }
    if (drv_sound_buf) {
        plat_sound_destroy(drv_sound_buf);
        drv_sound_buf = nullptr;
    }
    return 1;
}

static int32_t drv_sound_busy() { return drv_sound_busy_flag.load(std::memory_order_seq_cst); }

// The feeding thread is stuck in the render for good: it is detached, not joined, and never
// touches this driver's state again (the render keeps it from returning). Its buffer closes:
// the card stops looping the last audio it was given.
static int32_t drv_sound_abandon() {
    if (drv_sound_thread) {
        plat_thread_detach(drv_sound_thread);
        drv_sound_thread = nullptr;
    }
    drv_sound_running.store(0, std::memory_order_seq_cst);
    drv_sound_enabled.store(0, std::memory_order_seq_cst);
    if (drv_sound_buf) {
        plat_sound_destroy(drv_sound_buf);
        drv_sound_buf = nullptr;
    }
    drv_sound_busy_flag.store(0, std::memory_order_seq_cst);
    return 1;
}

const OutputDriver drv_sound_driver = {
    "SDL audio driver", "no description", drv_sound_open, drv_sound_start, drv_sound_stop, drv_sound_close,
    drv_sound_busy, drv_sound_abandon, drv_sound_doze, drv_sound_wake,
};
