// The sprite toolkit: a screen's list of sprites, made from the skin, found by name or by
// point, drawn into the back buffer and driven by the mouse.
//
// Sections: Screen · Creating sprites · Finding sprites · Values and redraw requests ·
// Drawing · Mouse.
#include "skin/spr.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "base/mem.h"
#include "base/relaxed.h"
#include "base/trace.h"
#include "skin/mk.h"
#include "skin/skin.h"

// The window of the first screen made: the owner of the fatal message box.
static PlatWindow *spr_main_window = nullptr;
// File name -> bitmap, kept for the whole run.
static MarkupDocument *spr_bitmaps = nullptr;

// Raised after every mark of a sprite (any thread), so a redraw can tell at one look that
// nothing was marked since its last walk of the list.
static std::atomic<uint32_t> spr_marks{0};

// Sets the flag before raising the counter, and raises it with release order: a thread that sees
// the new count through spr_mark_count is then sure to see the flag as well. The other way round,
// a redraw could note the new count, miss the flag and find nothing changed at its next look.
static void spr_mark(Sprite *s) {
    shared_set(s->dirty, 1);
    spr_marks.fetch_add(1, std::memory_order_release);
}

// Compare the result with an earlier one for inequality; the number itself has no meaning and
// wraps round. Take it before walking the list, so that a mark made during the walk still shows as
// a change.
uint32_t spr_mark_count() { return spr_marks.load(std::memory_order_acquire); }

static const char spr_caption[] = "q4 sprite toolkit - build " __DATE__;

// Callers rely on this not returning: spr_create_screen, for one, goes straight on to use the
// pointer it has just tested. The box has no owner window until the first screen is made.
void spr_fatal(const char *text) {
    // also on the error stream, so that a log shows why the program ended
    diag_printf("%s\n", text);
    fflush(stdout);
    plat_fatal(spr_main_window, text, spr_caption);
}

// A float turned into a pixel or frame number, truncated toward zero; values no pixel can
// hold (and NaN) stay inside int32 instead of overflowing.
static int32_t spr_trunc(float v) {
    // NaN is the one value that differs from itself. The tests come before the cast because
    // converting NaN or a value outside int32 is undefined in C++.
    if (!(v == v)) return 0;
    if (v > 1.0e9f) return 1000000000;
    if (v < -1.0e9f) return -1000000000;
    return (int32_t)v;
}

