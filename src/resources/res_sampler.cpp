/*
 * Supplies the sampler editor's dialog layout and draws its keyboard pictures in code. One pair of
 * tables, the x offset and the shape of each semitone, drives both the drawing of the full
 * keyboard and the lookups that tell a caller which strip shape goes where. The highlight strips
 * use the same key measures, so a shape laid at its key's offset covers just that key; a change to
 * the tables or widths has to be carried through to both pictures.
 */
#include "resources/res_sampler.h"

// Dialog 1005, in dialog units of its 8-point "Helv".
static const PlatDlgItem res_sampler_items[] = {
    {PLAT_CTL_RADIO, RES_SMP_TAB_VOLUME, "Volume", 66, 150, 39, 10, PLAT_CS_GROUPSTART},
    {PLAT_CTL_RADIO, RES_SMP_TAB_PAN, "Pan", 104, 150, 39, 10, 0},
    {PLAT_CTL_RADIO, RES_SMP_TAB_FILTER, "Filter", 142, 150, 39, 10, 0},
    {PLAT_CTL_RADIO, RES_SMP_TAB_LFO, "Lfo", 181, 150, 39, 10, 0},
    {PLAT_CTL_CHECK, RES_SMP_ENABLED, "Enabled", 12, 150, 40, 10, 0},
    {PLAT_CTL_CHECK, RES_SMP_SUSTAIN, "Sustain", 12, 166, 40, 10, 0},
    {PLAT_CTL_CHECK, RES_SMP_LOOPED, "Looped", 12, 191, 40, 10, 0},
    {PLAT_CTL_STATIC, RES_SMP_START_LABEL, "Start", 12, 204, 17, 12, 0},
    {PLAT_CTL_STATIC, RES_SMP_END_LABEL, "End", 12, 222, 15, 12, 0},
    {PLAT_CTL_EDIT, RES_SMP_LOOP_START, "", 30, 204, 21, 12, PLAT_CS_READONLY},
    {PLAT_CTL_EDIT, RES_SMP_LOOP_END, "", 30, 221, 21, 12, PLAT_CS_READONLY},
    {PLAT_CTL_EDIT, RES_SMP_SUSTAIN_POINT, "", 30, 178, 21, 12, PLAT_CS_READONLY},
    {PLAT_CTL_GROUP, RES_SMP_ENV_GROUP, "Envelope editor", 9, 139, 467, 105, 0},
    {PLAT_CTL_VSCROLL, RES_SMP_SUSTAIN_ARROWS, "", 52, 180, 9, 10, 0},
    {PLAT_CTL_VSCROLL, RES_SMP_LOOP_START_ARROWS, "", 52, 205, 9, 10, 0},
    {PLAT_CTL_VSCROLL, RES_SMP_LOOP_END_ARROWS, "", 52, 222, 9, 10, 0},
    {PLAT_CTL_BUTTON, RES_SMP_ADD, "Add", 12, 81, 40, 12, 0},
    {PLAT_CTL_FRAME, RES_SMP_SAMPLE_VIEW, "", 13, 255, 456, 55, 0},
    {PLAT_CTL_GROUP, RES_SMP_SAMPLE_GROUP, "Sample editor", 9, 244, 466, 108, 0},
    // The arrows scroll the view; the strip to their left (drawn by the editor) shows it.
    {PLAT_CTL_HSCROLL, RES_SMP_SAMPLE_SCROLL, "", 433, 312, 36, 8, 0},
    {PLAT_CTL_LIST, RES_SMP_LIST, "", 10, 28, 217, 55, 0},
    {PLAT_CTL_EDIT, RES_SMP_BASE_NOTE, "", 233, 28, 32, 12, PLAT_CS_READONLY},
    {PLAT_CTL_VSCROLL, RES_SMP_BASE_ARROWS, "", 266, 29, 9, 10, 0},
    {PLAT_CTL_VSCROLL, RES_SMP_OCTAVE_ARROWS, "", 275, 29, 9, 10, 0},
    {PLAT_CTL_STATIC, RES_SMP_BASE_LABEL, "Base note", 233, 20, 39, 8, 0},
    {PLAT_CTL_RADIO, RES_SMP_LOOP_OFF, "Off", 13, 323, 26, 10, PLAT_CS_GROUPSTART},
    {PLAT_CTL_RADIO, RES_SMP_LOOP_FORWARD, "Forward", 41, 323, 40, 10, 0},
    {PLAT_CTL_RADIO, RES_SMP_LOOP_PINGPONG, "Ping-pong", 83, 323, 48, 10, 0},
    {PLAT_CTL_STATIC, RES_SMP_SAMPLE_LOOP_LABEL, "Loop", 136, 324, 20, 8, 0},
    {PLAT_CTL_EDIT, RES_SMP_SAMPLE_LOOP_START, "", 158, 322, 44, 12, PLAT_CS_READONLY},
    {PLAT_CTL_STATIC, RES_SMP_SAMPLE_LOOP_TO, "to", 205, 324, 10, 8, 0},
    {PLAT_CTL_EDIT, RES_SMP_SAMPLE_LOOP_END, "", 216, 322, 44, 12, PLAT_CS_READONLY},
    {PLAT_CTL_STATIC, RES_SMP_SELECTION, "", 266, 324, 203, 8, 0},
    {PLAT_CTL_BUTTON, RES_SMP_CUT, "Cut", 13, 336, 28, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_COPY, "Copy", 44, 336, 30, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_PASTE, "Paste", 77, 336, 30, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_CLEAR, "Clear", 110, 336, 30, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_REVERSE, "Reverse", 143, 336, 38, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_NORMALISE, "Normalise", 184, 336, 44, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_FADE_IN, "Fade in", 231, 336, 36, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_FADE_OUT, "Fade out", 270, 336, 40, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_LOOP_SELECTION, "Loop it", 313, 336, 36, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_SELECT_ALL, "All", 352, 336, 24, 12, 0},
    {PLAT_CTL_BUTTON, RES_SMP_SHOW_ALL, "Zoom out", 379, 336, 40, 12, 0},
};

