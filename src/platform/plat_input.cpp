// Input shared by every backend: physical key positions turned into Windows virtual keys and
// key messages, the held-key state, mouse messages and the headless input scripts. Backends
// report a key by its position (PC set-1 scan code and extended bit), so a note key is the same
// key on any keyboard layout.
#include <cstring>

#include "platform/plat_internal.h"

// Modifier and mouse-button state carried by each queued message, so that plat_key_state
// answers as of the message being handled (Windows' GetKeyState).
enum {
    // Each side has its own bit, so letting go of left Shift while right Shift is down takes 3 to
    // 2 and Shift still counts as held.
    PLAT_KS_LSHIFT = 1, PLAT_KS_RSHIFT = 2, PLAT_KS_LCTRL = 4, PLAT_KS_RCTRL = 8,
    PLAT_KS_LALT = 16, PLAT_KS_RALT = 32, PLAT_KS_LBUTTON = 64, PLAT_KS_RBUTTON = 128,
    PLAT_KS_MBUTTON = 256,
};

// State shared by keys and mouse. Event functions take plat_queue_lock, update held, async_keys or
// the mouse position first, and then queue the message built from them. msg_keys follows later,
// when plat_input_set_message_keys is called, so it can lag behind async_keys while messages wait.
static struct {
    uint8_t held[256] = {};           // keys held now (sided codes for the modifiers)
    uint32_t async_keys = 0;          // modifier/button state as of the newest event
    uint32_t msg_keys = 0;            // as of the message last taken from the queue
    // Kept in screen pixels so that a window holding the capture can work out its own client
    // position from an event reported for another window.
    int32_t mouse_x = 0, mouse_y = 0; // screen position
} in;

// Forgets all held keys and buttons but keeps the mouse position. The release of a key that was
// down before the reset then queues no message, because plat_key_event no longer knows it as held.
void plat_input_reset() {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    std::memset(in.held, 0, sizeof in.held);
    in.async_keys = in.msg_keys = 0;
}

int32_t plat_input_mouse_x() { return in.mouse_x; }
int32_t plat_input_mouse_y() { return in.mouse_y; }
// Only reads: async_keys is left as it is, so modifiers stay down until their release arrives.
uint32_t plat_input_take_keys() { return in.async_keys; }
void plat_input_set_message_keys(uint32_t keys) { in.msg_keys = keys; }

// ---------------------------------------------------------------------------------------------
// Keys

struct PlatKeyRow {
    int32_t scan;  // PC set 1
    int32_t ext;   // extended-key bit
    int32_t vk;    // the code the message carries: the key's code at this position on a US layout
    int32_t sided; // the sided code for modifiers, else vk
};