// Sums of skin coordinates and sizes, held inside int32: a description may give any number.
static int32_t spr_sat(int64_t v) {
    // Callers do the sum in 64 bits first: x = 2147483000 plus a width of 1000 then ends at
    // 2147483647 instead of wrapping to a negative edge.
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

// A name too long for the sprite is cut to SPR_NAME_SIZE - 1 characters. spr_find_by_name compares
// with the cut copy, so looking for the full long name finds nothing.
static void spr_copy_name(char *dst, const char *src) {
    if (!src) src = "";
    size_t n = strlen(src);
    if (n > (size_t)SPR_NAME_SIZE - 1) n = SPR_NAME_SIZE - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Text bytes are written and read one by one as whole words, so a text rewritten by the
// player while the redraw draws it is at worst a mix of old and new characters.
static void spr_store_text(char *dst, const char *src) {
    // dst must have room for SPR_TEXT_SIZE characters; a longer text is cut so that its terminator
    // still fits. Null is stored as an empty text.
    if (!src) src = "";
    int32_t i = 0;
    for (; i < SPR_TEXT_SIZE - 1 && src[i]; i++) std::atomic_ref<char>(dst[i]).store(src[i], std::memory_order_relaxed);
    std::atomic_ref<char>(dst[i]).store(0, std::memory_order_relaxed);
}

// size must be at least 1, as the terminator is written in any case. A null source gives an empty
// text, so a sprite without text storage needs no test of its own.
static void spr_load_text(const char *src, char *dst, int32_t size) {
    int32_t i = 0;
    if (src)
        for (; i < size - 1; i++) {
            // The const is cast away because atomic_ref wants a non-const object; the character is
            // just read.
            char c = std::atomic_ref<char>(const_cast<char &>(src[i])).load(std::memory_order_relaxed);
            if (!c) break;
            dst[i] = c;
        }
    dst[i] = 0;
}

// 1024-character storage with a copy of the text; none when memory runs out.
static char *spr_new_text(const char *src) {
    char *t = (char *)mem_alloc(SPR_TEXT_SIZE);
    if (t) spr_store_text(t, src);
    return t;
}

// x, y and height must be set before the call. The width is passed separately because an hslider
// is wider than one of its frames: x = 10 and w = 40 give left 10 and right 50.
static void spr_set_bounds(Sprite *s, int32_t w) {
    s->bounds.left = s->x;
    s->bounds.top = s->y;
    s->bounds.right = spr_sat((int64_t)s->x + w);
    s->bounds.bottom = spr_sat((int64_t)s->y + s->height);
}

static void spr_invalidate(Screen *screen, const PlatRect *r) {
    // A screen without a window is drawn into its back buffer alone and asks for no repaint.
    if (screen && screen->window) plat_window_invalidate(screen->window, r, 0);
}

// ---------------------------------------------------------------------------------------------
// Screen

int32_t spr_init() { return 1; }

// Ends the program rather than return null. The window is noted and the hook set before anything
// can fail, so that even a failure in here shows its box over that window.
Screen *spr_create_screen(PlatWindow *window, int32_t width, int32_t height, const char *skin_file) {
    if (!spr_main_window) spr_main_window = window;
    // From now on a fatal error anywhere shows its box over the main window.
    fatal_set_hook(spr_fatal);
    Screen *screen = mem_new<Screen>();
    if (!screen) spr_fatal("not enought memory!\n");
    screen->width = width;
    screen->height = height;
    screen->window = window;
    // Ids go up by one with each sprite of this screen; spr_mouse_up recognises the pressed sprite
    // by them.
    screen->next_id = 1;
    screen->back_buffer = plat_surface_create(width, height);
    if (!screen->back_buffer) {
        char msg[128];
        snprintf(msg, sizeof msg, "Can't create the screen! [%d x %d] - probably not enought memory", width, height);
        spr_fatal(msg);
    }
    // Comes last, since making sprites uses the id counter set above. With a null file name the
    // screen starts empty and the caller adds the sprites.
    if (skin_file) skin_load(screen, skin_file);
    return screen;
}

int32_t spr_tile_background(Screen *screen) {
    if (!screen) return 0;
    Sprite *bg = spr_find_by_name(screen, "background");
    Sprite *frame = spr_find_by_name(screen, "frame");
    // Missing sprites and sizes of zero are turned away before the divisions below.
    if (!bg || !frame || frame->width <= 0 || frame->height <= 0 || bg->width <= 0 || bg->height <= 0) return 0;
    // Counted without comparing rectangles, unlike in spr_draw_one, which first tests whether the
    // sprite comes near the guarded view.
    screen->guard_draws++;
    int32_t cols = screen->width / frame->width + 1, rows = screen->height / frame->height + 1;
    for (int32_t c = 0; c < cols; c++)
        for (int32_t r = 0; r < rows; r++) spr_draw_frame(screen, bg, c * bg->width, r * bg->height, 0);
    return 1;
}

// Copies the back buffer as it stands: a change that spr_redraw has not drawn yet does not appear.
int32_t spr_blit(Screen *screen, PlatSurface *dst) {
    if (!screen || !dst) return 0;
    plat_blit(dst, 0, 0, screen->back_buffer, 0, 0, screen->width, screen->height);
    return 1;
}

// Call this before spr_destroy_screen, which frees the sprites and with them the only way from the
// screen to their texts. The pointers are cleared, so spr_get_text then yields an empty text and
// spr_set_text makes new storage.
void spr_release_texts(Screen *screen) {
    if (!screen) return;
    for (Sprite *s = screen->first; s; s = s->next) {
        mem_free(s->text);
        s->text = nullptr;
    }
}

// The surfaces go first, since user_data is a plain number to mk_free_document and would be lost
// with the list. With the pointer cleared, the next spr_load_bitmap starts a new cache.
void spr_release_bitmaps() {
    if (!spr_bitmaps) return;
    for (MarkupElement *e = spr_bitmaps->first; e; e = e->next)
        if (e->user_data) plat_surface_destroy((PlatSurface *)e->user_data);
    mk_free_document(spr_bitmaps);
    spr_bitmaps = nullptr;
}

// Bitmaps are not released here: they belong to the cache shared by all screens and go with
// spr_release_bitmaps.
int32_t spr_destroy_screen(Screen *screen) {
    if (!screen) return 0;
    Sprite *s = screen->first;
    while (s) {
        // Read before the sprite is freed, as the link lies inside it.
        Sprite *next = s->next;
        if (s->image_list && !plat_imagelist_destroy(s->image_list)) trace_printf("nie moglem usunac %s\n", s->name);
        if (s->font) plat_font_destroy(s->font);
        if (s->brush1) plat_brush_destroy(s->brush1);
        if (s->brush2) plat_brush_destroy(s->brush2);
        mem_free(s->font_name);
        // texts stay: other modules may still hold them
        mem_free(s);
        s = next;
    }
    plat_surface_destroy(screen->back_buffer);
    // Keeps a later spr_fatal from naming this window as its owner; the next screen made puts its
    // own in place.
    if (spr_main_window == screen->window) spr_main_window = nullptr;
    mem_free(screen);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Creating sprites

Sprite *spr_new_sprite(Screen *screen) {
    if (!screen) return nullptr;
    Sprite *s = mem_new<Sprite>();
    if (!s) return nullptr;
    s->id = screen->next_id++;
    spr_mark(s);
    // Appending makes list order the order of creation. spr_redraw therefore draws later sprites
    // over earlier ones, while the find functions return the earliest match.
    if (screen->last) screen->last->next = s;
    else screen->first = s;
    screen->last = s;
    return s;
}

MarkupDocument *spr_bitmap_cache() { return spr_bitmaps; }

// Returns a surface owned by the cache, so callers must not destroy it. Names are compared exactly
// as written: the same file spelled in other capitals is loaded a second time. A file that fails
// to load ends the program.
PlatSurface *spr_load_bitmap(const char *file) {
    if (!file) file = "";
    if (!spr_bitmaps) {
        spr_bitmaps = mk_new_document("bitmaplist");
        if (!spr_bitmaps) spr_fatal("not enought memory!\n");
    }
    for (MarkupElement *e = spr_bitmaps->first; e; e = e->next)
        if (strcmp(e->text, file) == 0) return (PlatSurface *)e->user_data;
    // A skin's picture is a strip of frames side by side, each no larger than the screen it is
    // drawn on: a header claiming more is a damaged file, refused before its pixels are made.
    static const PlatBmpBound bound = {SPR_BITMAP_MAX_WIDTH, SPR_BITMAP_MAX_HEIGHT, SPR_BITMAP_MAX_PIXELS};
    char why[200];
    PlatSurface *bmp = plat_bmp_load(file, why, sizeof why, &bound);
    if (!bmp) {
        char msg[1400];
        snprintf(msg, sizeof msg, "failed to load bitmap :( [%s] - %s", file, why);
        spr_fatal(msg);
    }
    MarkupElement *e = mk_new_element(spr_bitmaps);
    // The new name is made before the element's own empty text is freed, so the cache is never
    // left with an element that has no text for strcmp. mk_free_document later releases it.
    char *name = e ? mem_strdup(file) : nullptr;
    if (!name) spr_fatal("not enought memory!\n");
    mem_free(e->text);
    e->text = name;
    e->user_data = (uintptr_t)bmp;
    return bmp;
}

// fmt must hold exactly one %s, for the file or sprite name.
static void spr_fatal_file(const char *fmt, const char *file) {
    char msg[1400];
    snprintf(msg, sizeof msg, fmt, file ? file : "");
    spr_fatal(msg);
}

// Cuts the picture into equal frames side by side and fills in what all picture sprites share;
// kind and group are left to the caller. Null comes back for a null screen alone, as the other
// failures end the program.
Sprite *spr_add_image(Screen *screen, const char *file, int32_t x, int32_t y, int32_t frames) {
    if (!screen) return nullptr;
    if (!file) file = "";
    Sprite *s = spr_new_sprite(screen);
    if (!s) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", file);
    PlatSurface *bmp = spr_load_bitmap(file);
    int32_t bw = plat_surface_width(bmp), bh = plat_surface_height(bmp);
    // frames is tested first because it divides. A picture 50 pixels wide cannot give the 63
    // frames of a wheel: 50 / 63 is 0.
    if (frames < 1 || bw / frames < 1) spr_fatal_file("Error while creating bitmap - [%s]", file);
    s->image_list = plat_imagelist_create(bmp, frames);
    if (!s->image_list) spr_fatal_file("Error while creating bitmap - [%s]", file);
    if (plat_imagelist_count(s->image_list) < frames)
        spr_fatal_file("Error while loading bitmap - [%s] - probably file not found", file);
    s->name[0] = 0;
    s->x = x;
    s->y = y;
    s->frame_count = frames;
    // The width of one frame, not of the whole strip: a wheel picture 2520 pixels wide gives 2520
    // / 63 = 40.
    s->width = bw / frames;
    s->height = bh;
    s->visible = 1;
    spr_set_bounds(s, s->width);
    return s;
}

static Sprite *spr_add_kind(Screen *screen, const char *file, const char *name, int32_t x, int32_t y,
                            int32_t frames, int32_t kind, int32_t group, const char *failure) {
    // Null means that there was no screen, and ends the program with the caller's message. The
    // kinds built on this can therefore use the result untested.
    Sprite *s = spr_add_image(screen, file, x, y, frames);
    if (!s) spr_fatal_file(failure, file);
    spr_copy_name(s->name, name);
    s->kind = kind;
    s->group = group;
    return s;
}

Sprite *spr_add_bitmap(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    return spr_add_kind(screen, file, name, x, y, 1, SPR_BITMAP, group, "Can't add sprite! [%s]");
}

Sprite *spr_add_button(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    return spr_add_kind(screen, file, name, x, y, 2, SPR_BUTTON, group, "Can't add button! [%s]");
}

Sprite *spr_add_progress(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    return spr_add_kind(screen, file, name, x, y, 2, SPR_PROGRESS, group, "Can't add progress bar! [%s]");
}

// Needs a picture of 63 frames, one for each position of the knob. The range 0 to 1 holds until
// spr_set_range gives another.
Sprite *spr_add_wheel(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, x, y, 63, SPR_WHEEL, group, "Can't add button! [%s]");
    s->min = 0;
    s->max = 1;
    s->value = 0;
    s->sensitivity = 1.0f / 256;
    return s;
}

// Frame 1 is the full picture and frame 0 is laid over its upper part, as spr_draw_one shows.
Sprite *spr_add_slider(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, x, y, 2, SPR_SLIDER, group, "Can't add slider! [%s]");
    s->min = 0;
    s->max = 1;
    s->sensitivity = 1.0f / 256;
    return s;
}

Sprite *spr_add_switch(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group) {
    return spr_add_kind(screen, file, name, x, y, 2, SPR_SWITCH, group, "Can't add switch! [%s]");
}

// The caption is a copy, drawn in the screen's default font. Its colour is not a parameter;
// skin_make sets it on the returned sprite.
Sprite *spr_add_cbutton(Screen *screen, const char *file, const char *name, const char *text, int32_t x,
                        int32_t y, int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, x, y, 2, SPR_CBUTTON, group, "Can't add button! [%s]");
    s->text = spr_new_text(text);
    if (!s->text) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", file);
    return s;
}

