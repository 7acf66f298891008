// Records shared by the platform layer's own files; nothing outside src/platform sees them.
//
// The layer is shared code over one table of backend operations (PlatBackend): the window
// records, the message queue, keys, accelerators, drawing, menus and message boxes are written
// once (plat_window.cpp, plat_input.cpp, plat_draw.cpp, plat_font.cpp, ...), and a backend only
// makes native windows, presents their surfaces, turns native events into queued messages and
// waits for them (plat_sdl_*.cpp, plat_headless_*.cpp). A native Windows backend is one more
// table in files of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/plat.h"

// A thread of plat_thread_start (plat_core.cpp); each system's core file sets its priority.
struct PlatThread {
    std::thread t;
    // The system's id of the thread (its TID on Linux), written by the thread as it starts; a
    // priority request through a service names the thread by it.
    std::atomic<int32_t> os_id{0};
};

#ifdef _WIN32
// Windows' helpers (plat_win32_core.cpp): an argument added to a command line so that the C
// runtime of the child splits it back the same, and whether a process's exit code is an
// exception's (NTSTATUS values of the error class).
void plat_win32_quote(std::string &cmd, const char *arg);
bool plat_win32_is_exception(uint32_t code);
// A program's file (the system's extension added where the name has none on disk) and its
// command line, each argument quoted as the C runtime splits them.
void plat_win32_command(const char *const *argv, std::string &exe, std::string &cmd);
#endif

struct PlatSurface {
    int32_t width, height, pitch;
    uint32_t *pixels;
};

struct PlatBrush {
    PlatColor color;
};

struct PlatPen {
    int32_t style, width;
    PlatColor color;
};

// Clips a copy of w x h from (sx, sy) in a source of sw x sh to (dx, dy) in a destination of
// dw x dh; 0 when nothing is left.
int32_t plat_clip_copy(int32_t dw, int32_t dh, int32_t sw, int32_t sh, int32_t *dx, int32_t *dy,
                       int32_t *sx, int32_t *sy, int32_t *w, int32_t *h);

// ---------------------------------------------------------------------------------------------
// Windows

struct PlatWindow {
    char title[256];
    PlatWndProc proc;
    void *user;
    int32_t x, y, width, height; // screen position, client size
    int32_t minimized;
    PlatSurface *client;
    std::recursive_mutex lock; // the client surface against other threads' blits
    PlatRect invalid;
    int32_t has_invalid, erase;
    std::atomic<int32_t> present_pending{0};
    std::atomic<int32_t> present_held{0}; // plat_window_hold_present: blits wait for its release
    // What changed since the last present, for a backend that shows only that: the blits'
    // rectangles (under lock), or everything (any other change, and at first).
    std::atomic<int32_t> present_full{1};
    PlatRect present_part{0, 0, 0, 0};
    std::atomic<int32_t> blits{0}; // copies from other threads still using the record
    void *native;                  // the backend's own record
    int32_t popup;                 // a menu's or box's window of its own: no frame, on top
    int32_t zoom;                  // presentation scale: the native window is zoom x the client
    // Drawn over the client surface when presented (open menus, boxes); main thread only.
    struct Overlay {
        const PlatSurface *s;
        int32_t x, y;
    } overlays[8];
    int32_t overlay_count;
    PlatSurface *frame; // client and overlays composed, while there are overlays
    PlatSurface *shown; // headless: what was presented last (zoomed)
};

// The surface to present: the client, or the client with the overlays composed into w->frame.
// Call with w->lock held.
const PlatSurface *plat_window_compose(PlatWindow *w);
// Overlays on a window (main thread); each change is presented at the next message check.
int32_t plat_window_add_overlay(PlatWindow *w, const PlatSurface *s, int32_t x, int32_t y);
void plat_window_remove_overlay(PlatWindow *w, const PlatSurface *s);
void plat_window_overlay_changed(PlatWindow *w);
// Puts an overlay at another client position (the owner is composed anew, so nothing is left
// where it was); 0 when the surface is not an overlay of w.
int32_t plat_window_move_overlay(PlatWindow *w, const PlatSurface *s, int32_t x, int32_t y);
// A window of its own for a popup (menu, box) at a screen position, with the owner's zoom.
PlatWindow *plat_window_create_popup(int32_t x, int32_t y, int32_t width, int32_t height, int32_t zoom);
// Nearest-neighbour copy of src scaled by zoom into dst (clipped).
void plat_scale_blit(PlatSurface *dst, const PlatSurface *src, int32_t zoom);

