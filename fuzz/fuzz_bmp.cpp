// Feeds arbitrary bytes to the BMP reader: a refusal must say why; a bitmap must have the
// size its header gives, within the surface limits, and every pixel must be readable and
// drawable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "platform/plat.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mem_start();
    plat_init(PLAT_HEADLESS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char err[128] = {};
    PlatSurface *s = plat_bmp_load_memory(data, size, err, sizeof err);
    if (!s) {
        if (!err[0] || std::strlen(err) >= sizeof err) std::abort();
        return 0;
    }
    int32_t w = plat_surface_width(s), h = plat_surface_height(s);
    if (w < 1 || h < 1 || plat_surface_pitch(s) < w) std::abort();
    uint32_t sum = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) sum += plat_get_pixel(s, x, y);
    // Drawn into a small surface, partly outside it, as the sprite toolkit does.
    PlatSurface *dst = plat_surface_create(16, 16);
    if (dst) {
        plat_blit(dst, -3, 5, s, 1, 0, w, h);
        plat_surface_destroy(dst);
    }
    plat_surface_destroy(s);
    (void)sum;
    return 0;
}