// text is shown while the value is not 1, text2 while it is 1.
Sprite *spr_add_cswitch(Screen *screen, const char *file, const char *name, const char *text,
                        const char *text2, int32_t x, int32_t y, int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, x, y, 2, SPR_CSWITCH, group, "Can't add custom switch! [%s]");
    s->text = spr_new_text(text);
    s->text2 = spr_new_text(text2);
    if (!s->text || !s->text2) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", file);
    return s;
}

// The four frames are the end pieces: 0 and 1 the left one at rest and pressed, 2 and 3 the right
// one. width is thus the width of one end and full_width that of the whole control. max is not an
// upper limit here but the length of the thumb as a part of full_width.
Sprite *spr_add_hslider(Screen *screen, const char *file, const char *name, int32_t x, int32_t y,
                        int32_t full_width, PlatColor colour1, PlatColor colour2, int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, x, y, 4, SPR_HSLIDER, group, "Can't add hslider! [%s]");
    s->full_width = full_width;
    s->colour = colour1;
    s->colour2 = colour2;
    s->brush1 = plat_brush_create(colour1);
    s->brush2 = plat_brush_create(colour2);
    s->value = 0;
    s->min = 0;
    s->max = 0.6f;
    // Replaces the bounds made by spr_add_image, which cover the left end piece alone.
    spr_set_bounds(s, full_width);
    return s;
}

