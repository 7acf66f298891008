// Skin loader: tags into sprites, attribute types and defaults, fatal paths; and the bundled
// default skin: it loads, holds every element the main screen and the plugin panels use, fits
// the window, and is generated the same way every time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "platform/plat.h"
#include "skin/skin.h"
#include "skin/spr.h"
#include "support.h"

namespace {

// Binary mode keeps the bytes exactly as given, with no line-end translation. The stream closes
// when it goes out of scope, so the file is complete before a loader opens it.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Saves a w x h picture of one colour. The pixel has red in its high byte while the fill takes a
// colour with red in its low byte, hence the conversion.
void bitmap(const std::string &path, int w, int h, uint32_t pixel) {
    PlatSurface *s = plat_surface_create(w, h);
    PlatRect r = {0, 0, w, h};
    plat_fill_rect_color(s, &r, plat_pixel_to_color(pixel));
    // EXPECT and not ASSERT: a failed save is recorded but the function goes on to free the
    // surface.
    EXPECT_EQ(plat_bmp_save(s, path.c_str()), 1);
    plat_surface_destroy(s);
}

// Follows the screen's linked list, so fonts and hidden sprites count too; an empty list gives 0.
int count(Screen *s) {
    int n = 0;
    for (Sprite *p = s->first; p; p = p->next) n++;
    return n;
}

// Each test gets its own folder and its own bitmap names: the toolkit caches bitmaps by file
// name for the whole run.
struct Loader : ::testing::Test {
    // The prefix is the running test's name, which keeps bitmap names distinct between tests. The
    // screen stays null until a load succeeds in this process.
    std::string dir, prefix;
    Screen *screen = nullptr;
    // The order matters: the working folder is set before a test loads anything, because the
    // description and its bitmaps are opened by bare relative names.
    void SetUp() override {
        test_headless_start();
        prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = test_temp_dir("skin-" + prefix);
        ASSERT_EQ(plat_set_cwd(dir.c_str()), 1);
        bitmap(dir + "/" + prefix + "2.bmp", 8, 4, 0x336699); // two frames of 4 x 4
        // 63 frames of 2 x 3 (126 / 63 = 2), the strip from which a wheel can be cut.
        bitmap(dir + "/" + prefix + "63.bmp", 126, 3, 0x112233);
    }
    // In the exit tests the load happens in a child process, so here the pointer is still null and
    // there is nothing to destroy.
    void TearDown() override {
        if (screen) spr_destroy_screen(screen);
    }
    // The description with $ standing for this test's bitmap prefix.
    Screen *load(std::string sdl) {
        // Each round searches from the start again; the loop ends because a test name holds no $
        // of its own. FILE=$2.bmp becomes the test's name followed by 2.bmp. Meant for one load
        // per test in the same process, since TearDown destroys just the screen stored last.
        for (size_t p; (p = sdl.find('$')) != std::string::npos;) sdl.replace(p, 1, prefix);
        write_file(dir + "/screen.sdl", sdl);
        screen = spr_create_screen(nullptr, 320, 200, "screen.sdl");
        return screen;
    }
};

} // namespace

// The first character is skipped whatever it is, then up to six hex digits are read from the left.
// Missing digits count as zeros on the right ("#1" is 0x100000), a character that is no hex digit
// counts as 0, and a seventh digit is ignored.
TEST(SkinColour, HexDigitsAreUsedDirectlyAsAWindowsColour) {
    struct Case {
        const char *text;
        PlatColor value;
    } cases[] = {
        {"#00FF00", 0x00FF00}, {"#0000ff", 0x0000FF}, {"#ffffff", 0xFFFFFF}, {"#111111", 0x111111},
        {"#FF0000", 0xFF0000}, {"#aBcDeF", 0xABCDEF}, {"x123456", 0x123456}, {"#GG00ZZ", 0x000000},
        {"#1", 0x100000},      {"#12", 0x120000},     {"#", 0},              {"", 0},
        {"#1234567", 0x123456},
    };
    for (const Case &c : cases) EXPECT_EQ(skin_parse_colour(c.text), c.value) << c.text;
    EXPECT_EQ(skin_parse_colour(nullptr), 0u);
    // the first pair is blue: #0000FF is pure red
    EXPECT_EQ(PLAT_GET_R(skin_parse_colour("#0000FF")), 255);
    EXPECT_EQ(PLAT_GET_B(skin_parse_colour("#0000FF")), 0);
    // 0x11 is 17, and a value with three equal pairs reads the same in either byte order.
    EXPECT_EQ(PLAT_GET_G(skin_parse_colour("#111111")), 17);
}