// The size leaves a margin around the lowest and widest groups: the sample editor ends at 244 +
// 108 = 352 of 355, the envelope editor at 9 + 467 = 476 of 482.
const PlatDlgTemplate res_dlg_sampler = {"q4 sampler (preview)", "Helv", 8, 482, 355, res_sampler_items,
                                         (int32_t)(sizeof res_sampler_items / sizeof res_sampler_items[0])};

// Semitones in an octave of 70 pixels: white keys 10 wide, black keys 6 wide over the right
// part of the white key before them, in the upper rows only.
static const int32_t res_offsets[12] = {0, 4, 10, 14, 20, 30, 34, 40, 44, 50, 54, 60};
// Indexed by semitone like res_offsets. Shape 1 doubles as the test for a black key, so
// renumbering the shapes also affects res_black and res_key_strip.
static const int32_t res_shapes[12] = {0, 1, 2, 1, 3, 0, 1, 2, 1, 2, 1, 3};

// Outside 0 to 11 the result is 0, which is also the true offset of semitone 0, so a caller has to
// reduce a note to its octave first.
int32_t res_key_offset(int32_t semitone) { return semitone >= 0 && semitone < 12 ? res_offsets[semitone] : 0; }
int32_t res_key_shape(int32_t semitone) { return semitone >= 0 && semitone < 12 ? res_shapes[semitone] : 0; }

// Indexes without a range check; the keyboard loop passes 0 to 11 only.
static bool res_black(int32_t semitone) { return res_shapes[semitone] == 1; }

// The right and bottom bounds lie one past the last pixel: l = x, r = x + 1 is a column one pixel
// wide.
static void res_fill(PlatSurface *s, int32_t l, int32_t t, int32_t r, int32_t b, PlatColor c) {
    PlatRect rc = {l, t, r, b};
    plat_fill_rect_color(s, &rc, c);
}

static PlatSurface *res_keyboard() {
    PlatSurface *s = plat_surface_create(RES_KEYBOARD_W, RES_KEYBOARD_H);
    if (!s) return nullptr;
    res_fill(s, 0, 0, RES_KEYBOARD_W, RES_KEYBOARD_H, RES_KEY_WHITE);
    // Eight octaves of 70 pixels make up exactly RES_KEYBOARD_W, 560.
    for (int32_t o = 0; o < 8; o++)
        for (int32_t k = 0; k < 12; k++) {
            // For octave 1, semitone 1, x is 70 + 4 = 74, and the black key covers 74 to 79,
            // ending just before the next white key's edge at 80.
            int32_t x = o * 70 + res_offsets[k];
            if (res_black(k)) {
                res_fill(s, x, 0, x + 6, RES_KEYBOARD_UPPER, RES_KEY_BLACK);
            } else {
                // the edge on each white key's left, and along the bottom
                res_fill(s, x, 0, x + 1, RES_KEYBOARD_H, RES_KEY_EDGE);
            }
        }
    // Drawn last, across the full width, so the bottom row is one unbroken line.
    res_fill(s, 0, RES_KEYBOARD_H - 1, RES_KEYBOARD_W, RES_KEYBOARD_H, RES_KEY_EDGE);
    return s;
}

// Four shapes in one colour on black (the transparent colour), each drawn at its key's offset:
// a white key keeps clear of its left edge and of the black key over its right part.
static PlatSurface *res_key_strip(PlatColor c) {
    // No background is painted here, so the strip counts on a new surface starting out black.
    PlatSurface *s = plat_surface_create(4 * RES_KEY_SHAPE_W, RES_KEYBOARD_H);
    if (!s) return nullptr;
    for (int32_t shape = 0; shape < 4; shape++) {
        int32_t x = shape * RES_KEY_SHAPE_W;
        // A black key has no lower part and no edge to spare, so it fills its 6 pixels from the
        // left and skips the white key steps.
        if (shape == 1) {
            res_fill(s, x, 0, x + 6, RES_KEYBOARD_UPPER, c);
            continue;
        }
        // Shape 2 is cut like shape 0, because the black key on its left ends where the white key
        // begins and takes nothing from it.
        bool black_right = shape == 0 || shape == 2;
        // With a black key at offset 4, only pixels 1 to 3 are free in the upper rows; shape 3 has
        // 1 to 9.
        res_fill(s, x + 1, 0, x + (black_right ? 4 : 10), RES_KEYBOARD_UPPER, c);
        // Below the black keys a white key has its full width; stopping at RES_KEYBOARD_H - 1
        // keeps the bottom edge line visible.
        res_fill(s, x + 1, RES_KEYBOARD_UPPER, x + 10, RES_KEYBOARD_H - 1, c);
    }
    return s;
}

// Draws a fresh picture on each call. The marked and hover strips differ in colour only, so the
// same shape index and offset serve both. Null can also mean that the surface could not be
// created.
PlatSurface *res_bitmap_load(int32_t id) {
    switch (id) {
    case RES_BMP_KEYBOARD: return res_keyboard();
    case RES_BMP_KEYS_MARKED: return res_key_strip(RES_KEY_MARK);
    case RES_BMP_KEYS_HOVER: return res_key_strip(RES_KEY_HOVER);
    default: return nullptr;
    }
}
