// Sprite toolkit: the skinned screen. A Screen is an off-screen back buffer with a list of
// sprites drawn on it: images cut into frames (buttons, switches, wheels, sliders...), texts in
// fonts, and invisible rectangles that only catch clicks. Only dirty sprites are drawn; the
// mouse operations turn presses, drags and releases into state changes. What a click means is
// decided by the caller from the sprite's name.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct MarkupDocument;

// Sprite::kind. The hit test selects kinds by a bit mask, so the numbers matter: mask 15
// selects every kind from 1 to 15, mask 8 every kind from 8 to 15.
enum : int32_t {
    SPR_BITMAP = 0,
    SPR_BUTTON = 1,
    SPR_FONT = 2,
    SPR_EMPTY = 3,
    SPR_PROGRESS = 4,
    SPR_WHEEL = 5,
    SPR_TEXT = 6,
    SPR_SLIDER = 8,
    SPR_SWITCH = 9,
    SPR_FRAME = 10,
    SPR_CBUTTON = 11,
    SPR_TEXTBOX = 12,
    SPR_CSWITCH = 13,
    SPR_HOLDER = 14, // a hidden position holder of the main screen: never drawn
    SPR_HSLIDER = 15,
};

constexpr int32_t SPR_NAME_SIZE = 32;   // names hold at most 31 characters
constexpr int32_t SPR_TEXT_SIZE = 1024; // texts hold at most 1023 characters
constexpr int32_t SPR_GROUP_HIDDEN = 256; // a sprite of this group or above is never drawn

struct Sprite {
    char name[SPR_NAME_SIZE];
    int32_t id;
    int32_t frame_count;
    int32_t state; // 0 released; 1 pressed (left arrow of an hslider); 3 right arrow pressed
    PlatImageList *image_list;
    PlatFont *font;                // font sprites only
    PlatBrush *brush1, *brush2;    // hslider only: track and thumb
    int32_t x, y;
    int32_t width, height;
    PlatRect bounds;               // what the window repaints after the sprite is drawn
    int32_t full_width;            // hslider only
    float value;
    float min, max;
    float drag_position;           // wheel: the unclamped position a drag accumulates
    float sensitivity;             // value change per unit of wheel drag, (max - min) / 256
    int32_t kind;
    int32_t dirty;
    int32_t group;
    PlatColor colour, colour2;     // COLORREF 0x00BBGGRR
    int32_t visible;
    char *text, *text2;            // SPR_TEXT_SIZE storage, or none
    char *font_name;               // text and text box: name of the font sprite they draw with
    int32_t box_width, box_height;
    Sprite *next;
};

struct Screen;
typedef int32_t (*SprCallback)(Screen *screen, Sprite *sprite);

struct Screen {
    int32_t width, height;
    PlatWindow *window;
    PlatSurface *back_buffer;
    Sprite *default_font; // the first FONT of the skin: custom buttons and switches use it
    Sprite *first, *last; // creation order
    int32_t next_id;
    SprCallback on_wheel_changed;
    SprCallback on_slider_changed;
    // A view drawn into the back buffer by its owner (the pattern view) names its rectangle
    // here; every sprite drawn over it and every tiling of the background counts in
    // guard_draws, so the view knows whether what it drew last is still there.
    PlatRect guard;
    uint32_t guard_draws;
    int32_t fine_drag; // 1 while wheels turn finely (1/8 of the speed): Shift held during a drag
};

// ---- Screen
int32_t spr_init();
// Makes a screen with its back buffer; loads the skin description when one is given (file
// names in it are relative to the current folder).
Screen *spr_create_screen(PlatWindow *window, int32_t width, int32_t height, const char *skin_file);
int32_t spr_tile_background(Screen *screen);
// Copies the whole back buffer to dst at (0, 0).
int32_t spr_blit(Screen *screen, PlatSurface *dst);
int32_t spr_destroy_screen(Screen *screen);
// At exit, before spr_destroy_screen, once nothing writes sprite texts any more (the audio
// thread parked, the screen link gone): the texts go with their sprites. spr_destroy_screen
// alone leaves them, for a writer that may still hold one.
void spr_release_texts(Screen *screen);
// At exit, after the last screen: the loaded bitmaps go.
void spr_release_bitmaps();

// Shows the message box of the toolkit and ends the program (exit code 0).
[[noreturn]] void spr_fatal(const char *text);

