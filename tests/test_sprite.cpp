// Sprite toolkit: image geometry, drawing by kind (checked as pixels of the back buffer), the
// finders and hit order, the mouse press/drag/release rules, the bitmap cache and fatal paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "platform/plat.h"
#include "skin/mk.h"
#include "skin/spr.h"
#include "support.h"

namespace {

// The directory is made on the first call and kept in a static, so the bitmaps of every test land
// in one place. Calls that reuse a file name overwrite the earlier file, which is why bitmaps with
// different contents get different names.
std::string dir() {
    static std::string d;
    if (d.empty()) d = test_temp_dir("sprite");
    return d;
}

// A bitmap of equal frames side by side, frame k filled with pixel colour colours[k].
std::string bitmap(const std::string &name, int fw, int h, const std::vector<uint32_t> &colours) {
    // The surface is exactly as wide as the frames together. Callers rely on this: with fw = 1 the
    // number of colours is the width in pixels, which is how the geometry test gets widths that do
    // not divide evenly.
    PlatSurface *s = plat_surface_create(fw * (int)colours.size(), h);
    for (int k = 0; k < (int)colours.size(); k++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < fw; x++) plat_set_pixel(s, k * fw + x, y, colours[k]);
    std::string path = dir() + "/" + name;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_EQ(plat_bmp_save(s, path.c_str()), 1);
    plat_surface_destroy(s);
    return path;
}

// Gives each of the 63 wheel frames its own colour, so that one pixel tells which frame was drawn.
// The green byte holds k itself and alone keeps the colours apart: frame 31 is 0xF01F40 and frame
// 62 is 0xE03E40. The blue byte is 0x40 throughout, so no frame can equal BACK.
uint32_t wheel_colour(int k) { return 0x100000u * (uint32_t)(k % 16) + 0x000100u * (uint32_t)k + 0x40; }

std::string wheel_file() {
    std::vector<uint32_t> c;
    for (int k = 0; k < 63; k++) c.push_back(wheel_colour(k));
    return bitmap("wheel.bmp", 2, 2, c);
}

// Pixel values, with red in the high byte as plat_get_pixel returns them. The colours given to
// sprites are PlatColor values with red in the low byte, so one must be converted before it is
// compared with the other. BACK differs from the frame colours and therefore marks pixels that
// nothing has drawn.
const uint32_t A = 0xAA0000, B = 0x00BB00, C = 0x0000CC, D = 0xDDDD00, BACK = 0x123456;

std::string two_frames() { return bitmap("two.bmp", 4, 3, {A, B}); }

// The callbacks count their calls here, at namespace scope, because they are plain functions
// without access to the fixture. SetUp sets both back to 0, so a test sees only its own calls.
int32_t wheel_calls, slider_calls;
int32_t on_wheel(Screen *, Sprite *) { return ++wheel_calls; }
int32_t on_slider(Screen *, Sprite *) { return ++slider_calls; }

// Gives each test a new 200 x 150 screen with counting callbacks and a back buffer filled with
// BACK. It has no font at first: tests that need text to appear must call font() themselves.
struct Fixture : ::testing::Test {
    Screen *screen = nullptr;
    void SetUp() override {
        test_headless_start();
        screen = spr_create_screen(nullptr, 200, 150, nullptr);
        screen->on_wheel_changed = on_wheel;
        screen->on_slider_changed = on_slider;
        wheel_calls = slider_calls = 0;
        PlatRect all = {0, 0, 200, 150};
        // The fill takes a PlatColor, so the pixel value is converted first. Without the
        // conversion px() would return BACK with red and blue exchanged, and the checks for
        // untouched pixels would fail.
        plat_fill_rect_color(screen->back_buffer, &all, plat_pixel_to_color(BACK));
    }
    void TearDown() override { spr_destroy_screen(screen); }
    uint32_t px(int x, int y) { return plat_get_pixel(screen->back_buffer, x, y); }
    void clear() {
        PlatRect all = {0, 0, 200, 150};
        plat_fill_rect_color(screen->back_buffer, &all, plat_pixel_to_color(BACK));
    }
    // Adds the font under the name "Sys", which text sprites and text boxes ask for, and also
    // makes it the default font, which custom buttons and switches depend on. Tests with a local
    // variable called font must write this->font(), since the new variable already hides the
    // method in its own initialiser.
    Sprite *font() {
        Sprite *f = spr_add_font(screen, "Sys", "System", 400, 16, 1);
        screen->default_font = f;
        return f;
    }
};

} // namespace

TEST_F(Fixture, ImageSpritesCutTheirBitmapIntoEqualFrames) {
    // The frame width is the bitmap width divided by the frame count, rounded down: 100 / 63 gives
    // 1 and 9 / 2 gives 4. The columns left over at the right belong to no frame.
    struct Case {
        int bitmap_width, frames, frame_width;
    } cases[] = {{126, 2, 63}, {100, 63, 1}, {9, 2, 4}, {40, 8, 5}};
    for (const Case &c : cases) {
        // One colour per column, used with a frame width of 1, makes the file exactly bitmap_width
        // pixels wide.
        std::vector<uint32_t> cols((size_t)c.bitmap_width, A);
        std::string f = bitmap("geom" + std::to_string(c.bitmap_width) + ".bmp", 1, 7, cols);
        Sprite *s = spr_add_image(screen, f.c_str(), 10, 20, c.frames);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, c.frame_width) << c.bitmap_width;
        EXPECT_EQ(s->height, 7);
        EXPECT_EQ(s->frame_count, c.frames);
        EXPECT_EQ(s->bounds.left, 10);
        EXPECT_EQ(s->bounds.top, 20);
        EXPECT_EQ(s->bounds.right, 10 + c.frame_width);
        EXPECT_EQ(s->bounds.bottom, 27);
        EXPECT_STREQ(s->name, "");
    }
}

