// Output drivers: a descriptor with five operations, chosen from a built-in list.
#pragma once
#include <cstdint>

// The render callback (mix_render): fills `frames` stereo 16-bit frames. A driver calls it
// from its feeding thread — the audio thread — and nowhere else; while a call is running,
// busy() answers 1. Everything it reaches follows the audio thread's rules (no allocation,
// blocking lock, I/O or printing; see include/q4/plugin.h).
typedef int32_t (*DrvRenderFn)(uint32_t *dest, int32_t frames);

struct OutputDriver {
    const char *name;
    const char *description;
    int32_t (*open)(void *window, int32_t rate, int32_t bits, int32_t channels, int32_t segments,
                    int32_t segment_bytes, DrvRenderFn render);
    int32_t (*start)();
    int32_t (*stop)();
    int32_t (*close)();
    int32_t (*busy)();
};

#define DRV_MAX 8
// Null-terminated. Entry 0 is the platform's sound driver.
extern const OutputDriver *drv_list[DRV_MAX];
extern int32_t drv_selected;
extern int32_t drv_sample_rate;
extern int32_t drv_bits;
extern int32_t drv_channels;
extern int32_t drv_segments;
extern int32_t drv_segment_bytes;

int32_t drv_select(int32_t index);
int32_t drv_count();
const char *drv_name(int32_t index);
int32_t drv_latency_ms();
int32_t drv_open(void *window, int32_t rate, int32_t bits, int32_t channels, int32_t segments,
                 int32_t segment_bytes, DrvRenderFn render);
// GUI thread. stop() ends the calls of the render callback; busy() tells whether one is
// still running (plug_park_audio waits for it to end).
int32_t drv_start();
int32_t drv_stop();
int32_t drv_busy();
[[noreturn]] void drv_fatal(const char *text);

// Adds a driver to the end of the list (tests drive the engine through their own);
// returns its index, or -1 when the list is full.
int32_t drv_register(const OutputDriver *d);
