// q4-skingen: writes the bundled default skin (screen.sdl and its bitmaps) into a folder.
// Everything is drawn procedurally and deterministically, so the same build gives the same
// bytes. Usage: q4-skingen <output folder>
//
// Sections: Palette · Images · Output · Controls · Layout (and main).
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------------------
// Palette (0xRRGGBB). Dark, low-contrast surfaces; one warm accent for values.

static const uint32_t SKIN_BG = 0x101216;
// Passed as bg to the controls that sit on panels and written as the BGCOLOR of their captions.
// The bitmaps have no transparency, so all of these must stay the same colour as the panel faces
// in the backdrop or their corners and boxes would show.
static const uint32_t SKIN_PANEL = 0x1b1e24;
static const uint32_t SKIN_PANEL_HI = 0x292e36;
// The dark edge used throughout: panel and button rims, the shadow under knobs, the LED socket and
// the dark half of divider lines.
static const uint32_t SKIN_PANEL_LO = 0x08090b;
static const uint32_t SKIN_WELL = 0x0d0f12;
// The backdrop subtracts 0x060606 from this for the faint envelope grid, so each channel has to
// stay at 06 or above; otherwise the subtraction would borrow from the next channel and change the
// hue.
static const uint32_t SKIN_WELL_LINE = 0x1c2027;
// Plays the same part for the title bar as SKIN_PANEL does for panels: it is the fill, the corner
// colour of the buttons on it and the BGCOLOR of most text on it.
static const uint32_t SKIN_TITLE = 0x1f232a;
static const uint32_t SKIN_TEXT = 0xaab3bf;
static const uint32_t SKIN_TEXT_DIM = 0x6c7583;
static const uint32_t SKIN_TEXT_HI = 0xdde2e8;
static const uint32_t SKIN_ACCENT = 0xe3a949;
static const uint32_t SKIN_PLAY = 0x66cc77;
static const uint32_t SKIN_REC = 0xe0564e;
// The SKIN_PAT_ colours are never painted into a bitmap. They reach the skin only as TEXT values
// of the pat01 to pat06 tags.
static const uint32_t SKIN_PAT_TEXT = 0x8691a0;
static const uint32_t SKIN_PAT_BEAT = 0xcdd4dd;
static const uint32_t SKIN_PAT_CURLINE = 0xf2c46e;
static const uint32_t SKIN_PAT_CURSOR = 0x35506b;
static const uint32_t SKIN_PAT_BLOCK = 0x212c3a;

// ---------------------------------------------------------------------------------------
// Images

struct SkinImage {
    // Pixels are stored row by row from the top, so pixel (i, j) is px[j * w + i], as 0xRRGGBB
    // without alpha. The painters rely on px holding exactly w * h entries.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

// The cast to size_t comes before the multiplication, so the pixel count is not computed in int.
static SkinImage skin_img(int w, int h, uint32_t c) {
    SkinImage im;
    im.w = w;
    im.h = h;
    im.px.assign((size_t)w * h, c);
    return im;
}

// Blends channel by channel, from a at t = 0 to b at t = 1. The early returns give exact end
// colours and also clamp t, which the gradient callers use when a pixel centre falls just outside
// the shape. Rounding is to nearest, halves upwards: black and white at 0.5 give 127.5 and so
// 0x808080.
static uint32_t skin_mix(uint32_t a, uint32_t b, float t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    int r = (int)std::lround(((a >> 16) & 255) * (1 - t) + ((b >> 16) & 255) * t);
    int g = (int)std::lround(((a >> 8) & 255) * (1 - t) + ((b >> 8) & 255) * t);
    int bl = (int)std::lround((a & 255) * (1 - t) + (b & 255) * t);
    return (uint32_t)(r << 16 | g << 8 | bl);
}

// Sets whole pixels without blending. Each pixel is tested against the image, so a rectangle that
// hangs over an edge is clipped, and a zero or negative size draws nothing.
static void skin_fill(SkinImage &im, int x, int y, int w, int h, uint32_t c) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            if (i >= 0 && j >= 0 && i < im.w && j < im.h) im.px[(size_t)j * im.w + i] = c;
}

// Paints a shape given by an inside test, with 4 x 4 supersampling for smooth edges.
// colour(x, y) gives the colour at a point, so gradients come for free.
template <class In, class Col>
static void skin_paint(SkinImage &im, float x0, float y0, float x1, float y1, In inside, Col colour) {
    // The box is widened to whole pixels, so partly covered ones are visited, and then clamped to
    // the image, so no shape can write outside it. The box also cuts: whatever part of the shape
    // lies beyond it is not drawn.
    int i0 = std::max(0, (int)std::floor(x0)), j0 = std::max(0, (int)std::floor(y0));
    int i1 = std::min(im.w, (int)std::ceil(x1)), j1 = std::min(im.h, (int)std::ceil(y1));
    for (int j = j0; j < j1; j++)
        for (int i = i0; i < i1; i++) {
            int n = 0;
            // The sample points lie at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions, so n
            // ends up between 0 and 16.
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    if (inside(i + (sx + 0.5f) / 4, j + (sy + 0.5f) / 4)) n++;
            if (!n) continue;
            uint32_t &p = im.px[(size_t)j * im.w + i];
            uint32_t c;
            // The colour is taken once, at the pixel centre, not per sample. The choice must be
            // made with if constexpr because a plain number cannot be called and a lambda cannot
            // be cast to a number, so only the fitting branch may be compiled.
            if constexpr (std::is_invocable_v<Col, float, float>) c = colour(i + 0.5f, j + 0.5f);
            else c = (uint32_t)colour;
            // n / 16 is the covered share: 16 samples replace the pixel, 8 mix half and half. As
            // the mix is with what is already there, shapes must be painted from back to front.
            p = skin_mix(p, c, n / 16.0f);
        }
}


// Like the other shape makers, it returns a test that holds copies of its arguments, so it can be
// kept or passed on after the call. Comparing squares avoids a square root for every sample.
static auto skin_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