TEST_F(Fixture, CreatorsSetKindIdsAndDefaults) {
    std::string f = two_frames();
    Sprite *b = spr_add_button(screen, f.c_str(), "btn", 1, 2, 7);
    Sprite *w = spr_add_wheel(screen, wheel_file().c_str(), "whl", 0, 0, 0);
    Sprite *e = spr_add_empty(screen, "area", 5, 6, 30, 40);
    Sprite *t = spr_add_text(screen, "txt", "Sys", "hello", 0, 0, 0xFFFFFF, 0);
    Sprite *sp = spr_add_special(screen, f.c_str(), "frame", 2, SPR_FRAME, 255);
    EXPECT_EQ(b->kind, SPR_BUTTON);
    EXPECT_EQ(b->group, 7);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(w->id, 2);
    // Ids start at 1 and follow the order of creation, whatever the kind. Five sprites have been
    // added here, so the next id is 6.
    EXPECT_EQ(screen->next_id, 6);
    EXPECT_EQ(w->frame_count, 63);
    // One sensitivity unit is 1/256 of the range, and the default range is 0 to 1.
    EXPECT_FLOAT_EQ(w->sensitivity, 1.0f / 256);
    EXPECT_EQ(w->max, 1.0f);
    EXPECT_EQ(e->kind, SPR_EMPTY);
    EXPECT_EQ(e->frame_count, 1);
    EXPECT_EQ(e->bounds.right, 35);
    EXPECT_EQ(e->bounds.bottom, 46);
    EXPECT_EQ(t->group, 250);
    EXPECT_EQ(t->width, 0);
    EXPECT_STREQ(t->text, "hello");
    EXPECT_EQ(sp->visible, 0);
    EXPECT_EQ(sp->x, 0);
    for (Sprite *s : {b, w, e, t}) {
        EXPECT_EQ(s->dirty, 1);
        EXPECT_EQ(s->visible, 1);
    }
    Sprite *hs = spr_add_hslider(screen, f.c_str(), "hs", 10, 10, 50, 0x0000FF, 0x00FF00, 0);
    EXPECT_EQ(hs->bounds.right, 60);
    // For a horizontal slider max is not the top of the value range but the share of the track
    // that the thumb covers. The value can therefore reach only 1 - 0.6 = 0.4, as the drag test
    // further down shows.
    EXPECT_FLOAT_EQ(hs->max, 0.6f);
    EXPECT_EQ(plat_brush_color(hs->brush1), 0x0000FFu);
    // over-long names are cut to 31 characters
    Sprite *n = spr_add_empty(screen, "a-name-that-is-much-longer-than-thirty-one", 0, 0, 1, 1);
    EXPECT_EQ(std::string(n->name), std::string("a-name-that-is-much-longer-than-thirty-one").substr(0, 31));
}

TEST_F(Fixture, WheelShowsTheFrameOfItsValue) {
    Sprite *w = spr_add_wheel(screen, wheel_file().c_str(), "w", 50, 60, 0);
    struct Case {
        float min, max, value;
        // The 63 frames span 62 steps, so the middle of any range shows frame 31 and its end shows
        // frame 62. A value outside the range draws nothing, and a range of zero width shows frame
        // 0 instead of dividing by zero.
        int frame; // -1: nothing drawn
    } cases[] = {{0, 1, 0.5f, 31}, {0, 1, 1.0f, 62}, {0, 1, 0, 0}, {-1, 1, 0, 31}, {0, 5, 2.5f, 31},
                 {0, 1, 2.0f, -1}, {0, 1, -0.5f, -1}, {1, 1, 1, 0}};
    for (const Case &c : cases) {
        // Needed because the out-of-range cases draw nothing: without it the frame of the case
        // before would still be there and BACK could not be found.
        clear();
        w->min = c.min, w->max = c.max, w->value = c.value, w->dirty = 1;
        spr_redraw(screen);
        EXPECT_EQ(px(50, 60), c.frame < 0 ? BACK : wheel_colour(c.frame)) << c.value << " in " << c.min << ".." << c.max;
        // The flag is cleared even when the value was out of range and no frame was drawn.
        EXPECT_EQ(w->dirty, 0);
    }
}

