// q4-skin-preview: draws a skin through the sprite toolkit on the headless backend, with every
// control shown and sample texts in the text boxes, and writes the picture as a PNG.
// Usage: q4-skin-preview <skin folder> <output.png>
//
// The grids, the pattern view and the order list are the main screen's own (scr_build and its
// views), so the preview shows the real layout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "session/song_life.h"
#include "song/song.h"
#include "platform/plat.h"
#include "screen/scr.h"
#include "skin/skin.h"
#include "skin/spr.h"

// Runs once from start to end, with this one screen shared by all the drawing helpers. Sample
// values go into its sprites first, the sprites are painted, and then the pattern, order list and
// envelope are drawn over them. The finished back buffer is read pixel by pixel and packed into a
// PNG in memory, which goes to disk in one write. The pointer is null until main creates the
// screen, so no helper that looks up sprites may run before that.
static Screen *skin_pv_screen;

// Ends the program with status 1 when the name is missing, so callers can use the result without a
// null check.
static Sprite *skin_pv_need(const char *name) {
    Sprite *s = spr_find_by_name(skin_pv_screen, name);
    if (!s) {
        fprintf(stderr, "q4-skin-preview: the skin has no element named %s\n", name);
        exit(1);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Sample content

static void skin_pv_set(const char *name, int n, const char *text) {
    // Elements that a skin may lack are skipped silently here, unlike those fetched through
    // skin_pv_need.
    Sprite *s = spr_find_nth(skin_pv_screen, name, n);
    if (s) spr_set_text(s, text, 1);
}

static void skin_pv_show(const char *name, int n, int visible) {
    Sprite *s = spr_find_nth(skin_pv_screen, name, n);
    if (s) spr_set_visible(s, visible);
}

// One slot of the parameter grid: kind picks which of the slot's three sprites is visible, and v
// is the value given to its wheel.
struct SkinPvParam {
    const char *name, *value;
    int kind; // 1 wheel, 2 button, 0 unused
    float v;
};

static void skin_pv_content() {
    skin_pv_set("md0", 0, "G: [01] Synth");
    skin_pv_set("sd0", 0, "01: Soft Piano");
    skin_pv_set("pd0", 0, "[03] (01) Synth :: Cutoff");
    skin_pv_set("bpmv", 0, "125");
    skin_pv_set("tpbv", 0, "4");
    skin_pv_set("addv", 0, "1");
    skin_pv_set("plenv", 0, "64");
    spr_set_switch(skin_pv_need("play"), 1);
    spr_set_switch(skin_pv_need("asw"), 1);
    skin_pv_show("samback", 0, 0);

    // The last entry is the blank one, and the loop below reuses it for every slot from 8 up. Its
    // 8 and 7 must follow when entries are added or removed.
    static const SkinPvParam params[] = {
        {"Volume", "0.80", 1, 0.8f},     {"Cutoff", "2400 Hz", 1, 0.55f}, {"Resonance", "0.30", 1, 0.3f},
        {"Attack", "12 ms", 1, 0.1f},    {"Release", "480 ms", 1, 0.62f}, {"Detune", "+7 ct", 1, 0.5f},
        {"All notes off", "", 2, 0.0f},  {"", "", 0, 0.0f},
    };
    Sprite *grid = skin_pv_need("wheels01");
    // The grid sprite's width and height are used as counts of columns and rows, so 4 by 2 would
    // give 8 slots.
    int slots = grid->width * grid->height;
    for (int i = 0; i < slots; i++) {
        const SkinPvParam &p = params[i < 8 ? i : 7];
        // Three sprites stand for the same slot, and since kind is 0, 1 or 2 exactly one of them
        // is shown.
        skin_pv_show("v00", i, p.kind == 1);
        skin_pv_show("b00", i, p.kind == 2);
        skin_pv_show("bt0", i, p.kind == 0);
        Sprite *w = spr_find_nth(skin_pv_screen, "v00", i);
        if (w) spr_set_value(skin_pv_screen, w, p.v);
        skin_pv_set("d00", i, p.kind ? p.name : " ");
        // The button entry has an empty value, so it gets a single space just as an unused slot
        // does.
        skin_pv_set("p00", i, p.kind ? (p.value[0] ? p.value : " ") : " ");
    }
    struct Conn {
        const char *name, *text;
        float vol, pan;
    } conns[] = {{"[00] Master", "100%  center", 1.0f, 0.5f}, {"[02] Echo", "50%  L64", 0.5f, 0.25f}};
    Sprite *cgrid = skin_pv_need("cwheels01");
    int cslots = cgrid->width * cgrid->height;
    for (int j = 0; j < cslots; j++) {
        // The limit matches the two entries of conns, which is read only when used is true.
        bool used = j < 2;
        skin_pv_show("v01", j, used);
        skin_pv_show("pa1", j, used);
        skin_pv_show("bt1", j, !used);
        skin_pv_show("ba1", j, !used);
        if (used) {
            spr_set_value(skin_pv_screen, spr_find_nth(skin_pv_screen, "v01", j), conns[j].vol);
            spr_set_value(skin_pv_screen, spr_find_nth(skin_pv_screen, "pa1", j), conns[j].pan);
        }
        skin_pv_set("d01", j, used ? conns[j].name : " ");
        skin_pv_set("p01", j, used ? conns[j].text : " ");
    }
}

// A small groove in the song, drawn by the main screen's own pattern and order views.
static void skin_pv_pattern() {
    Pattern *p = song_current_pattern();
    for (int r = 0; r < 64; r++)
        for (int t = 0; t < 5; t++) {
            // bass, chords, a lead and some commands
            PatternCell c = song_empty_cell;
            // Row 8 of each 16 gets 25 + 5 = 30, while rows 0, 4 and 12 get 25.
            if (t == 0 && r % 4 == 0) c = {25 + (r % 16 == 8 ? 5 : 0), 1, 0, 0xFF00};
            // The note steps up by 2 every 8 rows and starts again after three: rows 0, 8, 16 and
            // 24 give 49, 51, 53 and 49.
            if (t == 1 && r % 8 == 0) c = {49 + (r / 8) % 3 * 2, 1, 1, 0xFF00};
            if (t == 2 && r % 8 == 4) c = {53, 1, 1, 0xFF00};
            if (t == 3 && (r == 2 || r == 6 || r == 11)) c = {61 + r % 5, 3, 2, 0xFF00};
            if (t == 3 && r == 14) c.note = 127;
            // The largest row used is 62, giving 0x037E, so adding r changes only the low byte.
            if (t == 4 && r % 2 == 0) c.command = 0x0340 + r;
            song_cell_set(p, t, r, c);
        }
    static const int order[] = {0, 1, 1, 2, 3, 1, 4};
    // Must equal the number of entries in order, as must the loop bound below.
    song_order_length = 7;
    for (int i = 0; i < 7; i++) song_order[i] = order[i];
    song_cur_pos = 1;
    song_cur_row = 8;
    song_lpb = 4;
    song_cursor_column = 9; // the note of the second track
    edit_block_first_track = 2;
    edit_block_last_track = 3;
    edit_block_first_row = 10;
    edit_block_last_row = 13;
    song_pattern_dirty = 1;
    song_order_dirty = 1;
    scr_draw_pattern(nullptr, skin_pv_screen);
    scr_draw_order(skin_pv_screen);
}

// An automation curve over the envelope view, as the screen draws it on the window.
static void skin_pv_envelope() {
    Sprite *back = skin_pv_need("envback"), *env = skin_pv_need("env");
    int x0 = back->x + 2, y0 = back->y, w = back->width, h = back->height, hc = env->height;
    PlatSurface *dst = skin_pv_screen->back_buffer;
    PlatPen *dot = plat_pen_create(PLAT_PS_DOT, 1, PLAT_RGB(112, 112, 112));
    // Puts the dotted line at an eighth of the width: with w = 256 it stands 32 pixels right of
    // x0.
    int mx = 8 * w / 64 + x0;
    plat_line(dst, dot, mx, y0, mx, y0 + h);
    PlatPoint pts[] = {{0, 20}, {40, 70}, {96, 88}, {150, 40}, {200, 60}, {255, 12}};
    PlatPoint line[6];
    // The sample points count upwards from the bottom of env, while surface rows count downwards,
    // hence the subtraction. With hc = 100, the point {40, 70} lands 30 pixels below y0.
    for (int i = 0; i < 6; i++) line[i] = {x0 + pts[i].x, y0 + hc - pts[i].y};
    PlatPen *pen = plat_pen_create(PLAT_PS_SOLID, 0, PLAT_RGB(224, 224, 192));
    plat_polyline(dst, pen, line, 6);
    for (int i = 0; i < 6; i++) {
        PlatRect r = {line[i].x - 2, line[i].y - 2, line[i].x + 2, line[i].y + 2};
        plat_fill_rect_color(dst, &r, PLAT_RGB(240, 240, 240));
    }
    plat_pen_destroy(pen);
    plat_pen_destroy(dot);
}

// ---------------------------------------------------------------------------------------------
// PNG: zlib stored blocks, no compression library needed.

static uint32_t skin_pv_crc_table[256];

// Pass 0 to start, or an earlier result to continue over more bytes; the inversions on entry and
// exit cancel out between calls. The table is built on first use, and entry 1 tells whether that
// has happened because entry 0 is zero even when built.
static uint32_t skin_pv_crc(uint32_t crc, const uint8_t *p, size_t n) {
    if (!skin_pv_crc_table[1])
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            skin_pv_crc_table[i] = c;
        }
    crc ^= 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) crc = skin_pv_crc_table[(crc ^ p[i]) & 255] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

static void skin_pv_be32(std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((uint8_t)(x >> s));
}

// The length counts the data alone, but the checksum covers the type and the data, which is why
// both are joined in body first. type must have at least four characters; an empty data vector
// gives a valid chunk of length 0.
static void skin_pv_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    skin_pv_be32(out, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    skin_pv_be32(out, skin_pv_crc(0, body.data(), body.size()));
}

static int skin_pv_write_png(PlatSurface *s, const char *path) {
    int w = plat_surface_width(s), h = plat_surface_height(s);
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        // PNG expects a filter number before each row; 0 means that the bytes are stored as they
        // are.
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = plat_get_pixel(s, x, y);
            raw.push_back((uint8_t)(p >> 16)), raw.push_back((uint8_t)(p >> 8)), raw.push_back((uint8_t)p);
        }
    }
    // The two-byte zlib header: read as one number, 0x7801 is a multiple of 31, as the format
    // demands.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block holds at most 65535 bytes. An 800 by 600 picture has 600 * (1 + 2400) =
    // 1440600 bytes, which makes 21 full blocks and one of 64365. Testing at the end writes one
    // final block even for empty input.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        // Only the last block carries the final flag, which tells a reader to stop there.
        z.push_back(pos + n == raw.size() ? 1 : 0);
        // The block length goes low byte first, followed by its complement: 65535 is written as FF
        // FF 00 00.
        z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 checksum runs over the raw rows, not over the block headers, and is stored high
    // byte first, unlike the block lengths. Both sums stay below 65521, so each fits its 16-bit
    // half.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    skin_pv_be32(z, b << 16 | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    skin_pv_be32(ihdr, (uint32_t)w), skin_pv_be32(ihdr, (uint32_t)h);
    // 8 bits per channel and colour type 2, which is RGB without alpha; this must agree with the
    // three bytes pushed per pixel above. The zeros choose the standard compression and filtering,
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    skin_pv_chunk(out, "IHDR", ihdr);
    skin_pv_chunk(out, "IDAT", z);
    skin_pv_chunk(out, "IEND", {});
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing comes first in the test so that the file is closed even after a short write, and a
    // failure to flush buffered bytes counts as an error too.
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: q4-skin-preview <skin folder> <output.png>\n");
        return 2;
    }
    std::string out = argv[2];
    // The output path is made absolute before the working folder moves to the skin; otherwise
    // out.png would end up among the skin's own files.
    if (out[0] != '/') {
        char cwd[4096];
        if (plat_get_cwd(cwd, sizeof cwd)) out = std::string(cwd) + "/" + out;
    }
    mem_start();
    plat_init(PLAT_HEADLESS);
    // From here on relative names such as screen.sdl are looked up in the skin folder.
    if (!plat_set_cwd(argv[1])) {
        fprintf(stderr, "q4-skin-preview: no folder %s\n", argv[1]);
        return 1;
    }
    song_engine_start_headless();
    skin_pv_screen = spr_create_screen(nullptr, 800, 600, "screen.sdl");
    scr_build(skin_pv_screen);
    skin_pv_content();
    spr_tile_background(skin_pv_screen);
    spr_redraw(skin_pv_screen);
    // These two follow the full redraw because the envelope goes straight into the back buffer,
    // where painting the sprites afterwards could cover it.
    skin_pv_pattern();
    skin_pv_envelope();
    if (!skin_pv_write_png(skin_pv_screen->back_buffer, out.c_str())) {
        fprintf(stderr, "q4-skin-preview: cannot write %s\n", out.c_str());
        return 1;
    }
    printf("skin preview: %s\n", out.c_str());
    return 0;
}