// Leading blanks and one sign are accepted, and reading stops at the first non-digit, so "12px" is
// 12. A quote or a blank after the sign leaves no digits and gives 0. Leading zeros do not mean
// octal, and values out of range stop at the int32 limits instead of wrapping.
TEST(SkinNumber, DecimalPrefixOrZero) {
    struct Case {
        const char *text;
        // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int,
        // so negating that literal would not give an int constant.
        int32_t value;
    } cases[] = {{"10", 10},   {"  -7", -7},   {"+3", 3},     {"12px", 12},        {"\"10\"", 0}, {"", 0},
                 {"x1", 0},    {"- 1", 0},     {"0042", 42},  {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const Case &c : cases) EXPECT_EQ(skin_parse_number(c.text), c.value) << c.text;
}

// Element and attribute names are matched without regard to case. A plain bitmap is a single
// frame, so its width is the whole 8 pixels and not the 4 of a two-frame button.
TEST_F(Loader, SmallLettersMakeABitmapAtItsPlace) {
    load("<bitmap file=$2.bmp name=tlo x=10 y=20>");
    Sprite *s = spr_find_by_name(screen, "tlo");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, SPR_BITMAP);
    EXPECT_EQ(s->x, 10);
    EXPECT_EQ(s->y, 20);
    EXPECT_EQ(s->width, 8);
    EXPECT_EQ(count(screen), 1);
}

// One tag of each kind, loaded together and compared with a table in the same order. The tags
// differ in which attributes they leave out, so the defaults are checked as well.
TEST_F(Loader, EveryElementMakesItsKindWithItsFrames) {
    load("<FONT FILE=F1 NAME=Sans T=1 H=12 G=0>"
         "<FONT FILE=F2 NAME=System T=0 H=16 G=1>"
         "<BITMAP FILE=$2.bmp NAME=bm X=1 Y=2 G=3>"
         "<HSLIDER FILE=$2.bmp NAME=hs X=5 Y=6 W=80 COLOR1=#0000FF COLOR2=#00FF00 G=4>"
         "<CBUTTON FILE=$2.bmp NAME=cb TEXT=Go X=7 Y=8 G=5>"
         "<BUTTON FILE=$2.bmp NAME=bt X=9 Y=10>"
         "<SWITCH FILE=$2.bmp NAME=sw>"
         "<CSWITCH FILE=$2.bmp NAME=cs TEXT=off TEXT2=on COLOR=#00FF00>"
         "<SLIDER FILE=$2.bmp NAME=sl>"
         "<PROGRESSBAR FILE=$2.bmp NAME=pb>"
         "<EMPTY NAME=em TEXT=hello X=3 Y=4 W=5 H=6>"
         "<TEXT NAME=tx FONTNAME=F1 TEXT=Hi X=11 Y=12>"
         "<TEXTBOX NAME=tb FONTNAME=F2 TEXT=Box X=13 Y=14 W=40 G=9>"
         "<WHEEL FILE=$63.bmp NAME=wh X=15 Y=16 G=2>"
         "<FRAME FILE=$2.bmp NAME=frame>"
         "<BACKGROUND FILE=$2.bmp NAME=background>");
    // Rows must stay in the order of the tags above. Fonts become sprites too, hidden and with no
    // frames. Text and text boxes land in group 250 even when G is given (the box asks for 9), and
    // the frame and background are hidden in group 255.
    struct Case {
        const char *name;
        int32_t kind, frames, group, visible;
    } cases[] = {
        {"F1", SPR_FONT, 0, 0, 0},       {"F2", SPR_FONT, 0, 0, 0},       {"bm", SPR_BITMAP, 1, 3, 1},
        {"hs", SPR_HSLIDER, 4, 4, 1},    {"cb", SPR_CBUTTON, 2, 5, 1},    {"bt", SPR_BUTTON, 2, 0, 1},
        {"sw", SPR_SWITCH, 2, 0, 1},     {"cs", SPR_CSWITCH, 2, 0, 1},    {"sl", SPR_SLIDER, 2, 0, 1},
        {"pb", SPR_PROGRESS, 2, 0, 1},   {"em", SPR_EMPTY, 1, 0, 1},      {"tx", SPR_TEXT, 1, 250, 1},
        {"tb", SPR_TEXTBOX, 1, 250, 1},  {"wh", SPR_WHEEL, 63, 2, 1},     {"frame", SPR_FRAME, 8, 255, 0},
        {"background", SPR_BITMAP, 1, 255, 0},
    };
    // Checked before the walk, so that an extra or a missing sprite is reported as a count and not
    // as a run of shifted rows.
    ASSERT_EQ(count(screen), (int)(sizeof cases / sizeof cases[0]));
    Sprite *s = screen->first;
    for (const Case &c : cases) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name); // file order
        EXPECT_EQ(s->kind, c.kind) << c.name;
        EXPECT_EQ(s->frame_count, c.frames) << c.name;
        EXPECT_EQ(s->group, c.group) << c.name;
        EXPECT_EQ(s->visible, c.visible) << c.name;
        s = s->next;
    }
    // A font sprite is found by its FILE value; NAME is the typeface. The first font in the file
    // becomes the default, here F1 and not F2.
    EXPECT_EQ(screen->default_font, spr_find_by_name(screen, "F1"));
    Sprite *hs = spr_find_by_name(screen, "hs");
    // For a horizontal slider W sets the full length of the track, separate from the size of its
    // image.
    EXPECT_EQ(hs->full_width, 80);
    EXPECT_EQ(hs->colour, 0x0000FFu);
    EXPECT_EQ(hs->colour2, 0x00FF00u);
    EXPECT_STREQ(spr_find_by_name(screen, "cb")->text, "Go");
    EXPECT_EQ(spr_find_by_name(screen, "cb")->colour, 0xFFFFFFu); // default white
    EXPECT_STREQ(spr_find_by_name(screen, "cs")->text2, "on");
    EXPECT_EQ(spr_find_by_name(screen, "cs")->colour, 0x00FF00u);
    Sprite *em = spr_find_by_name(screen, "em");
    EXPECT_STREQ(em->text, "hello");
    EXPECT_EQ(em->width, 5);
    EXPECT_EQ(em->height, 6);
    Sprite *tx = spr_find_by_name(screen, "tx");
    EXPECT_EQ(tx->colour, 0xFFFFFFu);
    EXPECT_EQ(tx->colour2, 0u); // default black
    EXPECT_STREQ(tx->font_name, "F1");
    Sprite *tb = spr_find_by_name(screen, "tb");
    // A text box keeps W in a field of its own, while its height comes from the font sprite it
    // names.
    EXPECT_EQ(tb->box_width, 40);
    EXPECT_EQ(tb->height, 16); // the font's height
    EXPECT_EQ(spr_find_by_name(screen, "wh")->width, 2);
}

