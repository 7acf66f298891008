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
    // Lets go of a feeding thread that is stuck inside the render (a hung plug-in) without
    // waiting for it, and closes the buffer it fed; the driver can then be opened afresh.
    // Optional (none: a stuck thread can only be waited for).
    int32_t (*abandon)();
    // Optional: sleep while the engine has nothing to sound (GUI thread). doze stops the
    // feeding and lets the device go, so no thread wakes for sound; 1 when the output sleeps.
    // wake takes the device again and feeding goes on where it stopped; 0 when the device
    // could not be taken again (the output still sleeps).
    int32_t (*doze)();
    int32_t (*wake)();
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
// The latency from the open buffer and what the device reported holding beyond it; the
// layout's own figure while nothing is open.
int32_t drv_latency_ms();
// The output device the driver opens ("" for the default) and, for the next opens, the name
// asked for.
extern char drv_device[128];
// The buffer layouts offered: segments x segment bytes; entry 0 is the start-up default.
struct DrvLayout {
    int32_t segments, segment_bytes;
};
#define DRV_LAYOUTS 4
extern const DrvLayout drv_layouts[DRV_LAYOUTS];
// The layout's index in drv_layouts, -1 when it is none of them.
int32_t drv_layout_index(int32_t segments, int32_t segment_bytes);
// Opens the selected driver afresh on the named device with the layout (GUI thread): feeding
// stops, the old buffer closes, the new one opens and feeding starts again; the song and the
// player's position are left alone. When the device or layout cannot be opened, the default
// device with the default layout is tried, then the silent clock, with one line saying which.
// 1 when what was asked is what opened.
int32_t drv_reopen(const char *device, int32_t segments, int32_t segment_bytes);
// Start-up's open of a kept choice, with drv_reopen's fallbacks; 1 when the choice opened.
int32_t drv_open_choice(void *window, int32_t rate, int32_t bits, int32_t channels, const char *device,
                        int32_t segments, int32_t segment_bytes, DrvRenderFn render);
// The render callback of the last open.
extern DrvRenderFn drv_render;
int32_t drv_open(void *window, int32_t rate, int32_t bits, int32_t channels, int32_t segments,
                 int32_t segment_bytes, DrvRenderFn render);
// GUI thread. stop() ends the calls of the render callback; busy() tells whether one is
// still running (plug_park_audio waits for it to end).
int32_t drv_start();
int32_t drv_stop();
// Ends the feeding thread and closes the output: at exit, before what it renders from goes.
int32_t drv_close();
// 1 when the output plays on the silent clock (no sound device opened).
int32_t drv_silent();
int32_t drv_busy();
// The output's sleep while the engine is quiet (GUI thread). drv_doze is 1 when the output
// sleeps now (0: a driver that cannot, or one not feeding). drv_wake makes it play again; when
// the device cannot be taken again, the output is opened afresh as drv_reopen does (the
// default device, then the silent clock), with one line saying so. Opening, closing or
// reopening the output ends a sleep too.
int32_t drv_doze();
void drv_wake();
int32_t drv_dozing();
// The feeding thread is stuck inside the render and never to be waited for again (GUI thread,
// the caller having made sure it cannot return into anything): it is let go and the output
// is opened afresh as it was, on a new thread, stopped (drv_start resumes it). 0 when the
// driver cannot do that.
int32_t drv_can_abandon();
int32_t drv_abandon();
[[noreturn]] void drv_fatal(const char *text);

// Adds a driver to the end of the list (tests drive the engine through their own);
// returns its index, or -1 when the list is full.
int32_t drv_register(const OutputDriver *d);
