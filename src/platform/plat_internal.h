// Records shared by the platform layer's own files; nothing outside src/platform sees them.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct PlatSurface {
    int32_t width, height, pitch;
    uint32_t *pixels;
};

struct PlatBrush {
    PlatColor color;
};

struct PlatPen {
    int32_t style, width;
    PlatColor color;
};

// Clips a copy of w x h from (sx, sy) in a source of sw x sh to (dx, dy) in a destination of
// dw x dh; 0 when nothing is left.
int32_t plat_clip_copy(int32_t dw, int32_t dh, int32_t sw, int32_t sh, int32_t *dx, int32_t *dy,
                       int32_t *sx, int32_t *sy, int32_t *w, int32_t *h);

// Windows (plat_window.cpp) and the SDL side of the backend.
uint32_t plat_now_ms();
void plat_windows_release_all();
void plat_sdl_pump(); // SDL events into the queue; presents windows that asked for it
void plat_text_reset(); // fonts' cached files (plat_font.cpp)
void plat_sound_reset(); // audio subsystem (plat_sound.cpp)