// Quotes are not stripped but stay part of the value. X="10" therefore starts with a quote and
// parses as 0, while a quoted text keeps both its quotes and the blank inside. With Y=5 Y=7 the
// later value overwrites the earlier.
TEST_F(Loader, QuotedNumbersReadZeroAndTheLastRepeatedAttributeCounts) {
    load("<BUTTON FILE=$2.bmp NAME=a X=\"10\" Y=5 Y=7>"
         "<EMPTY NAME=b TEXT=\"two words\" X=1 W=3 H=4>");
    Sprite *a = spr_find_by_name(screen, "a");
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->y, 7);
    EXPECT_STREQ(spr_find_by_name(screen, "b")->text, "\"two words\"");
}

// Element names count only inside angle brackets. The unknown tag makes no sprite although it has
// a valid file, and the unknown attributes do not stop the button from being made.
TEST_F(Loader, TextBetweenTagsUnknownTagsAndAttributesMakeNothing) {
    load("BITMAP <UNKNOWN FILE=$2.bmp> words BUTTON here <BUTTON FILE=$2.bmp NAME=b COLOUR=#FFFFFF FOO=1> BITMAP");
    EXPECT_EQ(count(screen), 1);
    EXPECT_EQ(screen->first->kind, SPR_BUTTON);
}

// Duplicate names are kept in file order. A lookup by name returns the first, and the index of the
// n-th lookup starts at 0, so 1 is the second.
TEST_F(Loader, TwoButtonsOfOneNameBothExistTheFirstIsFound) {
    load("<BUTTON FILE=$2.bmp NAME=twin X=1><BUTTON FILE=$2.bmp NAME=twin X=50>");
    EXPECT_EQ(count(screen), 2);
    EXPECT_EQ(spr_find_by_name(screen, "twin")->x, 1);
    EXPECT_EQ(spr_find_nth(screen, "twin", 1)->x, 50);
}

// Weight and pitch are judged by measured text. Bold must set the same eight letters wider than
// normal, and in a fixed-pitch font four narrow letters take the same width as four wide ones,
// which the normal font must not do.
TEST_F(Loader, FontWeightFromTAndPitchFromG) {
    load("<FONT FILE=bold NAME=Sans T=1 H=14><FONT FILE=normal NAME=Sans T=2 H=14>"
         "<FONT FILE=fixed NAME=Sans T=0 H=14 G=1>");
    Sprite *bold = spr_find_by_name(screen, "bold"), *normal = spr_find_by_name(screen, "normal");
    Sprite *fixed = spr_find_by_name(screen, "fixed");
    ASSERT_TRUE(bold->font && normal->font && fixed->font);
    EXPECT_EQ(bold->height, 14);
    EXPECT_GT(spr_text_extent(screen, bold, "MMMMMMMM").cx, spr_text_extent(screen, normal, "MMMMMMMM").cx);
    EXPECT_EQ(spr_text_extent(screen, fixed, "iiii").cx, spr_text_extent(screen, fixed, "MMMM").cx);
    EXPECT_NE(spr_text_extent(screen, normal, "iiii").cx, spr_text_extent(screen, normal, "MMMM").cx);
}