TEST_F(Fixture, WheelDragTurnsByHalfASensitivityUnitPerPixel) {
    Sprite *w = spr_add_wheel(screen, wheel_file().c_str(), "w", 50, 60, 0);
    ASSERT_EQ(spr_mouse_down(screen, 51, 61), w);
    EXPECT_EQ(w->drag_position, 0.0f);
    // The arguments are the new point followed by the previous one. Each pixel is worth 1/128 of
    // the range, so 64 pixels to the right give 0.5.
    spr_mouse_drag(screen, w, 51 + 64, 61, 51, 61);
    EXPECT_FLOAT_EQ(w->value, 0.5f);
    spr_mouse_drag(screen, w, 51 + 164, 61, 51 + 64, 61);
    EXPECT_FLOAT_EQ(w->value, 1.0f);
    // drag_position is not clamped, only value is: 164 / 128 = 1.28125. The overshoot is kept so
    // that the wheel follows the pointer again only once the pointer has come back over the same
    // distance.
    EXPECT_FLOAT_EQ(w->drag_position, 1.28125f);
    spr_redraw(screen);
    EXPECT_EQ(px(50, 60), wheel_colour(62));
    // back 36 pixels: still at the end; the 37th brings it below
    int x = 51 + 164;
    // The overshoot of 0.28125 is 36 pixels of 1/128. After 36 steps the position is exactly 1,
    // and the next step gives 127/128. These fractions are exact in binary, so the exact
    // comparisons hold.
    for (int i = 0; i < 36; i++, x--) spr_mouse_drag(screen, w, x - 1, 61, x, 61);
    EXPECT_EQ(w->value, 1.0f);
    spr_mouse_drag(screen, w, x - 1, 61, x, 61);
    EXPECT_LT(w->value, 1.0f);
    // moving down turns it down, up turns it up
    float before = w->value;
    // x was not lowered after the 37th step, so the pointer now stands at x - 1. Using that for
    // both points leaves only the vertical movement to count.
    spr_mouse_drag(screen, w, x - 1, 71, x - 1, 61);
    EXPECT_FLOAT_EQ(w->value, before - 10.0f / 128);
    spr_mouse_drag(screen, w, x - 1, 66, x - 1, 71);
    EXPECT_FLOAT_EQ(w->value, before - 5.0f / 128);
    // Each drag calls back once, including the 36 steps during which the clamped value stayed at
    // 1. The press itself calls nothing.
    EXPECT_EQ(wheel_calls, 2 + 37 + 2);
}

TEST_F(Fixture, SliderPressSetsTheValueFromTheRowAndFillsFromTheBottom) {
    std::vector<uint32_t> cols = {A, B};
    // A height of 110 gives a travel of 100 rows: the last 10 rows of the picture lie below the
    // zero point.
    std::string f = bitmap("slider.bmp", 6, 110, cols);
    Sprite *s = spr_add_slider(screen, f.c_str(), "s", 20, 10, 0);
    ASSERT_EQ(spr_mouse_down(screen, 22, 10 + 30), s);
    // Row 30 of the slider gives (100 - 30) / 100 = 0.7. The value is set by the press itself,
    // before any drag, and the callback runs for it.
    EXPECT_FLOAT_EQ(s->value, 0.7f);
    EXPECT_EQ(slider_calls, 1);
    spr_mouse_down(screen, 22, 10 + 108);
    EXPECT_FLOAT_EQ(s->value, 0.0f); // (100 - 108) / 100 clamped
    EXPECT_FLOAT_EQ(s->drag_position, -0.08f);
    // drawing: frame 1, then the top h = 100 - p rows of frame 0 over it
    s->value = 0.25f;
    s->dirty = 1;
    spr_redraw(screen);
    EXPECT_EQ(px(22, 10), A);
    // At 0.25, p is 25 and h is 75, so frame 0 covers rows 0 to 74 and frame 1 shows from row 75
    // down. The two checks on either side of that border would catch a shift of one row.
    EXPECT_EQ(px(22, 10 + 74), A);
    EXPECT_EQ(px(22, 10 + 75), B);
    EXPECT_EQ(px(22, 10 + 109), B);
    s->value = 1.0f;
    s->dirty = 1;
    spr_redraw(screen);
    EXPECT_EQ(px(22, 10), B); // at max only frame 1 shows
}

TEST_F(Fixture, SliderDragSetsTheSliderUnderThePointerWithTheCapturedRange) {
    std::string f = bitmap("slider2.bmp", 6, 110, {A, B});
    Sprite *s1 = spr_add_slider(screen, f.c_str(), "s1", 20, 10, 0);
    Sprite *s2 = spr_add_slider(screen, f.c_str(), "s2", 40, 10, 0);
    // The ranges differ so that the results tell whose range was used. With the range of s2 the
    // next drag would give 0.2, while the range of the captured s1 gives 0.4.
    s1->max = 2.0f;
    s2->max = 1.0f;
    spr_mouse_down(screen, 22, 60);
    spr_mouse_drag(screen, s1, 42, 10 + 80, 22, 60);
    EXPECT_FLOAT_EQ(s2->drag_position, 0.4f); // (100 - 80) x 2 / 100
    EXPECT_FLOAT_EQ(s2->value, 0.4f);
    spr_mouse_drag(screen, s1, 42, 10 + 10, 42, 90);
    EXPECT_FLOAT_EQ(s2->value, 1.0f); // 1.8 clamped to the target's own range
    int calls = slider_calls;
    // The captured slider does not stand in when the pointer is over no slider: the drag changes
    // nothing and no callback runs.
    spr_mouse_drag(screen, s1, 150, 140, 42, 20); // nothing under the pointer
    EXPECT_EQ(slider_calls, calls);
}

TEST_F(Fixture, SwitchTogglesAndShowsFrameOneOnlyAtExactlyOne) {
    Sprite *s = spr_add_switch(screen, two_frames().c_str(), "sw", 5, 5, 0);
    struct Step {
        float set; // < -1: press instead
        float value;
        uint32_t pixel;
    } steps[] = {{-9, 1.0f, B}, {-9, 0.0f, A}, {0.5f, 0.5f, A}, {-9, 0.0f, A}, {1.0f, 1.0f, B}};
    for (const Step &st : steps) {
        if (st.set < -1) ASSERT_EQ(spr_mouse_down(screen, 6, 6), s);
        else s->value = st.set, s->dirty = 1;
        EXPECT_EQ(s->value, st.value);
        spr_redraw(screen);
        EXPECT_EQ(px(5, 5), st.pixel);
    }
}

