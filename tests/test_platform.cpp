// The platform layer on the headless backend: drawing checked as pixels, BMP files as bytes,
// messages, keys and accelerators, message boxes, settings, libraries.
//
// Sections: Drawing · BMP files · Text · Windows, messages, keys · Message boxes · Settings ·
// Libraries, folders · Sound buffer. Menus, boxes and modal loops: test_platform_modal.cpp; the
// null sound device, zoom and key positions: test_platform_devices.cpp; real windows:
// test_platform_xvfb.cpp.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>

#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"
#include "support.h"

namespace {

// Starts and stops the platform around each test, so windows, queued messages and scripted answers
// do not carry over. GoogleTest calls TearDown even when the body stopped at a failed ASSERT, so a
// fixture that overrides SetUp needs no cleanup of its own for the platform.
struct Headless : ::testing::Test {
    void SetUp() override { ASSERT_EQ(plat_init(PLAT_HEADLESS), 1); }
    void TearDown() override { plat_shutdown(); }
};

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(PlatDraw, ColourConversions) {
    // Colours keep red in the lowest byte while pixels keep it in the highest, so the two
    // conversions swap red and blue and leave green in place.
    EXPECT_EQ(PLAT_RGB(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(plat_color_to_pixel(PLAT_RGB(0x12, 0x34, 0x56)), 0x123456u);
    EXPECT_EQ(plat_pixel_to_color(0x123456u), 0x563412u);
}

TEST(PlatDraw, FillIsHalfOpenAndClipped) {
    PlatSurface *s = plat_surface_create(8, 6);
    ASSERT_NE(s, nullptr);
    // The pitch is counted in pixels, not bytes: a surface 8 wide has pitch 8.
    EXPECT_EQ(plat_surface_pitch(s), 8);
    PlatBrush *b = plat_brush_create(PLAT_RGB(255, 0, 0));
    // Rectangles are left, top, right, bottom, with right and bottom excluded. This one covers x 2
    // to 4 and y 1 to 2, six pixels; the others still read 0 from the creation.
    PlatRect r = {2, 1, 5, 3};
    plat_fill_rect(s, &r, b);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            bool in = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(plat_get_pixel(s, x, y), in ? 0xFF0000u : 0u) << x << "," << y;
        }
    // Clipping leaves x 0 to 7 of row 0: the negative edges are cut to 0, the right edge to the
    // width, and bottom 1 excludes row 1.
    PlatRect big = {-5, -5, 100, 1};
    plat_fill_rect_color(s, &big, PLAT_RGB(0, 0, 255));
    EXPECT_EQ(plat_get_pixel(s, 7, 0), 0x0000FFu);
    EXPECT_EQ(plat_get_pixel(s, 7, 1), 0u);
    EXPECT_EQ(plat_get_pixel(s, 100, 100), 0u); // outside reads 0
    plat_brush_destroy(b);
    plat_surface_destroy(s);
}

TEST(PlatDraw, ColourKeyAndBlend) {
    PlatSurface *src = plat_surface_create(2, 1);
    PlatSurface *dst = plat_surface_create(2, 1);
    plat_set_pixel(src, 0, 0, 0xFF00FF); // the key
    plat_set_pixel(src, 1, 0, 0x305071);
    plat_set_pixel(dst, 0, 0, 0x102030);
    plat_set_pixel(dst, 1, 0, 0x102030);
    // The key is passed as a colour while the pixels were set in pixel order. Magenta is the same
    // in both, since swapping red and blue changes nothing.
    plat_blit_key(dst, 0, 0, src, 0, 0, 2, 1, PLAT_RGB(0xFF, 0, 0xFF));
    EXPECT_EQ(plat_get_pixel(dst, 0, 0), 0x102030u);
    EXPECT_EQ(plat_get_pixel(dst, 1, 0), 0x305071u);
    // The keyed copy overwrote this pixel, so the background goes back before the blend is
    // measured.
    plat_set_pixel(dst, 1, 0, 0x102030);
    // PLAT_CLR_NONE turns the key off, so the magenta pixel is averaged like the other.
    plat_blit_blend50(dst, 0, 0, src, 0, 0, 2, 1, PLAT_CLR_NONE);
    EXPECT_EQ(plat_get_pixel(dst, 0, 0), 0x871097u);  // (0x10+0xFF)/2, (0x20+0)/2, (0x30+0xFF)/2
    EXPECT_EQ(plat_get_pixel(dst, 1, 0), 0x203850u);  // 0x71 + 0x30 = 0xA1 -> 0x50, truncated
    plat_surface_destroy(src);
    plat_surface_destroy(dst);
}

TEST(PlatDraw, BlitClipsAtEveryEdge) {
    PlatSurface *src = plat_surface_create(4, 4);
    // The values run from 1 to 16 with no repeat, so a pixel read later names its source position,
    // and 0 means nothing was copied.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) plat_set_pixel(src, x, y, (uint32_t)(y * 4 + x + 1));
    PlatSurface *dst = plat_surface_create(4, 4);
    // Destination (x, y) takes source (x + 1, y + 2). At (0, 0) that is 2 * 4 + 1 + 1 = 10;
    // destination column 3 and row 2 would need source column 4 and row 4, which do not exist.
    plat_blit(dst, -1, -2, src, 0, 0, 4, 4);
    EXPECT_EQ(plat_get_pixel(dst, 0, 0), 10u); // source (1, 2)
    EXPECT_EQ(plat_get_pixel(dst, 2, 1), 16u); // source (3, 3)
    EXPECT_EQ(plat_get_pixel(dst, 3, 0), 0u);
    EXPECT_EQ(plat_get_pixel(dst, 0, 2), 0u);
    // Asks for 10 x 10 pixels where the source has 2 x 2 left and the destination one. The single
    // pixel copied is source (2, 2), 2 * 4 + 2 + 1 = 11.
    plat_blit(dst, 3, 3, src, 2, 2, 10, 10);
    EXPECT_EQ(plat_get_pixel(dst, 3, 3), 11u);
    plat_surface_destroy(src);
    plat_surface_destroy(dst);
}

TEST(PlatDraw, LinesExcludeTheirEndAndDotsRunThreeOnThreeOff) {
    PlatSurface *s = plat_surface_create(20, 4);
    // A pen of width 0 still draws a line one pixel thick.
    PlatPen *solid = plat_pen_create(PLAT_PS_SOLID, 0, PLAT_RGB(1, 2, 3));
    plat_line(s, solid, 0, 0, 5, 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(plat_get_pixel(s, x, 0), x < 5 ? 0x010203u : 0u) << x;
    PlatPen *dot = plat_pen_create(PLAT_PS_DOT, 1, PLAT_RGB(255, 255, 255));
    // The row gets a colour of its own first, so that a gap left alone can be told from a gap
    // painted black.
    PlatRect row = {0, 1, 20, 2};
    plat_fill_rect_color(s, &row, PLAT_RGB(9, 9, 9));
    plat_line(s, dot, 0, 1, 14, 1);
    // The pattern is on for steps 0 to 2, off for 3 to 5, on for 6 to 8 and off for 9 to 11. Steps
    // 12 and 13 are on again, and the line ends before 14.
    const char *want = "###...###...##......"; // gaps keep what was there; the end is excluded
    for (int x = 0; x < 20; x++) {
        uint32_t p = plat_get_pixel(s, x, 1);
        if (want[x] == '#') EXPECT_EQ(p, 0xFFFFFFu) << x;
        else EXPECT_EQ(p, 0x090909u) << x;
    }
    // A polyline carries the pattern across its corner: 4 pixels right, then down.
    PlatSurface *t = plat_surface_create(8, 8);
    // The first leg uses steps 0 to 3, so the corner (4, 0) is step 4. If the pattern restarted
    // there, the corner would be lit.
    PlatPoint pts[3] = {{0, 0}, {4, 0}, {4, 5}};
    plat_polyline(t, dot, pts, 3);
    EXPECT_EQ(plat_get_pixel(t, 3, 0), 0u);        // step 3: off
    EXPECT_EQ(plat_get_pixel(t, 4, 0), 0u);        // step 4: off
    EXPECT_EQ(plat_get_pixel(t, 4, 1), 0u);        // step 5: off
    EXPECT_EQ(plat_get_pixel(t, 4, 2), 0xFFFFFFu); // step 6: on again
    EXPECT_EQ(plat_get_pixel(t, 4, 5), 0u);        // the last point is not drawn
    plat_pen_destroy(solid);
    plat_pen_destroy(dot);
    plat_surface_destroy(s);
    plat_surface_destroy(t);
}

TEST(PlatDraw, ImageListFramesAndPartialDraws) {
    // 126 x 3 as two frames of 63; frame 1 is painted blue with a key-coloured pixel.
    PlatSurface *bm = plat_surface_create(126, 3);
    PlatRect right = {63, 0, 126, 3};
    plat_fill_rect_color(bm, &right, PLAT_RGB(0, 0, 255));
    plat_set_pixel(bm, 63, 0, 0xFF00FF);
    // The second argument is the number of frames, not their width: 126 / 2 gives 63.
    PlatImageList *il = plat_imagelist_create(bm, 2);
    ASSERT_NE(il, nullptr);
    EXPECT_EQ(plat_imagelist_count(il), 2);
    EXPECT_EQ(plat_imagelist_frame_width(il), 63);
    EXPECT_EQ(plat_imagelist_frame_height(il), 3);
    PlatSurface *d = plat_surface_create(80, 5);
    PlatRect whole = {0, 0, 80, 5};
    plat_fill_rect_color(d, &whole, PLAT_RGB(0x11, 0x11, 0x11));
    // Frame 1 lands on x 10 to 72 and y 1 to 3, so column 73 and row 4 keep the grey.
    EXPECT_EQ(plat_imagelist_draw(il, 1, d, 10, 1), 1);
    EXPECT_EQ(plat_get_pixel(d, 10, 1), 0xFF00FFu); // ILD_NORMAL: no transparency
    EXPECT_EQ(plat_get_pixel(d, 72, 3), 0x0000FFu);
    EXPECT_EQ(plat_get_pixel(d, 73, 3), 0x111111u);
    EXPECT_EQ(plat_get_pixel(d, 10, 4), 0x111111u);
    EXPECT_EQ(plat_imagelist_draw(il, 2, d, 0, 0), 0); // no such frame
    EXPECT_EQ(plat_imagelist_draw(il, -1, d, 0, 0), 0);
    // Top-left 2 x 1 of frame 0 (black) over the blue.
    EXPECT_EQ(plat_imagelist_draw_ex(il, 0, d, 11, 2, 2, 1, PLAT_DRAW_NORMAL, PLAT_CLR_NONE), 1);
    EXPECT_EQ(plat_get_pixel(d, 11, 2), 0u);
    EXPECT_EQ(plat_get_pixel(d, 12, 2), 0u);
    EXPECT_EQ(plat_get_pixel(d, 13, 2), 0x0000FFu);
    EXPECT_EQ(plat_get_pixel(d, 11, 3), 0x0000FFu);
    // Keyed draw of frame 1 onto grey keeps the grey under the key pixel.
    plat_fill_rect_color(d, &whole, PLAT_RGB(0x11, 0x11, 0x11));
    // A size of 100 x 100 is larger than the frame and is cut to it.
    plat_imagelist_draw_ex(il, 1, d, 0, 0, 100, 100, PLAT_DRAW_KEY, PLAT_RGB(0xFF, 0, 0xFF));
    EXPECT_EQ(plat_get_pixel(d, 0, 0), 0x111111u);
    EXPECT_EQ(plat_get_pixel(d, 1, 0), 0x0000FFu);
    // The list does not take over the surface it was made from: bm and w are destroyed separately
    // after their lists.
    EXPECT_EQ(plat_imagelist_destroy(il), 1);
    EXPECT_EQ(plat_imagelist_destroy(nullptr), 0);
    // 100 pixels as 63 frames: frames of 1 pixel (integer division).
    PlatSurface *w = plat_surface_create(100, 2);
    PlatImageList *wl = plat_imagelist_create(w, 63);
    ASSERT_NE(wl, nullptr);
    EXPECT_EQ(plat_imagelist_frame_width(wl), 1);
    plat_imagelist_destroy(wl);
    // 100 / 101 is 0, and a list with frames of no width is refused, as is a count of 0, which
    // could not be divided by.
    EXPECT_EQ(plat_imagelist_create(w, 101), nullptr); // frames of 0 pixels
    EXPECT_EQ(plat_imagelist_create(w, 0), nullptr);
    plat_surface_destroy(w);
    plat_surface_destroy(d);
    plat_surface_destroy(bm);
}

// ---------------------------------------------------------------------------------------------
// BMP files

struct Bmp {
    // The file under construction. Numbers are appended low byte first, as BMP stores them:
    // u32(0x12345678) adds 78 56 34 12.
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back((uint8_t)v); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        // The low half must go first, or the two halves would be swapped in the file.
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
};

// A BMP with a 40-byte header, palette and given rows (already padded), bottom-up unless
// height is negative.
std::vector<uint8_t> make_bmp(int32_t w, int32_t h, int bpp, const std::vector<uint32_t> &palette,
                              const std::vector<uint8_t> &pixels, uint32_t compression = 0) {
    Bmp f;
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry: 54 for a 24-bit file, 70 with four colours.
    uint32_t off = 14 + 40 + (uint32_t)palette.size() * 4;
    f.u8('B');
    f.u8('M');
    f.u32(off + (uint32_t)pixels.size());
    f.u32(0);
    f.u32(off);
    f.u32(40);
    f.u32((uint32_t)w);
    // A negative height keeps its two's complement bits in the cast: -2 is written as 0xFFFFFFFE,
    // which a reader of signed values takes as a top-down image of 2 rows.
    f.u32((uint32_t)h);
    f.u16(1);
    f.u16((uint32_t)bpp);
    f.u32(compression);
    // The size comes from the bytes given rather than from width and height, so it also holds for
    // run-length data, whose length depends on its content.
    f.u32((uint32_t)pixels.size());
    f.u32(2835);
    f.u32(2835);
    // The number of palette entries really stored, so a test can hand in a palette shorter than
    // the bit depth allows.
    f.u32((uint32_t)palette.size());
    f.u32(0);
    // A colour such as 0xFF0000 goes out as 00 00 FF 00, so palettes can be written in the same
    // order that plat_get_pixel returns.
    for (uint32_t c : palette) f.u32(c); // stored as B, G, R, 0
    f.b.insert(f.b.end(), pixels.begin(), pixels.end());
    return f.b;
}

// For tests that care about the picture and not the reason: the error text is dropped and failure
// shows as nullptr. The caller destroys the surface.
PlatSurface *load(const std::vector<uint8_t> &f) {
    char err[64] = "";
    return plat_bmp_load_memory(f.data(), f.size(), err, sizeof err);
}

TEST(PlatBmp, ReadsEveryDepth) {
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
    // Each file row is padded to 4 bytes, and pixels are packed from the high bits down. In the
    // 4-bit file, 0x01 0x20 holds indexes 0, 1 and 2; in the 1-bit file, 0b01000000 holds 0, 1 and
    // 0. Three 24-bit pixels take 9 bytes and 3 of padding.
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
    } cases[] = {
        // 3 x 2, bottom row first: bottom = red green blue, top = white red green.
        {"1-bit", make_bmp(3, 2, 1, {red, white}, {0b01000000, 0, 0, 0, 0b10000000, 0, 0, 0})},
        {"4-bit", make_bmp(3, 2, 4, {red, green, blue, white}, {0x01, 0x20, 0, 0, 0x30, 0x10, 0, 0})},
        {"8-bit", make_bmp(3, 2, 8, {red, green, blue, white}, {0, 1, 2, 0, 3, 0, 1, 0})},
        {"24-bit", make_bmp(3, 2, 24, {},
                            {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 0})},
        {"32-bit", make_bmp(3, 2, 32, {},
                            {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0})},
    };
    for (auto &c : cases) {
        PlatSurface *s = load(c.file);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(plat_surface_width(s), 3) << c.name;
        EXPECT_EQ(plat_surface_height(s), 2) << c.name;
        if (std::string(c.name) == "1-bit") {
            // Two colours only: bottom row red white red, top row white red red.
            EXPECT_EQ(plat_get_pixel(s, 0, 1), red);
            EXPECT_EQ(plat_get_pixel(s, 1, 1), white);
            EXPECT_EQ(plat_get_pixel(s, 0, 0), white);
            EXPECT_EQ(plat_get_pixel(s, 1, 0), red);
        } else {
            // The file's first row is the bottom one, so it is expected at y = 1 and the second at
            // y = 0.
            EXPECT_EQ(plat_get_pixel(s, 0, 1), red) << c.name;
            EXPECT_EQ(plat_get_pixel(s, 1, 1), green) << c.name;
            EXPECT_EQ(plat_get_pixel(s, 2, 1), blue) << c.name;
            EXPECT_EQ(plat_get_pixel(s, 0, 0), white) << c.name;
            EXPECT_EQ(plat_get_pixel(s, 1, 0), red) << c.name;
            EXPECT_EQ(plat_get_pixel(s, 2, 0), green) << c.name;
        }
        plat_surface_destroy(s);
    }
}

TEST(PlatBmp, TopDownRle8AndPaletteOutOfRange) {
    // Top-down 8-bit: the first row in the file is the top row.
    PlatSurface *s = load(make_bmp(1, -2, 8, {0x000001, 0x000002}, {0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat_get_pixel(s, 0, 0), 1u);
    EXPECT_EQ(plat_get_pixel(s, 0, 1), 2u);
    plat_surface_destroy(s);
    // An index past the palette draws black instead of reading beyond it.
    s = load(make_bmp(1, 1, 8, {0x123456}, {200, 0, 0, 0}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat_get_pixel(s, 0, 0), 0u);
    plat_surface_destroy(s);
    // RLE8: a run of 3 of colour 1 on the bottom row, end of line, 3 literal pixels (padded to
    // a word), end of bitmap.
    s = load(make_bmp(4, 2, 8, {0x0A0A0A, 0x0B0B0B, 0x0C0C0C}, {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat_get_pixel(s, 0, 1), 0x0B0B0Bu);
    EXPECT_EQ(plat_get_pixel(s, 2, 1), 0x0B0B0Bu);
    // The run stops after three pixels and the line ends there, so the fourth keeps colour 0.
    EXPECT_EQ(plat_get_pixel(s, 3, 1), 0x0A0A0Au);
    EXPECT_EQ(plat_get_pixel(s, 0, 0), 0x0C0C0Cu);
    EXPECT_EQ(plat_get_pixel(s, 1, 0), 0x0B0B0Bu);
    EXPECT_EQ(plat_get_pixel(s, 2, 0), 0x0C0C0Cu);
    EXPECT_EQ(plat_get_pixel(s, 3, 0), 0x0A0A0Au); // never written: colour 0
    plat_surface_destroy(s);
}

TEST(PlatBmp, RleDeltasAndRunsPastTheRowEndDrawNothing) {
    // Enough right-deltas of 255 to carry an unbounded column past the int range, then a run:
    // the run must land nowhere (not before the surface's memory).
    std::vector<uint8_t> rle;
    // INT32_MAX / 255 is 8421504, so with 16 more the deltas add up to 8421520 * 255 = 2147487600,
    // just past 2147483647.
    const size_t deltas = (size_t)INT32_MAX / 255 + 16;
    // Four bytes for each delta make about 34 MB, so the space is reserved once instead of growing
    // step by step.
    rle.reserve(deltas * 4 + 8);
    // The bytes 0, 2 open a delta, followed by the steps right and up: 255 and 0.
    for (size_t i = 0; i < deltas; i++) rle.insert(rle.end(), {0, 2, 255, 0});
    // A run of 255 pixels of colour 1 at the column reached, then the end of the bitmap. Any part
    // of it landing in the picture would show as 0x0B0B0B.
    rle.insert(rle.end(), {255, 1, 0, 1});
    PlatSurface *s = load(make_bmp(4, 2, 8, {0x0A0A0A, 0x0B0B0B}, rle, 1));
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(plat_get_pixel(s, x, y), 0x0A0A0Au) << x << "," << y;
    plat_surface_destroy(s);
    // A run longer than the row fills the row's end and nothing after it; the next line starts
    // at its own left edge.
    s = load(make_bmp(4, 2, 8, {0x0A0A0A, 0x0B0B0B, 0x0C0C0C}, {200, 1, 0, 0, 2, 2, 0, 1}, 1));
    ASSERT_NE(s, nullptr);
    for (int x = 0; x < 4; x++) EXPECT_EQ(plat_get_pixel(s, x, 1), 0x0B0B0Bu) << x;
    EXPECT_EQ(plat_get_pixel(s, 0, 0), 0x0C0C0Cu);
    EXPECT_EQ(plat_get_pixel(s, 1, 0), 0x0C0C0Cu);
    EXPECT_EQ(plat_get_pixel(s, 2, 0), 0x0A0A0Au);
    plat_surface_destroy(s);
}

TEST(PlatBmp, BadFilesAreRefusedWithAReason) {
    std::vector<uint8_t> good = make_bmp(3, 2, 24, {}, std::vector<uint8_t>(24, 7));
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *reason;
    } cases[] = {
        {"empty", {}, "not a BMP file"},
        {"magic", std::vector<uint8_t>{'X', 'M', 0, 0}, "not a BMP file"},
        {"cut pixels", std::vector<uint8_t>(good.begin(), good.end() - 5), "truncated file"},
        {"cut header", std::vector<uint8_t>(good.begin(), good.begin() + 30), "truncated file"},
        {"huge", make_bmp(100000, 1, 24, {}, {}), "bad BMP size"},
        {"depth", make_bmp(1, 1, 7, {}, {0, 0, 0, 0}), "unsupported bit depth"},
        {"compression", make_bmp(1, 1, 24, {}, {0, 0, 0, 0}, 4), "unsupported compression"},
    };
    for (auto &c : cases) {
        char err[64] = "";
        PlatSurface *s = plat_bmp_load_memory(c.file.data(), c.file.size(), err, sizeof err);
        EXPECT_EQ(s, nullptr) << c.name;
        EXPECT_STREQ(err, c.reason) << c.name;
    }
    // Every truncation and every single-byte change of a paletted file loads or fails cleanly.
    std::vector<uint8_t> pal = make_bmp(5, 3, 4, {1, 2, 3}, std::vector<uint8_t>(12, 0x12));
    for (size_t n = 0; n < pal.size(); n++) {
        PlatSurface *s = plat_bmp_load_memory(pal.data(), n, nullptr, 0);
        plat_surface_destroy(s);
        for (int v : {0x00, 0x7F, 0xFF}) {
            std::vector<uint8_t> m = pal;
            m[n] = (uint8_t)v;
            plat_surface_destroy(plat_bmp_load_memory(m.data(), m.size(), nullptr, 0));
        }
    }
    char err[64] = "";
    EXPECT_EQ(plat_bmp_load("/nonexistent/x.bmp", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot be opened: No such file or directory");
}

TEST(PlatBmp, SaveThenLoadGivesTheSamePixels) {
    std::string dir = test_temp_dir("plat_bmp");
    PlatSurface *s = plat_surface_create(5, 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) plat_set_pixel(s, x, y, (uint32_t)(x * 0x102030 + y * 0x050505));
    std::string path = dir + "/a.bmp";
    ASSERT_EQ(plat_bmp_save(s, path.c_str()), 1);
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 54u + 16 * 3); // rows of 15 bytes padded to 16
    EXPECT_EQ(bytes[0], 'B');
    // The bit depth sits 14 bytes into the info header, which follows the 14-byte file header.
    EXPECT_EQ(bytes[28], 24);
    PlatSurface *t = plat_bmp_load(path.c_str(), nullptr, 0);
    ASSERT_NE(t, nullptr);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(plat_get_pixel(t, x, y), plat_get_pixel(s, x, y));
    plat_surface_destroy(s);
    plat_surface_destroy(t);
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(PlatText, SystemCellsAreEightBySixteen) {
    PlatFont *f = plat_font_create("System", 12, 400, 0);
    ASSERT_NE(f, nullptr);
    // The height is 16 although 12 was asked for: this face has one cell size.
    EXPECT_EQ(plat_font_height(f), 16);
    // Width is 8 per character whatever the letter, spaces included: five narrow letters measure
    // 40, just like the five characters of "00 FF".
    struct Case {
        const char *text;
        int32_t cx;
    } cases[] = {{"", 0}, {"A", 8}, {"iiiii", 40}, {"00 FF", 40}, {"W.W", 24}};
    for (auto &c : cases) {
        PlatSize e = plat_text_extent(f, c.text);
        EXPECT_EQ(e.cx, c.cx) << c.text;
        EXPECT_EQ(e.cy, 16) << c.text;
    }
    plat_font_destroy(f);
}

TEST(PlatText, OpaqueFillsItsExtentTransparentOnlyInks) {
    PlatFont *f = plat_font_create("System", 16, 400, 1);
    ASSERT_NE(f, nullptr);
    PlatSurface *s = plat_surface_create(40, 20);
    PlatRect all = {0, 0, 40, 20};
    plat_fill_rect_color(s, &all, PLAT_RGB(0, 0, 0x80));
    // The last argument chooses opaque (0) or transparent (1) drawing. Two cells of 8 x 16 at (2,
    // 1) cover x 2 to 17 and y 1 to 16, the box tested below.
    plat_text_draw(s, f, "Hi", 2, 1, PLAT_RGB(255, 255, 255), PLAT_RGB(0, 0x40, 0), 0);
    int ink = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) {
            uint32_t p = plat_get_pixel(s, x, y);
            bool inside = x >= 2 && x < 18 && y >= 1 && y < 17;
            if (!inside) EXPECT_EQ(p, 0x000080u) << x << "," << y;
            else EXPECT_TRUE(p == 0xFFFFFFu || p == 0x004000u) << x << "," << y;
            // The ink is counted because an empty box filled with the background would pass the
            // colour checks.
            ink += p == 0xFFFFFFu;
        }
    EXPECT_GT(ink, 10);
    // Transparent: same glyph pixels, nothing else touched.
    PlatSurface *t = plat_surface_create(40, 20);
    plat_fill_rect_color(t, &all, PLAT_RGB(0, 0, 0x80));
    plat_text_draw(t, f, "Hi", 2, 1, PLAT_RGB(255, 255, 255), PLAT_RGB(0, 0x40, 0), 1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) {
            // The opaque picture serves as the mask: where it has ink the transparent one must
            // have ink, and elsewhere the original blue must show.
            uint32_t p = plat_get_pixel(s, x, y), q = plat_get_pixel(t, x, y);
            EXPECT_EQ(q, p == 0xFFFFFFu ? 0xFFFFFFu : 0x000080u) << x << "," << y;
        }
    plat_surface_destroy(s);
    plat_surface_destroy(t);
    plat_font_destroy(f);
}

// Text drawn from the glyph runs gives exactly the pixels of the per-pixel mask drawing: every
// byte of several faces, plain and clipped, at positions that cut glyphs at every edge of the
// clip box and of the surface.
TEST(PlatText, GlyphRunsDrawTheMaskDrawingsPixels) {
    struct Face {
        const char *face;
        int32_t height, weight, fixed;
    } faces[] = {{"System", 16, 400, 0}, {"DejaVu Sans", 13, 400, 0}, {"DejaVu Sans", 20, 700, 0},
                 {"DejaVu Sans Mono", 11, 400, 1}};
    std::string all;
    for (int b = 1; b < 256; b++) all += (char)b;
    const int W = 97, H = 41;
    PlatSurface *want = plat_surface_create(W, H), *got = plat_surface_create(W, H);
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    PlatRect whole = {0, 0, W, H};
    int32_t compared = 0, ink = 0;
    for (const Face &fc : faces) {
        PlatFont *f = plat_font_create(fc.face, fc.height, fc.weight, fc.fixed);
        ASSERT_NE(f, nullptr) << fc.face;
        for (size_t start = 0; start < all.size(); start += 7) {
            std::string text = all.substr(start, 9);
            for (int k = 0; k < 6; k++) {
                int32_t x = -11 + 23 * k, y = -7 + 9 * k;
                PlatRect box = {3 + k, 2 + 2 * k, 40 + 9 * k, 18 + 4 * k};
                for (int clipped = 0; clipped < 2; clipped++) {
                    for (int runs = 0; runs < 2; runs++) {
                        PlatSurface *s = runs ? got : want;
                        plat_fill_rect_color(s, &whole, PLAT_RGB(0x10, 0x20, 0x30));
                        plat_text_use_runs(runs);
                        if (clipped)
                            plat_text_draw_clipped(s, f, text.c_str(), x, y, &box, PLAT_RGB(255, 255, 0),
                                                   PLAT_RGB(0, 0, 0x90), k % 2);
                        else
                            plat_text_draw(s, f, text.c_str(), x, y, PLAT_RGB(255, 255, 0), PLAT_RGB(0, 0, 0x90),
                                           k % 2);
                    }
                    plat_text_use_runs(1);
                    for (int py = 0; py < H; py++)
                        for (int px = 0; px < W; px++) {
                            uint32_t a = plat_get_pixel(want, px, py);
                            ASSERT_EQ(plat_get_pixel(got, px, py), a)
                                << fc.face << " " << fc.height << " text from byte " << start + 1 << " at " << x
                                << "," << y << (clipped ? " clipped" : "") << " pixel " << px << "," << py;
                            ink += a == 0xFFFF00u;
                        }
                    compared++;
                }
            }
        }
        plat_font_destroy(f);
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(ink, 10000); // the glyphs were drawn, not only the boxes
    plat_surface_destroy(want);
    plat_surface_destroy(got);
}

TEST(PlatText, ClippedTextStaysInItsBoxAndRendersTheSameEveryTime) {
    PlatFont *a = plat_font_create("Arial", 14, 700, 0); // not installed here: a DejaVu face
    // A second font from the same arguments, so the comparison also covers building the face twice
    // and not just drawing with it twice.
    PlatFont *b = plat_font_create("Arial", 14, 700, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Unlike the System cells, this face takes the height asked for.
    EXPECT_EQ(plat_font_height(a), 14);
    PlatSize e = plat_text_extent(a, "Sampler 01");
    EXPECT_GT(e.cx, 30);
    EXPECT_EQ(e.cy, 14);
    PlatSurface *s = plat_surface_create(60, 20), *t = plat_surface_create(60, 20);
    // The box is 20 x 10, narrower than the text, which measures over 30, and lower than its 14
    // rows. The right and bottom sides really cut, and the background fill must stop there too.
    PlatRect box = {5, 2, 25, 12};
    plat_text_draw_clipped(s, a, "Sampler 01", 5, 2, &box, PLAT_RGB(255, 255, 0), PLAT_RGB(0, 0, 255), 0);
    plat_text_draw_clipped(t, b, "Sampler 01", 5, 2, &box, PLAT_RGB(255, 255, 0), PLAT_RGB(0, 0, 255), 0);
    int ink = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 60; x++) {
            uint32_t p = plat_get_pixel(s, x, y);
            bool in = x >= 5 && x < 25 && y >= 2 && y < 12;
            if (!in) EXPECT_EQ(p, 0u) << x << "," << y;
            else EXPECT_TRUE(p == 0x0000FFu || p == 0xFFFF00u) << x << "," << y;
            ink += p == 0xFFFF00u;
            EXPECT_EQ(p, plat_get_pixel(t, x, y));
        }
    EXPECT_GT(ink, 5);
    plat_surface_destroy(s);
    plat_surface_destroy(t);
    plat_font_destroy(a);
    plat_font_destroy(b);
}

// ---------------------------------------------------------------------------------------------
// Windows, messages, keys

struct Seen {
    // One message as the procedure received it, or a quit message noted by pump, whose lp is then
    // 0.
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
};
// Shared by every window that uses record_proc, in order of arrival. Tests clear it after their
// preparations, so the indexes they check count from their own first step.
std::vector<Seen> g_seen;

intptr_t record_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    g_seen.push_back({msg, wp, lp});
    // Paint goes on to the default procedure, which completes it. An invalid area left as it is
    // would bring the paint message back again and again.
    if (msg == PLAT_WM_PAINT) return plat_def_window_proc(w, msg, wp, lp);
    // The code 7 comes back as the wparam of the quit message, which shows that the quit came from
    // here.
    if (msg == PLAT_WM_DESTROY) plat_post_quit(7);
    return 0;
}

// Takes every waiting message (paint included) through the accelerators and the procedure.
void pump(PlatWindow *w, PlatAccel *acc = nullptr) {
    PlatMsg m;
    // The limit ends the loop after 1000 messages, so a paint that is never completed makes a test
    // fail instead of hang.
    for (int guard = 0; guard < 1000 && plat_peek_message(&m, 1); guard++) {
        // A quit message belongs to no window and would not reach record_proc, so it is noted by
        // hand to keep its place in the order.
        if (m.message == PLAT_WM_QUIT) {
            g_seen.push_back({PLAT_WM_QUIT, m.wparam, 0});
            continue;
        }
        // A key that became a command must not be dispatched as well, or the procedure would see
        // both.
        if (acc && plat_translate_accelerator(w, acc, &m)) continue;
        plat_dispatch_message(&m);
    }
}

struct Windows : Headless {
    PlatWindow *w = nullptr;
    void SetUp() override {
        // This SetUp hides the base one, so it has to be called first to start the platform before
        // a window is created.
        Headless::SetUp();
        g_seen.clear();
        // The size must be set before the window is created, because the window is centred on this
        // screen.
        plat_headless_set_screen_size(1024, 768);
        w = plat_window_create("q4 test", 800, 600, record_proc, nullptr);
        ASSERT_NE(w, nullptr);
        // Takes away the first paint, and the clear that follows drops the creation messages too,
        // so tests start with an empty queue and record.
        pump(w);
        g_seen.clear();
    }
};

TEST_F(Windows, CentredCreateAndFirstPaint) {
    PlatRect r;
    ASSERT_EQ(plat_window_rect(w, &r), 1);
    // The free space is halved on both axes: (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
    EXPECT_EQ(r.left, 112);
    EXPECT_EQ(r.top, 84);
    EXPECT_EQ(r.right, 912);
    EXPECT_EQ(r.bottom, 684);
    g_seen.clear();
    PlatWindow *v = plat_window_create("second", 801, 601, record_proc, nullptr);
    // The create message is already recorded before the queue is pumped, so it is sent from inside
    // plat_window_create and not posted.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, PLAT_WM_CREATE);
    plat_window_rect(v, &r);
    EXPECT_EQ(r.left, 111); // (1024 - 801) / 2 truncates
    pump(v);
    ASSERT_EQ(g_seen.size(), 3u); // erase from inside the paint, then the paint is over
    EXPECT_EQ(g_seen[1].msg, PLAT_WM_PAINT);
    EXPECT_EQ(g_seen[2].msg, PLAT_WM_ERASEBKGND);
    plat_window_destroy(v);
}

TEST_F(Windows, PaintComesAfterPostedMessagesAndQuitLast) {
    PlatRect r = {10, 10, 20, 20};
    // The paint is asked for first and still comes out last: after the posted message and after
    // the quit.
    plat_window_invalidate(w, &r, 0);
    plat_post_message(w, PLAT_WM_USER + 1, 5, 6);
    plat_post_quit(3);
    PlatMsg m;
    // A second argument of 0 looks at the message without taking it from the queue.
    ASSERT_EQ(plat_peek_message(&m, 0), 1);
    EXPECT_EQ(m.message, PLAT_WM_USER + 1);
    ASSERT_EQ(plat_get_message(&m), 1); // peek without remove left it there
    EXPECT_EQ(m.message, PLAT_WM_USER + 1);
    EXPECT_EQ(m.window, w);
    // plat_get_message returns 0 for a quit, which ends a usual message loop, while the peek in
    // pump reports a quit like other messages.
    EXPECT_EQ(plat_get_message(&m), 0); // the quit message, with its code
    EXPECT_EQ(m.message, PLAT_WM_QUIT);
    EXPECT_EQ(m.wparam, 3u);
    ASSERT_EQ(plat_peek_message(&m, 1), 1);
    EXPECT_EQ(m.message, PLAT_WM_PAINT);
    PlatRect u;
    // Beginning the paint returns the invalid rectangle. After the matching end nothing is left to
    // paint, so the last peek finds no message.
    ASSERT_NE(plat_begin_paint(w, &u), nullptr);
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.bottom, 20);
    plat_end_paint(w);
    EXPECT_EQ(plat_peek_message(&m, 1), 0);
}

TEST_F(Windows, BlitShowsInTheWindowAndReadsBack) {
    PlatSurface *back = plat_surface_create(800, 600);
    PlatRect r = {100, 100, 200, 150};
    plat_fill_rect_color(back, &r, PLAT_RGB(0x20, 0x40, 0x60));
    ASSERT_EQ(plat_window_blit(w, 0, 0, back, 0, 0, 800, 600), 1);
    PlatSurface *shown = plat_surface_create(800, 600);
    // The pixels are read from the window itself into a second surface, so the check does not
    // merely look at the one that was sent.
    ASSERT_EQ(plat_window_read_pixels(w, shown), 1);
    EXPECT_EQ(plat_get_pixel(shown, 150, 120), 0x204060u);
    // x 99 is the last column left of the rectangle, which shows that the picture was not shifted.
    EXPECT_EQ(plat_get_pixel(shown, 99, 120), 0u);
    plat_surface_destroy(back);
    plat_surface_destroy(shown);
}

// s as the main window computes it from a key-down lParam.
int32_t right_key_s(intptr_t lp) { return (int32_t)(((int64_t)(int32_t)lp % 3840) / 256); }

TEST_F(Windows, KeyMessagesCarryWindowsLParamBits) {
    struct Case {
        int32_t press;       // what is pressed
        uint32_t vk;         // what the message says
        // ext tells the right Control key from the left one, which has the same scan code. The s
        // values are for right_key_s, and -1 means there is nothing to compare.
        int32_t scan, ext, s_first, s_repeat;
    } cases[] = {
        {PLAT_VK_RCONTROL, PLAT_VK_CONTROL, 0x1D, 1, 0, 4},
        {PLAT_VK_RSHIFT, PLAT_VK_SHIFT, 0x36, 0, 9, 13},
        {PLAT_VK_LCONTROL, PLAT_VK_CONTROL, 0x1D, 0, 14, 2},
        {PLAT_VK_SHIFT, PLAT_VK_SHIFT, 0x2A, 0, 12, 0},
        {'Q', 'Q', 0x10, 0, -1, -1},
        {PLAT_VK_UP, PLAT_VK_UP, 0x48, 1, -1, -1},
    };
    for (auto &c : cases) {
        // Pressed, held and released before the pump, so the record has exactly three entries in
        // that order.
        g_seen.clear();
        plat_headless_key(w, c.press, 1);
        plat_headless_key(w, c.press, 1); // held: a repeat
        plat_headless_key(w, c.press, 0);
        pump(w);
        ASSERT_EQ(g_seen.size(), 3u) << c.press;
        const Seen &d = g_seen[0], &rep = g_seen[1], &up = g_seen[2];
        EXPECT_EQ(d.msg, PLAT_WM_KEYDOWN);
        // Left and right variants arrive as the plain Control or Shift code; scan code and
        // extended bit still tell which key it was.
        EXPECT_EQ(d.wp, c.vk);
        EXPECT_EQ(PLAT_LOWORD(d.lp), 1);
        EXPECT_EQ(PLAT_KEY_SCAN(d.lp), c.scan) << c.press;
        EXPECT_EQ(((uint32_t)d.lp & PLAT_KEY_LPARAM_EXTENDED) != 0, c.ext != 0) << c.press;
        // A first press has both bits clear. A repeat sets the previous-state bit, and the release
        // sets both, since the key was down before it.
        EXPECT_EQ((uint32_t)d.lp & (PLAT_KEY_LPARAM_PREVIOUS | PLAT_KEY_LPARAM_UP), 0u);
        EXPECT_EQ((uint32_t)rep.lp & PLAT_KEY_LPARAM_PREVIOUS, PLAT_KEY_LPARAM_PREVIOUS);
        EXPECT_EQ(up.msg, PLAT_WM_KEYUP);
        EXPECT_EQ((uint32_t)up.lp & (PLAT_KEY_LPARAM_PREVIOUS | PLAT_KEY_LPARAM_UP),
                  PLAT_KEY_LPARAM_PREVIOUS | PLAT_KEY_LPARAM_UP);
        if (c.s_first >= 0) {
            EXPECT_EQ(right_key_s(d.lp), c.s_first) << c.press;
            if (c.press == PLAT_VK_RCONTROL || c.press == PLAT_VK_RSHIFT) {
                EXPECT_EQ(right_key_s(rep.lp), c.s_repeat) << c.press;
            }
        }
    }
    // With Alt held, keys come as system keys with the context bit.
    g_seen.clear();
    plat_headless_key(w, PLAT_VK_MENU, 1);
    plat_headless_key(w, 'X', 1);
    plat_headless_key(w, 'X', 0);
    plat_headless_key(w, PLAT_VK_MENU, 0);
    pump(w);
    ASSERT_EQ(g_seen.size(), 4u);
    // Entry 0 is Alt going down and entry 1 the X, which keeps its own key code but arrives as a
    // system key.
    EXPECT_EQ(g_seen[1].msg, PLAT_WM_SYSKEYDOWN);
    EXPECT_EQ(g_seen[1].wp, (uintptr_t)'X');
    EXPECT_NE((uint32_t)g_seen[1].lp & PLAT_KEY_LPARAM_ALT, 0u);
    // The last entry is the release of Alt itself.
    EXPECT_EQ(g_seen[3].msg, PLAT_WM_SYSKEYUP);
}

TEST_F(Windows, AcceleratorsMatchKeyAndExactModifiers) {
    // Entries are tried from the top and the first match wins, so the order of the table decides
    // between two entries for the same key and modifiers.
    PlatAccelEntry table[] = {
        {PLAT_FVIRTKEY | PLAT_FNOINVERT, 'Q', 4001},
        {PLAT_FVIRTKEY | PLAT_FNOINVERT | PLAT_FCONTROL, 'Q', 4002},
        {PLAT_FVIRTKEY | PLAT_FNOINVERT | PLAT_FSHIFT | PLAT_FCONTROL, 'Q', 4003},
        {PLAT_FVIRTKEY | PLAT_FNOINVERT | PLAT_FALT, 'Q', 4004},
        {PLAT_FNOINVERT, 'W', 4005}, // not a virtual-key entry: never matches
        {PLAT_FVIRTKEY | PLAT_FNOINVERT, 'Q', 4999}, // shadowed by the first
        {PLAT_FVIRTKEY | PLAT_FNOINVERT | PLAT_FSHIFT, PLAT_VK_F1, 4006},
    };
    PlatAccel *acc = plat_accel_create(table, 7);
    ASSERT_NE(acc, nullptr);
    struct Case {
        // Keys held down before the key itself. An extra modifier blocks a match as a missing one
        // does: Shift+Q and Control+Alt+Q give nothing, although Q, Control+Q and Alt+Q are in the
        // table.
        std::vector<int32_t> mods;
        int32_t key;
        int32_t cmd; // 0: no command, the key reaches the procedure
    } cases[] = {
        {{}, 'Q', 4001},
        {{PLAT_VK_LCONTROL}, 'Q', 4002},
        {{PLAT_VK_RCONTROL}, 'Q', 4002},
        {{PLAT_VK_LSHIFT, PLAT_VK_RCONTROL}, 'Q', 4003},
        {{PLAT_VK_LMENU}, 'Q', 4004},
        {{PLAT_VK_LSHIFT}, 'Q', 0},
        {{PLAT_VK_LCONTROL, PLAT_VK_LMENU}, 'Q', 0},
        {{}, 'W', 0},
        {{PLAT_VK_RSHIFT}, PLAT_VK_F1, 4006},
        {{}, PLAT_VK_F1, 0},
    };
    for (auto &c : cases) {
        for (int32_t m : c.mods) plat_headless_key(w, m, 1);
        pump(w, acc);
        // The modifiers' own messages are handled and forgotten first, so that the one entry
        // expected below comes from the key under test.
        g_seen.clear();
        plat_headless_key(w, c.key, 1);
        pump(w, acc);
        ASSERT_EQ(g_seen.size(), 1u) << c.key;
        if (c.cmd) {
            EXPECT_EQ(g_seen[0].msg, PLAT_WM_COMMAND) << c.key;
            EXPECT_EQ(PLAT_LOWORD(g_seen[0].wp), c.cmd);
            // The high word 1 marks a command that came from an accelerator, as it does in
            // Windows.
            EXPECT_EQ(PLAT_HIWORD(g_seen[0].wp), 1);
        } else {
            EXPECT_NE(g_seen[0].msg, PLAT_WM_COMMAND) << c.key;
        }
        // Key and modifiers are released and pumped before the next case, otherwise a held key
        // would change which entry matches.
        plat_headless_key(w, c.key, 0);
        for (int32_t m : c.mods) plat_headless_key(w, m, 0);
        pump(w, acc);
    }
    // The lookup takes the modifiers as flags and does not consult the keyboard; 0 means no entry.
    EXPECT_EQ(plat_accel_lookup(acc, 'Q', PLAT_FCONTROL), 4002);
    EXPECT_EQ(plat_accel_lookup(acc, 'Z', 0), 0);
    // An empty table gives no accelerator object at all.
    EXPECT_EQ(plat_accel_create(table, 0), nullptr);
    plat_accel_destroy(acc);
}

TEST_F(Windows, ModifierStateIsAsOfTheMessage) {
    // Control pressed and released before the messages are handled: the Q press still saw it.
    PlatAccelEntry e = {PLAT_FVIRTKEY | PLAT_FCONTROL, 'Q', 77};
    PlatAccel *acc = plat_accel_create(&e, 1);
    // The four events are queued before the pump runs, so by the time Q is translated Control has
    // already been released on the keyboard.
    plat_headless_key(w, PLAT_VK_CONTROL, 1);
    plat_headless_key(w, 'Q', 1);
    plat_headless_key(w, PLAT_VK_CONTROL, 0);
    plat_headless_key(w, 'Q', 0);
    pump(w, acc);
    bool got = false;
    // The command is searched for because the messages of Control and the release of Q are
    // recorded around it.
    for (auto &s : g_seen) got |= s.msg == PLAT_WM_COMMAND && PLAT_LOWORD(s.wp) == 77;
    EXPECT_TRUE(got);
    // Once the queue is empty the state has caught up with the release.
    EXPECT_EQ(plat_key_state(PLAT_VK_CONTROL), 0);
    plat_accel_destroy(acc);
}

TEST_F(Windows, MouseMessagesAndCapture) {
    // After the window come the button (0 left, 1 right), down or up, x, y and the double-click
    // flag. The fourth call sets that flag and must arrive as a double click in place of a plain
    // press.
    plat_headless_mouse_button(w, 0, 1, 30, 40, 0);
    // The x lies left of the window while the button is held, so the message must carry a negative
    // coordinate.
    plat_headless_mouse_move(w, -5, 45);
    plat_headless_mouse_button(w, 0, 0, -5, 45, 0);
    plat_headless_mouse_button(w, 0, 1, 30, 40, 1);
    plat_headless_mouse_button(w, 1, 1, 1, 2, 0);
    plat_headless_wheel(w, -PLAT_WHEEL_DELTA);
    pump(w);
    ASSERT_EQ(g_seen.size(), 6u);
    EXPECT_EQ(g_seen[0].msg, PLAT_WM_LBUTTONDOWN);
    EXPECT_EQ(g_seen[0].wp & PLAT_MK_LBUTTON, (uintptr_t)PLAT_MK_LBUTTON);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_seen[0].lp), 30);
    EXPECT_EQ(PLAT_GET_Y_LPARAM(g_seen[0].lp), 40);
    EXPECT_EQ(g_seen[1].msg, PLAT_WM_MOUSEMOVE);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_seen[1].lp), -5); // signed
    EXPECT_EQ(g_seen[2].msg, PLAT_WM_LBUTTONUP);
    EXPECT_EQ(g_seen[3].msg, PLAT_WM_LBUTTONDBLCLK);
    EXPECT_EQ(g_seen[4].msg, PLAT_WM_RBUTTONDOWN);
    EXPECT_EQ(g_seen[5].msg, PLAT_WM_MOUSEWHEEL);
    EXPECT_EQ(PLAT_GET_WHEEL_DELTA(g_seen[5].wp), -120);
    // While one window holds the capture, another window's mouse goes to it, in its coordinates.
    PlatWindow *v = plat_window_create("other", 100, 100, record_proc, nullptr);
    pump(v);
    ASSERT_EQ(plat_set_capture(w), 1);
    EXPECT_EQ(plat_get_capture(), w);
    g_seen.clear();
    // Point (0, 0) of the other window is that window's corner. Being 100 wide it is centred at
    // (1024 - 100) / 2 = 462, so w, whose left edge is at 112, must see x 350.
    plat_headless_mouse_move(v, 0, 0);
    PlatMsg m;
    ASSERT_EQ(plat_peek_message(&m, 1), 1);
    EXPECT_EQ(m.window, w);
    PlatRect rw, rv;
    plat_window_rect(w, &rw);
    plat_window_rect(v, &rv);
    EXPECT_EQ(PLAT_GET_X_LPARAM(m.lparam), rv.left - rw.left);
    plat_release_capture();
    EXPECT_EQ(plat_get_capture(), nullptr);
    plat_window_destroy(v);
}

TEST_F(Windows, DestroySendsDestroyAndTheQuitFollows) {
    PlatWindow *v = plat_window_create("x", 10, 10, record_proc, nullptr);
    // Left waiting in the queue on purpose, so that the destroy below has a message for a dead
    // window to deal with.
    plat_post_message(v, PLAT_WM_USER, 0, 0);
    g_seen.clear();
    EXPECT_EQ(plat_window_destroy(v), 1);
    // A second destroy of the same window reports 0, and so does posting to it; neither adds a
    // message to the record.
    EXPECT_EQ(plat_window_destroy(v), 0);
    // The destroy message is sent from inside the call, before the queue is pumped.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, PLAT_WM_DESTROY);
    EXPECT_EQ(plat_post_message(v, PLAT_WM_USER, 0, 0), 0);
    pump(w); // the message queued for it goes nowhere
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].msg, PLAT_WM_QUIT);
    // The 7 is what record_proc passed to plat_post_quit when it got the destroy message.
    EXPECT_EQ(g_seen[1].wp, 7u);
}