// With W and H left out both sizes are 0, yet the point at X,Y itself still hits. One pixel to the
// right or below misses.
TEST_F(Loader, EmptyWithoutSizeCatchesOnlyItsCorner) {
    load("<EMPTY NAME=dot X=30 Y=40>");
    Sprite *d = spr_find_by_name(screen, "dot");
    EXPECT_EQ(d->width, 0);
    EXPECT_EQ(d->height, 0);
    EXPECT_EQ(d->text, nullptr);
    EXPECT_EQ(spr_find_at(screen, 30, 40, 15), d);
    EXPECT_EQ(spr_find_at(screen, 31, 40, 15), nullptr);
    EXPECT_EQ(spr_find_at(screen, 30, 41, 15), nullptr);
}

// Follows a colour from the description to the back buffer. Green alone would not show swapped
// bytes, since it is in the middle; #0000ff has to come out as pixel 0xFF0000.
TEST_F(Loader, TextColoursAreDrawnAsParsed) {
    load("<FONT FILE=S NAME=System H=16 G=1>"
         "<TEXT NAME=g FONTNAME=S TEXT=M COLOR=#00FF00 X=0 Y=0>"
         "<TEXT NAME=r FONTNAME=S TEXT=M COLOR=#0000ff X=20 Y=0>");
    spr_redraw(screen);
    // Searches an 8 x 16 cell, 16 being the font height, for one exact match. A single fully
    // coloured pixel is enough, so blended glyph edges would not matter.
    auto has = [&](int x0, uint32_t pixel) {
        for (int y = 0; y < 16; y++)
            for (int x = x0; x < x0 + 8; x++)
                if (plat_get_pixel(screen->back_buffer, x, y) == pixel) return true;
        return false;
    };
    EXPECT_TRUE(has(0, 0x00FF00)); // green
    EXPECT_TRUE(has(20, 0xFF0000)); // red
    EXPECT_TRUE(has(20, 0x000000)); // the default black background around the glyph
}

// FONTNAME finds any sprite of that name, here an EMPTY. Its height of 9 is taken over, so the box
// reaches from 30 to 39, but without a font there is no text to draw.
TEST_F(Loader, TextBoxNamingAnotherKindTakesThatSpritesHeightAndDrawsNothing) {
    load("<EMPTY NAME=S X=0 Y=0 W=3 H=9><TEXTBOX NAME=tb FONTNAME=S TEXT=MMMM X=20 Y=30 W=40>");
    Sprite *tb = spr_find_by_name(screen, "tb");
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->height, 9);
    EXPECT_EQ(tb->bounds.bottom, 39);
    PlatRect all = {0, 0, 320, 200};
    // A marker colour covers the buffer first, so that anything drawn inside the box's 40 x 9 area
    // shows up as a changed pixel.
    plat_fill_rect_color(screen->back_buffer, &all, PLAT_RGB(1, 2, 3));
    spr_redraw(screen);
    for (int y = 30; y < 39; y++)
        for (int x = 20; x < 60; x++) ASSERT_EQ(plat_get_pixel(screen->back_buffer, x, y), 0x010203u);
}

using LoaderDeath = Loader;

// EXPECT_EXIT runs its statement in a child process, so the loader's exit ends the child and not
// the test run. The text is a pattern matched against stderr, which is why the brackets are
// escaped. No description is written here, so the file is absent.
TEST_F(LoaderDeath, MissingDescriptionEndsTheProgramNamingIt) {
    EXPECT_EXIT(spr_create_screen(nullptr, 100, 100, "screen.sdl"), ::testing::ExitedWithCode(1),
                "Can't load SDL ! \\[screen.sdl\\] - file not found");
}

TEST_F(LoaderDeath, MissingBitmapIsFatal) {
    EXPECT_EXIT(load("<BUTTON FILE=nothere.bmp NAME=b>"), ::testing::ExitedWithCode(1), "failed to load bitmap");
}

// The slash does not make a tag be skipped: it is read as a second BUTTON, with no FILE to load.
// Image elements in a description must therefore not be closed.
TEST_F(LoaderDeath, ClosingTagOfAnImageElementIsAnElementWithoutFile) {
    EXPECT_EXIT(load("<BUTTON FILE=$2.bmp NAME=b></BUTTON>"), ::testing::ExitedWithCode(1), "failed to load bitmap");
}

// A text box looks up its font while its own tag is read, so the FONT tag has to come earlier in
// the file; one that follows is too late.
TEST_F(LoaderDeath, TextBoxBeforeItsFontIsRefusedWithAMessage) {
    EXPECT_EXIT(load("<TEXTBOX NAME=tb FONTNAME=S W=10><FONT FILE=S NAME=System H=16>"), ::testing::ExitedWithCode(1),
                "no font named \\[S\\]");
}