static auto skin_rrect(float x0, float y0, float x1, float y1, float r) {
    return [=](float x, float y) {
        if (x < x0 || y < y0 || x > x1 || y > y1) return false;
        // (cx, cy) is the nearest point of the inner rectangle whose corners are the centres of
        // the rounding. For a 52 x 18 face with r = 3.5, the sample (0.125, 0.125) is measured
        // from (3.5, 3.5): 22.8 exceeds 12.25, so it is outside. At (10, 0.125) only y differs,
        // 11.4 is within 12.25, and the straight edge is kept.
        float cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
        float cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

static auto skin_capsule(float ax, float ay, float bx, float by, float r) {
    return [=](float x, float y) {
        float dx = bx - ax, dy = by - ay;
        // t is the position of the sample projected on the line from a to b, 0 at a and 1 at b.
        // The tiny addend keeps the division defined when both ends coincide, in which case t is 0
        // and the shape is a circle.
        float t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy + 1e-9f);
        // Limiting t to the segment is what makes the ends round: samples beyond an end are
        // measured from that end point.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        float ex = ax + t * dx - x, ey = ay + t * dy - y;
        return ex * ex + ey * ey <= r * r;
    };
}

static auto skin_triangle(float ax, float ay, float bx, float by, float cx, float cy) {
    return [=](float x, float y) {
        float d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
        float d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
        float d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
        // Each d tells on which side of one edge the sample lies. Inside, all three agree in sign,
        // whichever way round the corners were given; a zero means the sample is on an edge and
        // counts as inside.
        bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
    };
}

// Angle measured clockwise from straight up, in degrees (-180..180].
static float skin_angle(float dx, float dy) { return std::atan2(dx, -dy) * 180.0f / 3.14159265f; }

// Copies opaquely, without blending, and drops the pixels that fall outside dst.
static void skin_blit(SkinImage &dst, const SkinImage &src, int x, int y) {
    for (int j = 0; j < src.h; j++)
        for (int i = 0; i < src.w; i++)
            if (x + i >= 0 && y + j >= 0 && x + i < dst.w && y + j < dst.h)
                dst.px[(size_t)(y + j) * dst.w + x + i] = src.px[(size_t)j * src.w + i];
}

// Frames side by side, left to right, as the sprite toolkit cuts them.
static SkinImage skin_strip(const std::vector<SkinImage> &frames) {
    // The first frame sets the cell size, so there must be at least one frame and all of them
    // should share its size. The 63 frames of a 24 pixel wheel give a strip of 1512 x 24.
    SkinImage out = skin_img(frames[0].w * (int)frames.size(), frames[0].h, 0);
    for (size_t k = 0; k < frames.size(); k++) skin_blit(out, frames[k], (int)k * frames[0].w, 0);
    return out;
}

// ---------------------------------------------------------------------------------------
// Output

static std::string skin_dir;
// Collects the text of screen.sdl as skin_line adds to it; main writes it out in one go at the
// end. Its companion skin_dir must be set before the first skin_save.
static std::string skin_sdl;

// Writes the low byte first by shifting, so the file comes out little-endian whatever the byte
// order of the host.
static void skin_write_u16(FILE *f, uint32_t v) { fputc(v & 255, f), fputc((v >> 8) & 255, f); }
static void skin_write_u32(FILE *f, uint32_t v) { skin_write_u16(f, v & 0xffff), skin_write_u16(f, v >> 16); }

// 24-bit uncompressed BMP, bottom-up rows padded to 4 bytes.
static void skin_save(const SkinImage &im, const char *name) {
    std::string path = skin_dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        // Failing to write ends the whole program with status 1, so callers need no check. Bitmaps
        // saved earlier stay in the folder.
        fprintf(stderr, "q4-skingen: cannot write %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    // Rounds the row length up to a multiple of 4. The sampler backdrop is 158 pixels wide: 474
    // bytes become 476, and two zero bytes are added after each row.
    int row = (im.w * 3 + 3) & ~3;
    // 54 is the 14 byte file header plus the 40 byte info header. The pixels follow directly,
    // which is why 54 is also written as their offset.
    uint32_t size = 54 + (uint32_t)row * im.h;
    fputc('B', f), fputc('M', f);
    skin_write_u32(f, size);
    skin_write_u32(f, 0);
    skin_write_u32(f, 54);
    skin_write_u32(f, 40);
    skin_write_u32(f, (uint32_t)im.w);
    // A positive height announces that the bottom row comes first, so it belongs together with the
    // downward loop over j below. Changing only one of them would turn the picture upside down.
    skin_write_u32(f, (uint32_t)im.h);
    skin_write_u16(f, 1);
    skin_write_u16(f, 24);
    skin_write_u32(f, 0);
    skin_write_u32(f, (uint32_t)row * im.h);
    skin_write_u32(f, 2835);
    skin_write_u32(f, 2835);
    skin_write_u32(f, 0);
    skin_write_u32(f, 0);
    for (int j = im.h - 1; j >= 0; j--) {
        for (int i = 0; i < im.w; i++) {
            uint32_t p = im.px[(size_t)j * im.w + i];
            // The low byte of 0xRRGGBB is blue, so this order gives the blue, green, red triples
            // that a 24-bit BMP holds.
            fputc(p & 255, f), fputc((p >> 8) & 255, f), fputc((p >> 16) & 255, f);
        }
        for (int k = im.w * 3; k < row; k++) fputc(0, f);
    }
    // Closing flushes what is still buffered, so an error such as a full disk may show only here.
    if (fclose(f) != 0) {
        fprintf(stderr, "q4-skingen: cannot write %s\n", path.c_str());
        exit(1);
    }
}

// Skin colours are written as the toolkit reads them: #BBGGRR.
static std::string skin_cref(uint32_t rgb) {
    char b[16];
    // Red and blue change places against the palette constants: SKIN_ACCENT 0xe3a949 becomes
    // #49A9E3. The text takes 8 bytes with its terminator, well within b.
    snprintf(b, sizeof b, "#%02X%02X%02X", rgb & 255, (rgb >> 8) & 255, (rgb >> 16) & 255);
    return b;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
// This is why callers pass c_str() and not a std::string.
static void skin_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void skin_line(const char *fmt, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, fmt);
    // A tag may be up to 1023 characters long; longer text would be cut here. The line end is
    // added below, so callers leave it out.
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    skin_sdl += b;
    skin_sdl += "\n";
}

// ---------------------------------------------------------------------------------------
// Controls

// A raised face for buttons; pressed faces sit lower and darker.
static SkinImage skin_face(int w, int h, bool pressed, uint32_t bg) {
    // Starting from bg matters because the pixels outside the rounded corners keep it. It has to
    // be the colour of the surface the button is placed on.
    SkinImage im = skin_img(w, h, bg);
    // The released face runs from light at the top to darker at the bottom, the pressed one the
    // other way round and darker overall, which makes it look sunk in.
    uint32_t top = pressed ? 0x1e2228 : 0x3a414b, bot = pressed ? 0x262a31 : 0x2a2f37;
    // The full shape is painted dark first. The face that follows is one pixel smaller on every
    // side, so a dark rim of one pixel remains.
    skin_paint(im, 0, 0, w, h, skin_rrect(0, 0, w, h, 3.5f), SKIN_PANEL_LO);
    skin_paint(im, 0, 0, w, h, skin_rrect(1, 1, w - 1, h - 1, 2.5f),
               [=](float, float y) { return skin_mix(top, bot, y / h); });
    // A thin light line along the top edge, for the released face only. A box 3 pixels high is
    // enough because the shape ends at 2.2.
    if (!pressed) skin_paint(im, 0, 0, w, 3, skin_rrect(2, 1, w - 2, 2.2f, 0.5f), 0x4a525e);
    return im;
}

// The values serve only to pick a case in skin_icon. That switch has no default, so a new icon
// without a case there would draw nothing.
enum SkinIcon {
    ICON_NONE, ICON_PLAY, ICON_PLAYPAT, ICON_STOP, ICON_REC, ICON_UP, ICON_DOWN, ICON_LEFT,
    ICON_RIGHT, ICON_PLUS, ICON_MINUS, ICON_MIN, ICON_CLOSE, ICON_LED, ICON_JOINL, ICON_JOINR
};

// Draws around (cx, cy), with y growing downwards, over whatever im already holds. The box passed
// on is the whole image, so the shape alone decides what is painted.
static void skin_icon(SkinImage &im, SkinIcon icon, float cx, float cy, uint32_t c) {
    float s = 4.5f;
    switch (icon) {
    case ICON_PLAY: skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - 3.5f, cy - 5, cx - 3.5f, cy + 5, cx + 5, cy), c); break;
    case ICON_PLAYPAT:
        skin_paint(im, 0, 0, im.w, im.h, skin_rrect(cx - 7, cy - 5, cx - 4.6f, cy + 5, 0.6f), c);
        skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - 2.5f, cy - 5, cx - 2.5f, cy + 5, cx + 6, cy), c);
        break;
    case ICON_STOP: skin_paint(im, 0, 0, im.w, im.h, skin_rrect(cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f, 1), c); break;
    case ICON_REC: skin_paint(im, 0, 0, im.w, im.h, skin_circle(cx, cy, 5), c); break;
    case ICON_UP: skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - s, cy + 2.5f, cx + s, cy + 2.5f, cx, cy - 3), c); break;
    case ICON_DOWN: skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - s, cy - 2.5f, cx + s, cy - 2.5f, cx, cy + 3), c); break;
    case ICON_LEFT: skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx + 2.5f, cy - s, cx + 2.5f, cy + s, cx - 3, cy), c); break;
    case ICON_RIGHT: skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - 2.5f, cy - s, cx - 2.5f, cy + s, cx + 3, cy), c); break;
    case ICON_PLUS:
        skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx - 3.5f, cy, cx + 3.5f, cy, 0.9f), c);
        skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx, cy - 3.5f, cx, cy + 3.5f, 0.9f), c);
        break;
    case ICON_MINUS: skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx - 3.5f, cy, cx + 3.5f, cy, 0.9f), c); break;
    case ICON_MIN: skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx - 4, cy + 3, cx + 4, cy + 3, 0.9f), c); break;
    case ICON_CLOSE:
        skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx - 3.5f, cy - 3.5f, cx + 3.5f, cy + 3.5f, 0.9f), c);
        skin_paint(im, 0, 0, im.w, im.h, skin_capsule(cx - 3.5f, cy + 3.5f, cx + 3.5f, cy - 3.5f, 0.9f), c);
        break;
    case ICON_LED:
        // The dark disc has to come first: the coloured one is a pixel smaller in radius and
        // leaves it visible as a rim. Only the inner disc takes the colour c.
        skin_paint(im, 0, 0, im.w, im.h, skin_circle(cx, cy, 4), SKIN_PANEL_LO);
        skin_paint(im, 0, 0, im.w, im.h, skin_circle(cx, cy, 3), c);
        break;
    case ICON_JOINL:
        // A bar on the left with a triangle pointing at it, leaving 1.5 pixels between tip and
        // bar. ICON_JOINR is its mirror image.
        skin_paint(im, 0, 0, im.w, im.h, skin_rrect(cx - 5.5f, cy - 4.5f, cx - 4, cy + 4.5f, 0.4f), c);
        skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx + 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f, cx - 2.5f, cy), c);
        break;
    case ICON_JOINR:
        skin_paint(im, 0, 0, im.w, im.h, skin_rrect(cx + 4, cy - 4.5f, cx + 5.5f, cy + 4.5f, 0.4f), c);
        skin_paint(im, 0, 0, im.w, im.h, skin_triangle(cx - 4.5f, cy - 4.5f, cx - 4.5f, cy + 4.5f, cx + 2.5f, cy), c);
        break;
    case ICON_NONE: break;
    }
}