TEST_F(Windows, MoveMinimiseAndScreen) {
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    EXPECT_EQ(sw, 1024);
    EXPECT_EQ(sh, 768);
    plat_window_move(w, 5, 6, 800, 600, 1);
    PlatRect r;
    plat_window_rect(w, &r);
    EXPECT_EQ(r.left, 5);
    // Bottom is the new top plus the height, 6 + 600.
    EXPECT_EQ(r.bottom, 606);
    // From here until the end of the test the window is minimised, so the remaining messages are
    // taken without dispatching them, to look at their kind alone.
    EXPECT_EQ(plat_window_minimize(w), 1);
    EXPECT_EQ(plat_window_is_minimized(w), 1);
    PlatMsg m;
    while (plat_peek_message(&m, 1)) EXPECT_NE(m.message, PLAT_WM_PAINT); // no paint while minimised
}

// ---------------------------------------------------------------------------------------------
// Message boxes

TEST_F(Headless, MessageBoxesAnswerFromTheScript) {
    // Answers are queued ahead of the boxes and used up in order, first in, first out.
    plat_headless_answer(PLAT_IDYES);
    plat_headless_answer(PLAT_IDNO);
    // The headless box prints its title and text to standard output, so the capture must start
    // before the first box.
    testing::internal::CaptureStdout();
    EXPECT_EQ(plat_message_box(nullptr, "Are you sure?", "q4 tracker", PLAT_MB_YESNO), PLAT_IDYES);
    EXPECT_EQ(plat_message_box(nullptr, "Are you sure?", "q4 tracker", PLAT_MB_YESNO), PLAT_IDNO);
    EXPECT_EQ(plat_message_box(nullptr, "again", "q4 tracker", PLAT_MB_YESNO), PLAT_IDNO); // empty: No
    // With no answer left, an OK box gives OK where a yes/no box gives No.
    EXPECT_EQ(plat_message_box(nullptr, "done", "info", PLAT_MB_OK), PLAT_IDOK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[q4 tracker] Are you sure?\n[q4 tracker] Are you sure?\n[q4 tracker] again\n[info] done\n");
    // The count takes in the two boxes that were answered without the script.
    EXPECT_EQ(plat_message_box_count(), 4);
}

TEST(PlatFatal, ShowsTheBoxAndExitsWithOne) {
    EXPECT_EXIT(
        {
            plat_init(PLAT_HEADLESS);
            plat_fatal(nullptr, "cannot go on", "q4 driver fatal error");
        },
        ::testing::ExitedWithCode(1), "");
}

// ---------------------------------------------------------------------------------------------
// Settings

#ifndef _WIN32 // the Linux settings file and ELF libraries; Windows keeps settings in the registry
struct Settings : ::testing::Test {
    std::string dir, old;
    bool had = false;
    void SetUp() override {
        dir = test_temp_dir("plat_settings");
        const char *x = std::getenv("XDG_CONFIG_HOME");
        had = x != nullptr;
        if (x) old = x;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        if (had) setenv("XDG_CONFIG_HOME", old.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    std::string file() {
        std::ifstream f(dir + "/q4/settings", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

TEST_F(Settings, RoundTripThroughAnAtomicallyWrittenFile) {
    char path[512];
    ASSERT_EQ(plat_settings_path(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir + "/q4/settings");
    // With 0 as the second argument, opening does not create a missing key.
    EXPECT_EQ(plat_settings_open("q4", 0), nullptr); // no key yet
    PlatSettings *s = plat_settings_open("q4", 1);
    ASSERT_NE(s, nullptr);
    // The section header is on disk as soon as the key is created, before a value is set.
    EXPECT_EQ(file(), "[q4]\n");
    ASSERT_EQ(plat_settings_set(s, "rootdir", "/home/me/q4"), 1);
    // The value holds the characters that matter to the format: the separator, the escape
    // character and a line break.
    ASSERT_EQ(plat_settings_set(s, "odd", "a=b\\c\nd"), 1);
    ASSERT_EQ(plat_settings_set(s, "rootdir", "/elsewhere"), 1);
    // Setting rootdir again replaces its line in place, so it stays above odd. In values the
    // backslash is doubled and the line break becomes \n, while = stays as it is because the name
    // ends at the first one.
    EXPECT_EQ(file(), "[q4]\nrootdir=/elsewhere\nodd=a=b\\\\c\\nd\n");
    plat_settings_close(s);
    // Nothing but the file itself is left in the folder.
    std::string ls;
    // With -A the listing includes names that start with a dot, so a hidden temporary file would
    // be noticed too.
    FILE *p = popen(("ls -A " + dir + "/q4").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) ls += buf;
    if (p) pclose(p);
    EXPECT_EQ(ls, "settings\n");

    s = plat_settings_open("q4", 0);
    ASSERT_NE(s, nullptr);
    // The marker shows that a failed read leaves the caller's buffer alone, so a default can be
    // put there beforehand.
    char v[64] = "untouched";
    EXPECT_EQ(plat_settings_get(s, "missing", v, sizeof v), 0);
    EXPECT_STREQ(v, "untouched");
    EXPECT_EQ(plat_settings_get(s, "odd", v, sizeof v), 1);
    EXPECT_STREQ(v, "a=b\\c\nd");
    // Five bytes hold four characters and the terminator, so /elsewhere becomes /els, and the call
    // still reports success.
    EXPECT_EQ(plat_settings_get(s, "rootdir", v, 5), 1); // cut to fit
    EXPECT_STREQ(v, "/els");
    // Names containing = are refused since the line could not be split back at the right place; an
    // empty name is refused too.
    EXPECT_EQ(plat_settings_set(s, "bad=name", "x"), 0);
    EXPECT_EQ(plat_settings_set(s, "", "x"), 0);
    plat_settings_close(s);
    // A second key lives beside the first.
    PlatSettings *t = plat_settings_open("other", 1);
    // The same name is used under the other key, so a mix-up between the sections would change the
    // value read below.
    plat_settings_set(t, "rootdir", "1");
    plat_settings_close(t);
    s = plat_settings_open("q4", 0);
    EXPECT_EQ(plat_settings_get(s, "rootdir", v, sizeof v), 1);
    EXPECT_STREQ(v, "/elsewhere");
    plat_settings_close(s);
    // A ] in the key would end the section header too early.
    EXPECT_EQ(plat_settings_open("a]b", 1), nullptr);
}

// A settings file grown huge (damage, another program's junk) costs one bounded read, and only
// what the store itself writes survives the next write. Each get used to read the whole file.
TEST_F(Settings, AHugeFileIsReadOnceBoundedAndWhatIsNotOursIsDropped) {
    std::filesystem::create_directories(dir + "/q4");
    {
        std::ofstream f(dir + "/q4/settings", std::ios::binary);
        f << "[q4]\nzoom=2\nzoom=3\n";                     // a name is set once: the first stands
        f << "no setting here\n=nameless\n";                 // not our lines
        f << "[ju]nk]\njunk=1\n";                             // not our key, nor what follows it
        f << "[q4b]\nbig=" << std::string(70000, 'v') << "\n"; // a value larger than ours
        f << "long=" << std::string(300000, 'x') << "\n";      // a line longer than any of ours
        f << "[q4c]\nkept=yes\n";
        for (int i = 0; i < 3000; i++) f << std::string(1000, '#') << "\n"; // 3 MB of junk
        f << "[q4]\nlate=1\n";                                // past the bound: never read
    }
    testing::internal::CaptureStderr();
    int64_t reads = plat_settings_reads();
    char v[64];
    auto get = [&](const char *key, const char *name) -> std::string {
        PlatSettings *s = plat_settings_open(key, 0);
        if (!s) return "<no key>";
        std::string out = plat_settings_get(s, name, v, sizeof v) ? v : "<none>";
        plat_settings_close(s);
        return out;
    };
    for (int i = 0; i < 100; i++) ASSERT_EQ(get("q4", "zoom"), "2");
    EXPECT_EQ(get("q4", "late"), "<none>");
    EXPECT_EQ(get("ju]nk", "junk"), "<no key>");
    EXPECT_EQ(get("q4b", "big"), "<none>");
    EXPECT_EQ(get("q4b", "long"), "<none>");
    EXPECT_EQ(get("q4c", "kept"), "yes");
    EXPECT_EQ(plat_settings_reads() - reads, 1); // read once for all of these
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("only its first 1024 KB are read"), std::string::npos) << err;

    PlatSettings *s = plat_settings_open("q4", 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(plat_settings_set(s, "zoom", "1"), 1);
    plat_settings_close(s);
    EXPECT_EQ(file(), "[q4]\nzoom=1\n[q4b]\n[q4c]\nkept=yes\n");
    EXPECT_EQ(plat_settings_reads() - reads, 1); // the write knows what it wrote

    // Changed by someone else (another copy of the program): read afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(dir + "/q4/settings", std::ios::binary) << "[q4]\nzoom=3\n";
    EXPECT_EQ(get("q4", "zoom"), "3");
    EXPECT_EQ(plat_settings_reads() - reads, 2);
    // A pipe in its place is not opened (it would hold the program at start-up).
    std::filesystem::remove(dir + "/q4/settings");
    ASSERT_EQ(mkfifo((dir + "/q4/settings").c_str(), 0600), 0);
    EXPECT_EQ(get("q4", "zoom"), "<no key>");
    std::filesystem::remove(dir + "/q4/settings");
}

TEST_F(Settings, UnwritableFolderFailsQuietly) {
    std::string f = dir + "/plain";
    // The temporary stream closes at the end of the statement, so the file exists before the
    // settings are opened.
    std::ofstream(f) << "x";
    setenv("XDG_CONFIG_HOME", f.c_str(), 1); // a file where the folder should be
    EXPECT_EQ(plat_settings_open("q4", 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Libraries, folders

TEST(PlatLib, OwnSymbolsOnlyFromTheLibraryItself) {
    std::string dir = test_temp_dir("plat_lib");
    {
        std::ofstream(dir + "/dep.c") << "int init(void) { return 5; }\n";
        std::ofstream(dir + "/mod.c") << "int init(void); int work(void) { return init() + 1; }\n";
    }
    std::string cc = "cc -shared -fPIC -o " + dir + "/libdep.so " + dir + "/dep.c && cc -shared -fPIC -o " + dir +
                     "/libmod.so " + dir + "/mod.c -L" + dir + " -ldep -Wl,-rpath," + dir;
    if (std::system(cc.c_str()) != 0) GTEST_SKIP() << "no C compiler to build the test libraries";
    PlatLib *l = plat_lib_open((dir + "/libmod.so").c_str());
    ASSERT_NE(l, nullptr) << plat_lib_error();
    typedef int (*Fn)(void);
    Fn work = (Fn)plat_lib_own_symbol(l, "work");
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work(), 6);
    EXPECT_NE(plat_lib_symbol(l, "init"), nullptr);     // dlsym finds the dependency's
    EXPECT_EQ(plat_lib_own_symbol(l, "init"), nullptr); // but it is not the module's own
    EXPECT_EQ(plat_lib_own_symbol(l, "nothing"), nullptr);
    plat_lib_close(l);
    EXPECT_EQ(plat_lib_open((dir + "/missing.so").c_str()), nullptr);
    EXPECT_STRNE(plat_lib_error(), "");
}

#else
// The registry store: keys under HKEY_CURRENT_USER, REG_SZ values that round-trip, names the
// store refuses, a missing key not made unless asked for.
TEST(SettingsRegistry, RoundTripUnderTheCurrentUser) {
    plat_settings_set_test_root("q4-tests\\platform");
    char path[512];
    ASSERT_EQ(plat_settings_path(path, sizeof path), 1);
    EXPECT_STREQ(path, "HKEY_CURRENT_USER\\q4-tests\\platform");
    PlatSettings *s = plat_settings_open("SOFTWARE\\q4", 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(plat_settings_set(s, "rootdir", "C:\\prog"), 1);
    ASSERT_EQ(plat_settings_set(s, "odd", "a=b\\c\nd"), 1);
    EXPECT_EQ(plat_settings_set(s, "bad=name", "x"), 0);
    EXPECT_EQ(plat_settings_set(s, "", "x"), 0);
    plat_settings_close(s);
    s = plat_settings_open("SOFTWARE\\q4", 0);
    ASSERT_NE(s, nullptr);
    char v[64] = "untouched";
    EXPECT_EQ(plat_settings_get(s, "missing", v, sizeof v), 0);
    EXPECT_STREQ(v, "untouched");
    EXPECT_EQ(plat_settings_get(s, "odd", v, sizeof v), 1);
    EXPECT_STREQ(v, "a=b\\c\nd");
    EXPECT_EQ(plat_settings_get(s, "rootdir", v, 5), 1); // cut to fit
    EXPECT_STREQ(v, "C:\\p");
    plat_settings_close(s);
    EXPECT_EQ(plat_settings_open("SOFTWARE\\never-made", 0), nullptr);
    plat_settings_set_test_root("");
}

TEST(PlatLib, ModuleDllsExportTheirOwnNames) {
    PlatLib *l = plat_lib_open(Q4_RUN_DIR "/plugins/synth.dll");
    ASSERT_NE(l, nullptr) << plat_lib_error();
    EXPECT_NE(plat_lib_own_symbol(l, Q4_EXPORT_INIT_PLAIN), nullptr);
    EXPECT_EQ(plat_lib_own_symbol(l, "nothing"), nullptr);
    plat_lib_close(l);
    EXPECT_EQ(plat_lib_open(Q4_RUN_DIR "/plugins/missing.dll"), nullptr);
    EXPECT_STRNE(plat_lib_error(), "");
}
#endif

TEST(PlatCore, CurrentFolderThreadsAndSleep) {
    char old[4096], now[4096];
    ASSERT_EQ(plat_get_cwd(old, sizeof old), 1);
    std::string dir = test_temp_dir("plat_cwd");
    ASSERT_EQ(plat_set_cwd(dir.c_str()), 1);
    ASSERT_EQ(plat_get_cwd(now, sizeof now), 1);
#ifdef _WIN32
    EXPECT_EQ(std::filesystem::equivalent(now, dir), true);
#else
    char real[4096];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(now, real);
#endif
    EXPECT_EQ(plat_set_cwd("/no/such/folder"), 0);
    EXPECT_EQ(plat_set_cwd(""), 0);
    EXPECT_EQ(plat_get_cwd(now, 2), 0);
    ASSERT_EQ(plat_set_cwd(old), 1);

    static int hits = 0;
    static int arg = 42;
    PlatThread *t = plat_thread_start([](void *a) { hits = *(int *)a; }, &arg);
    ASSERT_NE(t, nullptr);
    plat_thread_join(t);
    EXPECT_EQ(hits, 42);
    PlatMutex *m = plat_mutex_create();
    plat_mutex_lock(m);
    EXPECT_EQ(plat_mutex_trylock(m), 0);
    plat_mutex_unlock(m);
    EXPECT_EQ(plat_mutex_trylock(m), 1);
    plat_mutex_unlock(m);
    plat_mutex_destroy(m);
    uint32_t t0 = plat_ticks_ms();
    plat_sleep_ms(10);
    EXPECT_GE(plat_ticks_ms() - t0, 10u);
}

// ---------------------------------------------------------------------------------------------
// Sound buffer

TEST_F(Headless, SoundBufferLocksInTwoPartsAcrossTheEnd) {
    char err[128];
    // A frame of two 16-bit channels takes 4 bytes, so the buffer of 16384 bytes holds 4096
    // frames.
    PlatSound *s = plat_sound_create(44100, 16, 2, 16384, err, sizeof err);
    ASSERT_NE(s, nullptr) << err;
    void *p1, *p2;
    int32_t n1, n2;
    // Starts 1024 bytes before the end and asks for 2048, so half comes from the end and half from
    // the start of the ring. Whoever fills it has to write both parts.
    ASSERT_EQ(plat_sound_lock(s, 16384 - 1024, 2048, &p1, &n1, &p2, &n2), PLAT_SOUND_OK);
    EXPECT_EQ(n1, 1024);
    EXPECT_EQ(n2, 1024);
    EXPECT_EQ(n1 / 4 + n2 / 4, 512);
    EXPECT_EQ((const uint8_t *)p1, plat_sound_data(s) + 16384 - 1024);
    EXPECT_EQ((const uint8_t *)p2, plat_sound_data(s));
    ASSERT_EQ(plat_sound_lock(s, 0, 2048, &p1, &n1, &p2, &n2), PLAT_SOUND_OK);
    // A range that does not cross the end has an empty second part.
    EXPECT_EQ(n2, 0);
    // Offsets run from 0 to 16383: the size itself is refused rather than wrapped to 0. So is a
    // length greater than the buffer.
    EXPECT_EQ(plat_sound_lock(s, 16384, 4, &p1, &n1, &p2, &n2), PLAT_SOUND_ERR_FAIL);
    EXPECT_EQ(plat_sound_lock(s, 0, 16385, &p1, &n1, &p2, &n2), PLAT_SOUND_ERR_FAIL);
    // Lost: everything answers lost until a restore works; the restored buffer is silent.
    std::memset(p1, 0x55, 16);
    // The second argument is the number of restores that fail first: with 1, the first restore
    // still answers lost and the next one succeeds.
    plat_sound_lose(s, 1);
    int32_t cur;
    EXPECT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_ERR_LOST);
    EXPECT_EQ(plat_sound_lock(s, 0, 4, &p1, &n1, &p2, &n2), PLAT_SOUND_ERR_LOST);
    EXPECT_EQ(plat_sound_restore(s), PLAT_SOUND_ERR_LOST);
    EXPECT_EQ(plat_sound_restore(s), PLAT_SOUND_OK);
    EXPECT_EQ(plat_sound_get_position(s, &cur), PLAT_SOUND_OK);
    EXPECT_EQ(plat_sound_data(s)[0], 0);
    // Unlike a lock offset, a position past the end wraps: 16392 becomes 8.
    plat_sound_set_position(s, 16384 + 8);
    plat_sound_get_position(s, &cur);
    EXPECT_EQ(cur, 8);
    plat_sound_destroy(s);
    // 2047 is not a multiple of the 4-byte frame.
    EXPECT_EQ(plat_sound_create(44100, 16, 2, 2047, err, sizeof err), nullptr); // not whole frames
}

} // namespace

#ifdef _WIN32
// Windows: the thread asked for is raised to the highest priority of its process's class (the
// calling thread too), or the answer is 0 with the system's reason. The thread's priority as
// Windows itself reports it (time-critical is 15); the two calls are declared here because
// only the platform layer includes the system's headers.
extern "C" __declspec(dllimport) void *__stdcall GetCurrentThread();
extern "C" __declspec(dllimport) int __stdcall GetThreadPriority(void *thread);
extern "C" __declspec(dllimport) int __stdcall SetThreadPriority(void *thread, int priority);
static int plat_test_thread_priority() { return GetThreadPriority(GetCurrentThread()); }

TEST(PlatThread, RealtimeRaisesTheThreadToTimeCritical) {
    static std::atomic<int32_t> go{0};
    static std::atomic<int32_t> prio{-100};
    go = 0;
    PlatThread *t = plat_thread_start(
        [](void *) {
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            prio = plat_test_thread_priority();
        },
        nullptr);
    ASSERT_NE(t, nullptr);
    char why[128] = "";
    int32_t ok = plat_thread_realtime(t, 10, why, sizeof why);
    go = 1;
    plat_thread_join(t);
    if (ok) EXPECT_EQ(prio.load(), 15);
    else EXPECT_NE(why[0], 0);
    const int keep = plat_test_thread_priority();
    ok = plat_thread_realtime(nullptr, 5, why, sizeof why);
    EXPECT_EQ(plat_test_thread_priority(), ok ? 15 : keep);
    SetThreadPriority(GetCurrentThread(), keep);
}
#else
// A thread that waits to be let go and then notes its scheduling class, so that a test can
// give it a class first and read what it got.
struct PolicyThread {
    static inline std::atomic<int32_t> go{0}, policy{-1};
    PlatThread *t = nullptr;
    PolicyThread() {
        go = 0;
        policy = -1;
        t = plat_thread_start(
            [](void *) {
                while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                policy = sched_getscheduler(0);
            },
            nullptr);
    }
    // Lets it go, waits for it and gives the class it ran in.
    int32_t finish() {
        go = 1;
        plat_thread_join(t);
        return policy.load();
    }
};

// Real-time priority where the system allows it: either the thread's class becomes SCHED_FIFO
// at the priority asked, or the answer is 0 with a reason and the thread keeps its class.
TEST(PlatThread, RealtimeIsGrantedOrRefusedWithAReason) {
    PolicyThread pt;
    PlatThread *t = pt.t;
    ASSERT_NE(t, nullptr);
    char why[128] = "";
    int32_t ok = plat_thread_realtime(t, 10, why, sizeof why);
    const int32_t policy = pt.finish();
    if (ok) {
        // SCHED_FIFO from the system, or SCHED_RR from RealtimeKit
        const int32_t got = policy & ~SCHED_RESET_ON_FORK;
        EXPECT_TRUE(got == SCHED_FIFO || got == SCHED_RR) << got;
    } else {
        EXPECT_NE(why[0], 0);
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    // the calling thread too, left as it was afterwards
    sched_param keep = {};
    int keep_policy = 0;
    pthread_getschedparam(pthread_self(), &keep_policy, &keep);
    ok = plat_thread_realtime(nullptr, 5, why, sizeof why);
    if (ok) EXPECT_NE(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    else EXPECT_EQ(sched_getscheduler(0), keep_policy);
    pthread_setschedparam(pthread_self(), keep_policy, &keep);
}

// A thread's record knows the thread's system id as soon as it runs (RealtimeKit is asked for
// a thread by it).
TEST(PlatThread, TheRecordKnowsTheThreadsId) {
    static std::atomic<int32_t> id{0};
    static std::atomic<int32_t> go{0};
    id = 0;
    go = 0;
    PlatThread *t = plat_thread_start(
        [](void *) {
            id = (int32_t)gettid();
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        nullptr);
    ASSERT_NE(t, nullptr);
    while (id.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(t->os_id.load(), id.load());
    EXPECT_NE(id.load(), (int32_t)gettid());
    go = 1;
    plat_thread_join(t);
}

// Refused SCHED_FIFO (a desktop user: here the seam, the tests run as root), the request goes
// to RealtimeKit; with no system bus to reach, the answer is 0 with both reasons in one line,
// the thread keeps its class, and the process's real-time CPU limit is the one RealtimeKit
// asks for.
TEST(PlatThread, RefusedRealtimeAsksRealtimeKitAndSaysWhyWhenNeitherIsAllowed) {
    setenv("Q4_REFUSE_REALTIME", "1", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/q4-test-bus", 1);
    PolicyThread pt;
    PlatThread *t = pt.t;
    ASSERT_NE(t, nullptr);
    char why[300] = "";
    EXPECT_EQ(plat_thread_realtime(t, 10, why, sizeof why), 0);
    EXPECT_EQ(pt.finish(), SCHED_OTHER);
    EXPECT_EQ(std::string(why).rfind("not permitted for this user, and RealtimeKit is not reachable", 0), 0u) << why;
    EXPECT_EQ(std::strchr(why, '\n'), nullptr) << why;
    rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &rl), 0);
    EXPECT_LE(rl.rlim_max, (rlim_t)200000);
    EXPECT_LT(rl.rlim_cur, rl.rlim_max);
    // the audio thread, asking with no reason to give, is not held up by a call on the bus
    EXPECT_EQ(plat_thread_realtime(nullptr, 11, nullptr, 0), 0);
    unsetenv("Q4_REFUSE_REALTIME");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
#endif