// ---- Creating sprites (appended to the list: later ones are drawn over earlier ones)
Sprite *spr_new_sprite(Screen *screen);
// The cached bitmap of a file, loaded at the first request; fatal when it cannot be loaded.
// The largest picture a skin may use: strips of frames up to the surfaces' widest, none taller
// than a screen could be, 16 MB of pixels at most.
#define SPR_BITMAP_MAX_WIDTH 16384
#define SPR_BITMAP_MAX_HEIGHT 2048
#define SPR_BITMAP_MAX_PIXELS (4LL << 20)
PlatSurface *spr_load_bitmap(const char *file);
Sprite *spr_add_image(Screen *screen, const char *file, int32_t x, int32_t y, int32_t frames);
Sprite *spr_add_bitmap(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_button(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_progress(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_wheel(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_slider(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_switch(Screen *screen, const char *file, const char *name, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_cbutton(Screen *screen, const char *file, const char *name, const char *text, int32_t x,
                        int32_t y, int32_t group);
Sprite *spr_add_cswitch(Screen *screen, const char *file, const char *name, const char *text,
                        const char *text2, int32_t x, int32_t y, int32_t group);
Sprite *spr_add_hslider(Screen *screen, const char *file, const char *name, int32_t x, int32_t y,
                        int32_t full_width, PlatColor colour1, PlatColor colour2, int32_t group);
Sprite *spr_add_special(Screen *screen, const char *file, const char *name, int32_t frames, int32_t kind,
                        int32_t group);
Sprite *spr_add_empty(Screen *screen, const char *name, int32_t x, int32_t y, int32_t width, int32_t height);
Sprite *spr_add_text(Screen *screen, const char *name, const char *font_name, const char *text, int32_t x,
                     int32_t y, PlatColor colour, PlatColor background);
Sprite *spr_add_textbox(Screen *screen, const char *name, const char *font_name, const char *text, int32_t x,
                        int32_t y, PlatColor colour, PlatColor background, int32_t box_width, int32_t group);
Sprite *spr_add_font(Screen *screen, const char *name, const char *face, int32_t weight, int32_t height,
                     int32_t fixed_pitch);

// ---- Finding sprites
Sprite *spr_find_by_name(Screen *screen, const char *name);
Sprite *spr_find_at(Screen *screen, int32_t x, int32_t y, int32_t kind_mask);
Sprite *spr_find_hslider_at(Screen *screen, int32_t x, int32_t y);
// The sprite found by name, then n steps further along the list.
Sprite *spr_find_nth(Screen *screen, const char *name, int32_t n);
// How many sprites of the same name come before it; -1 when it is not in the list.
int32_t spr_index_of_namesake(Screen *screen, const Sprite *sprite);

// ---- Values, texts and redraw requests (any thread: fields are read and written whole)
// Wheels and sliders only: sets the value, marks dirty, calls the screen's callback.
int32_t spr_set_value(Screen *screen, Sprite *sprite, float value);
int32_t spr_set_range(Screen *screen, Sprite *sprite, float value, float min, float max);
// Replaces the text (cut to 1023 characters), optionally marking the sprite dirty.
int32_t spr_set_text(Sprite *sprite, const char *text, int32_t mark);
// Copies the sprite's text into buf (size bytes, NUL-terminated); "" when it has none.
int32_t spr_get_text(const Sprite *sprite, char *buf, int32_t size);
// A switch's or custom switch's state (value 1.0 or 0.0), marked dirty.
int32_t spr_set_switch(Sprite *sprite, int32_t on);
int32_t spr_set_visible(Sprite *sprite, int32_t visible);
int32_t spr_set_dirty(Sprite *sprite, int32_t dirty);
int32_t spr_is_dirty(const Sprite *sprite);
float spr_value(const Sprite *sprite);
int32_t spr_mark_all_dirty(Screen *screen);
// How many times a sprite has been marked dirty so far (wrapping): a redraw that saw the same
// count before its last walk of the list has nothing new to draw. Any thread.
uint32_t spr_mark_count();

// ---- Drawing into the back buffer
int32_t spr_draw_frame(Screen *screen, Sprite *sprite, int32_t x, int32_t y, int32_t frame);
int32_t spr_draw_frame_part(Screen *screen, Sprite *sprite, int32_t x, int32_t y, int32_t frame, int32_t w,
                            int32_t h);
int32_t spr_fill_rect(Screen *screen, const PlatRect *rect, const PlatBrush *brush);
PlatSize spr_text_extent(Screen *screen, const Sprite *font, const char *text);
int32_t spr_draw_text(Screen *screen, const Sprite *font, const char *text, int32_t x, int32_t y,
                      PlatColor colour, PlatColor background, int32_t transparent);
int32_t spr_draw_text_clipped(Screen *screen, const Sprite *font, const char *text, int32_t x, int32_t y,
                              PlatColor colour, PlatColor background, int32_t w, int32_t h,
                              int32_t transparent);
// Draws every dirty, visible sprite of a group below 256 and clears its flag.
int32_t spr_redraw(Screen *screen);

// ---- Mouse (client pixels; the caller keeps the pressed sprite until the release)
Sprite *spr_mouse_down(Screen *screen, int32_t x, int32_t y);
Sprite *spr_mouse_drag(Screen *screen, Sprite *captured, int32_t x, int32_t y, int32_t px, int32_t py);
// Turns a wheel by mouse-wheel notches (positive: up), 1/32 of its range each, or 1/256 when
// fine; runs the wheel callback as a drag does. 0 when the sprite is no wheel.
int32_t spr_wheel_turn(Screen *screen, Sprite *wheel, int32_t notches, int32_t fine);
int32_t spr_mouse_up(Screen *screen, Sprite *captured, int32_t x, int32_t y);

// The bitmap cache: one element per file, the file name in text, the surface in user_data.
MarkupDocument *spr_bitmap_cache();