// Each pair of scan and ext occurs once, but a vk may repeat, and then order matters to
// plat_headless_key: the main Return stands before the keypad's, and left modifiers before right
// ones. The ext bit tells keys sharing a scan code apart: 0x48 is keypad 8 without it and Up with
// it. Keypad rows give digit codes whatever the state of Num Lock.
static const PlatKeyRow plat_keys[] = {
    {0x1E, 0, 'A', 'A'}, {0x30, 0, 'B', 'B'}, {0x2E, 0, 'C', 'C'},
    {0x20, 0, 'D', 'D'}, {0x12, 0, 'E', 'E'}, {0x21, 0, 'F', 'F'},
    {0x22, 0, 'G', 'G'}, {0x23, 0, 'H', 'H'}, {0x17, 0, 'I', 'I'},
    {0x24, 0, 'J', 'J'}, {0x25, 0, 'K', 'K'}, {0x26, 0, 'L', 'L'},
    {0x32, 0, 'M', 'M'}, {0x31, 0, 'N', 'N'}, {0x18, 0, 'O', 'O'},
    {0x19, 0, 'P', 'P'}, {0x10, 0, 'Q', 'Q'}, {0x13, 0, 'R', 'R'},
    {0x1F, 0, 'S', 'S'}, {0x14, 0, 'T', 'T'}, {0x16, 0, 'U', 'U'},
    {0x2F, 0, 'V', 'V'}, {0x11, 0, 'W', 'W'}, {0x2D, 0, 'X', 'X'},
    {0x15, 0, 'Y', 'Y'}, {0x2C, 0, 'Z', 'Z'}, {0x02, 0, '1', '1'},
    {0x03, 0, '2', '2'}, {0x04, 0, '3', '3'}, {0x05, 0, '4', '4'},
    {0x06, 0, '5', '5'}, {0x07, 0, '6', '6'}, {0x08, 0, '7', '7'},
    {0x09, 0, '8', '8'}, {0x0A, 0, '9', '9'}, {0x0B, 0, '0', '0'},
    {0x1C, 0, PLAT_VK_RETURN, PLAT_VK_RETURN},
    {0x01, 0, PLAT_VK_ESCAPE, PLAT_VK_ESCAPE},
    {0x0E, 0, PLAT_VK_BACK, PLAT_VK_BACK},
    {0x0F, 0, PLAT_VK_TAB, PLAT_VK_TAB},
    {0x39, 0, PLAT_VK_SPACE, PLAT_VK_SPACE},
    {0x0C, 0, PLAT_VK_OEM_MINUS, PLAT_VK_OEM_MINUS},
    {0x0D, 0, PLAT_VK_OEM_PLUS, PLAT_VK_OEM_PLUS},
    {0x1A, 0, PLAT_VK_OEM_4, PLAT_VK_OEM_4},
    {0x1B, 0, PLAT_VK_OEM_6, PLAT_VK_OEM_6},
    {0x2B, 0, PLAT_VK_OEM_5, PLAT_VK_OEM_5},
    {0x27, 0, PLAT_VK_OEM_1, PLAT_VK_OEM_1},
    {0x28, 0, PLAT_VK_OEM_7, PLAT_VK_OEM_7},
    {0x29, 0, PLAT_VK_OEM_3, PLAT_VK_OEM_3},
    {0x33, 0, PLAT_VK_OEM_COMMA, PLAT_VK_OEM_COMMA},
    {0x34, 0, PLAT_VK_OEM_PERIOD, PLAT_VK_OEM_PERIOD},
    {0x35, 0, PLAT_VK_OEM_2, PLAT_VK_OEM_2},
    {0x3A, 0, PLAT_VK_CAPITAL, PLAT_VK_CAPITAL},
    {0x3B, 0, PLAT_VK_F1, PLAT_VK_F1},
    {0x3C, 0, PLAT_VK_F1 + 1, PLAT_VK_F1 + 1},
    {0x3D, 0, PLAT_VK_F1 + 2, PLAT_VK_F1 + 2},
    {0x3E, 0, PLAT_VK_F1 + 3, PLAT_VK_F1 + 3},
    {0x3F, 0, PLAT_VK_F1 + 4, PLAT_VK_F1 + 4},
    {0x40, 0, PLAT_VK_F1 + 5, PLAT_VK_F1 + 5},
    {0x41, 0, PLAT_VK_F1 + 6, PLAT_VK_F1 + 6},
    {0x42, 0, PLAT_VK_F1 + 7, PLAT_VK_F1 + 7},
    {0x43, 0, PLAT_VK_F1 + 8, PLAT_VK_F1 + 8},
    {0x44, 0, PLAT_VK_F1 + 9, PLAT_VK_F1 + 9},
    {0x57, 0, PLAT_VK_F1 + 10, PLAT_VK_F1 + 10},
    {0x58, 0, PLAT_VK_F1 + 11, PLAT_VK_F1 + 11},
    {0x37, 1, PLAT_VK_SNAPSHOT, PLAT_VK_SNAPSHOT},
    {0x46, 0, PLAT_VK_SCROLL, PLAT_VK_SCROLL},
    {0x45, 0, PLAT_VK_PAUSE, PLAT_VK_PAUSE},
    {0x52, 1, PLAT_VK_INSERT, PLAT_VK_INSERT},
    {0x47, 1, PLAT_VK_HOME, PLAT_VK_HOME},
    {0x49, 1, PLAT_VK_PRIOR, PLAT_VK_PRIOR},
    {0x53, 1, PLAT_VK_DELETE, PLAT_VK_DELETE},
    {0x4F, 1, PLAT_VK_END, PLAT_VK_END},
    {0x51, 1, PLAT_VK_NEXT, PLAT_VK_NEXT},
    {0x4D, 1, PLAT_VK_RIGHT, PLAT_VK_RIGHT},
    {0x4B, 1, PLAT_VK_LEFT, PLAT_VK_LEFT},
    {0x50, 1, PLAT_VK_DOWN, PLAT_VK_DOWN},
    {0x48, 1, PLAT_VK_UP, PLAT_VK_UP},
    {0x45, 1, PLAT_VK_NUMLOCK, PLAT_VK_NUMLOCK},
    {0x35, 1, PLAT_VK_DIVIDE, PLAT_VK_DIVIDE},
    {0x37, 0, PLAT_VK_MULTIPLY, PLAT_VK_MULTIPLY},
    {0x4A, 0, PLAT_VK_SUBTRACT, PLAT_VK_SUBTRACT},
    {0x4E, 0, PLAT_VK_ADD, PLAT_VK_ADD},
    {0x1C, 1, PLAT_VK_RETURN, PLAT_VK_RETURN},
    {0x4F, 0, PLAT_VK_NUMPAD0 + 1, PLAT_VK_NUMPAD0 + 1},
    {0x50, 0, PLAT_VK_NUMPAD0 + 2, PLAT_VK_NUMPAD0 + 2},
    {0x51, 0, PLAT_VK_NUMPAD0 + 3, PLAT_VK_NUMPAD0 + 3},
    {0x4B, 0, PLAT_VK_NUMPAD0 + 4, PLAT_VK_NUMPAD0 + 4},
    {0x4C, 0, PLAT_VK_NUMPAD0 + 5, PLAT_VK_NUMPAD0 + 5},
    {0x4D, 0, PLAT_VK_NUMPAD0 + 6, PLAT_VK_NUMPAD0 + 6},
    {0x47, 0, PLAT_VK_NUMPAD0 + 7, PLAT_VK_NUMPAD0 + 7},
    {0x48, 0, PLAT_VK_NUMPAD0 + 8, PLAT_VK_NUMPAD0 + 8},
    {0x49, 0, PLAT_VK_NUMPAD0 + 9, PLAT_VK_NUMPAD0 + 9},
    {0x52, 0, PLAT_VK_NUMPAD0, PLAT_VK_NUMPAD0},
    {0x53, 0, PLAT_VK_DECIMAL, PLAT_VK_DECIMAL},
    {0x56, 0, PLAT_VK_OEM_102, PLAT_VK_OEM_102},
    {0x5D, 1, PLAT_VK_APPS, PLAT_VK_APPS},
    {0x1D, 0, PLAT_VK_CONTROL, PLAT_VK_LCONTROL},
    {0x2A, 0, PLAT_VK_SHIFT, PLAT_VK_LSHIFT},
    {0x38, 0, PLAT_VK_MENU, PLAT_VK_LMENU},
    {0x5B, 1, PLAT_VK_LWIN, PLAT_VK_LWIN},
    {0x1D, 1, PLAT_VK_CONTROL, PLAT_VK_RCONTROL},
    {0x36, 0, PLAT_VK_SHIFT, PLAT_VK_RSHIFT},
    {0x38, 1, PLAT_VK_MENU, PLAT_VK_RMENU},
    {0x5C, 1, PLAT_VK_RWIN, PLAT_VK_RWIN},
};