TEST_F(Fixture, ButtonShowsItsStateAndReleaseAwayStillReleases) {
    Sprite *b = spr_add_button(screen, two_frames().c_str(), "b", 5, 5, 0);
    spr_redraw(screen);
    EXPECT_EQ(px(5, 5), A);
    ASSERT_EQ(spr_mouse_down(screen, 7, 6), b);
    EXPECT_EQ(b->state, 1);
    spr_redraw(screen);
    EXPECT_EQ(px(5, 5), B);
    // The result tells whether the release was over the button, that is, whether it counts as a
    // click. The state goes back to 0 and the button is marked for drawing in either case, so it
    // cannot stay pressed on the screen.
    EXPECT_EQ(spr_mouse_up(screen, b, 100, 100), 0);
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(b->dirty, 1);
    spr_mouse_down(screen, 7, 6);
    EXPECT_EQ(spr_mouse_up(screen, b, 8, 7), 1);
    EXPECT_EQ(spr_mouse_up(screen, nullptr, 8, 7), 0);
}

TEST_F(Fixture, EarlierSpriteReceivesTheClickLaterIsDrawnOnTop) {
    Sprite *first = spr_add_button(screen, bitmap("ab.bmp", 4, 3, {A, B}).c_str(), "first", 10, 10, 0);
    Sprite *second = spr_add_button(screen, bitmap("cd.bmp", 4, 3, {C, D}).c_str(), "second", 12, 10, 0);
    // The buttons cover x from 10 and from 12, so (13, 11) lies in both. The hit test takes the
    // first match in order of creation, while drawing goes through the same order and lets the
    // later sprite paint over the earlier one.
    EXPECT_EQ(spr_mouse_down(screen, 13, 11), first);
    EXPECT_EQ(second->state, 0);
    // Puts the pressed button back to frame 0 without a release, so that the pixels below are the
    // unpressed colours A and C.
    first->state = 0;
    spr_redraw(screen);
    EXPECT_EQ(px(13, 11), C);
    EXPECT_EQ(px(10, 11), A);
    // a hidden sprite is not hit: the next one is
    first->visible = 0;
    EXPECT_EQ(spr_mouse_down(screen, 13, 11), second);
}

TEST_F(Fixture, HitTestIncludesTheRightAndBottomEdgesAndSelectsByKindMask) {
    Sprite *e = spr_add_empty(screen, "e", 10, 20, 5, 6);
    Sprite *bmp = spr_add_bitmap(screen, two_frames().c_str(), "bmp", 0, 0, 0);
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {{10, 20, true}, {15, 26, true}, {16, 26, false}, {15, 27, false}, {9, 20, false}, {12, 23, true}};
    for (const Case &c : cases) EXPECT_EQ(spr_find_at(screen, c.x, c.y, 15) == e, c.hit) << c.x << "," << c.y;
    // kind 3 is selected by masks with bit 1 or 2, never by mask 8 or 4
    EXPECT_EQ(spr_find_at(screen, 12, 23, 1), e);
    EXPECT_EQ(spr_find_at(screen, 12, 23, 8), nullptr);
    EXPECT_EQ(spr_find_at(screen, 12, 23, 4), nullptr);
    // a plain bitmap (kind 0) is never hit
    EXPECT_EQ(spr_find_at(screen, 1, 1, 15), nullptr);
    EXPECT_EQ(spr_mouse_down(screen, 1, 1), nullptr);
    (void)bmp;
    // an empty sprite without size catches only its corner
    Sprite *z = spr_add_empty(screen, "z", 100, 100, 0, 0);
    // This follows from the inclusive edges: with both bounds at 100, the single point (100, 100)
    // still satisfies the test.
    EXPECT_EQ(spr_find_at(screen, 100, 100, 15), z);
    EXPECT_EQ(spr_find_at(screen, 101, 100, 15), nullptr);
}

TEST_F(Fixture, GroupOf256IsNeverDrawnButCanBePressed) {
    Sprite *b = spr_add_button(screen, two_frames().c_str(), "b", 5, 5, 256);
    Sprite *c = spr_add_button(screen, two_frames().c_str(), "c", 20, 5, 255);
    spr_redraw(screen);
    EXPECT_EQ(px(5, 5), BACK);
    EXPECT_EQ(px(20, 5), A);
    // A sprite skipped because of its group keeps its flag, unlike a wheel whose value is out of
    // range. Group 255 is the highest that is still drawn.
    EXPECT_EQ(b->dirty, 1);
    EXPECT_EQ(spr_mouse_down(screen, 6, 6), b);
    EXPECT_EQ(b->state, 1);
    (void)c;
}

TEST_F(Fixture, HiddenSpriteKeepsItsDirtyFlagUntilShown) {
    Sprite *b = spr_add_bitmap(screen, two_frames().c_str(), "b", 5, 5, 0);
    b->visible = 0;
    spr_redraw(screen);
    EXPECT_EQ(px(5, 5), BACK);
    EXPECT_EQ(b->dirty, 1);
    // spr_set_visible also marks the sprite, but here the flag was still set from creation, since
    // the redraw passed over the hidden sprite without clearing it.
    spr_set_visible(b, 1);
    spr_redraw(screen);
    EXPECT_EQ(px(5, 5), A);
    EXPECT_EQ(b->dirty, 0);
    spr_mark_all_dirty(screen);
    EXPECT_EQ(b->dirty, 1);
}