// ---------------------------------------------------------------------------------------------
// Backends: what differs between SDL, headless and (later) native Windows. Every operation runs
// on the thread that called plat_init (the message thread) unless said otherwise.
struct PlatBackend {
    int32_t id; // PLAT_SDL, PLAT_HEADLESS
    // Starts the backend's services; fills the screen size when it knows it. 0 when it cannot.
    int32_t (*start)(int32_t *screen_w, int32_t *screen_h);
    void (*stop)();
    // Makes the native window of a new record (x, y, width, height and title are set); 0 fails.
    int32_t (*window_open)(PlatWindow *w);
    void (*window_close)(PlatWindow *w); // releases w->native (none is fine)
    int32_t (*window_set_icon)(PlatWindow *w, const PlatSurface *icon);
    void (*window_set_title)(PlatWindow *w); // shows w->title
    void (*window_position)(PlatWindow *w); // refreshes w->x, w->y from the native window
    void (*window_move)(PlatWindow *w, int32_t x, int32_t y);
    void (*window_minimize)(PlatWindow *w);
    // Shows the client surface if a present is pending (clears the flag).
    void (*present)(PlatWindow *w);
    // The pixels shown now into dst (at least the client size), at 1x.
    int32_t (*read_pixels)(PlatWindow *w, PlatSurface *dst);
    // The same as presented, zoomed (dst at least zoom x the client size).
    int32_t (*read_presented)(PlatWindow *w, PlatSurface *dst);
    void (*pump)();            // native events into the queue
    void (*wait)(int32_t ms);  // waits for native events, at most ms
    void (*capture)(int32_t on);
    void (*window_zoom)(PlatWindow *w); // w->zoom, x and y are set: resize the native window
    void (*text_input)(PlatWindow *w, int32_t on); // characters from the layout and input method
    int32_t (*display_dpi)();           // the desktop's DPI, 0 when unknown
    // Asks the user from a thread other than the message thread (which runs the layer's own
    // box); returns the button id, or 0 when the backend cannot ask (the default answer then).
    int32_t (*ask)(PlatWindow *owner, const char *text, const char *caption, uint32_t flags);
    // The pointer's position on the screen now (drags follow it rather than the window-relative
    // positions of events made before the dragged window moved); 0 when it cannot be told.
    int32_t (*pointer)(int32_t *x, int32_t *y);
    // The letter (upper case) the desktop's keyboard layout puts on the key that sends vk (a
    // key named by its US-layout position); 0 when that key carries no letter there.
    int32_t (*key_letter)(int32_t vk);
};

extern const PlatBackend plat_headless_backend;
extern const PlatBackend plat_sdl_backend;   // Linux (plat_sdl_window.cpp)
extern const PlatBackend plat_win32_backend; // Windows (plat_win32_window.cpp)

// What only the desktop platform has: the SDL backend and the sound card through SDL (with
// SDL_ttf and fontconfig for the typefaces, plat_font.cpp, and the plug-in editors' native
// windows, plat_sdl_native.cpp). plat_desktop.cpp fills it for the program and the tests; the
// lean platform of the offline renderer (plat_lean.cpp) has none of it, so the renderer links
// no SDL, no SDL_ttf and no fontconfig.
struct PlatSoundDevice;
struct PlatDesktop {
    const PlatBackend *backend;     // none: PLAT_SDL cannot start
    const PlatSoundDevice *sound;   // none: no sound card
    int32_t (*output_count)();
    int32_t (*output_name)(int32_t index, char *buf, int32_t size);
};
extern const PlatDesktop plat_desktop;

