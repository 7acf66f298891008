// Surfaces, BMP files, copies, image lists, brushes, pens and lines. Pure code over our own
// pixel arrays, the same for both backends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cursor.h"
#include "base/mem.h"
#include "base/readfile.h"
#include "platform/plat_internal.h"

// Larger surfaces than this are refused (a skin bitmap or a window never comes close).
static const int32_t plat_max_side = 16384;

// Returns a surface the caller owns and releases with plat_surface_destroy, or null when a side is
// out of range or memory runs out. calloc leaves it black. The side limit also keeps the byte
// count in range: 16384 x 16384 pixels of 4 bytes is 2^30.
PlatSurface *plat_surface_create(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > plat_max_side || height > plat_max_side) return nullptr;
    PlatSurface *s = (PlatSurface *)std::calloc(1, sizeof(PlatSurface));
    if (!s) return nullptr;
    s->pixels = (uint32_t *)std::calloc((size_t)width * (size_t)height, sizeof(uint32_t));
    if (!s->pixels) {
        std::free(s);
        return nullptr;
    }
    s->width = width;
    s->height = height;
    // Pitch counts pixels, not bytes, so row y starts at pixels + y * pitch without scaling.
    s->pitch = width;
    return s;
}

// Takes null, so error paths need no test of their own. The pixel array goes first because its
// pointer lives inside the struct.
void plat_surface_destroy(PlatSurface *s) {
    if (!s) return;
    std::free(s->pixels);
    std::free(s);
}

int32_t plat_surface_width(const PlatSurface *s) { return s ? s->width : 0; }
int32_t plat_surface_height(const PlatSurface *s) { return s ? s->height : 0; }
int32_t plat_surface_pitch(const PlatSurface *s) { return s ? s->pitch : 0; }
uint32_t *plat_surface_pixels(PlatSurface *s) { return s ? s->pixels : nullptr; }

// A point outside the surface reads as 0, which a caller can't tell from a black pixel.
uint32_t plat_get_pixel(const PlatSurface *s, int32_t x, int32_t y) {
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
    return s->pixels[(size_t)y * s->pitch + x];
}

void plat_set_pixel(PlatSurface *s, int32_t x, int32_t y, uint32_t pixel) {
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return;
    // The top byte is kept at zero because plat_copy compares whole 32-bit words with the key; a
    // stray high byte would make a key-coloured pixel opaque.
    s->pixels[(size_t)y * s->pitch + x] = pixel & 0xFFFFFFu;
}

// ---------------------------------------------------------------------------------------------
// BMP reader. Every offset and size comes from the file, so each is checked before use.

static void plat_bmp_error(char *err, int32_t err_size, const char *text) {
    // A null buffer or zero size means the caller wants no text. snprintf cuts long text to fit
    // and still ends it with a zero byte.
    if (err && err_size > 0) std::snprintf(err, (size_t)err_size, "%s", text);
}

static uint32_t rd16(const uint8_t *p) { return cur_le16(p); }
static uint32_t rd32(const uint8_t *p) { return cur_le32(p); }

// Position and width of a channel mask, to scale a masked value to 8 bits.
static void plat_mask_shift(uint32_t mask, int32_t *shift, int32_t *bits) {
    *shift = 0;
    *bits = 0;
    // A zero mask has no set bit to find, so the loop below would never end.
    if (!mask) return;
    while (!(mask & 1u)) {
        mask >>= 1;
        (*shift)++;
    }
    // Counts the first unbroken run of ones. Mask 0x07E0 gives shift 5 and bits 6.
    while (mask & 1u) {
        mask >>= 1;
        (*bits)++;
    }
}

// Channels of eight bits or more keep their top eight bits. Narrower ones are stretched so that
// the full value reaches 255, with maxv / 2 added to round to nearest: for 5 bits, 31 gives 255
// and 16 gives (4080 + 15) / 31 = 132.
static uint32_t plat_mask_value(uint32_t v, uint32_t mask, int32_t shift, int32_t bits) {
    if (!mask || bits == 0) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return x >> (bits - 8);
    uint32_t maxv = (1u << bits) - 1;
    return (x * 255 + maxv / 2) / maxv;
}