// 64 bytes of RLE8 that claim 16384 x 16384 pixels: refused from the header, naming the file
// and why, instead of a gigabyte of pixels for a garbled screen.
static std::string tiny_bmp_claiming(int32_t width, int32_t height) {
    // The file is 64 bytes whatever size it claims. The first 14 bytes are the file header, then
    // 40 of picture header and 4 of palette, which puts the pixel data at 14 + 40 + 4 = 58.
    std::string f(64, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        // BMP numbers are stored low byte first: 16384 (0x4000) becomes 00 40 00 00.
        for (int i = 0; i < 4; i++) f[at + i] = (char)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, 64);
    put32(10, 58); // the pixels after the header and one palette entry
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    // Planes and bits are 16-bit fields; setting the low byte is enough because the string starts
    // out filled with zeros.
    f[26] = 1;     // planes
    f[28] = 8;     // bits
    put32(30, 1);  // BI_RLE8
    put32(46, 1);  // one colour
    // The end code comes at once, with no pixels encoded before it. That is valid RLE8, so a
    // claimed size within the bounds can still load from these few bytes.
    f[58] = 0, f[59] = 1; // end of the picture
    return f;
}

TEST_F(LoaderDeath, BitmapClaimingMoreThanTheSkinCanShowIsRefusedNamingIt) {
    write_file(dir + "/huge.bmp", tiny_bmp_claiming(16384, 16384));
    EXPECT_EXIT(load("<BUTTON FILE=huge.bmp NAME=b>"), ::testing::ExitedWithCode(1),
                "failed to load bitmap :\\( \\[huge.bmp\\] - too large \\(16384 x 16384 pixels");
#ifndef _WIN32 // no named pipes in the file system there
    // Opening a pipe for reading normally waits for a writer, and there is none here. The refusal
    // has to come from the kind of file, or the test would hang.
    ASSERT_EQ(mkfifo((dir + "/pipe.bmp").c_str(), 0600), 0);
    EXPECT_EXIT(load("<BUTTON FILE=pipe.bmp NAME=b>"), ::testing::ExitedWithCode(1),
                "\\[pipe.bmp\\] - is not a regular file");
#endif
}

// Tries sizes on both sides of the limits, decoding from memory so that no file is involved.
// Width, height and total pixels are bounded separately: 4096 x 2048 is refused for its 8388608
// pixels. The messages differ too, as one column too many reads "bad BMP size" and one row too
// many "too large".
TEST_F(Loader, BitmapBoundsTableAtTheEdges) {
    struct Case {
        int32_t w, h;
        bool loads;
        const char *reason;
    } cases[] = {
        {16384, 16384, false, "too large"}, {SPR_BITMAP_MAX_WIDTH + 1, 1, false, "bad BMP size"},
        {1, SPR_BITMAP_MAX_HEIGHT + 1, false, "too large"},
        {4096, 2048, false, "too large"}, // over the pixel count
        {SPR_BITMAP_MAX_WIDTH, 256, true, ""}, {800, 600, true, ""},
    };
    const PlatBmpBound bound = {SPR_BITMAP_MAX_WIDTH, SPR_BITMAP_MAX_HEIGHT, SPR_BITMAP_MAX_PIXELS};
    for (const Case &c : cases) {
        std::string f = tiny_bmp_claiming(c.w, c.h);
        char err[200] = "";
        PlatSurface *s = plat_bmp_load_memory(f.data(), f.size(), err, sizeof err, &bound);
        EXPECT_EQ(s != nullptr, c.loads) << c.w << " x " << c.h << ": " << err;
        if (!c.loads) {
            EXPECT_NE(std::string(err).find(c.reason), std::string::npos) << err;
        }
        // Runs for the refused cases as well, where the surface is null.
        plat_surface_destroy(s);
    }
}

// The strip is 8 pixels wide, which leaves less than one pixel for each of a wheel's 63 frames.
TEST_F(LoaderDeath, WheelFromANarrowBitmapIsFatal) {
    EXPECT_EXIT(load("<WHEEL FILE=$2.bmp NAME=w>"), ::testing::ExitedWithCode(1), "Error while creating bitmap");
}

// ---------------------------------------------------------------------------------------------
// The bundled default skin

namespace {

std::string skins_dir() { return std::string(Q4_RUN_DIR) + "/skins"; }

// One screen is loaded for the whole suite and shared by its tests, so whatever a test draws or
// marks is still there for the next.
struct DefaultSkin : ::testing::Test {
    static Screen *screen;
    static void SetUpTestSuite() {
        test_headless_start();
        // The working folder stays on the skin for the rest of the suite; later tests load bitmaps
        // by the bare names found in the description.
        ASSERT_EQ(plat_set_cwd(skins_dir().c_str()), 1) << "the default skin is generated by the q4_skin target";
        screen = spr_create_screen(nullptr, 800, 600, "screen.sdl");
    }
    static Sprite *get(const char *name) { return spr_find_by_name(screen, name); }
};
Screen *DefaultSkin::screen = nullptr;

} // namespace

