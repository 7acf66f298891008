#include "app/app_doze.h"

#include "audio/drv.h"
#include "player/play.h"
#include "player/render.h"
#include "platform/plat.h"

static const int32_t app_doze_default_ms = 5000;
static int32_t app_doze_after_ms = app_doze_default_ms;
// When the musician last did anything; 0 until the first pass, which starts the count.
static uint32_t app_doze_input_ms = 0;
static int32_t app_doze_input_seen = 0;
static uint32_t app_doze_passes = 0;

void app_doze_set_after_ms(int32_t ms) { app_doze_after_ms = ms > 0 ? ms : app_doze_default_ms; }

// Woken because the engine can sound: the last render's answer is old, so the output waits
// for the next render's before it sleeps again (rather than trying at every pass while
// nothing renders, a device that stands still).
static void app_doze_wake() {
    mix_quiet.store(0, std::memory_order_relaxed);
    drv_wake();
}

void app_doze_stir() {
    app_doze_input_ms = plat_ticks_ms();
    app_doze_input_seen = 1;
    drv_wake();
}

void app_doze_pass() {
    const uint32_t now = plat_ticks_ms();
    if (!app_doze_input_seen) {
        app_doze_input_ms = now;
        app_doze_input_seen = 1;
    }
    if (drv_dozing()) {
        // Nothing renders while asleep, so the engine may be asked here directly: a note or a
        // start of play that came by another way than a message wakes the output too.
        if (play_playing != 0 || (++app_doze_passes % 20 == 0 && !mix_engine_quiet())) app_doze_wake();
        return;
    }
    if (play_playing != 0 || !mix_quiet.load(std::memory_order_relaxed)) return;
    if ((int32_t)(now - app_doze_input_ms) < app_doze_after_ms) return;
    // The last render's answer may be a moment old: asked again once the feeding has stopped.
    if (drv_doze() && !mix_engine_quiet()) app_doze_wake();
}