// The pixels a custom button must show: its frame, then the text at the given offset.
static PlatSurface *expected_cbutton(PlatFont *f, const char *text, int w, int h, uint32_t frame, int dx, int dy,
                                     PlatColor colour) {
    // The caller owns the returned surface and must destroy it.
    PlatSurface *e = plat_surface_create(w, h);
    PlatRect r = {0, 0, w, h};
    plat_fill_rect_color(e, &r, plat_pixel_to_color(frame));
    plat_text_draw(e, f, text, dx, dy, colour, 0, 1);
    return e;
}

TEST_F(Fixture, CustomButtonCentresItsTextAndShiftsAndDimsItWhenPressed) {
    Sprite *font = this->font();
    Sprite *b = spr_add_cbutton(screen, bitmap("cb.bmp", 40, 20, {0x202020, 0x303030}).c_str(), "cb", "Hi", 30, 40, 0);
    b->colour = 0xFFFFFF;
    PlatSize ext = plat_text_extent(font->font, "Hi");
    // The offsets expected below rest on this size: (40 - 16) / 2 = 12 across and (20 - 16) / 2 =
    // 2 down. A font with other measures should fail here and not as a pixel difference.
    ASSERT_EQ(ext.cx, 16);
    ASSERT_EQ(ext.cy, 16);
    for (int pressed = 0; pressed < 2; pressed++) {
        b->state = pressed;
        b->dirty = 1;
        spr_redraw(screen);
        PlatColor c = pressed ? 0xBABABA : 0xFFFFFF;
        // The pressed state shows frame 1, moves the text by one pixel both ways, to (13, 3), and
        // dims white to 0xBABABA.
        PlatSurface *e = expected_cbutton(font->font, "Hi", 40, 20, pressed ? 0x303030 : 0x202020, 12 + pressed,
                                          2 + pressed, c);
        // Counts the text pixels in the expected picture. Without this the comparison would also
        // pass if neither side had drawn any text.
        int glyph = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) {
                ASSERT_EQ(px(30 + x, 40 + y), plat_get_pixel(e, x, y)) << "pressed " << pressed << " at " << x << "," << y;
                glyph += plat_get_pixel(e, x, y) == plat_color_to_pixel(c);
            }
        EXPECT_GT(glyph, 10);
        plat_surface_destroy(e);
    }
}

TEST_F(Fixture, CustomButtonWithoutFontDrawsItsFrameOnly) {
    // The test does not call font(), so the screen has no default font. The button must still draw
    // its frame and leave out the text.
    Sprite *b = spr_add_cbutton(screen, bitmap("cb2.bmp", 40, 20, {0x202020, 0x303030}).c_str(), "cb", "Hi", 30, 40, 0);
    spr_redraw(screen);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(px(30 + x, 40 + y), 0x202020u);
    (void)b;
}

TEST_F(Fixture, CustomSwitchShowsTextOnFrameOneAndText2OnFrameZero) {
    Sprite *font = this->font();
    Sprite *s = spr_add_cswitch(screen, bitmap("cs.bmp", 40, 20, {0x202020, 0x303030}).c_str(), "cs", "Of", "On",
                                30, 40, 0);
    s->colour = 0x00FF00;
    struct Case {
        float value;
        uint32_t frame;
        const char *text;
    } cases[] = {{1.0f, 0x202020, "On"}, {0.0f, 0x303030, "Of"}, {0.5f, 0x303030, "Of"}};
    for (const Case &c : cases) {
        s->value = c.value;
        s->dirty = 1;
        spr_redraw(screen);
        PlatSurface *e = expected_cbutton(font->font, c.text, 40, 20, c.frame, 12, 2, 0x00FF00);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) ASSERT_EQ(px(30 + x, 40 + y), plat_get_pixel(e, x, y)) << c.value;
        plat_surface_destroy(e);
    }
    ASSERT_EQ(spr_mouse_down(screen, 31, 41), s);
    EXPECT_EQ(s->value, 0.0f); // 0.5 is not 0: a press sets 0
}