// Hidden from the start, so spr_redraw and the mouse pass it by; code that finds it by name draws
// it itself, as spr_tile_background does with the background.
Sprite *spr_add_special(Screen *screen, const char *file, const char *name, int32_t frames, int32_t kind,
                        int32_t group) {
    Sprite *s = spr_add_kind(screen, file, name, 0, 0, frames, kind, group, "Can't add special! [%s]");
    s->visible = 0;
    return s;
}

// The base of sprites without a picture. spr_draw_frame refuses them because they have no image
// list.
static Sprite *spr_add_plain(Screen *screen, const char *name) {
    Sprite *s = spr_new_sprite(screen);
    if (!s) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", name);
    spr_copy_name(s->name, name);
    s->visible = 1;
    return s;
}

Sprite *spr_add_empty(Screen *screen, const char *name, int32_t x, int32_t y, int32_t width, int32_t height) {
    Sprite *s = spr_add_plain(screen, name);
    s->kind = SPR_EMPTY;
    s->frame_count = 1;
    s->x = x;
    s->y = y;
    s->width = width;
    s->height = height;
    spr_set_bounds(s, width);
    return s;
}

// Keeps the font's name and not the font: spr_draw_one looks it up at each drawing, so the FONT
// may come later in the skin. Until one by that name exists, nothing is drawn.
Sprite *spr_add_text(Screen *screen, const char *name, const char *font_name, const char *text, int32_t x,
                     int32_t y, PlatColor colour, PlatColor background) {
    Sprite *s = spr_add_plain(screen, name);
    s->kind = SPR_TEXT;
    s->frame_count = 1;
    s->group = 250;
    s->x = x;
    s->y = y;
    s->colour = colour;
    s->colour2 = background;
    s->font_name = mem_strdup(font_name);
    s->text = spr_new_text(text);
    if (!s->font_name || !s->text) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", name);
    return s;
}

Sprite *spr_add_textbox(Screen *screen, const char *name, const char *font_name, const char *text, int32_t x,
                        int32_t y, PlatColor colour, PlatColor background, int32_t box_width, int32_t group) {
    // the box takes its height from the font, which must therefore come first
    Sprite *font = spr_find_by_name(screen, font_name ? font_name : "");
    if (!font) {
        char msg[200];
        snprintf(msg, sizeof msg, "Can't add text box! [%.31s] - no font named [%.31s]", name ? name : "",
                 font_name ? font_name : "");
        spr_fatal(msg);
    }
    Sprite *s = spr_add_plain(screen, name);
    s->kind = SPR_TEXTBOX;
    s->frame_count = 1;
    s->group = group;
    s->x = x;
    s->y = y;
    s->colour = colour;
    s->colour2 = background;
    s->box_width = s->width = box_width;
    s->box_height = s->height = font->height;
    spr_set_bounds(s, s->width);
    s->font_name = mem_strdup(font_name);
    s->text = spr_new_text(text);
    if (!s->font_name || !s->text) spr_fatal_file("Can't add new sprite! [%s] - probably not enought memory", name);
    return s;
}