TEST_F(DefaultSkin, HoldsEveryNamedElementOfTheMainScreenAndPanels) {
    // Negative, so as not to be mistaken for a sprite kind. They relax the check: a skin may use a
    // plain or a captioned button for BTN, and IMAGE asks just for an image list.
    const int32_t BTN = -1, IMAGE = -2; // BUTTON or CBUTTON; any image kind
    struct Case {
        const char *name;
        int32_t kind;
    } cases[] = {
        {"background", SPR_BITMAP}, {"frame", SPR_FRAME}, {"System", SPR_FONT},
        {"bpmv", SPR_TEXTBOX}, {"tpbv", SPR_TEXTBOX}, {"lpbv", SPR_TEXTBOX}, {"addv", SPR_TEXTBOX},
        {"plenv", SPR_TEXTBOX}, {"pd0", SPR_TEXTBOX}, {"md0", SPR_TEXTBOX}, {"sd0", SPR_TEXTBOX},
        {"samback", IMAGE}, {"asw", SPR_SWITCH}, {"play", SPR_SWITCH}, {"playp", SPR_SWITCH},
        {"rec", SPR_SWITCH}, {"stop", SPR_BUTTON},
        {"pup", BTN}, {"pdn", BTN}, {"pinc", BTN}, {"pdec", BTN}, {"pins", BTN}, {"pdel", BTN},
        {"mn", BTN}, {"mp", BTN}, {"sp", BTN}, {"sn", BTN}, {"pn", BTN}, {"pp", BTN},
        {"bpmm", BTN}, {"bpmp", BTN}, {"addm", BTN}, {"addp", BTN}, {"tpbm", BTN}, {"tpbp", BTN},
        {"lpbm", BTN}, {"lpbp", BTN}, {"plenm", BTN}, {"plenp", BTN},
        {"ale", BTN}, {"ari", BTN}, {"acp", BTN}, {"apa", BTN}, {"acl", BTN}, {"exit", BTN},
        {"mini", BTN}, {"file", BTN}, {"plugins", BTN}, {"options", BTN}, {"sampler", BTN},
        {"patsel", SPR_EMPTY}, {"move", SPR_EMPTY}, {"env", SPR_EMPTY}, {"envback", SPR_EMPTY},
        {"wheels01", SPR_EMPTY}, {"wheels02", SPR_EMPTY}, {"wheels03", SPR_EMPTY},
        {"desc01", SPR_EMPTY}, {"desc02", SPR_EMPTY}, {"desc03", SPR_EMPTY},
        {"para01", SPR_EMPTY}, {"para02", SPR_EMPTY}, {"para03", SPR_EMPTY},
        {"cwheels01", SPR_EMPTY}, {"cwheels02", SPR_EMPTY}, {"pwheels01", SPR_EMPTY},
        {"cdesc01", SPR_EMPTY}, {"cdesc02", SPR_EMPTY}, {"cdesc03", SPR_EMPTY},
        {"cpara01", SPR_EMPTY}, {"cpara02", SPR_EMPTY}, {"cpara03", SPR_EMPTY},
        {"seq01", SPR_EMPTY}, {"pat01", SPR_EMPTY}, {"pat02", SPR_EMPTY}, {"pat03", SPR_EMPTY},
        {"pat04", SPR_EMPTY}, {"pat05", SPR_EMPTY}, {"pat06", SPR_EMPTY},
    };
    for (const Case &c : cases) {
        Sprite *s = get(c.name);
        // A missing element ends the test, since its fields are read next; a wrong kind is
        // recorded and the loop carries on.
        ASSERT_NE(s, nullptr) << c.name;
        if (c.kind == BTN) EXPECT_TRUE(s->kind == SPR_BUTTON || s->kind == SPR_CBUTTON) << c.name;
        else if (c.kind == IMAGE) EXPECT_NE(s->image_list, nullptr) << c.name;
        else EXPECT_EQ(s->kind, c.kind) << c.name;
    }
    EXPECT_EQ(get("System")->height, 16);
    EXPECT_NE(screen->default_font, nullptr);
}

