// Fonts: faces found through fontconfig, glyphs rendered once by SDL_ttf into masks of our own,
// so that drawing text is plain code and gives the same pixels on every run and backend.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_internal.h"

// A glyph's ink as runs: row y's runs are run[row_start[y]] .. run[row_start[y + 1] - 1], each
// a first column and a length, so drawing fills spans instead of testing every pixel of the
// cell.
struct PlatGlyphRun {
    uint16_t x, n;
};
struct PlatGlyph {
    int32_t advance, w, h;
    uint8_t *mask;          // w x h, 1 where the glyph has ink
    int32_t *row_start;     // h + 1 entries
    PlatGlyphRun *run;
};

struct PlatFont {
    int32_t height;     // cell height
    int32_t fixed_cell; // >0: every glyph sits in a cell this wide ("System")
    PlatGlyph glyphs[256];
};

static std::mutex plat_font_lock;
// Whether text is drawn from the glyph runs (1) or pixel by pixel from the masks (0, the
// reference the tests compare the runs with).
static std::atomic<int32_t> plat_text_runs{1};

void plat_text_use_runs(int32_t on) { plat_text_runs.store(on ? 1 : 0, std::memory_order_relaxed); }

// Windows-1252 for 0x80..0x9F; 0 where the code page has no character.
static const uint16_t plat_cp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

static uint32_t plat_byte_to_codepoint(int32_t b) {
    if (b < 0x20 || b == 0x7F) return 0;
    if (b >= 0x80 && b < 0xA0) return plat_cp1252[b - 0x80];
    return (uint32_t)b;
}

// The file of an installed family, or "" when fontconfig knows no family of that exact name.
static bool plat_find_face(const char *family, bool bold, bool mono, bool exact, char *out, size_t out_size) {
    out[0] = 0;
    if (!FcInit()) return false;
    FcPattern *pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *)family);
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    if (mono) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *m = FcFontMatch(nullptr, pat, &res);
    bool ok = false;
    if (m) {
        FcChar8 *file = nullptr, *fam = nullptr;
        bool same = true;
        if (exact) {
            same = false;
            for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; i++)
                if (strcasecmp((const char *)fam, family) == 0) same = true;
        }
        if (same && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
            std::snprintf(out, out_size, "%s", (const char *)file);
            ok = true;
        }
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return ok;
}

static void plat_font_path(const char *face, bool bold, bool mono, char *out, size_t out_size) {
    if (face && face[0] && strcasecmp(face, "System") != 0 && plat_find_face(face, bold, mono, true, out, out_size))
        return;
    const char *fallback = mono ? "DejaVu Sans Mono" : "DejaVu Sans";
    if (plat_find_face(fallback, bold, mono, true, out, out_size)) return;
    static const char *files[4] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    };
    std::snprintf(out, out_size, "%s", files[(mono ? 2 : 0) + (bold ? 1 : 0)]);
}

void plat_text_reset() {}

static void plat_font_free_glyphs(PlatFont *f) {
    for (auto &g : f->glyphs) {
        std::free(g.mask);
        std::free(g.row_start);
        std::free(g.run);
    }
}