// Two frames (released, pressed) of a push button, the icon moving with the press.
static SkinImage skin_button(int w, int h, SkinIcon icon, uint32_t bg, uint32_t ic = SKIN_TEXT) {
    std::vector<SkinImage> f;
    for (int p = 0; p < 2; p++) {
        SkinImage im = skin_face(w, h, p == 1, bg);
        // p serves as frame number and as offset in pixels. On a 20 x 18 button the icon centre
        // goes from (10, 9) to (11, 10), and the icon loses a quarter of its brightness: SKIN_TEXT
        // 0xaab3bf turns into 0x80868f.
        skin_icon(im, icon, w / 2.0f + p, h / 2.0f + p, p ? skin_mix(ic, 0, 0.25f) : ic);
        f.push_back(im);
    }
    return skin_strip(f);
}

// Two frames (off, on) of a toggle: the icon lights up in its colour when on.
static SkinImage skin_switch(int w, int h, SkinIcon icon, uint32_t lit, uint32_t bg) {
    std::vector<SkinImage> f;
    for (int on = 0; on < 2; on++) {
        // The on state borrows the pressed face, so a switch that is on looks held down. Unlike in
        // skin_button, the icon does not move.
        SkinImage im = skin_face(w, h, on == 1, bg);
        float cx = w / 2.0f, cy = h / 2.0f;
        // The discs shrink from radius 10 to 3 while the share of the lit colour rises from 0.025
        // to 0.2. Each one covers the middle of the one before, so the order has to be from large
        // to small; reversed, only the largest would be left. They start from 0x1e2228, the top
        // colour of the pressed face, so the outer edge hardly shows.
        if (on) {
            // soft glow behind the lit icon
            for (int r = 8; r >= 1; r--)
                skin_paint(im, 0, 0, w, h, skin_circle(cx, cy, (float)r + 2),
                           skin_mix(0x1e2228, lit, 0.05f * (9 - r) / 2));
        }
        skin_icon(im, icon, cx, cy, on ? lit : SKIN_TEXT_DIM);
        f.push_back(im);
    }
    return skin_strip(f);
}

// A knob: a disc with a pointer inside a ring whose lit arc shows the value.
// 63 frames from minimum to maximum, the pointer sweeping 270 degrees.
static SkinImage skin_wheel(int size, uint32_t arc, uint32_t bg) {
    std::vector<SkinImage> frames;
    // Centre, outer and inner radius of the ring, and radius of the knob, which stays 1.8 clear of
    // the ring. For size 24 these are 12, 11.5, 8.9 and 7.1; for size 20 they are 10, 9.5, 6.9 and
    // 5.1.
    float c = size / 2.0f, ro = size / 2.0f - 0.5f, ri = ro - 2.6f, rk = ri - 1.8f;
    for (int k = 0; k < 63; k++) {
        // v runs from 0 to 1 over the 63 frames and a from -135 to 135 degrees. Frame 31 is
        // exactly half way, so its pointer stands straight up at 0.
        float v = k / 62.0f, a = -135 + 270 * v;
        SkinImage im = skin_img(size, size, bg);
        // Called with two angles, it returns an inside test for that part of the ring, so the dim
        // track and the lit arc share the same radii.
        auto ring = [=](float lo, float hi) {
            return [=](float x, float y) {
                float d2 = (x - c) * (x - c) + (y - c) * (y - c);
                if (d2 > ro * ro || d2 < ri * ri) return false;
                // skin_angle is 0 at the top and grows clockwise. Angles beyond 135 on either side
                // lie at the bottom, so the limits leave a gap of 90 degrees there without any
                // extra test.
                float t = skin_angle(x - c, y - c);
                return t >= lo && t <= hi;
            };
        };
        skin_paint(im, 0, 0, size, size, ring(-135, 135), 0x2a2f37);
        // The arc is painted over the dim track. Frame 0 goes without, since its range would be
        // the single angle -135, where samples lying on that diagonal could still light up.
        if (k > 0) skin_paint(im, 0, 0, size, size, ring(-135, a), arc);
        skin_paint(im, 0, 0, size, size, skin_circle(c, c, rk + 0.8f), SKIN_PANEL_LO);
        // The gradient is measured from the top of the knob, c - rk, to its bottom, not over the
        // whole image, so its full range falls within the disc.
        skin_paint(im, 0, 0, size, size, skin_circle(c, c, rk),
                   [=](float, float y) { return skin_mix(0x454c57, 0x23272e, (y - (c - rk)) / (2 * rk)); });
        // A unit vector in the direction a. The cosine is negated because y grows downwards: a = 0
        // gives (0, -1), which is up, and a = 90 gives (1, 0), which is right.
        float s = std::sin(a * 3.14159265f / 180), co = -std::cos(a * 3.14159265f / 180);
        // The pointer runs from 30 to 82 percent of the knob radius, so it stays clear of the
        // centre and the rim. The smaller wheel gets a slightly thinner one.
        skin_paint(im, 0, 0, size, size, skin_capsule(c + s * rk * 0.3f, c + co * rk * 0.3f, c + s * rk * 0.82f, c + co * rk * 0.82f, size > 22 ? 1.2f : 1.0f),
                   SKIN_TEXT_HI);
        frames.push_back(im);
    }
    return skin_strip(frames);
}

