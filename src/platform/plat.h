// The platform layer: windows and messages, 2D drawing into surfaces, popup menus and message
// boxes, the looping sound buffer, dynamic libraries, threads, the current folder and the
// settings store.
//
// Backends, chosen at run time by plat_init: PLAT_SDL (the program on Linux: SDL2 window, SDL
// audio), PLAT_WIN32 (the program on Windows: Win32 windows, GDI text, WASAPI sound) and
// PLAT_HEADLESS (tests: windows are surfaces only, input and message-box answers are scripted,
// sound goes to a virtual device whose play cursor the test moves). Drawing is the same code in
// both: every picture is drawn into our own surfaces, menus and boxes included; a backend only
// presents a window's surface on screen (zoomed) and turns native events into messages. Menus
// and boxes run modal loops on the message thread that keep presenting what other threads blit.
// No other part of the program includes SDL or OS headers.
//
// Conventions:
// - Functions return int32 1 for success and 0 for failure unless said otherwise.
// - Colours given to drawing functions (brushes, pens, text, colour keys) are Windows COLORREF
//   values 0x00BBGGRR, the form the skin files and the sprite records use; build them with
//   PLAT_RGB. Pixels stored in a surface are 0x00RRGGBB (top byte 0); convert with
//   plat_color_to_pixel / plat_pixel_to_color.
// - Rectangles are Windows-style: left and top inclusive, right and bottom exclusive.
// - Message ids, virtual-key codes, key lParam bits and accelerator flags are the Windows values,
//   because the keyboard configuration file and the window procedure rely on them.
// - Texts are byte strings in the program's 8-bit code page; bytes 0xA0..0xFF are drawn as
//   Latin-1, 0x80..0x9F as Windows-1252.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Backends
enum { PLAT_HEADLESS = 0, PLAT_SDL = 1, PLAT_WIN32 = 2 };
// The desktop backend of the system the program was built for.
#ifdef _WIN32
#define PLAT_DESKTOP PLAT_WIN32
#else
#define PLAT_DESKTOP PLAT_SDL
#endif

// Starts the platform with a backend; 1 on success, 0 when the backend cannot start (for
// PLAT_SDL: no video; the caller may fall back to headless). Calling it again switches backend
// after releasing the previous one's windows.
int32_t plat_init(int32_t backend);
void plat_shutdown();
int32_t plat_backend();

// ---------------------------------------------------------------------------------------------
// Basic records
typedef uint32_t PlatColor; // COLORREF 0x00BBGGRR
#define PLAT_RGB(r, g, b) ((PlatColor)(((uint32_t)(uint8_t)(r)) | ((uint32_t)(uint8_t)(g) << 8) | ((uint32_t)(uint8_t)(b) << 16)))
#define PLAT_GET_R(c) ((uint8_t)((c) & 0xFF))
#define PLAT_GET_G(c) ((uint8_t)(((c) >> 8) & 0xFF))
#define PLAT_GET_B(c) ((uint8_t)(((c) >> 16) & 0xFF))
#define PLAT_CLR_NONE 0xFFFFFFFFu // "no colour" (no colour key)