// Decodes in file order: header, masks, palette, pixels. Success gives a new surface the caller
// must destroy; failure gives null with a reason in err. bound may be null, and a limit in it of 0
// or less is not applied.
PlatSurface *plat_bmp_load_memory(const void *data, size_t size, char *err, int32_t err_size, const PlatBmpBound *bound) {
    const uint8_t *f = (const uint8_t *)data;
    // 14 bytes of file header plus 12 of the smallest bitmap header. The length test stands before
    // f[0] and f[1] so that a short buffer is not read.
    if (!f || size < 14 + 12 || f[0] != 'B' || f[1] != 'M') {
        plat_bmp_error(err, err_size, "not a BMP file");
        return nullptr;
    }
    // The cursor checks every read against the end; what ran out is told in the BMP's words.
    ByteCursor c = cur_make(f, size);
    uint32_t data_offset = 0, hsize = 0;
    const uint8_t *h = nullptr;
    // Offset 10 holds the start of the pixel data and offset 14 the header size. The 26-byte
    // minimum above already covers both fields, so these results are not tested.
    cur_seek(c, 10, "the file header");
    cur_u32(c, data_offset, "the file header");
    cur_u32(c, hsize, "the file header");
    // The header's size is its own first field.
    if (hsize < 12 || hsize > 4096 || !cur_seek(c, 14, "the bitmap header") || !cur_view(c, hsize, &h, "the bitmap header")) {
        plat_bmp_error(err, err_size, "truncated file");
        return nullptr;
    }
    // 64 bits wide so that a stored height of -2147483648 can be negated below; it becomes
    // 2147483648 and fails the side limit.
    int64_t width, height;
    uint32_t planes, bpp, compression = 0, colors_used = 0;
    // The 12-byte header has 16-bit sizes, no compression or colour count fields, and palette
    // entries of 3 bytes instead of 4.
    bool core = hsize == 12;
    if (core) {
        width = rd16(h + 4);
        height = (int16_t)rd16(h + 6);
        planes = rd16(h + 8);
        bpp = rd16(h + 10);
    } else {
        // The fields read below reach up to byte 35 of the header, so sizes from 13 to 39 are
        // refused first.
        if (hsize < 40) {
            plat_bmp_error(err, err_size, "unknown BMP header");
            return nullptr;
        }
        width = (int32_t)rd32(h + 4);
        height = (int32_t)rd32(h + 8);
        planes = rd16(h + 12);
        bpp = rd16(h + 14);
        compression = rd32(h + 16);
        colors_used = rd32(h + 32);
    }
    // A negative height marks rows stored from the top down; the sign is remembered here and the
    // rest works with the positive height.
    bool top_down = height < 0;
    if (top_down) height = -height;
    if (planes != 1 || width < 1 || height < 1 || width > plat_max_side || height > plat_max_side) {
        plat_bmp_error(err, err_size, "bad BMP size");
        return nullptr;
    }
    // Tested before the surface is allocated, so an oversized picture is turned away without
    // claiming its memory. The product is 64-bit and both sides are already limited.
    if (bound && ((bound->width > 0 && width > bound->width) || (bound->height > 0 && height > bound->height) ||
                  (bound->pixels > 0 && width * height > bound->pixels))) {
        char text[160];
        std::snprintf(text, sizeof text, "too large (%lld x %lld pixels, at most %d x %d and %lld in all)",
                      (long long)width, (long long)height, bound->width, bound->height, (long long)bound->pixels);
        plat_bmp_error(err, err_size, text);
        return nullptr;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        plat_bmp_error(err, err_size, "unsupported bit depth");
        return nullptr;
    }
    // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS
    bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
    // Compression has to agree with the depth: value 1 with 4 bits per pixel, or masks with 24,
    // matches neither flag and is refused below.
    bool fields = (compression == 3 || compression == 6) && (bpp == 16 || bpp == 32);
    if (compression != 0 && !rle && !fields) {
        plat_bmp_error(err, err_size, "unsupported compression");
        return nullptr;
    }
    // The run decoder further down places rows from the bottom up and has no top-down path.
    if (rle && top_down) {
        plat_bmp_error(err, err_size, "bad BMP size");
        return nullptr;
    }

    // Channel masks.
    uint32_t rmask = 0, gmask = 0, bmask = 0;
    // Default layouts for files that bring no masks: 5-5-5 for 16 bits, one byte per channel for
    // 32. The 24-bit case reads its bytes directly and leaves the masks at zero.
    if (bpp == 16) {
        rmask = 0x7C00;
        gmask = 0x03E0;
        bmask = 0x001F;
    } else if (bpp == 32) {
        rmask = 0xFF0000;
        gmask = 0xFF00;
        bmask = 0xFF;
    }
    if (fields) {
        // Masks follow a 40-byte header, or sit inside a larger one.
        ByteCursor m = cur_make(f, size);
        if (!cur_seek(m, 14 + 40, "the masks") || !cur_u32(m, rmask, "the masks") || !cur_u32(m, gmask, "the masks") ||
            !cur_u32(m, bmask, "the masks")) {
            plat_bmp_error(err, err_size, "truncated file");
            return nullptr;
        }
    }
    int32_t rs, rb, gs, gb, bs, bb;
    // Worked out once here because the pixel loop needs them for each 16-bit or 32-bit pixel.
    plat_mask_shift(rmask, &rs, &rb);
    plat_mask_shift(gmask, &gs, &gb);
    plat_mask_shift(bmask, &bs, &bb);

    // Palette.
    uint32_t palette[256] = {0};
    uint32_t pal_count = 0;
    if (bpp <= 8) {
        uint32_t maxc = 1u << bpp;
        // A count of zero means a full table, and a larger count is cut to it, which keeps the
        // index inside palette[256]. At 4 bits, 0 and 20 both give 16, while 10 stays 10 and
        // indexes 10 to 15 draw black.
        pal_count = colors_used && colors_used < maxc ? colors_used : maxc;
        size_t entry = core ? 3 : 4;
        size_t ppos = 14 + (size_t)hsize + (compression == 3 && !core && hsize == 40 ? 12 : 0);
        // A palette cut short by the pixel data keeps what fits (the rest stays black).
        size_t pend = data_offset > ppos && data_offset <= size ? data_offset : size;
        // The cursor ends at pend, so the loop stops at the first entry that would run into the
        // pixel data.
        ByteCursor pc = cur_make(f, pend);
        cur_seek(pc, ppos, "the palette");
        for (uint32_t i = 0; i < pal_count; i++) {
            const uint8_t *e = nullptr;
            if (!cur_view(pc, entry, &e, "the palette")) break;
            // Entries are stored blue, green, red; this packs them as 0xRRGGBB, the order the
            // surface uses.
            palette[i] = ((uint32_t)e[2] << 16) | ((uint32_t)e[1] << 8) | e[0];
        }
    }

    if (data_offset >= size || !cur_seek(c, data_offset, "the pixels")) {
        plat_bmp_error(err, err_size, "truncated file");
        return nullptr;
    }
    // Created after the header checks, so the error returns above have no surface to free. From
    // here on a failure must destroy it.
    PlatSurface *s = plat_surface_create((int32_t)width, (int32_t)height);
    if (!s) {
        plat_bmp_error(err, err_size, "out of memory");
        return nullptr;
    }
    size_t avail = cur_left(c);

    if (rle) {
        // Rows run bottom to top; skipped pixels stay index 0's colour as Windows shows them.
        int32_t x = 0, y = 0; // y counted from the bottom
        for (int32_t yy = 0; yy < s->height; yy++)
            for (int32_t xx = 0; xx < s->width; xx++) s->pixels[(size_t)yy * s->pitch + xx] = palette[0];
        ByteCursor rc = c;
        // x stops at the row's end: runs and deltas past it draw nothing, and a file full of
        // them cannot carry x beyond the int range.
        auto put = [&](uint32_t idx) {
            // y = 0 is the bottom row and lands at height - 1. An index beyond the palette count
            // draws black.
            if (x < s->width && y < s->height)
                s->pixels[(size_t)(s->height - 1 - y) * s->pitch + x] = idx < pal_count ? palette[idx] : 0;
            if (x < s->width) x++;
        };
        for (;;) {
            const uint8_t *ab = nullptr, *d = nullptr;
            if (!cur_view(rc, 2, &ab, "a run")) break; // missing end marker: keep what was read
            uint32_t a = ab[0], b = ab[1];
            // A non-zero first byte is a repeat count. Zero makes the second byte a code: 0 ends
            // the row, 1 ends the picture, 2 is a jump, and 3 or more is a literal run of that
            // many pixels.
            if (a > 0) {
                for (uint32_t k = 0; k < a; k++) {
                    if (bpp == 8) put(b);
                    else put(k & 1 ? (b & 0x0F) : (b >> 4));
                }
            } else if (b == 0) {
                x = 0;
                y++;
            } else if (b == 1) {
                break;
            } else if (b == 2) {
                if (!cur_view(rc, 2, &d, "a delta")) break;
                // Both bytes are unsigned, so a jump goes right and up, never back. The pixels
                // passed over keep the fill colour.
                x += d[0];
                if (x > s->width) x = s->width;
                y += d[1];
            } else {
                // Two pixels share a byte at 4 bits, and an odd count rounds up: 5 pixels take 3
                // bytes, followed by one byte of padding.
                size_t nbytes = bpp == 8 ? b : (b + 1) / 2;
                if (!cur_view(rc, nbytes, &d, "a literal run")) break;
                for (uint32_t k = 0; k < b; k++) {
                    if (bpp == 8) put(d[k]);
                    else put(k & 1 ? (d[k / 2] & 0x0F) : (d[k / 2] >> 4));
                }
                // Literal runs are padded to a whole word; the padding may be missing at the end.
                if (nbytes & 1) cur_skip(rc, cur_left(rc) ? 1 : 0, "a literal run");
            }
            // Tested after each code, so decoding ends once the top row is passed and y can't keep
            // growing on a long file.
            if (y >= s->height) break;
        }
        return s;
    }

    // Rows are padded to 4 bytes. Width 5 at 24 bits is 120 bits: (120 + 31) / 32 = 4 words, 16
    // bytes.
    size_t row_bytes = (((size_t)width * bpp + 31) / 32) * 4;
    const uint8_t *px = nullptr;
    // This one test covers the whole pixel block, so the loop below reads its rows without further
    // checks. Surplus bytes after the block are accepted.
    if (row_bytes * (size_t)height > avail || !cur_view(c, row_bytes * (size_t)height, &px, "the pixels")) {
        // Windows refuses bitmaps whose pixel data is cut short.
        plat_surface_destroy(s);
        plat_bmp_error(err, err_size, "truncated file");
        return nullptr;
    }
    for (int32_t row = 0; row < s->height; row++) {
        const uint8_t *r = px + row_bytes * (size_t)row;
        int32_t y = top_down ? row : s->height - 1 - row;
        uint32_t *out = s->pixels + (size_t)y * s->pitch;
        for (int32_t x = 0; x < s->width; x++) {
            // Hides the cursor of the same name inside this loop; px already points at the data,
            // so the cursor is no longer needed.
            uint32_t c;
            switch (bpp) {
            case 1: {
                // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 and shifts
                // by 5.
                uint32_t idx = (r[x >> 3] >> (7 - (x & 7))) & 1;
                c = idx < pal_count ? palette[idx] : 0;
                break;
            }
            case 4: {
                uint32_t idx = (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
                c = idx < pal_count ? palette[idx] : 0;
                break;
            }
            case 8: {
                uint32_t idx = r[x];
                c = idx < pal_count ? palette[idx] : 0;
                break;
            }
            case 16: {
                uint32_t v = rd16(r + 2 * x);
                c = (plat_mask_value(v, rmask, rs, rb) << 16) | (plat_mask_value(v, gmask, gs, gb) << 8) |
                    plat_mask_value(v, bmask, bs, bb);
                break;
            }
            case 24:
                c = ((uint32_t)r[3 * x + 2] << 16) | ((uint32_t)r[3 * x + 1] << 8) | r[3 * x];
                break;
            default: {
                // Bits outside the three masks are dropped, so a fourth channel byte doesn't reach
                // the surface.
                uint32_t v = rd32(r + 4 * x);
                c = (plat_mask_value(v, rmask, rs, rb) << 16) | (plat_mask_value(v, gmask, gs, gb) << 8) |
                    plat_mask_value(v, bmask, bs, bb);
                break;
            }
            }
            out[x] = c;
        }
    }
    return s;
}

// Reads the whole file into memory and hands it to plat_bmp_load_memory. On a read failure err
// gets the reader's own reason, otherwise the decoder's.
PlatSurface *plat_bmp_load(const char *path, char *err, int32_t err_size, const PlatBmpBound *bound) {
    int64_t n = 0;
    ReadFileStatus why = READFILE_OK;
    uint8_t *buf = readfile_load(path, &n, &why, "BM");
    if (!buf) {
        plat_bmp_error(err, err_size, readfile_reason());
        return nullptr;
    }
    PlatSurface *s = plat_bmp_load_memory(buf, (size_t)n, err, err_size, bound);
    // The surface has its own pixel array, so the file buffer can go whether decoding worked or
    // not.
    mem_free(buf);
    return s;
}

// Writes an uncompressed 24-bit file whatever the surface was loaded from. Returns 1 only if the
// header, the rows and the close all succeed.
int32_t plat_bmp_save(const PlatSurface *s, const char *path) {
    if (!s || !path) return 0;
    FILE *fp = std::fopen(path, "wb");
    if (!fp) return 0;
    // Three bytes per pixel rounded up to a multiple of 4: width 5 gives (15 + 3) & ~3 = 16.
    uint32_t row = ((uint32_t)s->width * 3 + 3) & ~3u;
    uint32_t img = row * (uint32_t)s->height;
    uint8_t hd[54] = {0};
    // Stores values byte by byte, lowest first, so the header comes out the same on a host of
    // either byte order.
    auto w16 = [&](int at, uint32_t v) {
        hd[at] = (uint8_t)v;
        hd[at + 1] = (uint8_t)(v >> 8);
    };
    auto w32 = [&](int at, uint32_t v) {
        w16(at, v & 0xFFFF);
        w16(at + 2, v >> 16);
    };
    hd[0] = 'B';
    hd[1] = 'M';
    w32(2, 54 + img);
    w32(10, 54);
    w32(14, 40);
    w32(18, (uint32_t)s->width);
    // A positive height declares bottom-up rows, which is why the loop below starts at the last
    // row.
    w32(22, (uint32_t)s->height);
    w16(26, 1);
    w16(28, 24);
    w32(34, img);
    w32(38, 2835);
    w32(42, 2835);
    bool ok = std::fwrite(hd, 1, 54, fp) == 54;
    uint8_t *line = (uint8_t *)std::calloc(row, 1);
    for (int32_t y = s->height - 1; ok && y >= 0; y--) {
        const uint32_t *p = s->pixels + (size_t)y * s->pitch;
        for (int32_t x = 0; x < s->width; x++) {
            line[3 * x] = (uint8_t)p[x];
            line[3 * x + 1] = (uint8_t)(p[x] >> 8);
            line[3 * x + 2] = (uint8_t)(p[x] >> 16);
        }
        ok = std::fwrite(line, 1, row, fp) == row;
    }
    std::free(line);
    // Buffered data may be written out as late as the close, so an error there counts as a failed
    // save.
    if (std::fclose(fp) != 0) ok = false;
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Copies

int32_t plat_clip_copy(int32_t dw, int32_t dh, int32_t sw, int32_t sh, int32_t *dx, int32_t *dy,
                       int32_t *sx, int32_t *sy, int32_t *w, int32_t *h) {
    // A start left of the source moves both corners by the same amount to keep pixels aligned: sx
    // = -3, dx = 0, w = 10 becomes sx = 0, dx = 3, w = 7.
    if (*sx < 0) {
        *w += *sx;
        *dx -= *sx;
        *sx = 0;
    }
    if (*sy < 0) {
        *h += *sy;
        *dy -= *sy;
        *sy = 0;
    }
    // Same for the target. This raises sx, so the source corner fixed above can't turn negative
    // again.
    if (*dx < 0) {
        *w += *dx;
        *sx -= *dx;
        *dx = 0;
    }
    if (*dy < 0) {
        *h += *dy;
        *sy -= *dy;
        *dy = 0;
    }
    // The far edges are trimmed last, once both corners are settled: dx = 95, w = 10 on a target
    // 100 wide leaves w = 5.
    if (*sx + *w > sw) *w = sw - *sx;
    if (*sy + *h > sh) *h = sh - *sy;
    if (*dx + *w > dw) *w = dw - *dx;
    if (*dy + *h > dh) *h = dh - *dy;
    // Returns 0 when nothing overlaps; w or h may then be zero or negative and must not be used.
    return *w > 0 && *h > 0;
}

enum { PLAT_COPY_PLAIN, PLAT_COPY_KEY, PLAT_COPY_BLEND };

static void plat_copy(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, bool blend, PlatColor key) {
    if (!dst || !src) return;
    // The corners and size are the function's own copies, so clipping them leaves the caller's
    // values alone.
    if (!plat_clip_copy(dst->width, dst->height, src->width, src->height, &dx, &dy, &sx, &sy, &w, &h)) return;
    bool keyed = key != PLAT_CLR_NONE;
    uint32_t kp = keyed ? plat_color_to_pixel(key) : 0;
    // A copy within one surface may overlap: walk rows in the safe direction.
    bool up = dst == src && dy > sy;
    for (int32_t i = 0; i < h; i++) {
        // When a block moves down within its surface, its last row goes first. With sy = 0, dy =
        // 1, going downwards would overwrite row 1 before it was read.
        int32_t r = up ? h - 1 - i : i;
        uint32_t *d = dst->pixels + (size_t)(dy + r) * dst->pitch + dx;
        const uint32_t *s = src->pixels + (size_t)(sy + r) * src->pitch + sx;
        if (!blend && !keyed) {
            // memmove, not memcpy: in a sideways copy within one surface the two row spans can
            // overlap.
            std::memmove(d, s, (size_t)w * 4);
            continue;
        }
        for (int32_t x = 0; x < w; x++) {
            uint32_t p = s[x];
            // The key is compared with the source pixel before blending, so a key-coloured pixel
            // leaves the target untouched in both modes.
            if (keyed && p == kp) continue;
            if (blend) {
                uint32_t q = d[x];
                // Each channel is averaged by itself so that no carry spills into its neighbour.
                // Halves round down: 255 over 0 gives 127.
                p = ((((p >> 16) & 0xFF) + ((q >> 16) & 0xFF)) / 2) << 16 |
                    ((((p >> 8) & 0xFF) + ((q >> 8) & 0xFF)) / 2) << 8 | (((p & 0xFF) + (q & 0xFF)) / 2);
            }
            d[x] = p;
        }
    }
}

void plat_blit(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx,
               int32_t sy, int32_t w, int32_t h) {
    plat_copy(dst, dx, dy, src, sx, sy, w, h, false, PLAT_CLR_NONE);
}

// With PLAT_CLR_NONE as the key this behaves like plat_blit.
void plat_blit_key(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx,
                   int32_t sy, int32_t w, int32_t h, PlatColor key) {
    plat_copy(dst, dx, dy, src, sx, sy, w, h, false, key);
}

// With PLAT_CLR_NONE as the key the whole clipped area is blended.
void plat_blit_blend50(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src,
                       int32_t sx, int32_t sy, int32_t w, int32_t h, PlatColor key) {
    plat_copy(dst, dx, dy, src, sx, sy, w, h, true, key);
}

// ---------------------------------------------------------------------------------------------
// Image lists

struct PlatImageList {
    int32_t frames, frame_w, frame_h;
    PlatSurface *strip; // frames side by side, frames x frame_w wide
};

// Copies the pixels into a strip of its own, so the bitmap may be destroyed afterwards. The frame
// width rounds down: 103 pixels in 10 frames gives 10 each, and the last 3 columns are left out.
PlatImageList *plat_imagelist_create(const PlatSurface *bitmap, int32_t frames) {
    if (!bitmap || frames < 1) return nullptr;
    int32_t fw = bitmap->width / frames;
    // More frames than pixel columns would give frames of zero width.
    if (fw < 1) return nullptr;
    PlatImageList *il = (PlatImageList *)std::calloc(1, sizeof(PlatImageList));
    if (!il) return nullptr;
    il->strip = plat_surface_create(fw * frames, bitmap->height);
    if (!il->strip) {
        std::free(il);
        return nullptr;
    }
    plat_blit(il->strip, 0, 0, bitmap, 0, 0, fw * frames, bitmap->height);
    il->frames = frames;
    il->frame_w = fw;
    il->frame_h = bitmap->height;
    return il;
}

int32_t plat_imagelist_destroy(PlatImageList *il) {
    if (!il) return 0;
    plat_surface_destroy(il->strip);
    std::free(il);
    return 1;
}

int32_t plat_imagelist_count(const PlatImageList *il) { return il ? il->frames : 0; }
int32_t plat_imagelist_frame_width(const PlatImageList *il) { return il ? il->frame_w : 0; }
int32_t plat_imagelist_frame_height(const PlatImageList *il) { return il ? il->frame_h : 0; }

// The null test is needed here because the frame size is read from the list before the call; the
// other arguments are checked in plat_imagelist_draw_ex.
int32_t plat_imagelist_draw(const PlatImageList *il, int32_t frame, PlatSurface *dst, int32_t x, int32_t y) {
    if (!il) return 0;
    return plat_imagelist_draw_ex(il, frame, dst, x, y, il->frame_w, il->frame_h, PLAT_DRAW_NORMAL, PLAT_CLR_NONE);
}

int32_t plat_imagelist_draw_ex(const PlatImageList *il, int32_t frame, PlatSurface *dst, int32_t x,
                               int32_t y, int32_t w, int32_t h, int32_t mode, PlatColor key) {
    if (!il || !dst || frame < 0 || frame >= il->frames) return 0;
    // The size can crop a frame to its top left part but not stretch it. Without the width limit
    // the copy would run into the next frame of the strip.
    if (w > il->frame_w) w = il->frame_w;
    if (h > il->frame_h) h = il->frame_h;
    // An empty size counts as success, as does a frame that falls wholly outside the target; 0 is
    // kept for bad arguments.
    if (w <= 0 || h <= 0) return 1;
    // The key is ignored unless its mode bit is set.
    PlatColor k = (mode & PLAT_DRAW_KEY) ? key : PLAT_CLR_NONE;
    // Frames lie side by side, so frame 3 of width 16 starts at column 48.
    plat_copy(dst, x, y, il->strip, frame * il->frame_w, 0, w, h, (mode & PLAT_DRAW_BLEND50) != 0, k);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Brushes, fills, pens, lines

PlatBrush *plat_brush_create(PlatColor c) {
    PlatBrush *b = (PlatBrush *)std::calloc(1, sizeof(PlatBrush));
    if (b) b->color = c & 0xFFFFFFu;
    return b;
}
void plat_brush_destroy(PlatBrush *b) { std::free(b); }
PlatColor plat_brush_color(const PlatBrush *b) { return b ? b->color : 0; }

void plat_fill_rect_color(PlatSurface *dst, const PlatRect *r, PlatColor c) {
    if (!dst || !r) return;
    // The right and bottom edges are excluded: left 2, right 5 fills columns 2, 3 and 4. A
    // reversed rectangle, or one off the surface, leaves the loops with nothing to do.
    int32_t l = r->left < 0 ? 0 : r->left, t = r->top < 0 ? 0 : r->top;
    int32_t rr = r->right > dst->width ? dst->width : r->right;
    int32_t b = r->bottom > dst->height ? dst->height : r->bottom;
    uint32_t p = plat_color_to_pixel(c);
    for (int32_t y = t; y < b; y++) {
        uint32_t *row = dst->pixels + (size_t)y * dst->pitch;
        for (int32_t x = l; x < rr; x++) row[x] = p;
    }
}

void plat_fill_rect(PlatSurface *dst, const PlatRect *r, const PlatBrush *b) {
    if (b) plat_fill_rect_color(dst, r, b->color);
}

PlatPen *plat_pen_create(int32_t style, int32_t width, PlatColor c) {
    PlatPen *p = (PlatPen *)std::calloc(1, sizeof(PlatPen));
    if (!p) return nullptr;
    // A style other than dotted becomes solid, so drawing has two cases to handle.
    p->style = style == PLAT_PS_DOT ? PLAT_PS_DOT : PLAT_PS_SOLID;
    // Held to 1 to 64. A width of 0 would give plat_pen_point an empty rectangle and draw nothing.
    p->width = width < 1 ? 1 : (width > 64 ? 64 : width);
    p->color = c & 0xFFFFFFu;
    return p;
}
void plat_pen_destroy(PlatPen *p) { std::free(p); }

static void plat_pen_point(PlatSurface *dst, const PlatPen *p, int32_t x, int32_t y, uint32_t px) {
    if (p->width == 1) {
        plat_set_pixel(dst, x, y, px);
        return;
    }
    // Width 3 covers x - 1 to x + 1. An even width has no middle, and the extra pixel goes left
    // and up: width 4 covers x - 2 to x + 1.
    int32_t o = p->width / 2;
    PlatRect r = {x - o, y - o, x - o + p->width, y - o + p->width};
    // Turned back into a colour because the fill takes one and converts it itself.
    plat_fill_rect_color(dst, &r, plat_pixel_to_color(px));
}

// Bresenham from (x0, y0) towards (x1, y1), end excluded; *step counts pixels for the dots.
static void plat_line_steps(PlatSurface *dst, const PlatPen *p, int32_t x0, int32_t y0, int32_t x1,
                            int32_t y1, int32_t *step) {
    uint32_t px = plat_color_to_pixel(p->color);
    // 64-bit distances, since two int32 coordinates can lie further apart than an int32 holds.
    int64_t dx = x1 > x0 ? (int64_t)x1 - x0 : (int64_t)x0 - x1;
    int64_t dy = y1 > y0 ? (int64_t)y1 - y0 : (int64_t)y0 - y1;
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t n = dx > dy ? dx : dy;
    // The error starts at half the longer side, which centres the steps. From (0, 0) to (4, 2), e
    // starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    int64_t e = (dx > dy ? dx : -dy) / 2;
    int32_t x = x0, y = y0;
    for (int64_t i = 0; i < n; i++) {
        // Dots are three steps on and three off. The counter also advances through the gaps,
        // otherwise the pattern would stick at the first one.
        if (p->style != PLAT_PS_DOT || (*step % 6) < 3) plat_pen_point(dst, p, x, y, px);
        (*step)++;
        // Both tests must see the error as it was at the start of the step, since the first one
        // changes e.
        int64_t e2 = e;
        if (e2 > -dx) {
            e -= dy;
            x += sx;
        }
        if (e2 < dy) {
            e += dx;
            y += sy;
        }
    }
}

// The end point is not drawn, so a line whose two points are equal draws nothing.
void plat_line(PlatSurface *dst, const PlatPen *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!dst || !p) return;
    int32_t step = 0;
    plat_line_steps(dst, p, x0, y0, x1, y1, &step);
}

void plat_polyline(PlatSurface *dst, const PlatPen *p, const PlatPoint *pts, int32_t n) {
    if (!dst || !p || !pts) return;
    // One counter serves all segments, so the dots run on through the corners. Each segment leaves
    // out its end, which the next one takes as its start; the end of the last segment stays
    // undrawn.
    int32_t step = 0;
    for (int32_t i = 0; i + 1 < n; i++) plat_line_steps(dst, p, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, &step);
}
