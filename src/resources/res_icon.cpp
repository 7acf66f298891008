// Icon 500: a quarter note on the tracker's dark blue, drawn in code.
#include "resources/res.h"

PlatSurface *res_icon_load(int32_t id) {
    if (id != RES_ICON_MAIN) return nullptr;
    PlatSurface *s = plat_surface_create(32, 32);
    if (!s) return nullptr;
    const uint32_t back = 0x1C2A48, frame = 0x5A78B4, note = 0xF0F0E0;
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++) {
            bool edge = x < 2 || y < 2 || x > 29 || y > 29;
            plat_set_pixel(s, x, y, edge ? frame : back);
        }
    // head: a slanted oval; stem on its right; flag at the top
    for (int32_t y = 18; y < 27; y++)
        for (int32_t x = 7; x < 19; x++) {
            int32_t dx = 2 * x - 25, dy = 2 * y - 44;
            if (dx * dx * 16 + dy * dy * 36 - dx * dy * 8 <= 36 * 16 * 4) plat_set_pixel(s, x, y, note);
        }
    for (int32_t y = 6; y < 22; y++)
        for (int32_t x = 17; x < 19; x++) plat_set_pixel(s, x, y, note);
    for (int32_t i = 0; i < 7; i++)
        for (int32_t t = 0; t < 2; t++) plat_set_pixel(s, 19 + i, 6 + i + t, note);
    return s;
}
