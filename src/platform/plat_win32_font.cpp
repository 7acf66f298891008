// Font rasterizer on Windows: GDI draws each glyph once, without anti-aliasing, into a bitmap
// of our own, and its pixels become the glyph's mask; drawing text is then the shared code.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_internal.h"

static std::mutex plat_font_lock;

void plat_text_reset() {}

static HFONT plat_win32_make_font(const char *face, int32_t cell_h, bool bold, bool mono) {
    return CreateFontA(cell_h, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                       (mono ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE, face);
}

static int CALLBACK plat_win32_face_seen(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM found) {
    *(int *)found = 1;
    return 0;
}

// Whether GDI has a family of exactly that name (its font mapper would otherwise pick some
// face of its own, bitmap faces included).
static bool plat_win32_face_installed(HDC dc, const char *face) {
    if (!face || !face[0] || std::strlen(face) >= LF_FACESIZE) return false;
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, face);
    int found = 0;
    EnumFontFamiliesExA(dc, &lf, plat_win32_face_seen, (LPARAM)&found, 0);
    return found != 0;
}

PlatFont *plat_font_create(const char *face, int32_t height, int32_t weight, int32_t fixed_pitch) {
    std::lock_guard<std::mutex> guard(plat_font_lock);
    bool system = face && _stricmp(face, "System") == 0;
    bool bold = weight >= 600;
    bool mono = system || fixed_pitch != 0;
    int32_t cell_h = system ? 16 : (height < 0 ? -height : height);
    if (cell_h == 0) cell_h = 16;
    if (cell_h > 512) cell_h = 512;
    int32_t cell_w = system ? 8 : 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return nullptr;
    // A face that is not installed: the system's own sans-serif or fixed-pitch face, else the
    // DejaVu faces the Linux build falls back to.
    const char *name = system ? nullptr : face;
    if (!plat_win32_face_installed(dc, name)) {
        static const char *const sans[] = {"Tahoma", "DejaVu Sans"}, *const fixed[] = {"Courier New", "DejaVu Sans Mono"};
        const char *const *list = mono ? fixed : sans;
        name = plat_win32_face_installed(dc, list[0]) ? list[0] : list[1];
    }
    // The largest font whose cell fits (and, for fixed cells, whose advance does).
    HFONT font = nullptr;
    for (int32_t h = cell_h; h >= 1; h--) {
        HFONT f = plat_win32_make_font(name, h, bold, mono);
        if (!f) continue;
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICA tm;
        bool fits = GetTextMetricsA(dc, &tm) && tm.tmHeight <= cell_h;
        if (fits && cell_w) {
            SIZE sz;
            fits = GetTextExtentPoint32A(dc, "M", 1, &sz) && sz.cx <= cell_w;
        }
        SelectObject(dc, old);
        if (fits) {
            font = f;
            break;
        }
        DeleteObject(f);
    }
    if (!font) {
        DeleteDC(dc);
        return nullptr;
    }
    PlatFont *pf = (PlatFont *)std::calloc(1, sizeof(PlatFont));
    if (!pf) {
        DeleteObject(font);
        DeleteDC(dc);
        return nullptr;
    }
    pf->height = cell_h;
    pf->fixed_cell = cell_w;
    HGDIOBJ old_font = SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    int32_t top = (cell_h - tm.tmHeight) / 2; // centre the font's line in the cell
    if (top < 0) top = 0;
    // One glyph bitmap, wide enough for any glyph of the font.
    int32_t bw = tm.tmMaxCharWidth * 2 + cell_h + 8, bh = cell_h;
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bw;
    bi.bmiHeader.biHeight = -bh; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
        SelectObject(dc, old_font);
        DeleteObject(font);
        DeleteDC(dc);
        std::free(pf);
        return nullptr;
    }
    HGDIOBJ old_bmp = SelectObject(dc, bmp);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const uint32_t *px = (const uint32_t *)bits;
    for (int32_t b = 0; b < 256; b++) {
        PlatGlyph &g = pf->glyphs[b];
        uint32_t cp = plat_byte_to_codepoint(b);
        if (!cp) continue;
        WCHAR ch = (WCHAR)cp;
        WORD index = 0;
        if (GetGlyphIndicesW(dc, &ch, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index == 0xFFFF) ch = L'?';
        SIZE sz;
        if (!GetTextExtentPoint32W(dc, &ch, 1, &sz)) continue;
        int32_t adv = sz.cx;
        g.advance = cell_w ? cell_w : adv;
        int32_t w = cell_w ? cell_w : adv;
        if (w <= 0 || w > bw) continue;
        RECT all = {0, 0, bw, bh};
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, L"", 0, nullptr);
        // A fixed cell centres the glyph horizontally.
        int32_t ox = cell_w ? (cell_w - adv) / 2 : 0;
        int32_t dx = ox < 0 ? 0 : ox;
        TextOutW(dc, dx, top, &ch, 1);
        GdiFlush();
        g.mask = (uint8_t *)std::calloc((size_t)w * cell_h, 1);
        if (!g.mask) continue;
        g.w = w;
        g.h = cell_h;
        for (int32_t y = 0; y < cell_h; y++)
            for (int32_t x = 0; x < w; x++)
                if (px[(size_t)y * bw + x] & 0x00FFFFFFu) g.mask[(size_t)y * w + x] = 1;
        plat_glyph_runs(g);
    }
    SelectObject(dc, old_bmp);
    SelectObject(dc, old_font);
    DeleteObject(bmp);
    DeleteObject(font);
    DeleteDC(dc);
    return pf;
}
