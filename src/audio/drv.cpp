/*
 * Keeps a table of output drivers and forwards open, start, stop and busy calls to the selected
 * one. The selection is an index stored unchecked and tested at each of these calls, so an index
 * outside the list makes them do nothing and busy answer 0. Opening with a valid selection also
 * records the stream parameters in the globals from which the latency is worked out.
 */
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "platform/plat.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

const OutputDriver *drv_list[DRV_MAX] = {&drv_sound_driver, nullptr};
int32_t drv_selected = 0;
int32_t drv_sample_rate = 44100;
int32_t drv_bits = 16;
int32_t drv_channels = 2;
int32_t drv_segments = 8;
int32_t drv_segment_bytes = 2048;

static const OutputDriver *drv_current() {
    if (drv_selected < 0 || drv_selected >= drv_count()) return nullptr;
    return drv_list[drv_selected];
}

int32_t drv_select(int32_t index) {
    drv_selected = index;
    return 1;
}

int32_t drv_count() {
    int32_t n = 0;
    while (n < DRV_MAX && drv_list[n]) n++;
    return n;
}

const char *drv_name(int32_t index) {
    if (index < 0 || index >= drv_count()) return "error";
    return drv_list[index]->name;
}

// Worked in 64 bits and refused for a rate of 0, so that odd parameters show 0 instead of
// crashing the configuration dialog.
int32_t drv_latency_ms() {
    if (drv_sample_rate <= 0) return 0;
    // 250 is 1000 ms over the 4 bytes of a stereo 16-bit frame, whatever drv_bits and drv_channels
    // hold. The defaults give 8 * 2048 * 250 / 44100 = 92 ms, rounded down.
    int64_t ms = (int64_t)drv_segments * drv_segment_bytes * 250 / drv_sample_rate;
    return ms > INT32_MAX ? INT32_MAX : ms < 0 ? 0 : (int32_t)ms;
}

int32_t drv_open(void *window, int32_t rate, int32_t bits, int32_t channels, int32_t segments,
                 int32_t segment_bytes, DrvRenderFn render) {
    const OutputDriver *d = drv_current();
    if (!d) return 1;
    drv_sample_rate = rate;
    drv_bits = bits;
    drv_channels = channels;
    drv_segments = segments;
    drv_segment_bytes = segment_bytes;
    d->open(window, rate, bits, channels, segments, segment_bytes, render);
    return 1;
}

int32_t drv_start() {
    const OutputDriver *d = drv_current();
    if (d) d->start();
    return 1;
}

int32_t drv_stop() {
    const OutputDriver *d = drv_current();
    if (d) d->stop();
    return 1;
}

int32_t drv_busy() {
    const OutputDriver *d = drv_current();
    return d ? d->busy() : 0;
}

void drv_fatal(const char *text) {
    plat_fatal(nullptr, text, "q4 driver fatal error");
}

int32_t drv_register(const OutputDriver *d) {
    int32_t n = drv_count();
    // A driver already in the list keeps its entry.
    for (int32_t i = 0; i < n; i++)
        if (drv_list[i] == d) return i;
    // The last slot stays null to end the list, so 8 slots take at most 7 drivers.
    if (n >= DRV_MAX - 1) return -1;
    drv_list[n] = d;
    return n;
}