// A round push button for parameters that are commands rather than values.
static SkinImage skin_round_button(int size, uint32_t bg) {
    std::vector<SkinImage> f;
    float c = size / 2.0f;
    for (int p = 0; p < 2; p++) {
        SkinImage im = skin_img(size, size, bg);
        // Three discs on top of each other: the dark one covers all but an outer ring 2.5 pixels
        // wide, which is what lights up in the accent colour when pressed.
        skin_paint(im, 0, 0, size, size, skin_circle(c, c, c - 0.5f), p ? SKIN_ACCENT : 0x2a2f37);
        skin_paint(im, 0, 0, size, size, skin_circle(c, c, c - 3), SKIN_PANEL_LO);
        // The cap shifts half a pixel down and to the right when pressed and its gradient turns
        // round, giving the same sunken look as skin_face.
        skin_paint(im, 0, 0, size, size, skin_circle(c + p * 0.5f, c + p * 0.5f, c - 4),
                   [=](float, float y) { return p ? skin_mix(0x23272e, 0x30353e, y / size) : skin_mix(0x474e59, 0x2a2f37, y / size); });
        f.push_back(im);
    }
    return skin_strip(f);
}

// What an unused control slot shows: an empty socket.
static SkinImage skin_socket(int size, uint32_t bg) {
    SkinImage im = skin_img(size, size, bg);
    float c = size / 2.0f;
    auto ring = [=](float x, float y) {
        float d2 = (x - c) * (x - c) + (y - c) * (y - c);
        // A ring one pixel wide, between radius 9 and 10 for size 24. It stays inside the outline
        // of the wheel that may take its place.
        return d2 <= (c - 2) * (c - 2) && d2 >= (c - 3) * (c - 3);
    };
    skin_paint(im, 0, 0, size, size, ring, 0x23272e);
    skin_paint(im, 0, 0, size, size, skin_circle(c, c, 1.2f), 0x23272e);
    return im;
}

// ---------------------------------------------------------------------------------------
// Layout. All positions in screen pixels of the 800 x 600 window.

static const int SCREEN_W = 800, SCREEN_H = 600;

// Pattern view: 5 tracks of 25 lines in the System font (8 x 16 cells). PAT_GAP pixels keep
// the note, the plugin, the instrument and the command of a cell apart, and the cells from the
// row numbers; the view scrolls through the other tracks. The view with its row numbers on
// both sides is centred in its well.
static const int PAT_TRACKS = 5, PAT_LINES = 25, PAT_GAP = 5, PAT_LGAP = 0;
static const int FONT_H = 16;
// With the values above a track is 108 pixels wide: 88 for eleven characters of 8 pixels, and four
// gaps of 5. ROW_H is 16 as long as PAT_LGAP is 0.
static const int TRACK_W = 4 * PAT_GAP + 88, ROW_H = FONT_H + PAT_LGAP;
static const int PAT_WELL_X = 8, PAT_WELL_W = 618;
// 2 * 21 + 5 * 108 - 5 = 577. The 16 is two characters of row number on each side; one gap is
// taken off because the last track's gap would otherwise be counted twice.
static const int PAT_SPAN = 2 * (16 + PAT_GAP) + PAT_TRACKS * TRACK_W - PAT_GAP; // numbers, cells, numbers
// PAT_X is the left edge of the first track, not of the row numbers: 8 + 41 / 2 + 21 = 49 with
// integer division. The row numbers to its left begin 21 pixels earlier.
static const int PAT_X = PAT_WELL_X + (PAT_WELL_W - PAT_SPAN) / 2 + 16 + PAT_GAP, PAT_Y = 180;
// Lines between tracks run in the middle of the gap between two cells.
static const int PAT_SEP = PAT_GAP / 2 + 1;

// Order list
static const int SEQ_X = 214, SEQ_Y = 34, SEQ_LINES = 8;

// Automation envelope view: 256 pixels wide so stored positions keep their own pixel.
static const int ENV_X = 350, ENV_Y = 58, ENV_W = 256, ENV_H = 104;

// Plugin panel
static const int PP_X = 634, PP_Y = 172, PP_W = 162, PP_H = 426;
// Wheel diameters, for the parameter and the connection rows. They size the bitmaps and the grids
// alike, but the file names wheel24.bmp, wheel20.bmp and so on are literals and do not follow a
// change.
static const int WHEEL = 24, CWHEEL = 20;
static const int PARAM_X = 640, PARAM_Y = 244, PARAM_ROWS = 8, PARAM_STEP = 27;
// Four rows of 27 pixels from 490 end at 598, exactly where the plugin panel ends, so another row
// or a larger step needs room elsewhere. The eight parameter rows above end at 460, just short of
// the divider at 464.
static const int CONN_X = 640, CONN_Y = 490, CONN_ROWS = 4, CONN_STEP = 27;
// Height of the Small font and also the distance from a name to the value below it. Two such lines
// take 24 of the 27 pixels of a row.
static const int SMALL_H = 12;

// Three layers, each smaller than the last: dark outline, light face, final face. The last starts
// one pixel lower than the second, so a light line remains along the top and the panel looks
// raised.
static void skin_panel(SkinImage &im, int x, int y, int w, int h) {
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x, y, x + w, y + h, 4), SKIN_PANEL_LO);
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x + 1, y + 1, x + w - 1, y + h - 1, 3), SKIN_PANEL_HI);
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x + 1, y + 2, x + w - 1, y + h - 1, 3), SKIN_PANEL);
}

static void skin_well(SkinImage &im, int x, int y, int w, int h) {
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x, y, x + w, y + h, 2.5f), SKIN_PANEL_LO);
    // This layer reaches the right and bottom edges while the next stops one pixel short of them.
    // That leaves dark edges at the top and left and light ones at the bottom and right, the
    // reverse of a raised panel.
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x + 1, y + 1, x + w, y + h, 2), 0x2a2f37);
    skin_paint(im, x, y, x + w, y + h, skin_rrect(x + 1, y + 1, x + w - 1, y + h - 1, 2), SKIN_WELL);
}

// Settings rows of the song panel: caption, value display, its decrement and increment.
struct SkinSetting {
    // All but caption and text are control names in the skin; value also forms the name of the
    // caption, as in cap_bpmv. text is what the value box shows at first.
    const char *caption, *value, *minus, *plus, *text;
};
// Go by the columns and not by the last letter: the names ending in p stand in the minus column.
// The loops over this table in skin_backdrop and main both count to 5 on their own, so a change in
// the number of rows has to be made in three places.
static const SkinSetting skin_settings[] = {
    {"BPM", "bpmv", "bpmp", "bpmm", "125"},
    {"TPB", "tpbv", "tpbp", "tpbm", "4"},
    {"LPB", "lpbv", "lpbp", "lpbm", "4"},
    {"STEP", "addv", "addp", "addm", "1"},
    {"ROWS", "plenv", "plenp", "plenm", "64"},
};
static const int SET_Y = 66, SET_STEP = 20, SET_VX = 66, SET_VW = 40;