// Returns null when the sprite cannot be made, unlike the other constructors, so the result must
// be tested. The sprite is an invisible holder that texts find by its name.
Sprite *spr_add_font(Screen *screen, const char *name, const char *face, int32_t weight, int32_t height,
                     int32_t fixed_pitch) {
    Sprite *s = spr_new_sprite(screen);
    if (!s) return nullptr;
    spr_copy_name(s->name, name);
    s->kind = SPR_FONT;
    s->frame_count = 0;
    s->height = height;
    s->visible = 0;
    s->font = plat_font_create(face ? face : "", height, weight, fixed_pitch);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Finding sprites

Sprite *spr_find_by_name(Screen *screen, const char *name) {
    // Without a screen the program ends; without a match the result is null. Of several sprites
    // with one name, the first made is returned.
    if (!screen) spr_fatal("Sprite list not initialized! [find by name]");
    if (!name) return nullptr;
    for (Sprite *s = screen->first; s; s = s->next)
        if (strcmp(s->name, name) == 0) return s;
    return nullptr;
}

// The right and bottom edges count as inside: x = 10 with w = 20 takes 10 to 30, which is 21
// columns. Where two sprites touch, the earlier one in the list gets the shared edge. The sums are
// done in 64 bits, so far-off coordinates do not wrap.
static bool spr_inside(const Sprite *s, int32_t x, int32_t y, int32_t w) {
    return x >= s->x && x <= (int64_t)s->x + w && y >= s->y && y <= (int64_t)s->y + s->height;
}

// kind_mask is a set of bits: a sprite qualifies when its kind shares at least one with it. Hidden
// sprites are passed over.
Sprite *spr_find_at(Screen *screen, int32_t x, int32_t y, int32_t kind_mask) {
    if (!screen) spr_fatal("Sprite list not initialized! [find by point and type]");
    for (Sprite *s = screen->first; s; s = s->next)
        if ((s->kind & kind_mask) && shared_get(s->visible) && spr_inside(s, x, y, s->width)) return s;
    return nullptr;
}

// Separate from spr_find_at because the hit area is full_width, where spr_find_at would take just
// the left end piece.
Sprite *spr_find_hslider_at(Screen *screen, int32_t x, int32_t y) {
    if (!screen) spr_fatal("Sprite list not initialized! [find by point and type]");
    for (Sprite *s = screen->first; s; s = s->next)
        if (s->kind == SPR_HSLIDER && shared_get(s->visible) && spr_inside(s, x, y, s->full_width)) return s;
    return nullptr;
}

// Goes n places down the list from the first sprite of that name without looking at the names on
// the way, so a group has to be made in one run. Null when the list ends first; n of 0 or less
// gives the first one.
Sprite *spr_find_nth(Screen *screen, const char *name, int32_t n) {
    Sprite *s = spr_find_by_name(screen, name);
    for (int32_t i = 0; s && i < n; i++) s = s->next;
    return s;
}

// Counts the sprites of the same name before this one: the third of a kind gives 2. A sprite that
// is not on this screen gives -1.
int32_t spr_index_of_namesake(Screen *screen, const Sprite *sprite) {
    if (!screen || !sprite) return -1;
    int32_t n = 0;
    for (Sprite *s = screen->first; s; s = s->next) {
        if (s == sprite) return n;
        if (strcmp(s->name, sprite->name) == 0) n++;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Values and redraw requests

static void spr_changed(Screen *screen, Sprite *s) {
    if (s->kind == SPR_WHEEL) {
        if (screen->on_wheel_changed) screen->on_wheel_changed(screen, s);
    } else if (screen->on_slider_changed) {
        screen->on_slider_changed(screen, s);
    }
}

// Stores the value as given, without holding it to the range, and then calls the application's
// handler. A handler that sets the same sprite through here would call itself again.
int32_t spr_set_value(Screen *screen, Sprite *sprite, float value) {
    if (!screen || !sprite || (sprite->kind != SPR_WHEEL && sprite->kind != SPR_SLIDER)) return 0;
    shared_set(sprite->value, value);
    spr_mark(sprite);
    spr_changed(screen, sprite);
    return 1;
}

// The sensitivity follows the range, so that a drag of 128 pixels crosses all of it: 2 * 128 *
// range / 256. The handler is called for wheels and not for sliders.
int32_t spr_set_range(Screen *screen, Sprite *sprite, float value, float min, float max) {
    if (!screen || !sprite || (sprite->kind != SPR_WHEEL && sprite->kind != SPR_SLIDER)) return 0;
    shared_set(sprite->min, min);
    shared_set(sprite->max, max);
    shared_set(sprite->value, value);
    shared_set(sprite->sensitivity, (max - min) / 256);
    spr_mark(sprite);
    if (sprite->kind == SPR_WHEEL && screen->on_wheel_changed) screen->on_wheel_changed(screen, sprite);
    return 1;
}

// Storage is made at the first text and then written over in place, so its address stays the same
// until spr_release_texts. With mark 0 the new text waits for some other reason to redraw. Returns
// 0 without a sprite or without memory.
int32_t spr_set_text(Sprite *sprite, const char *text, int32_t mark) {
    if (!sprite) return 0;
    if (!sprite->text) {
        sprite->text = (char *)mem_alloc(SPR_TEXT_SIZE);
        if (!sprite->text) return 0;
    }
    spr_store_text(sprite->text, text);
    if (mark) spr_mark(sprite);
    return 1;
}

// buf is terminated whenever there is room for one character, even when 0 is returned because the
// sprite or its text is missing.
int32_t spr_get_text(const Sprite *sprite, char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    spr_load_text(sprite ? sprite->text : nullptr, buf, size);
    return sprite && sprite->text ? 1 : 0;
}

// Stores exactly 1 or 0, which matters because spr_draw_one compares the value with 1.0f.
int32_t spr_set_switch(Sprite *sprite, int32_t on) {
    if (!sprite) return 0;
    shared_set(sprite->value, on ? 1.0f : 0.0f);
    spr_mark(sprite);
    return 1;
}

// Hiding does not wipe the sprite's pixels, since spr_redraw skips hidden sprites; what lies
// beneath must be drawn again by other means. The mark stays and takes effect when the sprite is
// shown again.
int32_t spr_set_visible(Sprite *sprite, int32_t visible) {
    if (!sprite) return 0;
    shared_set(sprite->visible, visible ? 1 : 0);
    spr_mark(sprite);
    return 1;
}

// Clearing the flag leaves the mark count alone, as there is nothing new to draw.
int32_t spr_set_dirty(Sprite *sprite, int32_t dirty) {
    if (!sprite) return 0;
    if (dirty) spr_mark(sprite);
    else shared_set(sprite->dirty, 0);
    return 1;
}

int32_t spr_is_dirty(const Sprite *sprite) { return sprite ? shared_get(sprite->dirty) : 0; }

float spr_value(const Sprite *sprite) { return sprite ? shared_get(sprite->value) : 0.0f; }

int32_t spr_mark_all_dirty(Screen *screen) {
    if (!screen) spr_fatal("Sprite list not initialized! [find by point]");
    for (Sprite *s = screen->first; s; s = s->next) spr_mark(s);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Drawing

// Whether a w by h rectangle at (x, y) misses the back buffer entirely: then nothing is drawn,
// which also keeps far-away skin coordinates out of the pixel arithmetic.
static bool spr_off_buffer(const Screen *screen, int64_t x, int64_t y, int64_t w, int64_t h) {
    // Touching the edge from outside counts as missing: x = -20 with w = 20 ends at 0, where the
    // first column begins.
    return x >= screen->width || y >= screen->height || x + w <= 0 || y + h <= 0;
}

// Returns 0 for a sprite without pictures or a frame outside its strip, and draws nothing then;
// being off the buffer is no failure. The area to repaint is the sprite's own bounds, so a caller
// that draws it elsewhere has to see to that place itself.
int32_t spr_draw_frame(Screen *screen, Sprite *sprite, int32_t x, int32_t y, int32_t frame) {
    if (!screen || !sprite || !sprite->image_list || frame < 0 || frame > sprite->frame_count - 1) return 0;
    if (!spr_off_buffer(screen, x, y, sprite->width, sprite->height))
        plat_imagelist_draw(sprite->image_list, frame, screen->back_buffer, x, y);
    spr_invalidate(screen, &sprite->bounds);
    return 1;
}

// The same rules as spr_draw_frame, for a piece w by h; a slider uses it to lay part of one frame
// over another.
int32_t spr_draw_frame_part(Screen *screen, Sprite *sprite, int32_t x, int32_t y, int32_t frame, int32_t w,
                            int32_t h) {
    if (!screen || !sprite || !sprite->image_list || frame < 0 || frame > sprite->frame_count - 1) return 0;
    if (!spr_off_buffer(screen, x, y, w, h))
        plat_imagelist_draw_ex(sprite->image_list, frame, screen->back_buffer, x, y, w, h, PLAT_DRAW_NORMAL,
                               PLAT_CLR_NONE);
    spr_invalidate(screen, &sprite->bounds);
    return 1;
}

int32_t spr_fill_rect(Screen *screen, const PlatRect *rect, const PlatBrush *brush) {
    if (!screen || !rect || !brush) return 0;
    plat_fill_rect(screen->back_buffer, rect, brush);
    return 1;
}

PlatSize spr_text_extent(Screen *, const Sprite *font, const char *text) {
    PlatSize z = {0, 0};
    if (!font || !font->font) return z;
    return plat_text_extent(font->font, text ? text : "");
}

// font must be a sprite of kind SPR_FONT; 0 otherwise. A text wholly outside the buffer counts as
// drawn. No repaint is asked for: that is left to the caller.
int32_t spr_draw_text(Screen *screen, const Sprite *font, const char *text, int32_t x, int32_t y,
                      PlatColor colour, PlatColor background, int32_t transparent) {
    if (!screen || !font || font->kind != SPR_FONT || !font->font) return 0;
    if (!text) text = "";
    if (x >= screen->width || y >= screen->height) return 1;
    if (x < 0 || y < 0) { // measured only here: most texts start inside the buffer
        PlatSize e = plat_text_extent(font->font, text);
        if (spr_off_buffer(screen, x, y, e.cx, e.cy)) return 1;
    }
    plat_text_draw(screen->back_buffer, font->font, text, x, y, colour, background, transparent == 1);
    return 1;
}

// The box is both the clip area and what is tested against the buffer, so the text itself need not
// be measured.
int32_t spr_draw_text_clipped(Screen *screen, const Sprite *font, const char *text, int32_t x, int32_t y,
                              PlatColor colour, PlatColor background, int32_t w, int32_t h,
                              int32_t transparent) {
    if (!screen || !font || font->kind != SPR_FONT || !font->font) return 0;
    PlatRect box = {x, y, spr_sat((int64_t)x + w), spr_sat((int64_t)y + h)};
    if (spr_off_buffer(screen, x, y, (int64_t)box.right - x, (int64_t)box.bottom - y)) return 1;
    plat_text_draw_clipped(screen->back_buffer, font->font, text ? text : "", x, y, &box, colour, background,
                           transparent == 1);
    return 1;
}

// The text of a custom button or switch, centred in the sprite in the default font.
static void spr_draw_centred(Screen *screen, Sprite *s, const char *text, int32_t pressed) {
    Sprite *font = screen->default_font;
    if (!font || !font->font) return; // no FONT in the skin: the frame alone
    PlatSize e = spr_text_extent(screen, font, text);
    // A caption 25 wide in a sprite 40 wide starts 15 / 2 = 7 pixels in. One wider than the sprite
    // gives a negative offset and sticks out on both sides.
    int32_t dx = spr_sat(((int64_t)s->width - e.cx) / 2), dy = spr_sat(((int64_t)s->height - e.cy) / 2);
    PlatColor c = s->colour;
    if (pressed) {
        dx++;
        dy++;
        // While pressed, the caption moves one pixel right and down and gets darker: white
        // 0xFFFFFF becomes 0xBABABA.
        c = (PlatColor)(c - 0x454545u);
    }
    spr_draw_text(screen, font, text, spr_sat((int64_t)s->x + dx), spr_sat((int64_t)s->y + dy), c, s->colour2, 1);
}

// A wheel without range (min = max) shows its first frame rather than dividing by zero.
static int32_t spr_wheel_frame(const Sprite *s, float value) {
    float min = shared_get(s->min), range = shared_get(s->max) - min;
    if (range == 0) return 0;
    // With 63 frames and the range 0 to 1, the value 0.5 gives frame 31. Truncation leaves the
    // last frame, 62, to the very top of the range. A value outside the range gives a frame that
    // spr_draw_frame refuses.
    return spr_trunc((value - min) * (float)(s->frame_count - 1) / range);
}

// In 64 bits: a skin may place a sprite anywhere an int32 reaches.
static bool spr_meets(const PlatRect &a, int64_t l, int64_t t, int64_t r, int64_t b) {
    // An empty rectangle a meets nothing, so a screen without a guarded view counts no draws.
    // Edges that merely touch do not meet.
    return a.left < a.right && a.top < a.bottom && l < a.right && a.left < r && t < a.bottom && a.top < b;
}

// Value and state are read once here, so one drawing uses the same numbers throughout even if
// another thread changes them meanwhile.
static void spr_draw_one(Screen *screen, Sprite *s) {
    // Texts may reach past their boxes: a margin round the guarded view takes that in.
    const int64_t m = 64;
    // Both rectangles are tried because they can differ: the bounds of an hslider cover its full
    // width, while its width is that of one end piece.
    if (spr_meets(screen->guard, s->bounds.left - m, s->bounds.top - m, s->bounds.right + m, s->bounds.bottom + m) ||
        spr_meets(screen->guard, s->x - m, s->y - m, (int64_t)s->x + s->width + m, (int64_t)s->y + s->height + m))
        screen->guard_draws++;
    char text[SPR_TEXT_SIZE];
    float value = shared_get(s->value);
    int32_t state = shared_get(s->state);
    switch (s->kind) {
    case SPR_BITMAP:
    case SPR_PROGRESS: spr_draw_frame(screen, s, s->x, s->y, 0); break;
    case SPR_BUTTON: spr_draw_frame(screen, s, s->x, s->y, state); break;
    case SPR_WHEEL: spr_draw_frame(screen, s, s->x, s->y, spr_wheel_frame(s, value)); break;
    case SPR_TEXT: {
        Sprite *font = spr_find_by_name(screen, s->font_name);
        if (!font) break;
        spr_load_text(s->text, text, sizeof text);
        spr_draw_text(screen, font, text, s->x, s->y, s->colour, s->colour2, 0);
        break;
    }
    case SPR_SLIDER: {
        float min = shared_get(s->min), range = shared_get(s->max) - min;
        int32_t p = range == 0 ? 0 : spr_trunc(100 * (value - min) / range);
        // With the range 0 to 1, the value 0.75 gives p = 75 and h = 25: the top 25 rows show
        // frame 0, the rest frame 1. That agrees with spr_mouse_down, where a press 25 rows down
        // sets 0.75. Both count on a travel of 100 rows.
        int32_t h = 100 - (p % 101);
        // Frame 1 goes down whole first, then frame 0 covers the part above the value; the other
        // order would hide frame 0.
        spr_draw_frame(screen, s, s->x, s->y, 1);
        if (h > 0) spr_draw_frame_part(screen, s, s->x, s->y, 0, s->width, h);
        break;
    }
    case SPR_SWITCH: spr_draw_frame(screen, s, s->x, s->y, value == 1.0f ? 1 : 0); break;
    case SPR_CBUTTON:
        spr_draw_frame(screen, s, s->x, s->y, state);
        spr_load_text(s->text, text, sizeof text);
        spr_draw_centred(screen, s, text, state == 1);
        break;
    case SPR_TEXTBOX: {
        Sprite *font = spr_find_by_name(screen, s->font_name);
        spr_load_text(s->text, text, sizeof text);
        spr_draw_text_clipped(screen, font, text, s->x, s->y, s->colour, s->colour2, s->box_width, s->box_height, 0);
        // Drawing text asks for no repaint, so the box is reported here.
        spr_invalidate(screen, &s->bounds);
        break;
    }
    case SPR_CSWITCH: {
        // The reverse of SPR_SWITCH: the value 1 shows frame 0 with text2, any other value frame 1
        // with text.
        int32_t f = value == 1.0f ? 0 : 1;
        spr_draw_frame(screen, s, s->x, s->y, f);
        spr_invalidate(screen, &s->bounds);
        spr_load_text(f == 1 ? s->text : s->text2, text, sizeof text);
        spr_draw_centred(screen, s, text, 0);
        break;
    }
    case SPR_HSLIDER: {
        int64_t x = s->x, w = s->width, W = s->full_width;
        int32_t bottom = spr_sat((int64_t)s->y + s->height);
        spr_draw_frame(screen, s, s->x, s->y, state == 1 ? 1 : 0);
        spr_draw_frame(screen, s, spr_sat(x + W - w), s->y, state == 3 ? 3 : 2);
        // The track fills the space between the end pieces and must come before the thumb, which
        // is painted over it.
        PlatRect track = {spr_sat(x + w), s->y, spr_sat(x + W - w), bottom};
        spr_fill_rect(screen, &track, s->brush1);
        // With x = 0, w = 10, W = 200 and max = 0.5, the value 0 puts the thumb at 10 to 90 and
        // the value 0.5 at 110 to 190, where it meets the right end piece.
        PlatRect thumb = {spr_sat(x + w + spr_trunc((float)W * value)), s->y,
                          spr_sat(x - w + spr_trunc((float)W * value + (float)W * s->max)), bottom};
        spr_fill_rect(screen, &thumb, s->brush2);
        break;
    }
    default: break; // fonts, empty rectangles, frames, holders: nothing to draw
    }
}

int32_t spr_redraw(Screen *screen) {
    if (!screen) return 0;
    for (Sprite *s = screen->first; s; s = s->next) {
        // A hidden sprite keeps its mark, so it is drawn by the first redraw after it is shown.
        if (!shared_get(s->dirty) || !shared_get(s->visible) || s->group >= SPR_GROUP_HIDDEN) continue;
        // cleared first, so a change made while it is drawn is drawn again next time
        shared_set(s->dirty, 0);
        spr_draw_one(screen, s);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Mouse

static float spr_clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Returns the sprite pressed, which the caller then passes to spr_mouse_drag and spr_mouse_up;
// null when nothing was hit. Hsliders are tried first, over their full width.
Sprite *spr_mouse_down(Screen *screen, int32_t x, int32_t y) {
    Sprite *s = spr_find_hslider_at(screen, x, y);
    if (!s) s = spr_find_at(screen, x, y, 15);
    if (!s || !shared_get(s->visible)) return nullptr;
    switch (s->kind) {
    case SPR_BUTTON:
    case SPR_CBUTTON:
        shared_set(s->state, 1);
        spr_mark(s);
        break;
    case SPR_WHEEL:
        // The start of a drag: spr_mouse_drag adds to drag_position, so it has to begin at the
        // value shown.
        s->drag_position = shared_get(s->value);
        shared_set(s->value, spr_clamp(s->drag_position, s->min, s->max));
        spr_mark(s);
        break;
    case SPR_SLIDER: {
        int64_t d = (int64_t)y - s->y;
        // The top row gives max and row 100 gives min; with the range 0 to 1 a press 25 rows down
        // gives 0.75. Rows beyond 100 are held at min by the clamp below.
        float v = (float)(100 - d) * (s->max - s->min) / 100 + s->min;
        s->drag_position = v;
        shared_set(s->value, spr_clamp(v, s->min, s->max));
        if (screen->on_slider_changed) screen->on_slider_changed(screen, s);
        spr_mark(s);
        break;
    }
    case SPR_SWITCH:
    case SPR_CSWITCH:
        shared_set(s->value, shared_get(s->value) == 0.0f ? 1.0f : 0.0f);
        spr_mark(s);
        break;
    case SPR_HSLIDER: {
        int64_t d = (int64_t)x - s->x;
        // State 1 is the left end piece and 3 the right one; between them it stays 0, the one
        // state in which spr_mouse_drag moves the thumb.
        if (d < s->width) shared_set(s->state, 1);
        if (d > (int64_t)s->full_width - s->width) shared_set(s->state, 3);
        s->drag_position = shared_get(s->value);
        break;
    }
    default: break;
    }
    return s;
}

// One notch is 1/32 of the range, or 1/256 when fine: on a wheel from 0 to 1, three notches add
// 0.09375. The result is held to the range, and 1 is returned even when the wheel was already at
// its end.
int32_t spr_wheel_turn(Screen *screen, Sprite *s, int32_t notches, int32_t fine) {
    if (!s || s->kind != SPR_WHEEL || notches == 0) return 0;
    const float step = (s->max - s->min) / (fine ? 256.0f : 32.0f);
    const float v = spr_clamp(shared_get(s->value) + (float)notches * step, s->min, s->max);
    // Kept in step with the value, so that a drag under way goes on from here instead of jumping
    // back.
    s->drag_position = v;
    shared_set(s->value, v);
    if (screen && screen->on_wheel_changed) screen->on_wheel_changed(screen, s);
    shared_set(s->dirty, 1);
    return 1;
}

// (px, py) is the pointer's previous position, so wheels and hsliders move by the difference.
// Sliders use the current point alone. The sprite first pressed is returned even when a sweep has
// set another one.
Sprite *spr_mouse_drag(Screen *screen, Sprite *s, int32_t x, int32_t y, int32_t px, int32_t py) {
    if (!s) return nullptr;
    switch (s->kind) {
    case SPR_WHEEL:
        // Right and up raise the value. From (100, 100) to (110, 90) the difference is 20, and
        // with a sensitivity of 1/256 that adds 2 * 20 / 256 = 0.156, or an eighth of it with
        // fine_drag. drag_position is not clamped: a pointer that has gone past the end must come
        // back as far before the value moves.
        s->drag_position += 2.0f * (float)(((int64_t)x - y) - ((int64_t)px - py)) * s->sensitivity *
                            (screen && screen->fine_drag ? 0.125f : 1.0f);
        shared_set(s->value, spr_clamp(s->drag_position, s->min, s->max));
        if (screen && screen->on_wheel_changed) screen->on_wheel_changed(screen, s);
        spr_mark(s);
        break;
    case SPR_SLIDER: {
        // sweeping across a row of sliders sets each in turn
        Sprite *t = spr_find_at(screen, x, y, 8);
        // Between two sliders there is nothing to set; the drag simply goes on until the pointer
        // reaches the next.
        if (!t) break;
        int64_t d = (int64_t)y - t->y;
        float v = (float)(100 - d) * (s->max - s->min) / 100 + s->min;
        t->drag_position = v;
        shared_set(t->value, spr_clamp(v, t->min, t->max));
        if (screen->on_slider_changed) screen->on_slider_changed(screen, t);
        spr_mark(t);
        break;
    }
    case SPR_HSLIDER: {
        // An end piece is held down, so the thumb stays put. The width test guards the divisions
        // below.
        if (shared_get(s->state) != 0 || s->full_width <= 0) break;
        int64_t da = (int64_t)x - s->x, db = (int64_t)px - s->x;
        // Positions left of the control count as 0, so moving about out there does not shift the
        // thumb.
        float a = (float)(da > 0 ? da : 0) / (float)s->full_width;
        float b = (float)(db > 0 ? db : 0) / (float)s->full_width;
        trace_printf("%.2f %.2f %.2f\n", a, b, a - b);
        // The value is where the thumb begins and max how long it is, so it stops at 1 - max. With
        // full_width 200, a drag from 50 to 70 adds 0.35 - 0.25 = 0.1.
        shared_set(s->value, spr_clamp(shared_get(s->value) + (a - b), 0.0f, 1.0f - s->max));
        break;
    }
    default: break;
    }
    return s;
}

// Returns 1 when the button was let go over the sprite that was pressed, which makes it a click;
// after sliding off it returns 0. The pressed look is taken back in both cases.
int32_t spr_mouse_up(Screen *screen, Sprite *s, int32_t x, int32_t y) {
    if (!s) return 0;
    shared_set(s->state, 0);
    spr_mark(s);
    Sprite *t = spr_find_at(screen, x, y, 15);
    return t && t->id == s->id ? 1 : 0;
}
