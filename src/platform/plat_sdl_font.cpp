// Font rasterizer: faces found through fontconfig, glyphs rendered once by SDL_ttf into masks of
// our own.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_internal.h"

// Turns a requested face, height and weight into 256 one-byte-per-pixel glyph masks, one for each
// byte value. A face name is resolved to a font file, the file is opened at a trial size, the size
// is fitted to the cell, and each byte's glyph is then rendered and copied into its mask. The lock
// is held for the whole of a font's creation, so fontconfig lookups and SDL_ttf calls made here
// never overlap.
static std::mutex plat_font_lock;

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
    // Both substitutions must run before the match: they apply the configured aliases and fill in
    // the properties left unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *m = FcFontMatch(nullptr, pat, &res);
    bool ok = false;
    if (m) {
        FcChar8 *file = nullptr, *fam = nullptr;
        bool same = true;
        if (exact) {
            // The match returns the nearest font even for an unknown family, so every name the
            // result carries is compared with the request, ignoring case.
            same = false;
            for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; i++)
                if (strcasecmp((const char *)fam, family) == 0) same = true;
        }
        // The file string belongs to the matched pattern, so it is copied out before the pattern
        // is destroyed.
        if (same && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
            std::snprintf(out, out_size, "%s", (const char *)file);
            ok = true;
        }
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return ok;
}

// Tries the named face, then the DejaVu family through fontconfig, then a fixed path. That last
// path is not checked here; if the file is absent, opening it fails and no font is created.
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
    // Monospace adds 2 and bold adds 1: bold monospace gives index 3, DejaVuSansMono-Bold.ttf.
    std::snprintf(out, out_size, "%s", files[(mono ? 2 : 0) + (bold ? 1 : 0)]);
}

void plat_text_reset() {}

PlatFont *plat_font_create(const char *face, int32_t height, int32_t weight, int32_t fixed_pitch) {
    std::lock_guard<std::mutex> guard(plat_font_lock);
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    bool system = face && strcasecmp(face, "System") == 0;
    bool bold = weight >= 600;
    bool mono = system || fixed_pitch != 0;
    // The sign of the height is dropped, so -13 and 13 both give a 13-pixel cell; "System" is
    // fixed at 8 by 16 whatever was asked.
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
    // Sizes are tried upwards and the search ends at the first that fails, leaving best at the
    // last that fitted, or at 1 if none did.
    for (int32_t pt = 1; pt <= cell_h * 2; pt++) {
        if (TTF_SetFontSize(tf, pt) != 0) break;
        if (TTF_FontHeight(tf) > cell_h) break;
        if (cell_w) {
            int minx, maxx, miny, maxy, adv;
            if (TTF_GlyphMetrics32(tf, 'M', &minx, &maxx, &miny, &maxy, &adv) == 0 && adv > cell_w) break;
        }
        best = pt;
    }
    // The search usually stops on a size that is too large, so the best one is set again.
    TTF_SetFontSize(tf, best);
    TTF_SetFontHinting(tf, TTF_HINTING_MONO);
    // Bold is synthesized only when the path lacks "Bold", or a real bold file would be thickened
    // twice.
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
            // A byte without a code point keeps its zeroed glyph; one the font merely lacks is
            // drawn as a question mark.
            if (cp == 0) continue;
            cp = '?';
        }
        int minx, maxx, miny, maxy, adv;
        if (TTF_GlyphMetrics32(tf, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) continue;
        // Set before rendering, so a glyph whose rendering fails still moves the pen.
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
                    // Solid rendering gives 8-bit palette indices with 0 as background, so a
                    // nonzero byte is ink.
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