// Shared state the backends use (plat_window.cpp).
void plat_message_box_counted();
int32_t plat_headless_take_answer(); // the next scripted answer, 0 when none
int32_t plat_backend_ask(PlatWindow *owner, const char *text, const char *caption, uint32_t flags);
std::recursive_mutex &plat_queue_lock(); // queue, window list, key state
uint32_t plat_now_ms();
bool plat_on_main_thread();
bool plat_window_alive(PlatWindow *w); // under plat_queue_lock
// The listed windows, copied (PLAT_MAX_WINDOWS entries, unused ones none).
#define PLAT_MAX_WINDOWS 16
void plat_window_list(PlatWindow **out);
void plat_enqueue(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp);
void plat_windows_release_all();
void plat_present_all(); // main thread

// Input entering the queue from a backend or a script (plat_input.cpp). Positions are client
// coordinates of w; the mouse messages go to the capturing window when there is one.
// A key by its physical position: PC set-1 scan code and extended bit.
int32_t plat_input_key_position(PlatWindow *w, int32_t scan, int32_t ext, int32_t down);
void plat_input_mouse_move(PlatWindow *w, int32_t x, int32_t y);
void plat_input_mouse_button(PlatWindow *w, int32_t button, int32_t down, int32_t x, int32_t y,
                             int32_t double_click);
void plat_input_wheel(PlatWindow *w, int32_t delta);
void plat_input_reset(); // nothing held (plat_init)
int32_t plat_input_mouse_x();
int32_t plat_input_mouse_y();
uint32_t plat_input_take_keys(); // modifier state of the newest event, for a queued message
void plat_input_set_message_keys(uint32_t keys); // the state as of the message taken

// The US-layout virtual key of a physical key position (scan code, extended bit); 0 for none.
int32_t plat_key_vk_at(int32_t scan, int32_t ext);
// The virtual key an SDL scancode (a USB keyboard usage) sends; 0 for a key we do not map.
int32_t plat_sdl_scancode_vk(int32_t scancode);

void plat_text_reset();  // fonts' cached files (plat_font.cpp)
void plat_sound_reset(); // audio subsystem (plat_sound.cpp)

// ---------------------------------------------------------------------------------------------
// Fonts: glyph masks made once by the backend's rasterizer (plat_sdl_font.cpp with fontconfig
// and SDL_ttf, plat_win32_font.cpp with GDI); drawing them is shared code (plat_font.cpp).
// A glyph's ink as runs: row y's runs are run[row_start[y]] .. run[row_start[y + 1] - 1], each
// a first column and a length, so drawing fills spans instead of testing every pixel of the
// cell.
struct PlatGlyphRun {
    uint16_t x, n;
};
struct PlatGlyph {
    int32_t advance, w, h;
    uint8_t *mask;      // w x h, 1 where the glyph has ink
    int32_t *row_start; // h + 1 entries
    PlatGlyphRun *run;
};

struct PlatFont {
    int32_t height;     // cell height
    int32_t fixed_cell; // >0: every glyph sits in a cell this wide ("System")
    PlatGlyph glyphs[256];
};

// The Unicode character of a byte of the program's code page; 0 where it has none.
uint32_t plat_byte_to_codepoint(int32_t b);
// Makes the runs of a glyph whose mask the rasterizer has filled (plat_font.cpp); none (the
// mask alone is drawn) when there is no memory for them.
void plat_glyph_runs(PlatGlyph &g);