// Many EMPTY elements serve as parameters and not as areas. For pat01, x and y are a position
// while width and height count tracks and lines; for pat02, x and y are spacings added into the
// track and row sizes.
TEST_F(DefaultSkin, LayoutHasTheViewsAndGridsItNeeds) {
    Sprite *pat1 = get("pat01"), *pat2 = get("pat02"), *font = get("System");
    // visible tracks: five fit beside the plugin panel with readable gaps in the cells (the
    // view scrolls to the others; the gaps are checked with the main screen)
    EXPECT_GE(pat1->width, 5);
    EXPECT_GE(pat1->height, 25); // visible lines
    // A pat02 x of 6, for example, would make a track 4 * 6 + 88 = 112 pixels wide, and five of
    // them 560. The checks below then need the grid with its margins to stay within 800 x 600.
    int track = 4 * pat2->x + 88, row = font->height + pat2->y;
    EXPECT_GE(pat1->x - 16 - pat2->x, 0);
    EXPECT_LE(pat1->x + pat1->width * track + 16, 800);
    EXPECT_GE(pat1->y - 2, 0);
    // One row more than the visible lines has to fit above the window's lower edge.
    EXPECT_LE(pat1->y + (pat1->height + 1) * row, 600);
    // Width and height are again counts, columns times rows; 4 x 2 would just meet the minimum of
    // 8.
    EXPECT_GE(get("wheels01")->width * get("wheels01")->height, 8);
    EXPECT_GE(get("cwheels01")->width * get("cwheels01")->height, 4);
    EXPECT_GE(get("seq01")->height, 5);
    // stored automation positions keep their own pixel
    EXPECT_EQ(get("env")->width, 256);
    EXPECT_GT(get("env")->height, 0);
    EXPECT_EQ(get("envback")->width, 256);
    EXPECT_EQ(get("envback")->x + 2, get("env")->x);
    // the files and fonts the grids are made from exist and cut into their frames
    for (const char *n : {"wheels01", "cwheels01"}) {
        // The element's text is a bitmap file name. The width must divide evenly by 63, or the
        // frames would not be whole pixels. The surface is not freed here because the toolkit
        // caches bitmaps by file name.
        PlatSurface *b = spr_load_bitmap(get(n)->text);
        EXPECT_EQ(plat_surface_width(b) % 63, 0) << n;
    }
    for (const char *n : {"wheels02", "wheels03", "cwheels02"}) EXPECT_NE(spr_load_bitmap(get(n)->text), nullptr) << n;
    for (const char *n : {"desc01", "para01", "cdesc01", "cpara01"}) {
        // Two lookups: the element's text is the name of another sprite, which must be a font.
        Sprite *f = get(get(n)->text);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f->kind, SPR_FONT) << n;
    }
    for (const char *n : {"desc02", "desc03", "para02", "para03", "cdesc02", "cdesc03", "cpara02", "cpara03",
                          "pat01", "pat02", "pat03", "pat04", "pat05", "pat06"}) {
        // The text has to exist before its first character is read; the # marks it as a colour
        // value.
        ASSERT_NE(get(n)->text, nullptr) << n;
        EXPECT_EQ(get(n)->text[0], '#') << n;
    }
}

// Goes through the sprites in the list, hidden ones included, for the window limits, then presses
// the middle of the clickable ones. A control covered by another sprite fails because the hit test
// returns the one that covers it.
TEST_F(DefaultSkin, FitsTheWindowAndEveryControlReceivesItsOwnClicks) {
    for (Sprite *s = screen->first; s; s = s->next) {
        EXPECT_GE(s->bounds.left, 0) << s->name;
        EXPECT_GE(s->bounds.top, 0) << s->name;
        EXPECT_LE(s->bounds.right, 800) << s->name;
        EXPECT_LE(s->bounds.bottom, 600) << s->name;
        // the title bar's read-outs (hint, octave) lie under its drag area: a press there moves
        // the window, as on the rest of the bar
        const bool readout = !strcmp(s->name, "hint") || !strcmp(s->name, "octv");
        bool control = !readout && (s->kind == SPR_BUTTON || s->kind == SPR_CBUTTON || s->kind == SPR_SWITCH ||
                                    s->kind == SPR_CSWITCH || s->kind == SPR_TEXTBOX);
        if (readout) {
            Sprite *hit = spr_find_at(screen, s->x + s->width / 2, s->y + s->height / 2, 15);
            ASSERT_NE(hit, nullptr) << s->name;
            EXPECT_STREQ(hit->name, "move") << s->name;
        }
        if (control || !strcmp(s->name, "patsel") || !strcmp(s->name, "env")) {
            int cx = s->x + s->width / 2, cy = s->y + s->height / 2;
            // The middle of a control at x 100 with width 21 is 100 + 21 / 2 = 110. Names are
            // compared, so the sprite hit must carry the same name as the control.
            Sprite *hit = spr_find_at(screen, cx, cy, 15);
            ASSERT_NE(hit, nullptr) << s->name;
            EXPECT_STREQ(hit->name, s->name) << "a click on the middle of " << s->name;
        }
    }
}

TEST_F(DefaultSkin, DrawsWithoutHolesOverTheWholeWindow) {
    PlatRect all = {0, 0, 800, 600};
    // Magenta marks what nothing has painted. The skin itself must not contain exactly this
    // colour, or its own pixels would count as holes.
    plat_fill_rect_color(screen->back_buffer, &all, PLAT_RGB(255, 0, 255));
    spr_tile_background(screen);
    // The screen is shared, so everything is marked for drawing again and the result does not
    // depend on what earlier tests drew.
    spr_mark_all_dirty(screen);
    spr_redraw(screen);
    int magenta = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) magenta += plat_get_pixel(screen->back_buffer, x, y) == 0xFF00FF;
    EXPECT_EQ(magenta, 0);
    // dark: the average brightness stays low
    double sum = 0;
    for (int y = 0; y < 600; y += 3)
        for (int x = 0; x < 800; x += 3) {
            uint32_t p = plat_get_pixel(screen->back_buffer, x, y);
            sum += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
        }
    // Each third pixel in both directions gives 200 rows of 267 columns (0 to 798), with three
    // channels each: 160200 values whose mean must be under 60 out of 255.
    EXPECT_LT(sum / (3.0 * 200 * 267), 60.0);
}

