// Fonts: drawing the glyph masks a backend's rasterizer made, so that drawing text is plain code
// and gives the same pixels on every run and backend.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/plat_internal.h"

// Whether text is drawn from the glyph runs (1) or pixel by pixel from the masks (0, the
// reference the tests compare the runs with).
static std::atomic<int32_t> plat_text_runs{1};

// Relaxed order is enough, as the flag guards no other data: both ways of drawing read glyphs that
// are already complete.
void plat_text_use_runs(int32_t on) { plat_text_runs.store(on ? 1 : 0, std::memory_order_relaxed); }

// Windows-1252 for 0x80..0x9F; 0 where the code page has no character.
static const uint16_t plat_cp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80..0x9F have the same number in Unicode, so 0xE9 stays 0xE9 while 0x80 is
// looked up as 0x20AC. Control codes and 0x7F give 0. A plain char must be made unsigned first,
// since negative values give 0 too.
uint32_t plat_byte_to_codepoint(int32_t b) {
    if (b < 0x20 || b == 0x7F) return 0;
    if (b >= 0x80 && b < 0xA0) return plat_cp1252[b - 0x80];
    return (uint32_t)b;
}

// Counts the runs in a first pass, then allocates and fills them in a second. Old arrays are not
// freed, so call it once per glyph. On failure both pointers are null, and plat_text_glyphs draws
// from the mask.
void plat_glyph_runs(PlatGlyph &g) {
    int32_t count = 0;
    for (int32_t y = 0; y < g.h; y++)
        for (int32_t x = 0; x < g.w; x++)
            if (g.mask[(size_t)y * g.w + x] && (x == 0 || !g.mask[(size_t)y * g.w + x - 1])) count++;
    g.row_start = (int32_t *)std::calloc((size_t)g.h + 1, sizeof(int32_t));
    // At least one entry, so a blank glyph does not ask for zero bytes, where a null result would
    // look like a failure.
    g.run = (PlatGlyphRun *)std::calloc(count ? (size_t)count : 1, sizeof(PlatGlyphRun));
    // A run keeps its column and length in 16 bits, so wider glyphs get no runs.
    if (!g.row_start || !g.run || g.w > 65535) {
        std::free(g.row_start);
        std::free(g.run);
        g.row_start = nullptr;
        g.run = nullptr;
        return;
    }
    int32_t k = 0;
    for (int32_t y = 0; y < g.h; y++) {
        // A row 0 1 1 0 1 gives the runs {1, 2} and {4, 1}, and the next row starts two entries
        // later.
        g.row_start[y] = k;
        const uint8_t *m = g.mask + (size_t)y * g.w;
        for (int32_t x = 0; x < g.w;) {
            if (!m[x]) {
                x++;
                continue;
            }
            int32_t e = x;
            while (e < g.w && m[e]) e++;
            g.run[k++] = PlatGlyphRun{(uint16_t)x, (uint16_t)(e - x)};
            x = e;
        }
    }
    // The extra entry closes the last row, so each row ends where the next begins; a row without
    // ink has two equal starts.
    g.row_start[g.h] = k;
}

// The font and its glyph arrays are released with free, so a rasterizer must allocate them with
// the malloc family and give each glyph a mask of its own.
void plat_font_destroy(PlatFont *f) {
    if (!f) return;
    for (auto &g : f->glyphs) {
        std::free(g.mask);
        std::free(g.row_start);
        std::free(g.run);
    }
    std::free(f);
}

int32_t plat_font_height(const PlatFont *f) { return f ? f->height : 0; }

// The width is the sum of the advances on a single line. Null text still gives the font's height;
// a null font gives 0 by 0.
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
    // Kept in 64 bits so that a long text or an extreme x does not wrap round.
    int64_t pen = x;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        const PlatGlyph &g = f->glyphs[*p];
        // Glyphs are drawn from the pen rightwards, so once it reaches the right edge nothing
        // later can show, as long as advances are not negative.
        if (pen >= r) break;
        if (g.run && plat_text_runs.load(std::memory_order_relaxed)) {
            // Rows inside the clip only, then each run cut to the clip's columns.
            int64_t y0 = (int64_t)t - y > 0 ? (int64_t)t - y : 0, y1 = (int64_t)b - y < g.h ? (int64_t)b - y : g.h;
            for (int64_t gy = y0; gy < y1; gy++) {
                uint32_t *row = dst->pixels + (size_t)(y + gy) * dst->pitch;
                for (int32_t k = g.row_start[gy]; k < g.row_start[gy + 1]; k++) {
                    // With the clip starting at 10 and the pen at 8, a run {1, 5} covers 9 to 13
                    // and is cut to 10 to 13. A run wholly outside ends up with a not below e and
                    // draws nothing.
                    int64_t a = pen + g.run[k].x, e = a + g.run[k].n;
                    if (a < l) a = l;
                    if (e > r) e = r;
                    for (int64_t px = a; px < e; px++) row[px] = fg;
                }
            }
        } else if (g.mask) {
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
    // The right edge is held at INT32_MAX: x 2147483600 plus a width of 100 would otherwise wrap
    // to a negative number.
    PlatRect all = {x, y, (int32_t)((int64_t)x + e.cx > INT32_MAX ? INT32_MAX : x + e.cx), y + e.cy};
    if (!transparent) plat_fill_rect_color(dst, &all, bg);
    // The widest possible clip, which leaves only the surface's own edges as limits.
    PlatRect clip = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    plat_text_glyphs(dst, f, text, x, y, plat_color_to_pixel(fg), clip);
}

void plat_text_draw_clipped(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x,
                            int32_t y, const PlatRect *box, PlatColor fg, PlatColor bg,
                            int32_t transparent) {
    if (!dst || !f || !box) return;
    // Fills the whole box, not just the text's extent, and does so before the glyphs go on top.
    // With null text the box is still painted.
    if (!transparent) plat_fill_rect_color(dst, box, bg);
    if (text) plat_text_glyphs(dst, f, text, x, y, plat_color_to_pixel(fg), *box);
}