static SkinImage skin_backdrop() {
    // Holds everything that does not move. The tags in main are placed on top of it, partly with
    // literal coordinates, so moving a panel or well here means moving its controls there.
    SkinImage im = skin_img(SCREEN_W, SCREEN_H, SKIN_BG);
    // title bar
    skin_fill(im, 0, 0, SCREEN_W, 24, SKIN_TITLE);
    skin_fill(im, 0, 0, SCREEN_W, 1, 0x2c323b);
    skin_fill(im, 0, 23, SCREEN_W, 1, SKIN_PANEL_LO);
    // song panel: transport and settings
    skin_panel(im, 4, 28, 196, 140);
    // A dark line directly above a light one reads as a groove. The plugin panel's dividers are
    // made the same way.
    skin_fill(im, 12, 61, 180, 1, SKIN_PANEL_LO);
    skin_fill(im, 12, 62, 180, 1, SKIN_PANEL_HI);
    // Each well leaves 3 pixels at the sides of the value box that main places at SET_VX, so it
    // spans x = 63 to 109. The fifth row ends at 164, close to the panel's lower edge at 168.
    for (int i = 0; i < 5; i++) skin_well(im, SET_VX - 3, SET_Y + i * SET_STEP - 1, SET_VW + 6, 18);
    // order list
    skin_panel(im, 204, 28, 132, 140);
    skin_well(im, SEQ_X - 4, SEQ_Y - 2, 46, SEQ_LINES * FONT_H + 4);
    {
        // marker of the current position, left of the list
        int my = SEQ_Y + (SEQ_LINES / 2) * FONT_H + FONT_H / 2;
        // Points at row 4 of the 8, counted from 0: my = 34 + 64 + 8 = 106, the middle of that
        // row.
        skin_paint(im, 0, 0, SCREEN_W, SCREEN_H, skin_triangle(SEQ_X - 3, my - 3, SEQ_X - 3, my + 3, SEQ_X, my), SKIN_ACCENT);
    }
    // automation
    skin_panel(im, 340, 28, 456, 140);
    skin_well(im, 346, 31, 262, 20);
    skin_well(im, ENV_X - 4, ENV_Y - 4, ENV_W + 8, ENV_H + 8);
    // Seven vertical lines, 32 pixels apart, then three horizontal ones, 26 pixels apart. The
    // centre line of each set is a little brighter.
    for (int q = 1; q < 8; q++) skin_fill(im, ENV_X + q * ENV_W / 8, ENV_Y, 1, ENV_H, q == 4 ? 0x20252c : SKIN_WELL_LINE - 0x060606);
    for (int q = 1; q < 4; q++) skin_fill(im, ENV_X, ENV_Y + q * ENV_H / 4, ENV_W, 1, q == 2 ? 0x20252c : SKIN_WELL_LINE - 0x060606);
    // pattern view
    skin_panel(im, 4, 172, 626, 426);
    // The extra row is the header with the track numbers, above the 25 pattern lines.
    skin_well(im, PAT_WELL_X, PAT_Y - 4, PAT_WELL_W, (PAT_LINES + 1) * ROW_H + 6);
    // Runs to PAT_TRACKS inclusive, so five tracks get six lines: one before the first track at x
    // = 46, then one every 108 pixels up to x = 586 after the last.
    for (int t = 0; t <= PAT_TRACKS; t++)
        skin_fill(im, PAT_X + t * TRACK_W - PAT_SEP, PAT_Y - 2, 1, (PAT_LINES + 1) * ROW_H + 2, SKIN_WELL_LINE);
    // under the track numbers (drawn 16 pixels high from PAT_Y - 2) and above the first line,
    // so neither covers it
    skin_fill(im, PAT_X - 16 - PAT_GAP, PAT_Y + FONT_H - 2, PAT_SPAN, 1, SKIN_WELL_LINE);
    {
        // marker of the cursor line, left of the row numbers
        int my = PAT_Y + (PAT_LINES / 2 + 1) * ROW_H + ROW_H / 2, mx = PAT_X - 16 - PAT_GAP - 8;
        // The marked row is the middle of the 25 lines, with one added for the header: my = 180 +
        // 13 * 16 + 8 = 396. The triangle ends 5 pixels before the row numbers.
        skin_paint(im, 0, 0, SCREEN_W, SCREEN_H, skin_triangle(mx, my - 4, mx, my + 4, mx + 3, my), SKIN_ACCENT);
    }
    // plugin panel
    skin_panel(im, PP_X, PP_Y, PP_W, PP_H);
    // These two wells fill the space between the selector buttons that main puts at x = 638 and x
    // = 778.
    skin_well(im, 656, 176, 122, 20);
    skin_well(im, 656, 198, 122, 20);
    skin_fill(im, 640, 224, 150, 1, SKIN_PANEL_LO);
    skin_fill(im, 640, 225, 150, 1, SKIN_PANEL_HI);
    skin_fill(im, 640, CONN_Y - 26, 150, 1, SKIN_PANEL_LO);
    skin_fill(im, 640, CONN_Y - 25, 150, 1, SKIN_PANEL_HI);
    return im;
}

// Shown over the parameter rows when the plugin has a panel of its own (the sampler).
static SkinImage skin_samback(int w, int h) {
    SkinImage im = skin_img(w, h, SKIN_PANEL);
    skin_well(im, 0, 0, w, h);
    float mid = h / 2.0f;
    for (int i = 2; i < w - 2; i++) {
        // Position along the curve, from 0 at the left to almost 1 at the right, leaving out the
        // two edge pixels that belong to the well's border.
        float t = (i - 2) / (float)(w - 4);
        // The second factor starts at 0 and rises quickly, the first decays slowly, so the wave
        // swells at once and then fades out.
        float env = std::exp(-3.0f * t) * (1 - std::exp(-40.0f * t));
        // The weights add up to 1, so y stays between -1 and 1 and the wave within 0.36 of the
        // height from the middle: about 79 pixels for a height of 220.
        float y = std::sin(t * 60) * 0.6f + std::sin(t * 23 + 1) * 0.4f;
        float a = env * (h * 0.36f);
        // The bar is mirrored about the middle. The half pixel on each side keeps it one pixel
        // high even where the wave is zero, so the curve has no holes.
        float y0 = mid - std::fabs(a * y) - 0.5f, y1 = mid + std::fabs(a * y) + 0.5f;
        // The box limits the paint to this one column, so the test needs to look at y only. The
        // fractional ends come out smooth through the supersampling.
        skin_paint(im, i, y0 - 1, i + 1, y1 + 1, [=](float, float yy) { return yy >= y0 && yy <= y1; }, 0x3a4656);
    }
    skin_fill(im, 2, (int)mid, w - 4, 1, 0x2a3340);
    return im;
}

static void skin_add_file(const SkinImage &im, const char *file) { skin_save(im, file); }

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: q4-skingen <output folder>\n");
        return 2;
    }
    // Has to be set before any bitmap is saved, since skin_save builds its paths from it.
    skin_dir = argv[1];
#ifdef _WIN32
    mkdir(skin_dir.c_str());
#else
    // The result is not looked at: the call also fails when the folder already exists. If the
    // folder cannot be used, skin_save reports it at the first bitmap. Only the last level is
    // created, so the parent must exist.
    mkdir(skin_dir.c_str(), 0755);