// ---------------------------------------------------------------------------------------------
// Sound devices: the buffer and its cursor are shared (plat_sound.cpp); a device only opens
// something that pulls the bytes.
struct PlatSound {
    int32_t size;
    uint8_t *data;
    int32_t device; // PLAT_SOUND_DEVICE_*
    int32_t silence;
    int32_t rate, block; // frames per second, bytes per frame
    int32_t bits = 16, channels = 2;
    void *native;        // the device's own record
    char output[128] = ""; // the named device asked for; empty for the default
    int32_t period = 512;    // frames asked of the device per callback
    int32_t device_bytes = 0; // what the device holds beyond the buffer, as it reported
    std::atomic<int32_t> cursor{0};
    std::atomic<int32_t> playing{0}, looping{0};
    std::atomic<int32_t> lost{0}, failing_restores{0};
    std::atomic<int64_t> played{0};
    std::atomic<int64_t> unlocks{0}; // publishes written bytes to the pulling thread
    std::atomic<int32_t> suspended{0}; // plat_sound_suspend: the device let go of the card
};

struct PlatSoundDevice {
    // Opens the device for s (size, data, rate and format set); 0 and a reason in err on failure.
    int32_t (*open)(PlatSound *s, int32_t bits, int32_t channels, char *err, int32_t err_size);
    void (*close)(PlatSound *s);
    void (*play)(PlatSound *s); // the buffer started playing
    // Optional: letting go of the card while the buffer is kept, and taking it again (0 with
    // a reason on failure). Without them, suspending closes the device and resuming opens it.
    void (*suspend)(PlatSound *s);
    int32_t (*resume)(PlatSound *s, char *err, int32_t err_size);
};

extern const PlatSoundDevice plat_sdl_sound_device;
extern const PlatSoundDevice plat_null_sound_device;
int32_t plat_sdl_sound_output_count();
int32_t plat_sdl_sound_output_name(int32_t index, char *buf, int32_t size);
extern const PlatSoundDevice plat_wasapi_sound_device; // Windows (plat_win32_sound.cpp)
int32_t plat_wasapi_output_count();
int32_t plat_wasapi_output_name(int32_t index, char *buf, int32_t size);

// Copies len bytes from the play cursor into out (none: only plays them) and advances it
// (wrapping, or stopping at the end of a buffer that does not loop); silence while stopped or
// lost. Runs on the device's
// thread: no allocation, no lock, no I/O.
void plat_sound_pull(PlatSound *s, uint8_t *out, int32_t len);
void plat_sound_error(char *err, int32_t n, const char *text);

// ---------------------------------------------------------------------------------------------
// Modal loops (plat_modal.cpp): menus, message boxes and later dialogs run their own loop on
// the message thread. Each turn calls the test hook, takes native events and presents what
// other threads blitted (so the screen keeps following the player), dispatches what is not
// input, and hands the loop its next input message.
enum { PLAT_MODAL_INPUT = 1, PLAT_MODAL_IDLE = 0, PLAT_MODAL_QUIT = -1, PLAT_MODAL_END = -2 };
// PLAT_MODAL_INPUT with m filled; IDLE after a short wait; QUIT when the quit message came (it is
// posted again for the outer loop); END when a headless loop has nothing left to wait for (no
// hook and no scripted input), so it ends with its default.
int32_t plat_modal_turn(PlatMsg *m);
void plat_wait_events(int32_t ms); // the backend's wait on the message thread, a sleep elsewhere