TEST_F(Fixture, TextBoxFillsAndClipsToItsBox) {
    Sprite *font = this->font();
    Sprite *t = spr_add_textbox(screen, "tb", "Sys", "ABCDEF", 10, 30, 0xFFFFFF, 0x0000FF, 20, 100);
    // The height of 100 passed in is not used as it is: the box gets the 16 rows of the font. The
    // width of 20 is kept.
    EXPECT_EQ(t->height, 16);
    EXPECT_EQ(t->box_height, 16);
    EXPECT_EQ(t->bounds.right, 30);
    spr_redraw(screen);
    int white = 0;
    for (int y = 30; y < 46; y++) {
        for (int x = 10; x < 30; x++) {
            uint32_t p = px(x, y);
            // Inside the box there can be only text or fill. The fill was given as the PlatColor
            // 0x0000FF, which is red and reads back as the pixel 0xFF0000.
            ASSERT_TRUE(p == 0xFFFFFF || p == 0xFF0000) << x << "," << y;
            white += p == 0xFFFFFF;
        }
        // At 8 pixels a character the six letters would reach x = 58. The text must be cut at 30,
        // in the middle of the third letter.
        for (int x = 30; x < 70; x++) ASSERT_EQ(px(x, y), BACK) << "outside the box at " << x;
    }
    EXPECT_GT(white, 10);
    // the same text drawn on its own gives the same first two characters
    PlatSurface *e = plat_surface_create(20, 16);
    plat_text_draw(e, font->font, "AB", 0, 0, 0xFFFFFF, 0x0000FF, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(px(10 + x, 30 + y), plat_get_pixel(e, x, y));
    plat_surface_destroy(e);
    // a changed text is drawn at the next redraw
    spr_set_text(t, "", 1);
    spr_redraw(screen);
    for (int x = 10; x < 30; x++) EXPECT_EQ(px(x, 35), 0xFF0000u);
}

TEST_F(Fixture, TextSpriteDrawsOpaqueInItsNamedFontAndNothingWithoutIt) {
    this->font();
    Sprite *t = spr_add_text(screen, "t", "Sys", "X", 50, 50, 0xFFFFFF, 0x00FF00);
    Sprite *u = spr_add_text(screen, "u", "NoSuchFont", "X", 100, 50, 0xFFFFFF, 0x00FF00);
    spr_redraw(screen);
    int green = 0;
    for (int y = 50; y < 66; y++)
        for (int x = 50; x < 58; x++) green += px(x, y) == 0x00FF00;
    // The cell of the letter has 8 x 16 = 128 pixels. More than 40 green ones show that the
    // background is filled as well.
    EXPECT_GT(green, 40);
    EXPECT_EQ(px(100, 50), BACK);
    // A sprite whose font is not found counts as drawn, so it is not tried again until something
    // marks it.
    EXPECT_EQ(u->dirty, 0);
    (void)t;
}

TEST_F(Fixture, HsliderArrowsTrackAndThumb) {
    // Frames 0 and 1 are the left arrow, normal and pressed, and frames 2 and 3 the right one. The
    // state of a pressed arrow, 1 or 3, is the number of the frame it shows.
    std::string f = bitmap("hs.bmp", 4, 5, {A, B, C, D});
    Sprite *h = spr_add_hslider(screen, f.c_str(), "hs", 10, 100, 100, plat_pixel_to_color(0x101010),
                                plat_pixel_to_color(0x808080), 0);
    EXPECT_EQ(spr_find_hslider_at(screen, 105, 102), h);
    // The sprite's own width is that of one arrow, 4 pixels, so the plain test ends at x = 14. The
    // other finder uses the full length of 100.
    EXPECT_EQ(spr_find_at(screen, 105, 102, 15), nullptr); // the plain test uses the arrow width
    spr_redraw(screen);
    EXPECT_EQ(px(10, 100), A);
    // The right arrow takes the last 4 of the 100 pixels, so it starts at 10 + 100 - 4 = 106.
    EXPECT_EQ(px(106, 100), C);
    // thumb from x + w + trunc(W v) to x - w + trunc(W v + W max): 14 .. 66 at value 0
    EXPECT_EQ(px(14, 101), 0x808080u);
    EXPECT_EQ(px(65, 101), 0x808080u);
    EXPECT_EQ(px(66, 101), 0x101010u);
    ASSERT_EQ(spr_mouse_down(screen, 11, 101), h);
    EXPECT_EQ(h->state, 1);
    spr_mouse_up(screen, h, 11, 101);
    ASSERT_EQ(spr_mouse_down(screen, 108, 101), h);
    EXPECT_EQ(h->state, 3);
    spr_redraw(screen);
    EXPECT_EQ(px(106, 100), D);
    spr_mouse_up(screen, h, 108, 101);
    // a thumb drag moves by the pointer's share of the whole width, within [0, 1 - max]
    ASSERT_EQ(spr_mouse_down(screen, 40, 101), h);
    EXPECT_EQ(h->state, 0);
    // Cleared by hand to show that a drag of the thumb changes the value without marking the
    // sprite for drawing.
    h->dirty = 0;
    spr_mouse_drag(screen, h, 60, 101, 40, 101);
    EXPECT_FLOAT_EQ(h->value, 0.2f);
    EXPECT_EQ(h->dirty, 0);
    spr_mouse_drag(screen, h, 110, 101, 10, 101);
    // The move of 100 pixels would give 0.2 + 1.0 = 1.2, which is clamped to 1 - 0.6 = 0.4 so that
    // the thumb stays on the track.
    EXPECT_FLOAT_EQ(h->value, 0.4f);
    spr_mouse_drag(screen, h, 0, 101, 110, 101);
    EXPECT_FLOAT_EQ(h->value, 0.0f);
}

TEST_F(Fixture, ValuesRangesAndCallbacks) {
    Sprite *w = spr_add_wheel(screen, wheel_file().c_str(), "w", 0, 0, 0);
    Sprite *s = spr_add_slider(screen, bitmap("sl3.bmp", 2, 100, {A, B}).c_str(), "s", 10, 0, 0);
    Sprite *b = spr_add_button(screen, two_frames().c_str(), "b", 20, 0, 0);
    w->dirty = 0;
    EXPECT_EQ(spr_set_value(screen, w, 7.5f), 1);
    EXPECT_EQ(w->value, 7.5f); // no clamping
    EXPECT_EQ(w->dirty, 1);
    EXPECT_EQ(wheel_calls, 1);
    EXPECT_EQ(spr_set_value(screen, s, 0.3f), 1);
    EXPECT_EQ(slider_calls, 1);
    // Only kinds that carry a value take one. A button returns 0 and keeps its value.
    EXPECT_EQ(spr_set_value(screen, b, 0.3f), 0);
    EXPECT_EQ(b->value, 0.0f);
    // The arguments are value, minimum and maximum. The sensitivity is worked out again from the
    // new range, 5 / 256, and a wheel's callback runs, unlike a slider's.
    EXPECT_EQ(spr_set_range(screen, w, 2.0f, 0.0f, 5.0f), 1);
    EXPECT_FLOAT_EQ(w->sensitivity, 5.0f / 256);
    EXPECT_EQ(wheel_calls, 2);
    EXPECT_EQ(spr_set_range(screen, s, 0.5f, 0.0f, 2.0f), 1);
    EXPECT_EQ(slider_calls, 1); // a slider's range change calls nothing
    EXPECT_EQ(spr_set_range(nullptr, w, 0, 0, 1), 0);
}

TEST_F(Fixture, FindersByNameNthAndNamesake) {
    Sprite *a0 = spr_add_empty(screen, "a", 0, 0, 1, 1);
    Sprite *x = spr_add_empty(screen, "x", 0, 0, 1, 1);
    Sprite *a1 = spr_add_empty(screen, "a", 0, 0, 1, 1);
    Sprite *a2 = spr_add_empty(screen, "a", 0, 0, 1, 1);
    EXPECT_EQ(spr_find_by_name(screen, "a"), a0);
    EXPECT_EQ(spr_find_by_name(screen, "A"), nullptr);
    EXPECT_EQ(spr_find_nth(screen, "a", 0), a0);
    // The walk starts at the first sprite with the name and then counts every sprite. The list is
    // a, x, a, a, so step 1 is x, step 3 is the last a and step 4 runs past the end.
    EXPECT_EQ(spr_find_nth(screen, "a", 1), x); // n steps along the list, not the n-th namesake
    EXPECT_EQ(spr_find_nth(screen, "a", 3), a2);
    EXPECT_EQ(spr_find_nth(screen, "a", 4), nullptr);
    EXPECT_EQ(spr_find_nth(screen, "none", 0), nullptr);
    EXPECT_EQ(spr_index_of_namesake(screen, a0), 0);
    EXPECT_EQ(spr_index_of_namesake(screen, a1), 1);
    EXPECT_EQ(spr_index_of_namesake(screen, a2), 2);
    EXPECT_EQ(spr_index_of_namesake(screen, x), 0);
    // Never added to the screen, so it is not in the list. The result -1 keeps it apart from 0,
    // which means the first of its name.
    Sprite stranger = {};
    EXPECT_EQ(spr_index_of_namesake(screen, &stranger), -1);
}

TEST_F(Fixture, BitmapFileIsLoadedOnceEachSpriteOwnsItsImageList) {
    std::string f = bitmap("shared.bmp", 4, 3, {A, B});
    auto count = [] {
        int n = 0;
        for (MarkupElement *e = spr_bitmap_cache() ? spr_bitmap_cache()->first : nullptr; e; e = e->next) n++;
        return n;
    };
    Sprite *a = spr_add_button(screen, f.c_str(), "a", 0, 0, 0);
    // The number is compared with itself later and not with a fixed value, because the cache does
    // not belong to the screen and may already hold files.
    int after_first = count();
    Sprite *b = spr_add_button(screen, f.c_str(), "b", 10, 0, 0);
    EXPECT_EQ(count(), after_first);
    // Only the bitmap is shared. Each sprite has its own image list cut from it.
    EXPECT_NE(a->image_list, b->image_list);
    EXPECT_EQ(spr_load_bitmap(f.c_str()), spr_load_bitmap(f.c_str()));
    EXPECT_STREQ(spr_bitmap_cache()->file_name, "bitmaplist");
}

TEST_F(Fixture, TileBackgroundNeedsBothSpritesAndCoversTheScreen) {
    EXPECT_EQ(spr_tile_background(screen), 0);
    spr_add_special(screen, bitmap("bg.bmp", 16, 16, {C}).c_str(), "background", 1, SPR_BITMAP, 255);
    EXPECT_EQ(spr_tile_background(screen), 0);
    EXPECT_EQ(px(0, 0), BACK);
    spr_add_special(screen, bitmap("fr.bmp", 16, 16, {A, A, A, A, A, A, A, A}).c_str(), "frame", 8, SPR_FRAME, 255);
    EXPECT_EQ(spr_tile_background(screen), 1);
    // A step of 7 shares no factor with the tile size of 16, so the samples fall on different
    // places within the tiles, including the part tiles at the right and bottom edges.
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 7) ASSERT_EQ(px(x, y), C);
    PlatSurface *dst = plat_surface_create(200, 150);
    EXPECT_EQ(spr_blit(screen, dst), 1);
    EXPECT_EQ(plat_get_pixel(dst, 199, 149), C);
    plat_surface_destroy(dst);
    EXPECT_EQ(spr_blit(nullptr, dst), 0);
}