inline uint32_t plat_color_to_pixel(PlatColor c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline PlatColor plat_pixel_to_color(uint32_t p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

struct PlatRect {
    int32_t left, top, right, bottom;
};
struct PlatPoint {
    int32_t x, y;
};
struct PlatSize {
    int32_t cx, cy;
};

// ---------------------------------------------------------------------------------------------
// Surfaces: 32-bit pixels 0x00RRGGBB, rows top to bottom, pitch in pixels.
struct PlatSurface;

PlatSurface *plat_surface_create(int32_t width, int32_t height); // black; none when too large
void plat_surface_destroy(PlatSurface *s);
int32_t plat_surface_width(const PlatSurface *s);
int32_t plat_surface_height(const PlatSurface *s);
int32_t plat_surface_pitch(const PlatSurface *s); // pixels per row
uint32_t *plat_surface_pixels(PlatSurface *s);
uint32_t plat_get_pixel(const PlatSurface *s, int32_t x, int32_t y); // 0 outside
void plat_set_pixel(PlatSurface *s, int32_t x, int32_t y, uint32_t pixel); // ignored outside

// BMP files: 1, 4, 8 (palette, uncompressed or RLE8/RLE4), 16, 24 and 32 bits, bottom-up or
// top-down. Every field is checked against the file's size; a bad file returns none and, when
// err is given, a short reason in it ("not a BMP file", "truncated file", ...).
// A caller that knows how large its pictures can be gives the bound (0: none but the
// surfaces' own): a larger picture is refused from its header, before its pixels are made
// ("too large (W x H pixels, at most ...)"), however few bytes its compression took.
struct PlatBmpBound {
    int32_t width, height; // at most this wide and this high
    int64_t pixels;        // at most this many in all
};
PlatSurface *plat_bmp_load(const char *path, char *err, int32_t err_size, const PlatBmpBound *bound = nullptr);
PlatSurface *plat_bmp_load_memory(const void *data, size_t size, char *err, int32_t err_size,
                                  const PlatBmpBound *bound = nullptr);
// Writes a 24-bit bottom-up BMP (used by tools and tests).
int32_t plat_bmp_save(const PlatSurface *s, const char *path);

// Copies; every copy is clipped to both surfaces.
void plat_blit(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx,
               int32_t sy, int32_t w, int32_t h);
// As plat_blit, leaving destination pixels where the source pixel equals the key colour.
void plat_blit_key(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx,
                   int32_t sy, int32_t w, int32_t h, PlatColor key);
// 50 % blend: each channel becomes (dst + src) / 2, truncated. A key colour (or PLAT_CLR_NONE)
// leaves keyed source pixels out.
void plat_blit_blend50(PlatSurface *dst, int32_t dx, int32_t dy, const PlatSurface *src,
                       int32_t sx, int32_t sy, int32_t w, int32_t h, PlatColor key);

// Image lists: a bitmap cut into `frames` equal frames from left to right, each
// bitmap width / frames (integer division) wide and as high as the bitmap. The list keeps its
// own copy of the pixels.
struct PlatImageList;
PlatImageList *plat_imagelist_create(const PlatSurface *bitmap, int32_t frames); // none if frames < 1 or frame width 0
int32_t plat_imagelist_destroy(PlatImageList *il); // 1; 0 for none
int32_t plat_imagelist_count(const PlatImageList *il);
int32_t plat_imagelist_frame_width(const PlatImageList *il);
int32_t plat_imagelist_frame_height(const PlatImageList *il);
enum {
    PLAT_DRAW_NORMAL = 0, // plain copy
    PLAT_DRAW_KEY = 1,    // colour-key transparency with the given key
    PLAT_DRAW_BLEND50 = 2 // 50 % blend over the destination (combinable with PLAT_DRAW_KEY)
};
// Draws a frame at (x, y); 0 when the frame does not exist.
int32_t plat_imagelist_draw(const PlatImageList *il, int32_t frame, PlatSurface *dst, int32_t x,
                            int32_t y);
// Draws the top-left w x h pixels of a frame (clamped to the frame) with a mode above.
int32_t plat_imagelist_draw_ex(const PlatImageList *il, int32_t frame, PlatSurface *dst, int32_t x,
                               int32_t y, int32_t w, int32_t h, int32_t mode, PlatColor key);

// Brushes and rectangle fills.
struct PlatBrush;
PlatBrush *plat_brush_create(PlatColor c);
void plat_brush_destroy(PlatBrush *b);
PlatColor plat_brush_color(const PlatBrush *b);
void plat_fill_rect(PlatSurface *dst, const PlatRect *r, const PlatBrush *b);
void plat_fill_rect_color(PlatSurface *dst, const PlatRect *r, PlatColor c);

// Pens and lines. A line from (x0, y0) to (x1, y1) excludes its end point, as Windows' LineTo
// does. Width 0 and 1 draw one-pixel lines; a wider pen draws a width x width square per point.
// A dotted pen draws 3 pixels on, 3 off, counted from the line's first pixel (the pattern
// continues along a polyline); the gaps are left untouched.
enum { PLAT_PS_SOLID = 0, PLAT_PS_DOT = 2 };
struct PlatPen;
PlatPen *plat_pen_create(int32_t style, int32_t width, PlatColor c);
void plat_pen_destroy(PlatPen *p);
void plat_line(PlatSurface *dst, const PlatPen *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// n points draw n - 1 joined segments, each without its end point (so the last point is not
// drawn), the dot pattern running on across the joints.
void plat_polyline(PlatSurface *dst, const PlatPen *p, const PlatPoint *pts, int32_t n);

// Fonts. face is a family name found through fontconfig; a face that is not installed falls
// back to DejaVu Sans (DejaVu Sans Mono when fixed_pitch is non-zero, Bold variants when
// weight >= 600). "System" is a fixed-pitch face drawn in cells of exactly 8 x 16 pixels whatever
// the height asked for. height is the cell height in pixels as for CreateFont (a negative
// height is taken as its magnitude). Glyphs are rendered once at creation without
// anti-aliasing, so text is the same on every run and on both backends, and drawing text never
// calls into SDL (any thread may draw into its own surface).
struct PlatFont;
PlatFont *plat_font_create(const char *face, int32_t height, int32_t weight, int32_t fixed_pitch);
void plat_font_destroy(PlatFont *f);
int32_t plat_font_height(const PlatFont *f);
// Width and height of a text in a font (height is the font's cell height, also for "").
PlatSize plat_text_extent(const PlatFont *f, const char *text);
// Text with its top-left at (x, y). Opaque text fills its extent with bg first; transparent
// text draws only the glyph pixels in fg.
void plat_text_draw(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x, int32_t y,
                    PlatColor fg, PlatColor bg, int32_t transparent);
// Tests: 0 draws text pixel by pixel from the glyph masks (the reference), 1 (the start) from
// the runs cached per glyph row. Both give the same pixels.
void plat_text_use_runs(int32_t on);
// ExtTextOut with ETO_OPAQUE | ETO_CLIPPED: fills the box with bg (unless transparent), then
// draws the text at (x, y) clipped to the box.
void plat_text_draw_clipped(PlatSurface *dst, const PlatFont *f, const char *text, int32_t x,
                            int32_t y, const PlatRect *box, PlatColor fg, PlatColor bg,
                            int32_t transparent);

// ---------------------------------------------------------------------------------------------
// Windows and messages
struct PlatWindow;

// Message ids (Windows values).
enum : uint32_t {
    PLAT_WM_CREATE = 0x0001,
    PLAT_WM_DESTROY = 0x0002,
    PLAT_WM_MOVE = 0x0003,
    PLAT_WM_ACTIVATE = 0x0006,
    PLAT_WM_PAINT = 0x000F,
    PLAT_WM_CLOSE = 0x0010,
    PLAT_WM_QUIT = 0x0012,
    PLAT_WM_ERASEBKGND = 0x0014,
    PLAT_WM_SETICON = 0x0080,
    PLAT_WM_NCPAINT = 0x0085,
    PLAT_WM_KEYDOWN = 0x0100,
    PLAT_WM_KEYUP = 0x0101,
    PLAT_WM_CHAR = 0x0102,
    PLAT_WM_SYSKEYDOWN = 0x0104,
    PLAT_WM_SYSKEYUP = 0x0105,
    PLAT_WM_COMMAND = 0x0111,
    PLAT_WM_MOUSEMOVE = 0x0200,
    PLAT_WM_LBUTTONDOWN = 0x0201,
    PLAT_WM_LBUTTONUP = 0x0202,
    PLAT_WM_LBUTTONDBLCLK = 0x0203,
    PLAT_WM_RBUTTONDOWN = 0x0204,
    PLAT_WM_RBUTTONUP = 0x0205,
    PLAT_WM_RBUTTONDBLCLK = 0x0206,
    PLAT_WM_MBUTTONDOWN = 0x0207,
    PLAT_WM_MBUTTONUP = 0x0208,
    PLAT_WM_MBUTTONDBLCLK = 0x0209,
    PLAT_WM_MOUSEWHEEL = 0x020A,
    PLAT_WM_USER = 0x0400,
};

// Mouse-message wParam key flags.
enum { PLAT_MK_LBUTTON = 1, PLAT_MK_RBUTTON = 2, PLAT_MK_SHIFT = 4, PLAT_MK_CONTROL = 8, PLAT_MK_MBUTTON = 0x10 };
#define PLAT_WHEEL_DELTA 120

// Windows virtual-key codes.
enum {
    PLAT_VK_LBUTTON = 0x01, PLAT_VK_RBUTTON = 0x02, PLAT_VK_MBUTTON = 0x04,
    PLAT_VK_BACK = 0x08, PLAT_VK_TAB = 0x09, PLAT_VK_CLEAR = 0x0C, PLAT_VK_RETURN = 0x0D,
    PLAT_VK_SHIFT = 0x10, PLAT_VK_CONTROL = 0x11, PLAT_VK_MENU = 0x12, PLAT_VK_PAUSE = 0x13,
    PLAT_VK_CAPITAL = 0x14, PLAT_VK_ESCAPE = 0x1B, PLAT_VK_SPACE = 0x20, PLAT_VK_PRIOR = 0x21,
    PLAT_VK_NEXT = 0x22, PLAT_VK_END = 0x23, PLAT_VK_HOME = 0x24, PLAT_VK_LEFT = 0x25,
    PLAT_VK_UP = 0x26, PLAT_VK_RIGHT = 0x27, PLAT_VK_DOWN = 0x28, PLAT_VK_SNAPSHOT = 0x2C,
    PLAT_VK_INSERT = 0x2D, PLAT_VK_DELETE = 0x2E,
    // '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A
    PLAT_VK_LWIN = 0x5B, PLAT_VK_RWIN = 0x5C, PLAT_VK_APPS = 0x5D,
    PLAT_VK_NUMPAD0 = 0x60, // ..PLAT_VK_NUMPAD9 = 0x69
    PLAT_VK_MULTIPLY = 0x6A, PLAT_VK_ADD = 0x6B, PLAT_VK_SEPARATOR = 0x6C, PLAT_VK_SUBTRACT = 0x6D,
    PLAT_VK_DECIMAL = 0x6E, PLAT_VK_DIVIDE = 0x6F,
    PLAT_VK_F1 = 0x70, // ..PLAT_VK_F24 = 0x87
    PLAT_VK_NUMLOCK = 0x90, PLAT_VK_SCROLL = 0x91,
    // Only for plat_key_state and the headless key scripts: the left or right key itself.
    // Key messages always carry the generic PLAT_VK_SHIFT / CONTROL / MENU.
    PLAT_VK_LSHIFT = 0xA0, PLAT_VK_RSHIFT = 0xA1, PLAT_VK_LCONTROL = 0xA2, PLAT_VK_RCONTROL = 0xA3,
    PLAT_VK_LMENU = 0xA4, PLAT_VK_RMENU = 0xA5,
    PLAT_VK_OEM_1 = 0xBA, PLAT_VK_OEM_PLUS = 0xBB, PLAT_VK_OEM_COMMA = 0xBC,
    PLAT_VK_OEM_MINUS = 0xBD, PLAT_VK_OEM_PERIOD = 0xBE, PLAT_VK_OEM_2 = 0xBF,
    PLAT_VK_OEM_3 = 0xC0, PLAT_VK_OEM_4 = 0xDB, PLAT_VK_OEM_5 = 0xDC, PLAT_VK_OEM_6 = 0xDD,
    PLAT_VK_OEM_7 = 0xDE, PLAT_VK_OEM_102 = 0xE2,
};

// Key-message lParam, as Windows builds it: bits 0-15 repeat count (1), 16-23 scan code (PC set
// 1), bit 24 extended key (right Control, right Alt, the cursor block, keypad Enter and /, ...),
// bit 29 Alt held (system keys), bit 30 previous key state (1 on repeats and releases), bit 31
// transition (1 on release). Right Control is PLAT_VK_CONTROL, scan 0x1D with the extended bit;
// right Shift is PLAT_VK_SHIFT with scan code 0x36 (left Shift 0x2A).
#define PLAT_KEY_LPARAM_EXTENDED (1u << 24)
#define PLAT_KEY_LPARAM_ALT (1u << 29)
#define PLAT_KEY_LPARAM_PREVIOUS (1u << 30)
#define PLAT_KEY_LPARAM_UP (1u << 31)
#define PLAT_KEY_SCAN(lp) ((int32_t)(((uint32_t)(lp) >> 16) & 0xFF))

// Word helpers for wParam and lParam.
#define PLAT_LOWORD(v) ((uint16_t)((uintptr_t)(v) & 0xFFFF))
#define PLAT_HIWORD(v) ((uint16_t)(((uintptr_t)(v) >> 16) & 0xFFFF))
#define PLAT_GET_X_LPARAM(lp) ((int32_t)(int16_t)PLAT_LOWORD(lp))
#define PLAT_GET_Y_LPARAM(lp) ((int32_t)(int16_t)PLAT_HIWORD(lp))
#define PLAT_GET_WHEEL_DELTA(wp) ((int32_t)(int16_t)PLAT_HIWORD(wp))
#define PLAT_MAKELPARAM(lo, hi) ((intptr_t)(uint32_t)(((uint32_t)(uint16_t)(lo)) | ((uint32_t)(uint16_t)(hi) << 16)))
#define PLAT_MAKEWPARAM(lo, hi) ((uintptr_t)(uint32_t)(((uint32_t)(uint16_t)(lo)) | ((uint32_t)(uint16_t)(hi) << 16)))

struct PlatMsg {
    PlatWindow *window; // none for the quit message and thread messages
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    uint32_t time; // ms since plat_init
    PlatPoint pt;  // pointer position on the screen when the message was made
};

typedef intptr_t (*PlatWndProc)(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// A borderless window with a title, width x height client pixels, centred on the primary screen
// (x = (screen width - width) / 2, y likewise, truncating). It receives PLAT_WM_CREATE from
// inside this call, then is shown and gets a first paint through the queue. Its client area is
// a surface of the window's size, initially black.
PlatWindow *plat_window_create(const char *title, int32_t width, int32_t height, PlatWndProc proc,
                               void *user);
// Sends PLAT_WM_DESTROY, then releases the window. Safe to call once per window.
int32_t plat_window_destroy(PlatWindow *w);
void *plat_window_user(PlatWindow *w);
void plat_window_set_user(PlatWindow *w, void *user);
int32_t plat_window_set_icon(PlatWindow *w, const PlatSurface *icon);
// The window's caption (cut to 255 bytes), as the desktop shows it.
void plat_window_set_title(PlatWindow *w, const char *title);
const char *plat_window_title(PlatWindow *w);
// Window rectangle in screen pixels.
int32_t plat_window_rect(PlatWindow *w, PlatRect *r);
// Moves and resizes (the client surface keeps its size in this program; only the position
// is honoured beyond that). A repaint invalidates the whole window.
int32_t plat_window_move(PlatWindow *w, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint);
int32_t plat_window_minimize(PlatWindow *w);
int32_t plat_window_is_minimized(PlatWindow *w);
// Adds a rectangle (none = the whole client area) to the region to repaint; a PLAT_WM_PAINT
// follows when no other message waits. With erase, PLAT_WM_ERASEBKGND is sent from
// plat_begin_paint first.
int32_t plat_window_invalidate(PlatWindow *w, const PlatRect *r, int32_t erase);
// Painting: between begin and end the window's client surface may be drawn into (it is locked
// against other threads' plat_window_blit); end presents it and validates the region.
PlatSurface *plat_begin_paint(PlatWindow *w, PlatRect *update);
void plat_end_paint(PlatWindow *w);
// Copies part of a surface into the window's client area at (dx, dy) and has it shown; any
// thread may call it (the SDL backend presents on the message thread at its next message
// check).
int32_t plat_window_blit(PlatWindow *w, int32_t dx, int32_t dy, const PlatSurface *src,
                         int32_t sx, int32_t sy, int32_t width, int32_t height);
// Between a hold and its release the main thread's blits to w are not shown one by one: the
// release shows them all in one present (a redraw that copies several pieces).
void plat_window_hold_present(PlatWindow *w, int32_t hold);
// The pixels the window shows now, copied into dst (of at least the client size): read back
// from the renderer for SDL, from the client surface for headless.
int32_t plat_window_read_pixels(PlatWindow *w, PlatSurface *dst);
// What a window presented last, zoomed as shown, with what is drawn over it (dialogs, menus)
// (headless: the composed frame; SDL: read back from the renderer). dst must be at least
// width x zoom by height x zoom. Tests and the pictures of the guide.
int32_t plat_window_read_presented(PlatWindow *w, PlatSurface *dst);
void plat_screen_size(int32_t *width, int32_t *height);

// Integer zoom at presentation: the program draws at 1x into the client surface and the window
// shows every pixel as a zoom x zoom block, so the screen stays readable on a HiDPI display.
// Mouse positions in messages stay client pixels (divided to match), plat_window_rect gives the
// window's size on the screen, and menus and boxes over a window take its zoom.
// The zoom that suits the desktop: from its DPI (96 per step, rounded), never so large that an
// 800 x 600 window leaves the screen; 1 headless.
int32_t plat_display_zoom_auto();
// 1, 2 or 3 (0 for anything else): resizes the window about its centre and presents again.
int32_t plat_window_set_zoom(PlatWindow *w, int32_t zoom);
int32_t plat_window_zoom(PlatWindow *w);

// The message loop, as in Windows: peek without waiting (remove or not), get (waits; 0 for
// the quit message), dispatch to the window's procedure.
int32_t plat_peek_message(PlatMsg *m, int32_t remove);
int32_t plat_get_message(PlatMsg *m);
intptr_t plat_dispatch_message(const PlatMsg *m);
// The loop's sleep of ms between looks at an empty queue (the desktop waits on its display
// meanwhile, so that the next peek asks the window system only when something came).
void plat_loop_sleep(int32_t ms);
// Queues a message for a window (any thread).
int32_t plat_post_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Calls the window's procedure now, on the calling thread.
intptr_t plat_send_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
void plat_post_quit(int32_t code);
// Default processing: PLAT_WM_PAINT validates (painting nothing), PLAT_WM_CLOSE destroys the
// window, everything else returns 0.
intptr_t plat_def_window_proc(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Key messages come from physical key positions: a key sends the virtual-key code it has at its
// place on a US layout (letters, digits, punctuation), whatever layout the desktop uses, so the
// note keys lie where a tracker musician expects them. Characters (PLAT_WM_CHAR, from the
// layout and the input method) come only while text input is on, which an edit control asks for
// while it has the focus; off (the start state), an input method never sees, nor swallows, a key.
void plat_text_input(PlatWindow *w, int32_t on);
// The letter (upper case) the desktop's layout puts on the key that sends vk; 0 for none.
// Menus' Alt letters are matched with it.
int32_t plat_layout_letter(int32_t vk);
int32_t plat_text_input_active();

// 1 while a key is held; takes generic (PLAT_VK_SHIFT) and sided (PLAT_VK_RSHIFT) codes and the
// mouse buttons.
int32_t plat_key_state(int32_t vk);

// Mouse capture: while captured, the window gets mouse messages outside its area too.
int32_t plat_set_capture(PlatWindow *w);
int32_t plat_release_capture();
PlatWindow *plat_get_capture();

// Accelerators. Entries in the layout of Windows' ACCEL. An entry matches a key-down (or
// system key-down) message when it has FVIRTKEY, its key equals the message's virtual-key code
// and its Shift, Control and Alt flags equal exactly the modifiers held; the window then gets
// PLAT_WM_COMMAND with wParam = MAKEWPARAM(cmd, 1) synchronously. Entries without FVIRTKEY
// never match (the program binds virtual keys only).
enum { PLAT_FVIRTKEY = 1, PLAT_FNOINVERT = 2, PLAT_FSHIFT = 4, PLAT_FCONTROL = 8, PLAT_FALT = 16 };
struct PlatAccelEntry {
    uint8_t fVirt;
    uint16_t key;
    uint16_t cmd;
};
struct PlatAccel;
PlatAccel *plat_accel_create(const PlatAccelEntry *entries, int32_t count); // none if count < 1
void plat_accel_destroy(PlatAccel *a);
// 1 when the message was turned into a command (it must then not be dispatched).
int32_t plat_translate_accelerator(PlatWindow *w, const PlatAccel *a, const PlatMsg *m);
// The command an accelerator table would produce for a key and modifiers (PLAT_FSHIFT |
// PLAT_FCONTROL | PLAT_FALT); 0 when none matches.
int32_t plat_accel_lookup(const PlatAccel *a, int32_t vk, int32_t modifiers);

// ---------------------------------------------------------------------------------------------
// Headless input scripts (also usable with the SDL backend: the events enter the same queue).
// Keys take a virtual-key code; PLAT_VK_RSHIFT, PLAT_VK_RCONTROL and PLAT_VK_RMENU press the
// right-hand key (the message says PLAT_VK_SHIFT etc. with the right key's scan and extended
// bits), PLAT_VK_LSHIFT etc. or the generic codes the left one. A key-down of a key already
// held is a repeat (previous-state bit set).
void plat_headless_key(PlatWindow *w, int32_t vk, int32_t down);
void plat_headless_char(PlatWindow *w, int32_t ch);
void plat_headless_mouse_move(PlatWindow *w, int32_t x, int32_t y);
// button 0 left, 1 right, 2 middle; double_click gives the DBLCLK message instead of DOWN.
void plat_headless_mouse_button(PlatWindow *w, int32_t button, int32_t down, int32_t x, int32_t y,
                                int32_t double_click);
// delta in wheel units (PLAT_WHEEL_DELTA per notch, positive away from the user).
void plat_headless_wheel(PlatWindow *w, int32_t delta);
void plat_headless_set_screen_size(int32_t width, int32_t height); // 1024 x 768 at start

// ---------------------------------------------------------------------------------------------
// Popup menus. A menu is a list of items: strings (with '&' before the shortcut letter, "&&" for
// a literal '&', and an optional tab before text shown right-aligned), separators, and popup
// items that open a submenu. Shown in the layer's own flat dark look (DejaVu Sans), over the
// owner's surface where it fits inside the owner's window, in a window of its own otherwise.
struct PlatMenu;
enum { PLAT_MF_STRING = 0x0000, PLAT_MF_GRAYED = 0x0001, PLAT_MF_CHECKED = 0x0008, PLAT_MF_POPUP = 0x0010, PLAT_MF_SEPARATOR = 0x0800 };
PlatMenu *plat_menu_create();
void plat_menu_destroy(PlatMenu *m);                       // with its submenus
// id_or_submenu is the command id, or for PLAT_MF_POPUP the submenu (then owned by m).
int32_t plat_menu_append(PlatMenu *m, uint32_t flags, uintptr_t id_or_submenu, const char *text); // '&' marks the shortcut letter
int32_t plat_menu_count(const PlatMenu *m);
// Removes the items from pos `count` on (lists that change, such as recent files).
int32_t plat_menu_truncate(PlatMenu *m, int32_t count);
// An item's command id and text; 0 when there is no such item.
int32_t plat_menu_item(const PlatMenu *m, int32_t pos, uintptr_t *id, char *text, int32_t size);
PlatMenu *plat_menu_submenu(PlatMenu *m, int32_t pos);     // none when not a popup item
// Replaces an item's text (a tab puts what follows it at the right: the item's shortcut).
int32_t plat_menu_set_text(PlatMenu *m, int32_t pos, const char *text);
// Opens at screen point (x, y) and runs a modal loop until an item is chosen or the menu is cancelled; a chosen item posts PLAT_WM_COMMAND (wParam = MAKEWPARAM(id, 0), lParam 0) to owner. Returns the id chosen, 0 when cancelled.
// Mouse: hover highlights, a click (or a press dragged onto an item and released) chooses, a press
// outside every open menu cancels. Keys: Up/Down (separators skipped), Right/Left into and out of
// submenus, Enter, Esc (closes one level), the shortcut letters. Grayed items are never chosen.
// While it runs, the loop keeps presenting what other threads blit into the windows, and
// dispatches the messages that are not input (paint, posted commands).
int32_t plat_menu_track(PlatMenu *m, int32_t x, int32_t y, PlatWindow *owner);
// Headless/tests: called on every turn of any modal loop (menus, message boxes, later dialogs) so a test can script input while it runs; when no hook is set and no scripted input is queued, a headless modal loop ends with its default (menu: cancel; box: the scripted answer queue's rule).
void plat_headless_set_modal_hook(void (*fn)(void *user), void *user);

// ---------------------------------------------------------------------------------------------
// Message boxes. Every box prints "[caption] text" to standard output. Scripted answers
// (plat_headless_answer) come first on both backends. Otherwise the layer draws the box itself
// (centred over the owner, or in a window of its own) and runs a modal loop on the message
// thread that keeps presenting what other threads blit: Enter answers the focused button (Yes or
// OK at first), Esc No (OK in an OK box), Y and N, Tab/Left/Right move the focus, a click on a
// button answers. Headless, a box with no hook and no scripted input left ends with OK for an
// OK box and No for a Yes/No box. Asked from another thread, the SDL backend uses a native box.
enum {
    PLAT_MB_OK = 0x00,
    PLAT_MB_YESNO = 0x04,
    PLAT_MB_ICONSTOP = 0x10,
    PLAT_MB_ICONQUESTION = 0x20,
    PLAT_MB_ICONWARNING = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
};
enum { PLAT_IDOK = 1, PLAT_IDCANCEL = 2, PLAT_IDYES = 6, PLAT_IDNO = 7 };
int32_t plat_message_box(PlatWindow *owner, const char *text, const char *caption, uint32_t flags);
void plat_headless_answer(int32_t id); // queue an answer (PLAT_IDYES...)
void plat_headless_clear_answers();
int32_t plat_message_box_count(); // boxes shown since plat_init (tests)
// Shows a box with the stop icon and OK, then ends the program with exit code 1.
[[noreturn]] void plat_fatal(PlatWindow *owner, const char *text, const char *caption);

// ---------------------------------------------------------------------------------------------
// Sound: a looping buffer of 16-bit little-endian PCM. Results are HRESULT-like: 0 success,
// PLAT_SOUND_ERR_LOST when the buffer was lost (restore it, then write it again), other
// negative values for failures.
#define PLAT_SOUND_OK 0
#define PLAT_SOUND_ERR_LOST ((int32_t)0x88780096)
#define PLAT_SOUND_ERR_FAIL ((int32_t)0x80004005)
// The null device plays into nothing: its play cursor advances with real time at the format's
// byte rate, as a sound card's would, so a program without a working card still plays on.
enum { PLAT_SOUND_DEVICE_AUTO = 0, PLAT_SOUND_DEVICE_SDL = 1, PLAT_SOUND_DEVICE_VIRTUAL = 2, PLAT_SOUND_DEVICE_NULL = 3,
       PLAT_SOUND_DEVICE_WASAPI = 4 };
// Which device plat_sound_create uses; AUTO (the start value) is SDL for the SDL backend,
// WASAPI (shared mode, event driven) for the Win32 backend and the virtual device for headless.
void plat_sound_set_device(int32_t device);
struct PlatSound;
// A buffer of `bytes` bytes for the format; none when the device cannot be opened (err tells
// why). The SDL device plays it through an audio callback that copies from the play cursor and
// advances it; the virtual device only moves its cursor when the test says so.
PlatSound *plat_sound_create(int32_t rate, int32_t bits, int32_t channels, int32_t bytes, char *err,
                             int32_t err_size);
void plat_sound_destroy(PlatSound *s);
// The device a buffer plays on (PLAT_SOUND_DEVICE_SDL, _VIRTUAL or _NULL; never AUTO).
int32_t plat_sound_device_of(const PlatSound *s);
int32_t plat_sound_size(const PlatSound *s);
// Locks `bytes` at `offset` (both taken inside the buffer); the range comes back in two parts,
// the second present (non-zero size) when it wraps the end.
int32_t plat_sound_lock(PlatSound *s, int32_t offset, int32_t bytes, void **part1, int32_t *size1,
                        void **part2, int32_t *size2);
int32_t plat_sound_unlock(PlatSound *s, void *part1, int32_t size1, void *part2, int32_t size2);
int32_t plat_sound_play(PlatSound *s, int32_t looping);
int32_t plat_sound_stop(PlatSound *s);
int32_t plat_sound_playing(const PlatSound *s);
int32_t plat_sound_get_position(PlatSound *s, int32_t *play_cursor);
int32_t plat_sound_restore(PlatSound *s);
// Sleep and wake of the device (GUI thread, while nothing writes the buffer): suspended, the
// device lets go of the card and its own thread ends, so nothing wakes for sound; the cursor
// stands and nothing counts as played. Resume takes the card again and plays on from the
// cursor what the buffer holds. Resume is 0, with the reason in err, when the card cannot be
// taken again; the buffer then stays suspended (destroy it, or try again). Both are 1 when
// the buffer is already as asked.
int32_t plat_sound_suspend(PlatSound *s);
int32_t plat_sound_resume(PlatSound *s, char *err, int32_t err_size);
int32_t plat_sound_suspended(const PlatSound *s);
// Test hooks: move the virtual play cursor (any device: stored modulo the size), lose the
// buffer (the next calls answer PLAT_SOUND_ERR_LOST until a restore succeeds; restore fails
// `failing_restores` times first), read the bytes, count the bytes the device has played
// (the virtual device, while playing, plays what its cursor moves forward over).
// plat_sound_advance makes the virtual device play `bytes`, laps of the buffer included.
void plat_sound_set_position(PlatSound *s, int32_t play_cursor);
void plat_sound_advance(PlatSound *s, int64_t bytes);
void plat_sound_lose(PlatSound *s, int32_t failing_restores);
const uint8_t *plat_sound_data(const PlatSound *s);
// Bytes the device has played since the buffer was created; the driver's underrun count
// comes from it.
int64_t plat_sound_bytes_played(const PlatSound *s);
// Output devices by name. The list is SDL's playback devices for the SDL backend, the names a
// test set with plat_sound_set_test_outputs for headless. plat_sound_set_output chooses the
// device the next plat_sound_create opens (an empty name or none: the system's default); a
// named device that cannot be opened fails the create. plat_sound_set_period sets the frames
// asked of the device per callback (0: 512).
int32_t plat_sound_output_count();
int32_t plat_sound_output_name(int32_t index, char *buf, int32_t size);
void plat_sound_set_output(const char *name);
void plat_sound_set_period(int32_t frames);
void plat_sound_set_test_outputs(const char *const *names, int32_t count);
// The name the buffer's device was opened with ("" for the default) and the bytes the device
// itself holds ahead of the play cursor, as the device reported them when it opened (0 for
// devices that hold none).
const char *plat_sound_output_of(const PlatSound *s);
int32_t plat_sound_device_bytes(const PlatSound *s);

// ---------------------------------------------------------------------------------------------
// Dynamic libraries.
struct PlatLib;
PlatLib *plat_lib_open(const char *path); // none on failure, see plat_lib_error
void plat_lib_close(PlatLib *l);
void *plat_lib_symbol(PlatLib *l, const char *name); // may come from a dependency
// The symbol only when it is defined by the library itself, not by a library it depends on.
void *plat_lib_own_symbol(PlatLib *l, const char *name);
const char *plat_lib_error(); // the last failure's text, "" when none

// Native windows for plug-in editors (plat_sdl_native.cpp): a plain captioned window of the
// given client size whose native id (the X11 window id) a plug-in opens its own editor on.
// None with the headless backend or on a desktop without X11. Its close box only marks it
// (plat_native_window_close_requested): the owner closes it. GUI thread only.
struct PlatNativeWindow;
// 1 when native windows can be made (the SDL backend on X11).
int32_t plat_native_windows_available();
PlatNativeWindow *plat_native_window_create(const char *title, int32_t width, int32_t height);
uintptr_t plat_native_window_id(const PlatNativeWindow *w);
int32_t plat_native_window_resize(PlatNativeWindow *w, int32_t width, int32_t height);
int32_t plat_native_window_size(const PlatNativeWindow *w, int32_t *width, int32_t *height);
void plat_native_window_destroy(PlatNativeWindow *w);
void plat_native_window_set_title(PlatNativeWindow *w, const char *title);
// 1 once the user pressed the window's close box (asked again: 0 until the next press).
int32_t plat_native_window_close_requested(PlatNativeWindow *w);
// Queues what the desktop sends when the window's close box is pressed (scripted sessions
// and tests; the message loop takes it as it takes the real one).
void plat_native_window_post_close(PlatNativeWindow *w);
// Work the message loop does whenever it looks for messages (the plug-in editors' idle).
typedef void (*PlatIdleHook)();
void plat_set_idle_hook(PlatIdleHook hook);
void plat_run_idle_hook();

// Helper processes. plat_process_run starts argv[0] (a path; argv ends with a null entry) with
// standard input from /dev/null, standard error shared and standard output in a pipe, and
// collects at most size - 1 bytes of that output (NUL-terminated) until the program ends. A
// program still running after timeout_ms is killed. 1 when it ran (r says how it ended), 0
// when it could not be started.
enum { PLAT_PROC_FAILED = 0, PLAT_PROC_EXITED = 1, PLAT_PROC_SIGNALED = 2, PLAT_PROC_TIMEOUT = 3 };
struct PlatProcessResult {
    int32_t how;  // PLAT_PROC_*
    int32_t code; // the exit code, or the signal that ended it
};
int32_t plat_process_run(const char *const *argv, char *out, int32_t size, int32_t timeout_ms,
                         PlatProcessResult *r);
const char *plat_signal_name(int32_t sig);
// Bytes written to the file descriptor pass as they are: Windows' text mode would put a CR
// before every LF (a WAV or a report line sent down a pipe); nothing to do elsewhere.
void plat_fd_binary(int fd);
// The folder of the running program's file; 0 when it cannot be told.
int32_t plat_executable_folder(char *buf, int32_t size);
int32_t plat_file_executable(const char *path);

// Replaces the file at path with the bytes, so that a crash or a kill leaves either the old
// file or the new one: written to path.part beside it (a stale one from a killed save is
// removed first), flushed to the disk, then renamed over it. A symlink is written through
// to its target (the link stays a link); the old file's mode (and group, where allowed) is
// kept; a read-only file, a folder or what is not a regular file is refused. 1 when written;
// 0 with the reason in why ("is read-only", "No space left on device", ...) otherwise.
int32_t plat_file_replace(const char *path, const void *bytes, size_t size, char *why, int32_t why_size);
// Removes path.part when it is a regular file left by a save that did not end (a kill).
void plat_file_remove_stale_part(const char *path);

// Threads, sleeping, time.
struct PlatThread;
typedef void (*PlatThreadFn)(void *arg);
PlatThread *plat_thread_start(PlatThreadFn fn, void *arg);
void plat_thread_join(PlatThread *t);   // waits and releases
void plat_thread_detach(PlatThread *t); // releases; the thread runs on
void plat_sleep_ms(int32_t ms);
uint32_t plat_ticks_ms();
// A steady clock in microseconds (any thread, no allocation, no lock: the audio thread times
// its renders with it).
int64_t plat_now_us();
// Puts a thread (none: the calling one) in the system's real-time class (SCHED_FIFO at the
// given priority, 1..99) where the system allows it. 1 when it did; 0 with the reason in why
// when it is not allowed (an ordinary user without a real-time limit) and the thread stays as
// it was.
// Where the system refuses and a reason is asked for, RealtimeKit is asked over the system bus
// (Linux; a blocking call, so never from the audio thread, which passes no reason).
int32_t plat_thread_realtime(PlatThread *t, int32_t priority, char *why, int32_t why_size);

// A short mutex for the few guarded things.
struct PlatMutex;
PlatMutex *plat_mutex_create();
void plat_mutex_destroy(PlatMutex *m);
void plat_mutex_lock(PlatMutex *m);
int32_t plat_mutex_trylock(PlatMutex *m);
void plat_mutex_unlock(PlatMutex *m);

// The current folder. get returns 1 and the folder in buf (NUL-terminated) or 0 when it does
// not fit.
int32_t plat_get_cwd(char *buf, int32_t size);
int32_t plat_set_cwd(const char *path);
// The folder separator of file names on this platform ('/'; '\\' on Windows, which takes '/'
// as well).
#ifdef _WIN32
#define PLAT_PATH_SEP '\\'
#else
#define PLAT_PATH_SEP '/'
#endif

// ---------------------------------------------------------------------------------------------
// Settings store: named strings under keys, in one per-user file "settings" under
// $XDG_CONFIG_HOME/q4/ (~/.config/q4/ when unset). Every change rewrites the file atomically
// (temporary file, then rename). On Windows a key is the registry key of that path under
// HKEY_CURRENT_USER and each value a REG_SZ.
struct PlatSettings;
// Opens a key; with create, makes it when it does not exist. None when it does not exist (and
// create is 0), or when the folder cannot be made.
PlatSettings *plat_settings_open(const char *key, int32_t create);
void plat_settings_close(PlatSettings *s);
// Copies the value into buf (at most size - 1 bytes and a NUL); 0 and buf unchanged when the
// name is not set.
int32_t plat_settings_get(PlatSettings *s, const char *name, char *buf, int32_t size);
int32_t plat_settings_set(PlatSettings *s, const char *name, const char *value);
// The settings file's path (tests); on Windows the registry key the keys live under.
int32_t plat_settings_path(char *buf, int32_t size);
#ifdef _WIN32
// Tests: the keys live under this key of HKEY_CURRENT_USER instead of at its top ("" again).
void plat_settings_set_test_root(const char *key);
#endif
// A file of the user's cache folder for the program ($XDG_CACHE_HOME/q4/, ~/.cache/q4/ when
// that is unset or not absolute; on Windows %LOCALAPPDATA%\q4\cache\); make: the folder is
// created. 1 when buf holds the path.
int32_t plat_cache_path(const char *file, int32_t make, char *buf, int32_t size);

// The user's own folders: PLAT_FOLDER_STATE is where a program keeps what it makes for itself
// ($XDG_STATE_HOME/q4, or ~/.local/state/q4 when unset), PLAT_FOLDER_HOME the home folder. 0
// when the environment names none. Nothing is created.
enum { PLAT_FOLDER_STATE = 1, PLAT_FOLDER_HOME = 2 };
int32_t plat_user_folder(int32_t which, char *buf, int32_t size);
// Creates a folder and the folders above it (mode 0700); 1 when it is there.
int32_t plat_make_folders(const char *path);
// Writes a whole file through path + ".part", flushed to the disk and renamed into place, so
// the file is always the old one or the new one. Any thread. 1 when written.
int32_t plat_write_file_whole(const char *path, const void *data, size_t size);
// This process's id, and whether a process of that id runs.
int32_t plat_process_id();
int32_t plat_process_alive(int32_t pid);
// SIGTERM, SIGINT and SIGHUP only note the signal from now on (the handler does nothing
// else); the program asks plat_quit_signal (0, or the signal's number) and ends by itself.
// Modal loops end with their default once one came.
void plat_catch_quit_signals();
int32_t plat_quit_signal();
void plat_quit_signal_clear();
// The file is read once and then only when it changed; at most its first
// PLAT_SETTINGS_FILE_MAX bytes are read, and only what this store writes is kept (lines of
// [key] and name=value with valid names, values of at most PLAT_SETTINGS_VALUE_MAX bytes, a
// name once): the rest is dropped at the next write.
#define PLAT_SETTINGS_FILE_MAX (1 << 20)
#define PLAT_SETTINGS_VALUE_MAX 65536
// How many times the file has been read (tests).
int64_t plat_settings_reads();

// ---------------------------------------------------------------------------------------------
// Dialogs (plat_dialog.cpp). A template is data: the dialog's title, font and client size and
// its controls, all in dialog units. A unit is a quarter of the font's average character width
// across and an eighth of its height down (the font's base units), so a template keeps its
// proportions with its font. The layer draws the dialog itself, in the look of its menus and
// boxes, and runs it in a modal loop (a result) or as a window of its own (modeless).
// As a desktop's dialogs do, it moves with the pointer while its caption is held (a modal one
// drawn over its owner gets a window of its own once it would be cut off there; the caption
// always stays on the screen), and a caption's '&' letter, drawn underlined, is Alt+that letter
// (or the letter alone while the focus is not on a field that types): a button is pressed, a
// check box toggled, a radio button chosen, a label sends the focus to the control after it.
// These letters, like those of menus and boxes, are the desktop layout's letters on the keys.
enum {
    PLAT_CTL_STATIC = 1,  // a label
    PLAT_CTL_FRAME,       // an empty framed area
    PLAT_CTL_GROUP,       // a group box with its caption
    PLAT_CTL_BUTTON,      // a push button
    PLAT_CTL_DEFBUTTON,   // the default push button (Enter presses it)
    PLAT_CTL_CHECK,       // an auto check box
    PLAT_CTL_RADIO,       // an auto radio button (one checked per group)
    PLAT_CTL_EDIT,        // a single-line edit with a caret
    PLAT_CTL_LIST,        // a list box
    PLAT_CTL_COMBO,       // a drop-down list combo box (cy includes the dropped list)
    PLAT_CTL_VSCROLL,     // a pair of up/down arrows (a small vertical scroll bar)
    PLAT_CTL_HSCROLL,     // a pair of left/right arrows
};
// Control styles.
enum {
    PLAT_CS_DISABLED = 1,
    PLAT_CS_READONLY = 2,  // edits
    PLAT_CS_SORT = 4,      // lists and combos keep their entries sorted
    PLAT_CS_GROUPSTART = 8, // the first radio button of a group
    PLAT_CS_NOHSCROLL = 16, // an edit takes only as much text as fits its width
    PLAT_CS_NOTAB = 32,     // Tab skips it
};
struct PlatDlgItem {
    int32_t kind; // PLAT_CTL_*
    int32_t id;
    const char *text;
    int16_t x, y, cx, cy; // dialog units, in the client area
    uint32_t style;
};
struct PlatDlgTemplate {
    const char *title;
    const char *font; // face name ("Helv" ...)
    int32_t points;   // font size in points
    int16_t cx, cy;   // client size in dialog units
    const PlatDlgItem *items;
    int32_t count;
};

// Messages a dialog procedure receives (besides PLAT_WM_PAINT, PLAT_WM_CLOSE and the mouse
// messages, in client pixels): PLAT_WM_INITDIALOG before it is first shown, PLAT_WM_COMMAND
// with wParam MAKEWPARAM(control id, notification), PLAT_WM_VSCROLL / PLAT_WM_HSCROLL with
// wParam PLAT_SB_LINEUP or PLAT_SB_LINEDOWN and lParam the arrows' control id, PLAT_WM_DLGMOVE
// when the dialog moved (lParam: the client area's top-left on the screen). The procedure
// returns non-zero when it handled the message. Unhandled: PLAT_WM_CLOSE and the command
// PLAT_IDCANCEL end a modal dialog with PLAT_IDCANCEL (close a modeless one), PLAT_IDOK ends it
// with PLAT_IDOK. PLAT_WM_PAINT comes after the controls are drawn: the procedure may draw over
// them into plat_dialog_surface.
enum : uint32_t { PLAT_WM_INITDIALOG = 0x0110, PLAT_WM_HSCROLL = 0x0114, PLAT_WM_VSCROLL = 0x0115, PLAT_WM_DLGMOVE = 0x0003 };
// A modal dialog's procedure gets this whenever its loop waits for input (about every 5 ms), so
// it can do long work a piece at a time and show its progress.
enum : uint32_t { PLAT_WM_DLGIDLE = 0x0121 };
enum { PLAT_SB_LINEUP = 0, PLAT_SB_LINEDOWN = 1 };
enum { PLAT_BN_CLICKED = 0, PLAT_LBN_SELCHANGE = 1, PLAT_LBN_DBLCLK = 2, PLAT_EN_CHANGE = 0x0300 };
struct PlatDialog;
typedef intptr_t (*PlatDlgProc)(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Runs a dialog modally (centred over the owner); returns the result given to plat_dialog_end,
// 0 when the loop ended without one (a quit message, or a headless run with nothing scripted).
intptr_t plat_dialog_run(PlatWindow *owner, const PlatDlgTemplate *t, PlatDlgProc proc, void *user);
// A modeless dialog in a window of its own; it lives until closed (plat_dialog_destroy, or the
// default handling of close and Cancel). Its input comes through the ordinary message loop.
PlatDialog *plat_dialog_create(PlatWindow *owner, const PlatDlgTemplate *t, PlatDlgProc proc, void *user);
void plat_dialog_destroy(PlatDialog *d);
int32_t plat_dialog_alive(const PlatDialog *d);
void plat_dialog_end(PlatDialog *d, intptr_t result); // modal: the loop ends; modeless: closes
void *plat_dialog_user(PlatDialog *d);
PlatWindow *plat_dialog_window(PlatDialog *d); // the window showing it (for scripted input)
// The innermost dialog open (tests script it).
PlatDialog *plat_dialog_active();
// 1 when the window shows a modeless dialog: its keys are the dialog's, not the main
// window's accelerators'.
int32_t plat_dialog_owns_window(const PlatWindow *w);
// Dialog units to client pixels with the template font's base units.
void plat_dialog_base_units(PlatDialog *d, int32_t *bx, int32_t *by);
int32_t plat_dialog_item_rect(PlatDialog *d, int32_t id, PlatRect *r); // client pixels
// Where a combo box's list drops down, in client pixels (tests).
int32_t plat_dialog_drop_rect(PlatDialog *d, int32_t id, PlatRect *r);
int32_t plat_dialog_client_size(PlatDialog *d, int32_t *w, int32_t *h);
// The screen point of a client pixel (scripted mouse input).
PlatPoint plat_dialog_client_to_screen(PlatDialog *d, int32_t x, int32_t y);
// Custom drawing: the client surface (valid while the dialog is open); invalidate redraws it
// (controls first, then PLAT_WM_PAINT) and shows it.
PlatSurface *plat_dialog_surface(PlatDialog *d);
void plat_dialog_invalidate(PlatDialog *d);
// The dialog gets the mouse messages also outside its client area until released.
void plat_dialog_capture(PlatDialog *d, int32_t on);

// Controls.
int32_t plat_dialog_set_text(PlatDialog *d, int32_t id, const char *text);
int32_t plat_dialog_get_text(PlatDialog *d, int32_t id, char *buf, int32_t size); // length copied
int32_t plat_dialog_text_length(PlatDialog *d, int32_t id);
int32_t plat_dialog_check(PlatDialog *d, int32_t id, int32_t checked);
int32_t plat_dialog_checked(PlatDialog *d, int32_t id);
int32_t plat_dialog_enable(PlatDialog *d, int32_t id, int32_t enabled);
int32_t plat_dialog_enabled(PlatDialog *d, int32_t id);
int32_t plat_dialog_set_readonly(PlatDialog *d, int32_t id, int32_t readonly);
int32_t plat_dialog_set_focus(PlatDialog *d, int32_t id);
int32_t plat_dialog_focus(PlatDialog *d); // the focused control's id, 0 when none
int32_t plat_dialog_edit_limit(PlatDialog *d, int32_t id, int32_t chars);
int32_t plat_dialog_edit_select(PlatDialog *d, int32_t id, int32_t start, int32_t end); // end -1: to the end
int32_t plat_dialog_edit_selection(PlatDialog *d, int32_t id, int32_t *start, int32_t *end);
// Lists and combos: add returns the entry's index (sorted where the style says), -1 on failure.
int32_t plat_dialog_list_clear(PlatDialog *d, int32_t id);
int32_t plat_dialog_list_add(PlatDialog *d, int32_t id, const char *text);
int32_t plat_dialog_list_count(PlatDialog *d, int32_t id);
int32_t plat_dialog_list_selection(PlatDialog *d, int32_t id); // -1 when none
int32_t plat_dialog_list_select(PlatDialog *d, int32_t id, int32_t index); // -1 selects none
int32_t plat_dialog_list_text(PlatDialog *d, int32_t id, int32_t index, char *buf, int32_t size);
int32_t plat_dialog_list_top(PlatDialog *d, int32_t id); // first entry shown
// Presses a control as a click would (buttons, check boxes, radio buttons, arrows: first arrow
// with part 0, second with 1); 0 when it is disabled or not there.
int32_t plat_dialog_click(PlatDialog *d, int32_t id, int32_t part);

// ---------------------------------------------------------------------------------------------
// The file dialog (plat_filedlg.cpp), made of the dialog controls: a folder's subfolders and
// the files matching the pattern, a name field that takes a name, a pattern or a full path.
struct PlatFileDialog {
    int32_t save;              // 0 open, 1 save
    const char *title;
    const char *filter_name;   // shown ("q4 song (*.q4s)")
    const char *pattern;       // "*.q4s"; several separated by ';'; none or "": the initial name's
    const char *initial_name;  // put in the name field ("*.q4s" or a name)
    const char *default_ext;   // appended to a typed name without one (".q4s" or "q4s")
    const char *folder;        // starting folder; none or "": the current folder
    int32_t must_exist;        // open: only existing files are taken
    char *path;                // receives the chosen full path
    int32_t path_size;
    char folder_out[1024];     // the folder the dialog was left in
};
// 1 with the full path chosen, 0 when cancelled. Save asks before replacing a file.
int32_t plat_file_dialog(PlatWindow *owner, PlatFileDialog *fd);
// Control ids of the file dialog (tests script them).
enum { PLAT_FD_FOLDER = 1101, PLAT_FD_LIST = 1102, PLAT_FD_NAME = 1103, PLAT_FD_TYPE = 1104, PLAT_FD_UP = 1105 };
// The file dialog's name rule: what a typed name means in a folder. 1 a file (full path in
// out), 2 a folder to walk into (out), 3 a pattern to list (out), 0 nothing.
int32_t plat_file_dialog_resolve(const char *folder, const char *typed, const char *default_ext, char *out,
                                 int32_t size);

// ---------------------------------------------------------------------------------------------
// Helper processes that serve the program while they run (plat_posix_link.cpp, plat_win32_link.cpp):
// memory shared with them, wake-ups on a word of that memory, and the process itself.
//
// Shared memory: a block of the given size (zeroed, backed lazily), with a descriptor that a
// helper started by plat_child_start receives. None on failure.
void *plat_shared_create(int64_t bytes, int32_t *fd);
// 1 where helpers can be started and share memory with the program.
int32_t plat_child_supported();
void *plat_shared_map(int32_t fd, int64_t bytes); // the helper's side
void plat_shared_release(void *addr, int64_t bytes, int32_t fd); // fd -1: none to close
// Wake-ups on a 32-bit word of shared memory, across processes. plat_word_wait returns at once
// when the word no longer holds `expected`, else sleeps until woken or timeout_ns (< 0: no
// limit) has passed: 1 woken or changed, 0 timed out. Neither allocates nor locks: safe on the
// audio thread. On Windows the word must lie in a block of plat_shared_create or
// plat_shared_map (other words are looked at every millisecond), at most 8 words of a block
// are waited on, and one thread at a time waits on a word.
int32_t plat_word_wait(uint32_t *word, uint32_t expected, int64_t timeout_ns);
void plat_word_wake(uint32_t *word);
int64_t plat_now_ns(); // monotonic
// A helper started with the given descriptors as its descriptors 3, 4, … and its standard
// output on the program's standard error (standard input /dev/null). It ends when the program
// ends. None when it cannot be started. (Windows: a descriptor is a handle's value; the
// helper inherits those handles alone, and a job ends it with the program.)
struct PlatChild;
PlatChild *plat_child_start(const char *const *argv, const int32_t *fds, int32_t fd_count);
// 1 while the helper runs; a system call without waiting or allocating: safe on the audio thread.
int32_t plat_child_alive(PlatChild *c);
// 1 when the helper has ended, with how in r (collected once; later calls give the same).
int32_t plat_child_ended(PlatChild *c, PlatProcessResult *r);
void plat_child_kill(PlatChild *c);
// Waits at most timeout_ms for the helper to end, kills it after that, and releases the record.
void plat_child_release(PlatChild *c, int32_t timeout_ms);
// The helper's side: ends this process when the program that started it ends, and keeps the
// descriptors it was given from the processes it starts itself.
void plat_child_setup(const int32_t *fds, int32_t fd_count);
int32_t plat_child_pid(const PlatChild *c);
// The signal's short name without its "SIG" ("SEGV"), "" when it has none.
const char *plat_signal_abbrev(int32_t sig);
// What ended a helper (the code of PLAT_PROC_SIGNALED) as the user is told it: the signal
// ("SIGSEGV"), on Windows the exception ("access violation").
const char *plat_crash_name(int32_t sig);
// Asks for the calling thread the priority an audio thread gets (real-time when the system
// allows it, else the highest ordinary one it allows); 1 when real-time.
int32_t plat_thread_audio_priority();
