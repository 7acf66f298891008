/*
 * Keeps the table of output drivers and passes open, start, stop and close to the selected one.
 * The parameters of the last open stay in globals, so the output can be opened again on another
 * device or layout, or after a failed wake, without the caller giving them all again. Opening by
 * choice tries the wanted device and layout first, then the default ones. A sleeping output is
 * marked by one flag, which each open, close and wake clears.
 */
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "base/trace.h"
#include "platform/plat.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The list ends at the first null, which is how drv_count finds its length.
const OutputDriver *drv_list[DRV_MAX] = {&drv_sound_driver, nullptr};
int32_t drv_selected = 0;
int32_t drv_sample_rate = 44100;
int32_t drv_bits = 16;
int32_t drv_channels = 2;
int32_t drv_segments = 8;
int32_t drv_segment_bytes = 2048;
char drv_device[128] = "";
DrvRenderFn drv_render = nullptr;
static void *drv_window = nullptr;
// 1 while the output sleeps (drv_doze).
static int32_t drv_asleep = 0;

// Each smaller layout keeps at least four device periods in our buffer (see drv_sound_open),
// so that the feeding thread's 5 ms wake-ups come well before the device runs dry. The last is
// the low-latency one: 7 x 256 bytes and a 64-frame device period, 11.6 ms in all at 44.1 kHz.
const DrvLayout drv_layouts[DRV_LAYOUTS] = {{8, 2048}, {4, 1024}, {4, 512}, {7, 256}};

// Both numbers must match: 4 x 512 gives 2, while 8 x 512 gives -1.
int32_t drv_layout_index(int32_t segments, int32_t segment_bytes) {
    for (int32_t i = 0; i < DRV_LAYOUTS; i++)
        if (drv_layouts[i].segments == segments && drv_layouts[i].segment_bytes == segment_bytes) return i;
    return -1;
}

// drv_select stores any index unchecked; the range is tested here, so a bad one acts as no driver.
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
    int64_t bytes = (int64_t)drv_segments * drv_segment_bytes;
    if (drv_current() == &drv_sound_driver && drv_sound_buffer())
        bytes += plat_sound_device_bytes(drv_sound_buffer());
    // 250 is 1000 ms over the 4 bytes of a 16-bit stereo frame: 8 x 2048 = 16384 bytes at 44100 Hz
    // give 92 ms, before the device's own buffer is added.
    int64_t ms = bytes * 250 / drv_sample_rate;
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
    drv_window = window;
    drv_render = render;
    drv_asleep = 0;
    // Set before the open, since the driver's open is not given the device name.
    plat_sound_set_output(drv_device);
    return d->open(window, rate, bits, channels, segments, segment_bytes, render) ? 1 : 0;
}

// Stops the driver and waits until it is no longer busy, so that drv_reopen does not close it in
// the middle of its work. Without a driver drv_busy is 0 and the wait ends at once.
static void drv_park() {
    drv_stop();
    while (drv_busy()) plat_sleep_ms(1);
}

// Opens the choice, falling back to the default device and layout (drv_open falls back to the
// silent clock by itself when no device opens at all).
static int32_t drv_open_choice(const OutputDriver *d, const char *device, int32_t segments, int32_t segment_bytes) {
    std::snprintf(drv_device, sizeof drv_device, "%s", device ? device : "");
    const int32_t layout_ok = drv_layout_index(segments, segment_bytes) >= 0;
    // An unlisted layout never reaches the driver: the && skips drv_open and leaves ok at 0, which
    // leads to the fallback below.
    int32_t ok = layout_ok &&
                 drv_open(drv_window, drv_sample_rate, drv_bits, drv_channels, segments, segment_bytes, drv_render);
    if (!layout_ok) {
        char offered[128] = "";
        for (int32_t i = 0; i < DRV_LAYOUTS; i++) {
            size_t at = std::strlen(offered);
            std::snprintf(offered + at, sizeof offered - at, "%s%d x %d", i ? ", " : "", drv_layouts[i].segments,
                          drv_layouts[i].segment_bytes);
        }
        diag_printf("sound output: %d x %d bytes is not a buffer layout (%s), using the default device with %d x %d bytes\n", segments,
                    segment_bytes, offered, drv_layouts[0].segments, drv_layouts[0].segment_bytes);
    }
    if (!ok) {
        if (layout_ok)
            diag_printf("sound output \"%s\" with %d x %d bytes could not be opened, using the default device\n",
                        drv_device[0] ? drv_device : "default", segments, segment_bytes);
        d->close();
        drv_device[0] = 0;
        drv_open(drv_window, drv_sample_rate, drv_bits, drv_channels, drv_layouts[0].segments,
                 drv_layouts[0].segment_bytes, drv_render);
    }
    // Tells whether the wanted choice opened: 0 even when the fallback succeeded, with drv_device
    // then empty.
    return ok;
}