TEST_F(Fixture, TextsAreCutTo1023Characters) {
    std::string big(2000, 'x');
    Sprite *t = spr_add_text(screen, "t", "Sys", big.c_str(), 0, 0, 0, 0);
    EXPECT_EQ(strlen(t->text), 1023u);
    Sprite *e = spr_add_empty(screen, "e", 0, 0, 1, 1);
    EXPECT_EQ(spr_set_text(e, big.c_str(), 1), 1);
    char buf[2048];
    // The buffer has room for all 2000 characters, so the cut to 1023 comes from storing the text
    // and not from reading it back.
    spr_get_text(e, buf, sizeof buf);
    EXPECT_EQ(strlen(buf), 1023u);
}

// Fatal paths end the program with exit code 0 after the message box.
using SpriteDeath = Fixture;

TEST_F(SpriteDeath, MissingBitmapIsFatal) {
    std::string missing = dir() + "/missing.bmp";
    // EXPECT_EXIT runs the call in a child process and matches the pattern against its error
    // output. The test process and its screen live on, so TearDown still works. The same holds for
    // the tests below.
    EXPECT_EXIT(spr_add_button(screen, missing.c_str(), "b", 0, 0, 0), ::testing::ExitedWithCode(1),
                "failed to load bitmap :\\(");
}