// Any non-zero ext counts as 1. The result points into the static table, or is null for a position
// it does not list.
static const PlatKeyRow *plat_key_row_at(int32_t scan, int32_t ext) {
    for (const auto &k : plat_keys)
        if (k.scan == scan && k.ext == (ext ? 1 : 0)) return &k;
    return nullptr;
}

// Gives the general code, so both Shift keys answer PLAT_VK_SHIFT; 0 means no such key.
int32_t plat_key_vk_at(int32_t scan, int32_t ext) {
    const PlatKeyRow *k = plat_key_row_at(scan, ext);
    return k ? k->vk : 0;
}

// Answers 0 for everything but sided modifiers, the general PLAT_VK_SHIFT included. plat_key_state
// relies on that to tell modifiers from ordinary keys.
static uint32_t plat_ks_bit(int32_t sided) {
    switch (sided) {
    case PLAT_VK_LSHIFT: return PLAT_KS_LSHIFT;
    case PLAT_VK_RSHIFT: return PLAT_KS_RSHIFT;
    case PLAT_VK_LCONTROL: return PLAT_KS_LCTRL;
    case PLAT_VK_RCONTROL: return PLAT_KS_RCTRL;
    case PLAT_VK_LMENU: return PLAT_KS_LALT;
    case PLAT_VK_RMENU: return PLAT_KS_RALT;
    default: return 0;
    }
}