int32_t drv_open_choice(void *window, int32_t rate, int32_t bits, int32_t channels, const char *device,
                        int32_t segments, int32_t segment_bytes, DrvRenderFn render) {
    const OutputDriver *d = drv_current();
    if (!d) return 0;
    // These are stored first because the static overload reads them from the globals.
    drv_window = window;
    drv_render = render;
    drv_sample_rate = rate;
    drv_bits = bits;
    drv_channels = channels;
    return drv_open_choice(d, device, segments, segment_bytes);
}

int32_t drv_reopen(const char *device, int32_t segments, int32_t segment_bytes) {
    const OutputDriver *d = drv_current();
    if (!d) return 0;
    drv_park();
    drv_asleep = 0;
    d->close();
    int32_t ok = drv_open_choice(d, device, segments, segment_bytes);
    // Started whatever ok says, since the fallback may be what is open now.
    drv_start();
    return ok;
}

int32_t drv_can_abandon() {
    const OutputDriver *d = drv_current();
    return d && d->abandon ? 1 : 0;
}

// Drops the output through the driver's abandon instead of the stop, busy wait and close of
// drv_reopen, then opens the same device and layout. It does not call drv_start, and 1 means only
// that the driver could abandon.
int32_t drv_abandon() {
    const OutputDriver *d = drv_current();
    if (!d || !d->abandon) return 0;
    drv_asleep = 0;
    d->abandon();
    // A copy, because drv_open_choice prints its argument into drv_device, and snprintf must not
    // read from the buffer it writes.
    char device[sizeof drv_device];
    std::snprintf(device, sizeof device, "%s", drv_device);
    drv_open_choice(d, device, drv_segments, drv_segment_bytes);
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

int32_t drv_silent() { return drv_current() == &drv_sound_driver && drv_sound_silent(); }

int32_t drv_close() {
    const OutputDriver *d = drv_current();
    if (!d) return 1;
    drv_asleep = 0;
    d->stop();
    return d->close();
}

int32_t drv_busy() {
    const OutputDriver *d = drv_current();
    return d ? d->busy() : 0;
}

int32_t drv_doze() {
    const OutputDriver *d = drv_current();
    // Both hooks are required, as drv_wake calls wake without testing it. An output already asleep
    // is not put to sleep again.
    if (!drv_asleep && d && d->doze && d->wake) drv_asleep = d->doze() ? 1 : 0;
    return drv_asleep;
}

void drv_wake() {
    if (!drv_asleep) return;
    drv_asleep = 0;
    const OutputDriver *d = drv_current();
    // When wake fails, the output is reopened in full with the same device and layout.
    if (!d || d->wake()) return;
    char device[sizeof drv_device];
    std::snprintf(device, sizeof device, "%s", drv_device);
    drv_reopen(device, drv_segments, drv_segment_bytes);
}

int32_t drv_dozing() { return drv_asleep; }

void drv_fatal(const char *text) {
    plat_fatal(nullptr, text, "q4 driver fatal error");
}

int32_t drv_register(const OutputDriver *d) {
    int32_t n = drv_count();
    // A driver already in the list keeps its entry.
    for (int32_t i = 0; i < n; i++)
        if (drv_list[i] == d) return i;
    // The last slot stays null as the end mark, so the table holds at most DRV_MAX - 1 drivers.
    if (n >= DRV_MAX - 1) return -1;
    drv_list[n] = d;
    return n;
}