TEST_F(SpriteDeath, ImageCreatorsWithoutScreenAreFatalWithTheirMessage) {
    std::string f = two_frames();
    EXPECT_EXIT(spr_add_button(nullptr, f.c_str(), "b", 0, 0, 0), ::testing::ExitedWithCode(1), "Can't add button! \\[.*two.bmp\\]");
    EXPECT_EXIT(spr_add_switch(nullptr, f.c_str(), "b", 0, 0, 0), ::testing::ExitedWithCode(1), "Can't add switch!");
    EXPECT_EXIT(spr_add_hslider(nullptr, f.c_str(), "b", 0, 0, 9, 0, 0, 0), ::testing::ExitedWithCode(1), "Can't add hslider!");
    // a file name is shown as it is, percent signs and all
    EXPECT_EXIT(spr_add_wheel(nullptr, "a%sb%d.bmp", "w", 0, 0, 0), ::testing::ExitedWithCode(1),
                "Can't add button! \\[a%sb%d.bmp\\]");
}

TEST_F(SpriteDeath, TooManyFramesForTheBitmapIsFatal) {
    std::string f = two_frames(); // 8 pixels wide
    // Nine frames from 8 pixels give a frame width of 8 / 9 = 0, which leaves nothing to cut.
    EXPECT_EXIT(spr_add_image(screen, f.c_str(), 0, 0, 9), ::testing::ExitedWithCode(1), "Error while creating bitmap");
}

TEST_F(SpriteDeath, FindersWithoutScreenAreFatal) {
    EXPECT_EXIT(spr_find_by_name(nullptr, "x"), ::testing::ExitedWithCode(1), "Sprite list not initialized! \\[find by name\\]");
    EXPECT_EXIT(spr_find_at(nullptr, 0, 0, 15), ::testing::ExitedWithCode(1), "\\[find by point and type\\]");
    EXPECT_EXIT(spr_mark_all_dirty(nullptr), ::testing::ExitedWithCode(1), "\\[find by point\\]");
}

TEST_F(SpriteDeath, TextBoxBeforeItsFontIsFatal) {
    // A text box takes its height from the font, so the font must exist when the box is made. A
    // text sprite looks for its font when drawn and merely shows nothing without it.
    EXPECT_EXIT(spr_add_textbox(screen, "tb", "Nope", "x", 0, 0, 0, 0, 10, 0), ::testing::ExitedWithCode(1),
                "no font named \\[Nope\\]");
}

// A redraw that finds the mark count where it left it skips the walk of the list, so every
// way of asking for a sprite to be drawn must raise the count, and clearing a flag must not.
TEST_F(Fixture, EveryWayOfMarkingASpriteRaisesTheMarkCount) {
    // The sprites stand apart so that the press at (61, 6) in the table can only hit b.
    Sprite *w = spr_add_wheel(screen, wheel_file().c_str(), "w", 5, 5, 0);
    Sprite *sw = spr_add_switch(screen, two_frames().c_str(), "sw", 40, 5, 0);
    Sprite *b = spr_add_button(screen, two_frames().c_str(), "b", 60, 5, 0);
    Sprite *t = spr_add_text(screen, "t", "Sys", "x", 80, 5, 0, 0);
    struct Case {
        const char *what;
        // std::function is needed because each lambda has its own type and they share one array.
        // They run in the order of the table, so mouse_up releases the button that mouse_down
        // pressed.
        std::function<void()> mark;
    } cases[] = {
        {"set_dirty", [&] { spr_set_dirty(b, 1); }},
        {"set_value", [&] { spr_set_value(screen, w, 0.5f); }},
        {"set_range", [&] { spr_set_range(screen, w, 0.2f, 0.0f, 1.0f); }},
        {"set_text", [&] { spr_set_text(t, "y", 1); }},
        {"set_switch", [&] { spr_set_switch(sw, 1); }},
        {"set_visible", [&] { spr_set_visible(t, 0); }},
        {"mark_all_dirty", [&] { spr_mark_all_dirty(screen); }},
        {"mouse_down", [&] { spr_mouse_down(screen, 61, 6); }},
        {"mouse_up", [&] { spr_mouse_up(screen, b, 61, 6); }},
        {"new_sprite", [&] { spr_add_empty(screen, "e", 0, 0, 1, 1); }},
    };
    for (const Case &c : cases) {
        // Draws what is pending first, so that each case starts from a settled screen and its own
        // call alone must change the count.
        spr_redraw(screen);
        uint32_t before = spr_mark_count();
        c.mark();
        EXPECT_NE(spr_mark_count(), before) << c.what;
    }
    uint32_t before = spr_mark_count();
    spr_set_dirty(b, 0);
    // With 0 as the last argument the text changes but no drawing is asked for, so the count must
    // stay. The redraw after it clears flags and must not raise the count either.
    spr_set_text(t, "z", 0);
    spr_redraw(screen);
    EXPECT_EQ(spr_mark_count(), before);
}