// Runs the generator twice into separate folders and compares the files byte for byte, so anything
// that varies between runs, such as a time stamp in the output, would fail.
TEST(DefaultSkinGenerator, WritesTheSameBytesEveryTime) {
    namespace fs = std::filesystem;
    std::string gen = std::string(Q4_BINARY_DIR) + "/tools/q4-skingen" Q4_EXE;
    ASSERT_TRUE(fs::exists(gen));
    std::string a = test_temp_dir("skingen-a"), b = test_temp_dir("skingen-b");
    ASSERT_EQ(std::system((gen + " " + a).c_str()), 0);
    ASSERT_EQ(std::system((gen + " " + b).c_str()), 0);
    auto bytes = [](const fs::path &p) {
        std::ifstream f(p, std::ios::binary);
        // A file that cannot be opened reads as an empty string, so one missing from the other
        // folder shows up as a difference.
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    int files = 0;
    for (const auto &e : fs::directory_iterator(a)) {
        files++;
        EXPECT_EQ(bytes(e.path()), bytes(fs::path(b) / e.path().filename())) << e.path().filename();
        // and the same as the skin the build installed
        EXPECT_EQ(bytes(e.path()), bytes(fs::path(skins_dir()) / e.path().filename())) << e.path().filename();
    }
    // Without this, an empty output folder would pass, as the loop above would compare nothing.
    EXPECT_GT(files, 10);
    EXPECT_TRUE(fs::exists(fs::path(a) / "screen.sdl"));
}

// Positions and sizes at the int32 limits must saturate and not wrap: a wrapped sum could bring a
// far sprite back into the window or turn its bounds inside out.
TEST_F(Loader, FarAwayNumbersStayInsideTheirRangeAndDrawNothing) {
    load("<FONT FILE=S NAME=System H=16 G=1>"
         "<EMPTY NAME=e X=2147483647 Y=2147483647 W=2147483647 H=2147483647>"
         "<EMPTY NAME=n X=-2147483648 Y=-2147483648 W=-2147483648 H=-2147483648>"
         "<TEXTBOX NAME=tb FONTNAME=S TEXT=far X=2147483000 Y=-2147483000 W=2147483647>"
         "<HSLIDER FILE=$2.bmp NAME=hs X=2147483600 Y=5 W=2147483647>"
         "<HSLIDER FILE=$2.bmp NAME=hs2 X=-2147483600 Y=5 W=-2147483647>"
         "<BUTTON FILE=$2.bmp NAME=b X=2147483647 Y=2147483647>"
         "<WHEEL FILE=$63.bmp NAME=w X=-2147483648 Y=2147483647>"
         "<SLIDER FILE=$2.bmp NAME=sl X=10 Y=-2147483648>"
         "<TEXT NAME=t FONTNAME=S TEXT=hello X=2147483647 Y=-2147483648>"
         "<CBUTTON FILE=$2.bmp NAME=cb TEXT=hello X=2147483647 Y=2147483647>");
    Sprite *e = spr_find_by_name(screen, "e");
    // 2147483647 + 2147483647 stops at INT32_MAX, so the element still has a valid corner that a
    // click can hit.
    EXPECT_EQ(e->bounds.right, INT32_MAX);
    EXPECT_EQ(e->bounds.bottom, INT32_MAX);
    EXPECT_EQ(spr_find_at(screen, INT32_MAX, INT32_MAX, 15), e);
    EXPECT_EQ(spr_find_hslider_at(screen, INT32_MAX, 6), spr_find_by_name(screen, "hs"));
    // The same at the other end: a negative position plus a negative width stops at INT32_MIN.
    EXPECT_EQ(spr_find_by_name(screen, "n")->bounds.right, INT32_MIN);
    PlatRect all = {0, 0, 320, 200};
    plat_fill_rect_color(screen->back_buffer, &all, PLAT_RGB(1, 2, 3));
    for (Sprite *s = screen->first; s; s = s->next) {
        // Presses, drags and releases at each sprite's own extreme position. Drag and release get
        // whatever the press returned, which need not be this sprite. The limits are paired as
        // INT32_MAX and -INT32_MAX, since INT32_MIN has no positive counterpart.
        Sprite *h = spr_mouse_down(screen, s->x, s->y);
        spr_mouse_drag(screen, h, INT32_MAX, -INT32_MAX, -INT32_MAX, INT32_MAX);
        spr_mouse_up(screen, h, s->x, s->y);
    }
    spr_mark_all_dirty(screen);
    spr_redraw(screen);
    // Each sprite lies outside the 320 x 200 buffer in at least one direction (the slider at x 10
    // is far above it), so the marker colour must survive in full.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) ASSERT_EQ(plat_get_pixel(screen->back_buffer, x, y), 0x010203u) << x << "," << y;
}