// The runs of a glyph's mask; none (the mask alone is drawn) when there is no memory for them.
static void plat_glyph_runs(PlatGlyph &g) {
    int32_t count = 0;
    for (int32_t y = 0; y < g.h; y++)
        for (int32_t x = 0; x < g.w; x++)
            if (g.mask[(size_t)y * g.w + x] && (x == 0 || !g.mask[(size_t)y * g.w + x - 1])) count++;
    g.row_start = (int32_t *)std::calloc((size_t)g.h + 1, sizeof(int32_t));
    g.run = (PlatGlyphRun *)std::calloc(count ? (size_t)count : 1, sizeof(PlatGlyphRun));
    if (!g.row_start || !g.run || g.w > 65535) {
        std::free(g.row_start);
        std::free(g.run);
        g.row_start = nullptr;
        g.run = nullptr;
        return;
    }
    int32_t k = 0;
    for (int32_t y = 0; y < g.h; y++) {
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
    g.row_start[g.h] = k;
}

PlatFont *plat_font_create(const char *face, int32_t height, int32_t weight, int32_t fixed_pitch) {
    std::lock_guard<std::mutex> guard(plat_font_lock);
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    bool system = face && strcasecmp(face, "System") == 0;
    bool bold = weight >= 600;
    bool mono = system || fixed_pitch != 0;
    int32_t cell_h = system ? 16 : (height < 0 ? -height : height);
    if (cell_h == 0) cell_h = 16;
    if (cell_h > 512) cell_h = 512;
    int32_t cell_w = system ? 8 : 0;

    char path[1024];
    plat_font_path(face, bold, mono, path, sizeof path);
    TTF_Font *tf = TTF_OpenFont(path, cell_h);
    if (!tf) return nullptr;
    // The largest point size whose line fits the cell (and, for fixed cells, whose advance does).
    int32_t best = 1;
    for (int32_t pt = 1; pt <= cell_h * 2; pt++) {
        if (TTF_SetFontSize(tf, pt) != 0) break;
        if (TTF_FontHeight(tf) > cell_h) break;
        if (cell_w) {
            int minx, maxx, miny, maxy, adv;
            if (TTF_GlyphMetrics32(tf, 'M', &minx, &maxx, &miny, &maxy, &adv) == 0 && adv > cell_w) break;
        }
        best = pt;
    }
    TTF_SetFontSize(tf, best);
    TTF_SetFontHinting(tf, TTF_HINTING_MONO);
    if (bold && !strstr(path, "Bold")) TTF_SetFontStyle(tf, TTF_STYLE_BOLD);

    PlatFont *f = (PlatFont *)std::calloc(1, sizeof(PlatFont));
    if (!f) {
        TTF_CloseFont(tf);
        return nullptr;
    }
    f->height = cell_h;
    f->fixed_cell = cell_w;
    int32_t line_h = TTF_FontHeight(tf);
    int32_t top = (cell_h - line_h) / 2; // centre the font's line in the cell
    if (top < 0) top = 0;
    for (int32_t b = 0; b < 256; b++) {
        PlatGlyph &g = f->glyphs[b];
        uint32_t cp = plat_byte_to_codepoint(b);
        if (!cp || !TTF_GlyphIsProvided32(tf, cp)) {
            if (cp == 0) continue;
            cp = '?';
        }
        int minx, maxx, miny, maxy, adv;
        if (TTF_GlyphMetrics32(tf, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) continue;
        g.advance = cell_w ? cell_w : adv;
        SDL_Surface *gs = TTF_RenderGlyph32_Solid(tf, cp, SDL_Color{255, 255, 255, 255});
        if (!gs) continue;
        int32_t w = cell_w ? cell_w : gs->w;
        int32_t h = cell_h;
        g.mask = (uint8_t *)std::calloc((size_t)w * h, 1);
        if (g.mask) {
            g.w = w;
            g.h = h;
            // A fixed cell centres the glyph's own surface horizontally.
            int32_t ox = cell_w ? (cell_w - gs->w) / 2 : 0;
            SDL_LockSurface(gs);
            for (int32_t y = 0; y < gs->h; y++) {
                int32_t ty = y + top;
                if (ty < 0 || ty >= h) continue;
                const uint8_t *row = (const uint8_t *)gs->pixels + (size_t)y * gs->pitch;
                for (int32_t x = 0; x < gs->w; x++) {
                    int32_t tx = x + ox;
                    if (tx < 0 || tx >= w) continue;
                    if (row[x]) g.mask[(size_t)ty * w + tx] = 1;
                }
            }
            SDL_UnlockSurface(gs);
            plat_glyph_runs(g);
        }
        SDL_FreeSurface(gs);
    }
    TTF_CloseFont(tf);
    return f;
}

void plat_font_destroy(PlatFont *f) {
    if (!f) return;
    plat_font_free_glyphs(f);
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
        if (g.run && plat_text_runs.load(std::memory_order_relaxed)) {
            // Rows inside the clip only, then each run cut to the clip's columns.
            int64_t y0 = (int64_t)t - y > 0 ? (int64_t)t - y : 0, y1 = (int64_t)b - y < g.h ? (int64_t)b - y : g.h;
            for (int64_t gy = y0; gy < y1; gy++) {
                uint32_t *row = dst->pixels + (size_t)(y + gy) * dst->pitch;
                for (int32_t k = g.row_start[gy]; k < g.row_start[gy + 1]; k++) {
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