#endif

    // ---- bitmaps
    {
        SkinImage tile = skin_img(32, 32, SKIN_BG);
        // Dots every 4 pixels, with every other row shifted by 2: row 0 starts at x = 0, row 4 at
        // x = 2. The pattern repeats after 8 rows and 4 columns, both of which divide 32, so tiles
        // join without a seam.
        for (int j = 0; j < 32; j += 4)
            for (int i = (j / 4) % 2 * 2; i < 32; i += 4) tile.px[(size_t)j * 32 + i] = 0x14171c;
        skin_add_file(tile, "back.bmp");
        skin_add_file(skin_img(8 * 32, 32, SKIN_BG), "frame.bmp");
    }
    skin_add_file(skin_backdrop(), "backdrop.bmp");
    // Faces without an icon, for the CBUTTON tags, which bring their own TEXT. The number in the
    // file name is the width of one frame, not of the strip.
    skin_add_file(skin_strip({skin_face(52, 18, false, SKIN_TITLE), skin_face(52, 18, true, SKIN_TITLE)}), "btn52.bmp");
    skin_add_file(skin_strip({skin_face(60, 18, false, SKIN_TITLE), skin_face(60, 18, true, SKIN_TITLE)}), "btn60.bmp");
    skin_add_file(skin_strip({skin_face(56, 18, false, SKIN_PANEL), skin_face(56, 18, true, SKIN_PANEL)}), "btn56.bmp");
    skin_add_file(skin_strip({skin_face(30, 18, false, SKIN_PANEL), skin_face(30, 18, true, SKIN_PANEL)}), "btn30.bmp");
    skin_add_file(skin_strip({skin_face(42, 18, false, SKIN_PANEL), skin_face(42, 18, true, SKIN_PANEL)}), "btn42.bmp");
    skin_add_file(skin_button(20, 18, ICON_MIN, SKIN_TITLE), "mini.bmp");
    skin_add_file(skin_button(20, 18, ICON_CLOSE, SKIN_TITLE), "exit.bmp");
    skin_add_file(skin_switch(40, 24, ICON_PLAY, SKIN_PLAY, SKIN_PANEL), "play.bmp");
    skin_add_file(skin_switch(40, 24, ICON_PLAYPAT, SKIN_PLAY, SKIN_PANEL), "playp.bmp");
    skin_add_file(skin_button(40, 24, ICON_STOP, SKIN_PANEL), "stop.bmp");
    skin_add_file(skin_switch(40, 24, ICON_REC, SKIN_REC, SKIN_PANEL), "rec.bmp");
    skin_add_file(skin_switch(24, 18, ICON_LED, SKIN_ACCENT, SKIN_PANEL), "led.bmp");
    skin_add_file(skin_button(16, 16, ICON_MINUS, SKIN_PANEL), "minus.bmp");
    skin_add_file(skin_button(16, 16, ICON_PLUS, SKIN_PANEL), "plus.bmp");
    skin_add_file(skin_button(16, 16, ICON_LEFT, SKIN_PANEL), "left.bmp");
    skin_add_file(skin_button(16, 16, ICON_RIGHT, SKIN_PANEL), "right.bmp");
    skin_add_file(skin_button(16, 16, ICON_UP, SKIN_PANEL), "up.bmp");
    skin_add_file(skin_button(16, 16, ICON_DOWN, SKIN_PANEL), "down.bmp");
    skin_add_file(skin_button(24, 18, ICON_LEFT, SKIN_PANEL), "left24.bmp");
    skin_add_file(skin_button(24, 18, ICON_RIGHT, SKIN_PANEL), "right24.bmp");
    skin_add_file(skin_button(30, 18, ICON_UP, SKIN_PANEL), "up30.bmp");
    skin_add_file(skin_button(30, 18, ICON_DOWN, SKIN_PANEL), "down30.bmp");
    skin_add_file(skin_button(30, 18, ICON_PLUS, SKIN_PANEL), "plus30.bmp");
    skin_add_file(skin_button(30, 18, ICON_MINUS, SKIN_PANEL), "minus30.bmp");
    skin_add_file(skin_button(30, 18, ICON_JOINL, SKIN_PANEL), "joinl.bmp");
    skin_add_file(skin_button(30, 18, ICON_JOINR, SKIN_PANEL), "joinr.bmp");
    skin_add_file(skin_wheel(WHEEL, SKIN_ACCENT, SKIN_PANEL), "wheel24.bmp");
    skin_add_file(skin_wheel(CWHEEL, SKIN_ACCENT, SKIN_PANEL), "wheel20.bmp");
    skin_add_file(skin_round_button(WHEEL, SKIN_PANEL), "pbutton24.bmp");
    skin_add_file(skin_socket(WHEEL, SKIN_PANEL), "socket24.bmp");
    skin_add_file(skin_socket(CWHEEL, SKIN_PANEL), "socket20.bmp");
    // With the current values this is x = 636, y = 240, 158 wide and 220 high: the whole parameter
    // grid with a small margin, ending above the divider at 464.
    const int SAM_X = PARAM_X - 4, SAM_Y = PARAM_Y - 4, SAM_W = PP_W - 4 - (SAM_X - PP_X) + 2, SAM_H = PARAM_ROWS * PARAM_STEP + 4;
    skin_add_file(skin_samback(SAM_W, SAM_H), "samback.bmp");

    // ---- description. Order matters: later tags are drawn over earlier ones, earlier
    // tags receive the click first.
    skin_line("<BACKGROUND FILE=back.bmp NAME=background>");
    skin_line("<FRAME FILE=frame.bmp NAME=frame>");
    // First font: the labels of text buttons.
    skin_line("<FONT FILE=Label NAME=Sans T=1 H=12 G=0>");
    // Takes its height from FONT_H, on which the row heights of the order list and the pattern
    // view are built, so text and rows stay in step.
    skin_line("<FONT FILE=System NAME=System T=0 H=%d G=1>", FONT_H);
    skin_line("<FONT FILE=Small NAME=Sans T=0 H=%d G=0>", SMALL_H);
    skin_line("<FONT FILE=Title NAME=Sans T=1 H=15 G=0>");
    // Comes ahead of all the controls because it fills the window and would cover whatever was
    // described before it.
    skin_line("<BITMAP FILE=backdrop.bmp NAME=backdrop X=0 Y=0 G=0>");

    // title bar
    std::string tc = skin_cref(SKIN_TITLE);
    skin_line("<TEXT NAME=logo FONTNAME=Title TEXT=q4 COLOR=%s BGCOLOR=%s X=12 Y=4>", skin_cref(SKIN_ACCENT).c_str(), tc.c_str());
    std::string lc = skin_cref(SKIN_TEXT_HI);
    skin_line("<CBUTTON FILE=btn52.bmp NAME=file TEXT=File COLOR=%s X=40 Y=3 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn60.bmp NAME=plugins TEXT=Plugins COLOR=%s X=94 Y=3 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn60.bmp NAME=options TEXT=Options COLOR=%s X=156 Y=3 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn60.bmp NAME=sampler TEXT=Sampler COLOR=%s X=218 Y=3 G=0>", lc.c_str());
    skin_line("<BUTTON FILE=mini.bmp NAME=mini X=752 Y=3 G=0>");
    skin_line("<BUTTON FILE=exit.bmp NAME=exit X=774 Y=3 G=0>");
    // Spans the whole title bar, so it has to follow the buttons there: they come first and get
    // their clicks, and this area receives what is left.
    skin_line("<EMPTY NAME=move X=0 Y=0 W=%d H=24>", SCREEN_W);
    // what the title bar shows besides: a hint line, the octave of the note keys, the output
    // peak meters (left over right, each with its clip mark at the right end)
    skin_line("<TEXTBOX NAME=hint FONTNAME=Small TEXT= COLOR=%s BGCOLOR=%s X=288 Y=5 W=262>", skin_cref(SKIN_ACCENT).c_str(), tc.c_str());
    skin_line("<TEXT NAME=cap_octv FONTNAME=Label TEXT=Oct COLOR=%s BGCOLOR=%s X=556 Y=5>", skin_cref(SKIN_TEXT_DIM).c_str(), tc.c_str());
    skin_line("<TEXTBOX NAME=octv FONTNAME=Small TEXT=4 COLOR=%s BGCOLOR=%s X=582 Y=5 W=18>", skin_cref(SKIN_ACCENT).c_str(), skin_cref(SKIN_WELL).c_str());
    skin_line("<EMPTY NAME=meter X=608 Y=5 W=136 H=14>");

    // transport
    skin_line("<SWITCH FILE=play.bmp NAME=play X=12 Y=34 G=0>");
    skin_line("<SWITCH FILE=playp.bmp NAME=playp X=58 Y=34 G=0>");
    skin_line("<BUTTON FILE=stop.bmp NAME=stop X=104 Y=34 G=0>");
    skin_line("<SWITCH FILE=rec.bmp NAME=rec X=150 Y=34 G=0>");

    // song settings
    std::string pc = skin_cref(SKIN_PANEL), wc = skin_cref(SKIN_WELL);
    // Row 2, for instance, lies at y = 106 and yields the caption cap_lpbv, the box lpbv and the
    // buttons lpbp and lpbm. The boxes fall into the wells that skin_backdrop drew from the same
    // constants.
    for (int i = 0; i < 5; i++) {
        const SkinSetting &s = skin_settings[i];
        int y = SET_Y + i * SET_STEP;
        skin_line("<TEXT NAME=cap_%s FONTNAME=Label TEXT=%s COLOR=%s BGCOLOR=%s X=14 Y=%d>", s.value, s.caption,
                  skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str(), y + 1);
        skin_line("<TEXTBOX NAME=%s FONTNAME=System TEXT=%s COLOR=%s BGCOLOR=%s X=%d Y=%d W=%d>", s.value, s.text,
                  skin_cref(SKIN_ACCENT).c_str(), wc.c_str(), SET_VX, y, SET_VW);
        skin_line("<BUTTON FILE=minus.bmp NAME=%s X=%d Y=%d G=0>", s.minus, 120, y);
        skin_line("<BUTTON FILE=plus.bmp NAME=%s X=%d Y=%d G=0>", s.plus, 140, y);
    }

    // order list
    skin_line("<TEXT NAME=cap_order FONTNAME=Label TEXT=Order COLOR=%s BGCOLOR=%s X=264 Y=34>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<BUTTON FILE=up30.bmp NAME=pup X=264 Y=52 G=0>");
    skin_line("<BUTTON FILE=down30.bmp NAME=pdn X=298 Y=52 G=0>");
    skin_line("<TEXT NAME=cap_pattern FONTNAME=Label TEXT=Pattern COLOR=%s BGCOLOR=%s X=264 Y=76>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<BUTTON FILE=minus30.bmp NAME=pdec X=264 Y=92 G=0>");
    skin_line("<BUTTON FILE=plus30.bmp NAME=pinc X=298 Y=92 G=0>");
    skin_line("<TEXT NAME=cap_entry FONTNAME=Label TEXT=Entry COLOR=%s BGCOLOR=%s X=264 Y=118>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<CBUTTON FILE=btn30.bmp NAME=pins TEXT=Ins COLOR=%s X=264 Y=136 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn30.bmp NAME=pdel TEXT=Del COLOR=%s X=298 Y=136 G=0>", lc.c_str());
    // H is the number of lines here, not a height in pixels. X and Y are the top left corner of
    // the first line, inside the well.
    skin_line("<EMPTY NAME=seq01 X=%d Y=%d W=0 H=%d>", SEQ_X, SEQ_Y, SEQ_LINES);

    // automation
    skin_line("<TEXTBOX NAME=pd0 FONTNAME=Small TEXT= COLOR=%s BGCOLOR=%s X=350 Y=35 W=254>", skin_cref(SKIN_TEXT).c_str(), wc.c_str());
    skin_line("<TEXT NAME=cap_param FONTNAME=Label TEXT=Parameter COLOR=%s BGCOLOR=%s X=616 Y=34>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<BUTTON FILE=left24.bmp NAME=pp X=616 Y=52 G=0>");
    skin_line("<BUTTON FILE=right24.bmp NAME=pn X=644 Y=52 G=0>");
    skin_line("<SWITCH FILE=led.bmp NAME=asw X=690 Y=52 G=0>");
    skin_line("<TEXT NAME=cap_asw FONTNAME=Label TEXT=Enabled COLOR=%s BGCOLOR=%s X=718 Y=55>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<TEXT NAME=cap_join FONTNAME=Label TEXT=Join COLOR=%s BGCOLOR=%s X=616 Y=87>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<BUTTON FILE=joinl.bmp NAME=ale X=650 Y=84 G=0>");
    skin_line("<BUTTON FILE=joinr.bmp NAME=ari X=684 Y=84 G=0>");
    skin_line("<CBUTTON FILE=btn56.bmp NAME=acl TEXT=Clear COLOR=%s X=736 Y=84 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn56.bmp NAME=acp TEXT=Copy COLOR=%s X=616 Y=108 G=0>", lc.c_str());
    skin_line("<CBUTTON FILE=btn56.bmp NAME=apa TEXT=Paste COLOR=%s X=676 Y=108 G=0>", lc.c_str());
    // the click area comes before its layout element so that it receives the clicks
    skin_line("<EMPTY NAME=env X=%d Y=%d W=%d H=%d>", ENV_X, ENV_Y, ENV_W, ENV_H);
    skin_line("<EMPTY NAME=envback X=%d Y=%d W=%d H=%d>", ENV_X - 2, ENV_Y, ENV_W, ENV_H);

    // pattern view
    skin_line("<EMPTY NAME=patsel X=%d Y=%d W=%d H=%d>", PAT_X, PAT_Y + ROW_H, PAT_TRACKS * TRACK_W - 1, PAT_LINES * ROW_H - 1);
    // W and H count tracks and lines, while the patsel tag above gives pixels. This one starts at
    // the header row, patsel one row lower at the first pattern line.
    skin_line("<EMPTY NAME=pat01 X=%d Y=%d W=%d H=%d TEXT=%s>", PAT_X, PAT_Y, PAT_TRACKS, PAT_LINES, skin_cref(SKIN_PAT_TEXT).c_str());
    // This tag and the following ones carry settings rather than places: X and Y are the gaps
    // between columns and lines, TEXT is a colour.
    skin_line("<EMPTY NAME=pat02 X=%d Y=%d TEXT=%s>", PAT_GAP, PAT_LGAP, skin_cref(SKIN_PAT_CURLINE).c_str());
    skin_line("<EMPTY NAME=pat03 TEXT=%s>", skin_cref(SKIN_PAT_BEAT).c_str());
    // Must be the colour of the well painted in the backdrop.
    skin_line("<EMPTY NAME=pat04 TEXT=%s>", skin_cref(SKIN_WELL).c_str());
    skin_line("<EMPTY NAME=pat05 TEXT=%s>", skin_cref(SKIN_PAT_CURSOR).c_str());
    skin_line("<EMPTY NAME=pat06 TEXT=%s>", skin_cref(SKIN_PAT_BLOCK).c_str());

    // plugin panel: captions with their selectors
    skin_line("<BUTTON FILE=left.bmp NAME=mp X=638 Y=178 G=0>");
    skin_line("<TEXTBOX NAME=md0 FONTNAME=Small TEXT= COLOR=%s BGCOLOR=%s X=660 Y=180 W=116>", skin_cref(SKIN_TEXT_HI).c_str(), wc.c_str());
    skin_line("<BUTTON FILE=right.bmp NAME=mn X=778 Y=178 G=0>");
    skin_line("<BUTTON FILE=left.bmp NAME=sn X=638 Y=200 G=0>");
    skin_line("<TEXTBOX NAME=sd0 FONTNAME=Small TEXT= COLOR=%s BGCOLOR=%s X=660 Y=202 W=116>", skin_cref(SKIN_TEXT).c_str(), wc.c_str());
    skin_line("<BUTTON FILE=right.bmp NAME=sp X=778 Y=200 G=0>");
    skin_line("<TEXT NAME=cap_params FONTNAME=Label TEXT=Parameters COLOR=%s BGCOLOR=%s X=640 Y=228>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str());
    skin_line("<TEXT NAME=cap_conns FONTNAME=Label TEXT=Output COLOR=%s BGCOLOR=%s X=640 Y=%d>", skin_cref(SKIN_TEXT_DIM).c_str(), pc.c_str(), CONN_Y - 22);
    // page buttons: a plugin may have more parameters and destinations than there are rows
    skin_line("<BUTTON FILE=up.bmp NAME=vpu X=756 Y=225 G=0>");
    skin_line("<BUTTON FILE=down.bmp NAME=vpd X=774 Y=225 G=0>");
    // a VST plug-in's bypass switch (shown for those only)
    skin_line("<CBUTTON FILE=btn42.bmp NAME=byp TEXT=Bypass COLOR=%s X=712 Y=224 G=0>", lc.c_str());
    // Placed relative to CONN_Y, as are the divider and the Output caption, so the whole block
    // moves with that constant. The parameter page buttons use fixed positions.
    skin_line("<BUTTON FILE=up.bmp NAME=cpu X=756 Y=%d G=0>", CONN_Y - 23);
    skin_line("<BUTTON FILE=down.bmp NAME=cpd X=774 Y=%d G=0>", CONN_Y - 23);

    // parameter grid: one column of rows; name above, value below, right of the wheel
    const int TX = PARAM_X + WHEEL + 6, TW = PP_X + PP_W - 4 - TX;
    // W = 1 and H = 8 are columns and rows, and TEXT names the wheel strip. The second tag holds
    // the distance between rows in Y.
    skin_line("<EMPTY NAME=wheels01 X=%d Y=%d W=1 H=%d TEXT=wheel24.bmp>", PARAM_X, PARAM_Y, PARAM_ROWS);
    skin_line("<EMPTY NAME=wheels02 X=%d Y=%d TEXT=pbutton24.bmp>", WHEEL + 6, PARAM_STEP);
    skin_line("<EMPTY NAME=wheels03 TEXT=socket24.bmp>");
    // box width = step X - origin X + wheels01 X
    skin_line("<EMPTY NAME=desc01 X=%d Y=%d TEXT=Small>", TX, PARAM_Y);
    // The X value is worked back from the wanted width of TW = 122: 122 + 670 - 640 = 152. Put
    // into the formula above, 152 - 670 + 640 gives 122 again, so the text ends 4 pixels before
    // the panel's edge.
    skin_line("<EMPTY NAME=desc02 X=%d Y=%d TEXT=%s>", TW + TX - PARAM_X, PARAM_STEP, skin_cref(SKIN_TEXT).c_str());
    skin_line("<EMPTY NAME=desc03 TEXT=%s>", pc.c_str());
    // Values start one Small line below the names and use the same step, so each stays under its
    // own name.
    skin_line("<EMPTY NAME=para01 X=%d Y=%d TEXT=Small>", TX, PARAM_Y + SMALL_H);
    skin_line("<EMPTY NAME=para02 X=%d Y=%d TEXT=%s>", TW + TX - PARAM_X, PARAM_STEP, skin_cref(SKIN_ACCENT).c_str());
    skin_line("<EMPTY NAME=para03 TEXT=%s>", pc.c_str());
    // Follows the grid tags so that it is drawn over the parameter rows when shown.
    skin_line("<BITMAP FILE=samback.bmp NAME=samback X=%d Y=%d G=0>", SAM_X, SAM_Y);

    // connection grid: volume and pan wheels, then destination and connection text
    const int CTX = CONN_X + 2 * CWHEEL + 8, CTW = PP_X + PP_W - 4 - CTX;
    skin_line("<EMPTY NAME=cwheels01 X=%d Y=%d W=1 H=%d TEXT=wheel20.bmp>", CONN_X, CONN_Y, CONN_ROWS);
    skin_line("<EMPTY NAME=cwheels02 X=%d Y=%d TEXT=socket20.bmp>", 2 * CWHEEL + 8, CONN_STEP);
    // The second wheel of a row starts at x = 663, 3 pixels after the first one ends, and ends at
    // 683, 5 pixels before the text at CTX = 688.
    skin_line("<EMPTY NAME=pwheels01 X=%d Y=%d>", CONN_X + CWHEEL + 3, CONN_Y);
    // box width = step X - origin X + pwheels01 X + 20
    int cstep = CTW + CTX - (CONN_X + CWHEEL + 3) - 20;
    skin_line("<EMPTY NAME=cdesc01 X=%d Y=%d TEXT=Small>", CTX, CONN_Y - 2);
    // cstep is 104 + 688 - 663 - 20 = 109, and the formula above turns it back into the wanted
    // width of 104.
    skin_line("<EMPTY NAME=cdesc02 X=%d Y=%d TEXT=%s>", cstep, CONN_STEP, skin_cref(SKIN_TEXT).c_str());
    skin_line("<EMPTY NAME=cdesc03 TEXT=%s>", pc.c_str());
    // Starts 2 pixels higher than the wheels plus one Small line, so name and value together take
    // 24 pixels, set evenly around the 20 pixel wheel.
    skin_line("<EMPTY NAME=cpara01 X=%d Y=%d TEXT=Small>", CTX, CONN_Y - 2 + SMALL_H);
    skin_line("<EMPTY NAME=cpara02 X=%d Y=%d TEXT=%s>", cstep, CONN_STEP, skin_cref(SKIN_ACCENT).c_str());
    skin_line("<EMPTY NAME=cpara03 TEXT=%s>", pc.c_str());


    std::string path = skin_dir + "/screen.sdl";
    // Binary mode keeps the line ends as single newlines on every platform. The description comes
    // last: a failed bitmap ends the program earlier, so a run that gets here has saved them all.
    FILE *f = fopen(path.c_str(), "wb");
    // The order matters: a null f stops the chain before fwrite uses it, and fclose is included
    // because the last buffered bytes may fail only there.
    if (!f || fwrite(skin_sdl.data(), 1, skin_sdl.size(), f) != skin_sdl.size() || fclose(f) != 0) {
        fprintf(stderr, "q4-skingen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