// A popup surface shown over its owner where it fits inside the owner's window, otherwise in a
// window of its own. Coordinates: sx, sy on the screen; the surface is drawn at 1x and zoomed
// like its host.
struct PlatPopup {
    PlatSurface *surf;
    PlatWindow *host; // the owner (overlay) or the popup's own window
    int32_t own;
    int32_t sx, sy;   // screen position of the top-left corner
    int32_t zoom;
};
// Native editor windows (plat_sdl_native.cpp): the close box of the one with this SDL window
// id marks it (1), or it is none of them (0); and a program window raised above them all, so
// that what opens over it is not hidden behind a plug-in's editor.
int32_t plat_native_window_mark_closed(uint32_t sdl_id);
void plat_native_windows_below(PlatWindow *w);
void plat_sdl_raise(PlatWindow *w);
// SDL was asked something of the display outside the event pump: the next look at the queue
// asks SDL for events (plat_sdl_window.cpp).
void plat_sdl_display_used();
// Asks RealtimeKit (over the system bus) to raise the thread with this TID of our process to
// SCHED_RR at the priority; 1 when it did, else 0 with the reason (plat_posix_rtkit.cpp).
int32_t plat_rtkit_make_realtime(int32_t tid, int32_t priority, char *why, int32_t why_size);
int32_t plat_popup_open(PlatPopup *p, PlatWindow *owner, int32_t sx, int32_t sy, int32_t width, int32_t height);
void plat_popup_close(PlatPopup *p);
void plat_popup_changed(PlatPopup *p); // the surface was redrawn
// The surface pixel under a screen point; 1 when the point is on the popup.
int32_t plat_popup_hit(const PlatPopup *p, PlatPoint pt, int32_t *x, int32_t *y);
// Moves the popup's top-left corner to a screen point. Over the owner while it fits inside the
// owner's window (on its pixel grid), otherwise in a window of its own from then on. 0 when it
// could not move (it stays where it was).
int32_t plat_popup_move(PlatPopup *p, int32_t sx, int32_t sy);

// Moving a dialog or a box by its caption, as a desktop's dialogs move: the frame follows the
// pointer from where both were at the press, and stays in reach (plat_drag_target).
struct PlatDrag {
    int32_t on;
    PlatPoint start; // the pointer at the press (as of the press, not as of its handling)
    int32_t x0, y0;  // the frame's top-left then
};
PlatPoint plat_pointer_screen(); // the pointer now, on the screen
// The letter or digit a caption's '&' must name for key vk to choose it: the layout's letter on
// that key (so Alt+Q on a French keyboard is the key a US keyboard labels A), else vk's own
// digit; 0 for other keys.
int32_t plat_key_letter(int32_t vk);
void plat_drag_begin(PlatDrag *g, int32_t x0, int32_t y0, PlatPoint press);
// Where the frame's top-left goes for the pointer now: moved by the pointer's way since the
// press, with the caption kept on the screen (its top row on it and at least
// PLAT_DRAG_KEEP pixels of its width), so the frame can always be taken back. width and
// caption_h are in screen pixels.
enum { PLAT_DRAG_KEEP = 48 };
PlatPoint plat_drag_target(const PlatDrag *g, int32_t width, int32_t caption_h);

// The look of menus and boxes.
enum : uint32_t {
    PLAT_UI_BG = 0x23272E, PLAT_UI_BORDER = 0x6A7385, PLAT_UI_TEXT = 0xE8E8E8, PLAT_UI_GRAYED = 0x7C828C,
    PLAT_UI_HILITE = 0x3B6EA8, PLAT_UI_HILITE_TEXT = 0xFFFFFF, PLAT_UI_SEPARATOR = 0x474E5A,
    PLAT_UI_CAPTION = 0x303845, PLAT_UI_BUTTON = 0x3A414D, PLAT_UI_BUTTON_HOT = 0x4A5261,
};
PlatFont *plat_ui_font(int32_t bold); // DejaVu Sans 13 px, made once
void plat_ui_release();               // at shutdown
// Draws a menu-style text: '&' underlines the next letter ("&&" is '&'); returns its width.
int32_t plat_ui_text(PlatSurface *s, const PlatFont *f, const char *text, int32_t x, int32_t y, uint32_t pixel);
int32_t plat_ui_text_width(const PlatFont *f, const char *text);
// The shortcut letter of a text (upper case), 0 when none.
int32_t plat_ui_shortcut(const char *text);

// Tests: the screen rectangle of item pos of the open menu at depth level (0 the menu tracked),
// and of button i of the open message box; 0 when not open.
int32_t plat_menu_item_screen_rect(int32_t level, int32_t pos, PlatRect *r);
PlatWindow *plat_menu_level_window(int32_t level); // the window showing that level
int32_t plat_box_button_screen_rect(int32_t i, PlatRect *r);
int32_t plat_box_screen_rect(PlatRect *r); // the whole box
PlatWindow *plat_box_window();