// One key event from either backend: updates the held keys and queues the Windows message.
static void plat_key_event(PlatWindow *w, const PlatKeyRow &k, int32_t down) {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    // Read before it is overwritten: it tells a first press from a repeat, and a real release from
    // a stray one.
    int32_t previous = in.held[k.sided & 0xFF];
    in.held[k.sided & 0xFF] = down ? 1 : 0;
    uint32_t bit = plat_ks_bit(k.sided);
    // Done before alt and ctrl are worked out, so the key itself counts. Pressing Alt is thus a
    // system key at once, while releasing the last Alt finds alt false and needs its own clause in
    // sys.
    if (bit) in.async_keys = down ? (in.async_keys | bit) : (in.async_keys & ~bit);
    bool alt = (in.async_keys & (PLAT_KS_LALT | PLAT_KS_RALT)) != 0;
    // Ctrl held along with Alt makes ordinary key messages, as Windows does; AltGr arrives there
    // as that pair.
    bool ctrl = (in.async_keys & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) != 0;
    // Windows makes system-key messages of keys pressed with Alt (and of Alt itself, and F10).
    bool sys = (alt && !ctrl) || k.vk == PLAT_VK_F1 + 9 || (!down && k.vk == PLAT_VK_MENU && !ctrl);
    // Windows' layout: repeat count 1 in the low word, scan code in bits 16 to 23. Pressing A,
    // scan 0x1E, starts from 0x001E0001.
    uint32_t lp = 1u | ((uint32_t)(k.scan & 0xFF) << 16);
    if (k.ext) lp |= PLAT_KEY_LPARAM_EXTENDED;
    if (sys && alt) lp |= PLAT_KEY_LPARAM_ALT;
    // Set for a repeated press and for every release, since the key was down before either.
    if (!down || previous) lp |= PLAT_KEY_LPARAM_PREVIOUS;
    if (!down) lp |= PLAT_KEY_LPARAM_UP;
    uint32_t msg = down ? (sys ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN) : (sys ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    // Placed after the state updates, so even a stray release clears its modifier bit.
    if (!down && !previous) return; // a release of a key never pressed here (focus came later)
    // The message carries the general code, with the side told only by scan code and extended bit.
    // The cast through int32_t extends a set top bit into the upper half of a 64-bit value.
    plat_enqueue(w, msg, (uintptr_t)k.vk, (intptr_t)(int32_t)lp);
}

// Returns 0, with nothing queued or changed, for a position not in the table.
int32_t plat_input_key_position(PlatWindow *w, int32_t scan, int32_t ext, int32_t down) {
    const PlatKeyRow *k = plat_key_row_at(scan, ext);
    if (!k) return 0;
    plat_key_event(w, *k, down);
    return 1;
}

// Looks for a sided code first, then for a general one. PLAT_VK_RSHIFT finds the right key at
// 0x36; PLAT_VK_SHIFT is in no sided column and falls to the first row with that vk, the left key
// at 0x2A.
void plat_headless_key(PlatWindow *w, int32_t vk, int32_t down) {
    const PlatKeyRow *row = nullptr;
    for (const auto &k : plat_keys)
        if (k.sided == vk) {
            row = &k;
            break;
        }
    if (!row)
        for (const auto &k : plat_keys)
            if (k.vk == vk) {
                row = &k;
                break;
            }
    // A code found in no row is still sent, with scan code 0, so scripts are not limited to the
    // table.
    PlatKeyRow other = {0, 0, vk & 0xFF, vk & 0xFF};
    plat_key_event(w, row ? *row : other, down);
}

// Posts the character alone: no key goes down or up, and the held state does not change. The
// character is cut to one byte.
void plat_headless_char(PlatWindow *w, int32_t ch) { plat_post_message(w, PLAT_WM_CHAR, (uintptr_t)(ch & 0xFF), 1); }

// Returns 1 or 0. Modifiers and mouse buttons are answered as of the message being handled, all
// other keys as they are held now. If Shift is released while an earlier message is handled, Shift
// still reads as down for that message.
int32_t plat_key_state(int32_t vk) {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    uint32_t ks = in.msg_keys;
    switch (vk) {
    case PLAT_VK_SHIFT: return (ks & (PLAT_KS_LSHIFT | PLAT_KS_RSHIFT)) != 0;
    case PLAT_VK_CONTROL: return (ks & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) != 0;
    case PLAT_VK_MENU: return (ks & (PLAT_KS_LALT | PLAT_KS_RALT)) != 0;
    case PLAT_VK_LBUTTON: return (ks & PLAT_KS_LBUTTON) != 0;
    case PLAT_VK_RBUTTON: return (ks & PLAT_KS_RBUTTON) != 0;
    case PLAT_VK_MBUTTON: return (ks & PLAT_KS_MBUTTON) != 0;
    default:
        if (plat_ks_bit(vk)) return (ks & plat_ks_bit(vk)) != 0;
        // The range test keeps codes outside 0 to 255 from reading past held; they count as not
        // pressed.
        return vk >= 0 && vk < 256 ? in.held[vk] : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

static uintptr_t plat_mouse_wparam() {
    // Takes async_keys rather than msg_keys: the message is being made now and must describe this
    // event, not the one being handled.
    uint32_t ks = in.async_keys;
    uintptr_t wp = 0;
    if (ks & PLAT_KS_LBUTTON) wp |= PLAT_MK_LBUTTON;
    if (ks & PLAT_KS_RBUTTON) wp |= PLAT_MK_RBUTTON;
    if (ks & PLAT_KS_MBUTTON) wp |= PLAT_MK_MBUTTON;
    if (ks & (PLAT_KS_LSHIFT | PLAT_KS_RSHIFT)) wp |= PLAT_MK_SHIFT;
    if (ks & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) wp |= PLAT_MK_CONTROL;
    return wp;
}

// A window that has captured the mouse gets every mouse message, whichever window reported it.
static PlatWindow *plat_mouse_target(PlatWindow *w) {
    PlatWindow *c = plat_get_capture();
    return c ? c : w;
}

// Client coordinates are 1x; the screen shows them zoom times larger.
static void plat_mouse_pos(PlatWindow *w, int32_t x, int32_t y) {
    // A window at 100 with zoom 2 puts client x 10 at screen 120.
    in.mouse_x = w->x + x * w->zoom;
    in.mouse_y = w->y + y * w->zoom;
}

// Undoes plat_mouse_pos for the target, which may have another position and zoom than the window
// that reported the event.
static intptr_t plat_mouse_lparam(PlatWindow *t) {
    int32_t x = in.mouse_x - t->x, y = in.mouse_y - t->y;
    // Floor division, so a point left of or above the window stays outside it.
    x = x >= 0 ? x / t->zoom : -((-x + t->zoom - 1) / t->zoom);
    // With zoom 2, one pixel above the window gives -((1 + 1) / 2) = -1; plain division would give
    // 0, the window's first row.
    y = y >= 0 ? y / t->zoom : -((-y + t->zoom - 1) / t->zoom);
    return PLAT_MAKELPARAM(x, y);
}

// The position has to be stored before the message is built, because plat_mouse_lparam reads it
// from in. A window no longer alive changes nothing.
void plat_input_mouse_move(PlatWindow *w, int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    if (!plat_window_alive(w)) return;
    plat_mouse_pos(w, x, y);
    PlatWindow *t = plat_mouse_target(w);
    plat_enqueue(t, PLAT_WM_MOUSEMOVE, plat_mouse_wparam(), plat_mouse_lparam(t));
}

// Buttons are 0 left, 1 right, 2 middle; other numbers are ignored. A double click replaces the
// second press message rather than following it, and double_click has no effect on a release.
void plat_input_mouse_button(PlatWindow *w, int32_t button, int32_t down, int32_t x, int32_t y,
                             int32_t double_click) {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    if (!plat_window_alive(w) || button < 0 || button > 2) return;
    plat_mouse_pos(w, x, y);
    static const uint32_t bits[3] = {PLAT_KS_LBUTTON, PLAT_KS_RBUTTON, PLAT_KS_MBUTTON};
    static const uint32_t downs[3] = {PLAT_WM_LBUTTONDOWN, PLAT_WM_RBUTTONDOWN, PLAT_WM_MBUTTONDOWN};
    // Comes before the message is built, so a press lists its own button among those held and a
    // release does not, as on Windows.
    in.async_keys = down ? (in.async_keys | bits[button]) : (in.async_keys & ~bits[button]);
    // Relies on Windows' numbering, where release and double click follow each button's press:
    // press + 1 and press + 2.
    uint32_t msg = downs[button] + (down ? (double_click ? 2 : 0) : 1);
    PlatWindow *t = plat_mouse_target(w);
    plat_enqueue(t, msg, plat_mouse_wparam(), plat_mouse_lparam(t));
}

// Has no position of its own and uses the last one stored. Unlike the other mouse messages it
// carries screen coordinates, as Windows' wheel message does, with the delta in the high word
// above the button flags.
void plat_input_wheel(PlatWindow *w, int32_t delta) {
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    if (!plat_window_alive(w)) return;
    plat_enqueue(plat_mouse_target(w), PLAT_WM_MOUSEWHEEL, PLAT_MAKEWPARAM(plat_mouse_wparam(), delta),
                 PLAT_MAKELPARAM(in.mouse_x, in.mouse_y));
}

// Scripted mouse events take the same path as real ones, so capture, zoom and held buttons apply
// to them too.
void plat_headless_mouse_move(PlatWindow *w, int32_t x, int32_t y) { plat_input_mouse_move(w, x, y); }

void plat_headless_mouse_button(PlatWindow *w, int32_t button, int32_t down, int32_t x, int32_t y,
                                int32_t double_click) {
    plat_input_mouse_button(w, button, down, x, y, double_click);
}

void plat_headless_wheel(PlatWindow *w, int32_t delta) { plat_input_wheel(w, delta); }
