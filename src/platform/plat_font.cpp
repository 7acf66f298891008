// Fonts: drawing the glyph masks a backend's rasterizer made, so that drawing text is plain code
// and gives the same pixels on every run and backend.
#include <cstdint>
#include <cstdlib>

#include "platform/plat_internal.h"

// Windows-1252 for 0x80..0x9F; 0 where the code page has no character.
static const uint16_t plat_cp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t plat_byte_to_codepoint(int32_t b) {
    if (b < 0x20 || b == 0x7F) return 0;
    if (b >= 0x80 && b < 0xA0) return plat_cp1252[b - 0x80];
    return (uint32_t)b;
}

void plat_font_destroy(PlatFont *f) {
    if (!f) return;
    for (auto &g : f->glyphs) std::free(g.mask);
    std::free(f);
}

int32_t plat_font_height(const PlatFont *f) { return f ? f->height : 0; }

PlatSize plat_text_extent(const PlatFont *f, const char *text) {
    PlatSize s = {0, 0};
    if (!f) return s;
    s.cy = f->height;
    if (!text) return s;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) s.cx += f->glyphs[*p].advance;
    return s;
}

// Draws glyph pixels, keeping inside clip (left, top, right, bottom) and the surface.
static void plat_text_glyphs(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x, int32_t y,
                             uint32_t fg, const PlatRect &clip) {
    int32_t l = clip.left < 0 ? 0 : clip.left, t = clip.top < 0 ? 0 : clip.top;
    int32_t r = clip.right > dst->width ? dst->width : clip.right;
    int32_t b = clip.bottom > dst->height ? dst->height : clip.bottom;
    int64_t pen = x;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        const PlatGlyph &g = f->glyphs[*p];
        if (pen >= r) break;
        if (g.mask) {
            for (int32_t gy = 0; gy < g.h; gy++) {
                int64_t py = (int64_t)y + gy;
                if (py < t || py >= b) continue;
                uint32_t *row = dst->pixels + (size_t)py * dst->pitch;
                const uint8_t *m = g.mask + (size_t)gy * g.w;
                for (int32_t gx = 0; gx < g.w; gx++) {
                    int64_t px = pen + gx;
                    if (m[gx] && px >= l && px < r) row[px] = fg;
                }
            }
        }
        pen += g.advance;
    }
}

void plat_text_draw(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x, int32_t y,
                    PlatColor fg, PlatColor bg, int32_t transparent) {
    if (!dst || !f || !text) return;
    PlatSize e = plat_text_extent(f, text);
    PlatRect all = {x, y, (int32_t)((int64_t)x + e.cx > INT32_MAX ? INT32_MAX : x + e.cx), y + e.cy};
    if (!transparent) plat_fill_rect_color(dst, &all, bg);
    PlatRect clip = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    plat_text_glyphs(dst, f, text, x, y, plat_color_to_pixel(fg), clip);
}

void plat_text_draw_clipped(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x,
                            int32_t y, const PlatRect *box, PlatColor fg, PlatColor bg,
                            int32_t transparent) {
    if (!dst || !f || !box) return;
    if (!transparent) plat_fill_rect_color(dst, box, bg);
    if (text) plat_text_glyphs(dst, f, text, x, y, plat_color_to_pixel(fg), *box);
}
