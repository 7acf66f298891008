// Message boxes drawn by the platform layer and answered in a modal loop on the message thread,
// so the screen keeps being presented while a box waits (no native call that blocks the thread).
//
// Sections: Layout and drawing · The loop · The entry point
#include <cstdio>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "platform/plat_internal.h"

// Shows a message box and returns the button chosen. plat_message_box takes a scripted answer or
// asks the backend where it has to; otherwise it fills a PlatBox, wraps and measures the text,
// opens a popup and runs plat_box_loop until a button, a key or the end of the loop settles it.
// Sizes inside the box are unzoomed pixels, which the popup's origin and zoom turn into screen
// pixels. After a change of focus, hot or pressed button the whole box is painted again.
// plat_box_open names the innermost box and goes back to the outer one when that box closes.
#define PLAT_BOX_MAX_LINES 24

enum {
    PLAT_BOX_CAPTION_H = 24,
    PLAT_BOX_PAD = 16,
    PLAT_BOX_ICON = 32,
    PLAT_BOX_TEXT_W = 420, // lines wrap at this width
    PLAT_BOX_BUTTON_W = 84,
    PLAT_BOX_BUTTON_H = 26,
    PLAT_BOX_BUTTON_GAP = 10,
    PLAT_BOX_MIN_W = 260,
};

// caption and labels are borrowed pointers and must stay valid until plat_message_box returns; the
// wrapped text is copied into lines. plat_box_layout fills the sizes and the text position, and
// needs caption, flags, buttons and the lines set before it runs.
struct PlatBox {
    const char *caption;
    uint32_t flags;
    char lines[PLAT_BOX_MAX_LINES][256];
    int32_t line_count;
    int32_t buttons; // 1 (OK) or 2 (Yes, No)
    int32_t ids[2];
    const char *labels[2];
    // A button looks pushed only while pressed and hot name the same one, so sliding off it lifts
    // it and sliding back pushes it down again.
    int32_t focus, hot, pressed; // button indexes, -1 for none
    int32_t width, height, text_x, text_y;
    PlatPopup pop;
    PlatDrag drag; // being moved by its caption
};

static PlatBox *plat_box_open = nullptr; // the innermost box shown (tests look at it)

// ---------------------------------------------------------------------------------------------
// Layout and drawing

// Breaks the text into lines at newlines and, where a line is too wide, at the last space that
// fits (a word wider than the box is cut where it must be).
static void plat_box_wrap(PlatBox *b, const char *text, const PlatFont *f) {
    b->line_count = 0;
    const char *p = text;
    while (*p && b->line_count < PLAT_BOX_MAX_LINES) {
        char *out = b->lines[b->line_count];
        int32_t n = 0, last_space = -1;
        const char *line_start = p;
        const char *after_space = nullptr;
        // Stopping at 255 leaves out[255] for the closing zero; a longer stretch goes on in the
        // next line.
        while (*p && *p != '\n' && n < 255) {
            out[n] = *p;
            out[n + 1] = 0;
            // The line is measured with the new character already in it. The test n > 0 keeps at
            // least one character on a line even if it alone is too wide, so p moves forward on
            // each pass and the outer loop ends.
            if (plat_text_extent(f, out).cx > PLAT_BOX_TEXT_W && n > 0) {
                // A space at index 0 is no break, as it would give an empty line. If "aaa bbb"
                // gets too wide at its last b, last_space is 3: the line is cut to "aaa" and p
                // goes back to the first b.
                if (last_space > 0) {
                    n = last_space;
                    p = after_space;
                }
                break;
            }
            if (*p == ' ') {
                last_space = n;
                after_space = p + 1;
            }
            n++;
            p++;
        }
        out[n] = 0;
        b->line_count++;
        if (*p == '\n') p++;
        else if (*p == ' ' && p != line_start) p++;
    }
    // Empty text still gets one blank line, so the layout has a text height to work with.
    if (b->line_count == 0) {
        b->lines[0][0] = 0;
        b->line_count = 1;
    }
}

static int32_t plat_box_icon(const PlatBox *b) { return (int32_t)(b->flags & 0xF0); }

// The width is the largest of four needs: icon and text, the button row, the caption and
// PLAT_BOX_MIN_W. Two buttons need 2 * 84 + 10 + 32 = 210, so a Yes/No box with short texts ends
// up 260 wide.
static void plat_box_layout(PlatBox *b) {
    const PlatFont *f = plat_ui_font(0);
    const int32_t lh = plat_font_height(f) + 2;
    int32_t tw = 0;
    for (int32_t i = 0; i < b->line_count; i++) {
        int32_t w = plat_text_extent(f, b->lines[i]).cx;
        if (w > tw) tw = w;
    }
    const bool icon = plat_box_icon(b) != 0;
    b->text_x = PLAT_BOX_PAD + (icon ? PLAT_BOX_ICON + 14 : 0);
    int32_t th = b->line_count * lh;
    // With an icon the body is at least as high as the disc. One line of height 15 beside an icon
    // gives body 32 and text_y 24 + 16 + (32 - 15) / 2 = 48, level with the middle of the disc.
    int32_t body = th > (icon ? PLAT_BOX_ICON : 0) ? th : PLAT_BOX_ICON;
    b->text_y = PLAT_BOX_CAPTION_H + PLAT_BOX_PAD + (body - th) / 2;
    int32_t bw = b->buttons * PLAT_BOX_BUTTON_W + (b->buttons - 1) * PLAT_BOX_BUTTON_GAP + 2 * PLAT_BOX_PAD;
    int32_t cw = plat_text_extent(plat_ui_font(1), b->caption).cx + 2 * PLAT_BOX_PAD;
    int32_t w = b->text_x + tw + PLAT_BOX_PAD + 4;
    if (w < bw) w = bw;
    if (w < cw) w = cw;
    if (w < PLAT_BOX_MIN_W) w = PLAT_BOX_MIN_W;
    b->width = w;
    // With body 32 this is 24 + 16 + 32 + 18 + 26 + 14 = 130. The last 14 is the margin
    // plat_box_button_rect counts up from the bottom, so the two must change together.
    b->height = PLAT_BOX_CAPTION_H + PLAT_BOX_PAD + body + 18 + PLAT_BOX_BUTTON_H + 14;
}

// Buttons are placed from the right edge, the last one outermost. In a box 260 wide with two of
// them, button 1 spans 160 to 244 and button 0 spans 66 to 150. Drawing and hit tests both rely on
// this.
static PlatRect plat_box_button_rect(const PlatBox *b, int32_t i) {
    int32_t right = b->width - PLAT_BOX_PAD - (b->buttons - 1 - i) * (PLAT_BOX_BUTTON_W + PLAT_BOX_BUTTON_GAP);
    int32_t bottom = b->height - 14;
    return PlatRect{right - PLAT_BOX_BUTTON_W, bottom - PLAT_BOX_BUTTON_H, right, bottom};
}

static void plat_box_frame(PlatSurface *s, const PlatRect &r, uint32_t edge, uint32_t fill, int32_t thick) {
    plat_fill_rect_color(s, &r, plat_pixel_to_color(edge));
    PlatRect in = {r.left + thick, r.top + thick, r.right - thick, r.bottom - thick};
    plat_fill_rect_color(s, &in, plat_pixel_to_color(fill));
}

static void plat_box_draw(PlatBox *b) {
    PlatSurface *s = b->pop.surf;
    const PlatFont *f = plat_ui_font(0), *bold = plat_ui_font(1);
    const int32_t fh = plat_font_height(f);
    plat_box_frame(s, PlatRect{0, 0, b->width, b->height}, PLAT_UI_BORDER, PLAT_UI_BG, 1);
    PlatRect cap = {1, 1, b->width - 1, PLAT_BOX_CAPTION_H};
    plat_fill_rect_color(s, &cap, plat_pixel_to_color(PLAT_UI_CAPTION));
    plat_text_draw(s, bold, b->caption, PLAT_BOX_PAD - 6, (PLAT_BOX_CAPTION_H - plat_font_height(bold)) / 2,
                   plat_pixel_to_color(PLAT_UI_TEXT), 0, 1);
    // The icon: a disc in the kind's colour with its sign.
    const int32_t icon = plat_box_icon(b);
    if (icon) {
        uint32_t colour = icon == PLAT_MB_ICONSTOP ? 0xC0392B : icon == PLAT_MB_ICONWARNING ? 0xD99A1E : 0x3B6EA8;
        const char *sign = icon == PLAT_MB_ICONSTOP ? "X" : icon == PLAT_MB_ICONQUESTION ? "?" : icon == PLAT_MB_ICONWARNING ? "!" : "i";
        const int32_t cx = PLAT_BOX_PAD + PLAT_BOX_ICON / 2, cy = PLAT_BOX_CAPTION_H + PLAT_BOX_PAD + PLAT_BOX_ICON / 2;
        const int32_t rr = PLAT_BOX_ICON / 2;
        // Distances are doubled so that each pixel is measured at its centre without fractions.
        // With rr 16 the limit is 1024: x = -16, y = -1 gives 961 + 1 and is painted, the corner
        // gives 961 + 961 and is not.
        for (int32_t y = -rr; y < rr; y++)
            for (int32_t x = -rr; x < rr; x++)
                if ((2 * x + 1) * (2 * x + 1) + (2 * y + 1) * (2 * y + 1) <= 4 * rr * rr)
                    plat_set_pixel(s, cx + x, cy + y, colour);
        PlatSize e = plat_text_extent(bold, sign);
        plat_text_draw(s, bold, sign, cx - e.cx / 2, cy - e.cy / 2, PLAT_RGB(255, 255, 255), 0, 1);
    }
    for (int32_t i = 0; i < b->line_count; i++)
        plat_text_draw(s, f, b->lines[i], b->text_x, b->text_y + i * (fh + 2), plat_pixel_to_color(PLAT_UI_TEXT), 0, 1);
    for (int32_t i = 0; i < b->buttons; i++) {
        PlatRect r = plat_box_button_rect(b, i);
        const bool down = b->pressed == i && b->hot == i;
        uint32_t fill = down ? PLAT_UI_HILITE : b->hot == i ? PLAT_UI_BUTTON_HOT : PLAT_UI_BUTTON;
        uint32_t edge = b->focus == i ? PLAT_UI_HILITE : PLAT_UI_BORDER;
        plat_box_frame(s, r, edge, fill, b->focus == i ? 2 : 1);
        int32_t tw = plat_ui_text_width(f, b->labels[i]);
        plat_ui_text(s, f, b->labels[i], (r.left + r.right - tw) / 2, r.top + (PLAT_BOX_BUTTON_H - fh) / 2,
                     down ? PLAT_UI_HILITE_TEXT : PLAT_UI_TEXT);
    }
    plat_popup_changed(&b->pop);
}

static int32_t plat_box_hit_button(const PlatBox *b, PlatPoint pt) {
    int32_t x, y;
    if (!plat_popup_hit(&b->pop, pt, &x, &y)) return -1;
    for (int32_t i = 0; i < b->buttons; i++) {
        PlatRect r = plat_box_button_rect(b, i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The loop

// The answer, or 0 when the loop ended without one (the caller takes the default).
// The box follows the pointer while its caption is held.
static void plat_box_follow(PlatBox *b) {
    const int32_t z = b->pop.zoom;
    PlatPoint to = plat_drag_target(&b->drag, b->width * z, PLAT_BOX_CAPTION_H * z);
    // Compares first, so a pointer that did not change the target causes no move.
    if (to.x != b->pop.sx || to.y != b->pop.sy) plat_popup_move(&b->pop, to.x, to.y);
}

static void plat_box_drag_end(PlatBox *b) {
    b->drag.on = 0;
    if (plat_get_capture()) plat_release_capture();
}

// A press on the caption starts a move; 1 when it did.
static bool plat_box_caption_press(PlatBox *b, PlatPoint pt) {
    int32_t x, y;
    if (!plat_popup_hit(&b->pop, pt, &x, &y) || y >= PLAT_BOX_CAPTION_H) return false;
    plat_drag_begin(&b->drag, b->pop.sx, b->pop.sy, pt);
    // With the capture, moves and the release keep coming while the pointer is outside the box.
    plat_set_capture(b->pop.host);
    return true;
}

static int32_t plat_box_loop(PlatBox *b);

// Cleans up after a loop that returns in the middle of a move, as when Escape answers while the
// caption is still held.
static int32_t plat_box_run(PlatBox *b) {
    const int32_t answer = plat_box_loop(b);
    if (b->drag.on) plat_box_drag_end(b);
    return answer;
}

static int32_t plat_box_loop(PlatBox *b) {
    const bool yesno = b->buttons == 2;
    PlatMsg msg;
    for (;;) {
        int32_t t = plat_modal_turn(&msg);
        if (t == PLAT_MODAL_QUIT || t == PLAT_MODAL_END) return 0;
        if (t != PLAT_MODAL_INPUT) continue;
        // During a move the mouse messages stop here and the buttons do not see them; keys still
        // get through.
        if (b->drag.on && msg.message >= PLAT_WM_MOUSEMOVE && msg.message <= PLAT_WM_MOUSEWHEEL) {
            if (msg.message == PLAT_WM_MOUSEMOVE || msg.message == PLAT_WM_LBUTTONUP) plat_box_follow(b);
            // A move that comes without the left button down means the release was missed, so it
            // ends the drag as well.
            if (msg.message == PLAT_WM_LBUTTONUP || (msg.message == PLAT_WM_MOUSEMOVE && !(msg.wparam & PLAT_MK_LBUTTON)))
                plat_box_drag_end(b);
            continue;
        }
        int32_t hit;
        switch (msg.message) {
        case PLAT_WM_MOUSEMOVE:
            hit = plat_box_hit_button(b, msg.pt);
            if (hit != b->hot) {
                b->hot = hit;
                plat_box_draw(b);
            }
            break;
        case PLAT_WM_LBUTTONDOWN:
        // The second press of a quick pair comes as a double click and must count as a press, or
        // its release would find no pressed button.
        case PLAT_WM_LBUTTONDBLCLK:
            if (plat_box_caption_press(b, msg.pt)) break;
            // A press beside the buttons stores -1, so a later release on a button does not
            // answer.
            b->hot = b->pressed = plat_box_hit_button(b, msg.pt);
            if (b->pressed >= 0) b->focus = b->pressed;
            plat_box_draw(b);
            break;
        case PLAT_WM_LBUTTONUP:
            hit = plat_box_hit_button(b, msg.pt);
            // A button answers when pressed and released on it.
            if (hit >= 0 && hit == b->pressed) return b->ids[hit];
            b->pressed = -1;
            plat_box_draw(b);
            break;
        case PLAT_WM_KEYDOWN:
        case PLAT_WM_SYSKEYDOWN:
            switch ((int32_t)(msg.wparam & 0xFFFF)) {
            case PLAT_VK_RETURN:
            case PLAT_VK_SPACE: return b->ids[b->focus];
            case PLAT_VK_ESCAPE: return yesno ? PLAT_IDNO : PLAT_IDOK;
            case PLAT_VK_LEFT:
            case PLAT_VK_RIGHT:
            case PLAT_VK_TAB:
                if (b->buttons > 1) {
                    // With two buttons a step either way lands on the other one, so Left, Right
                    // and Tab can share one step.
                    b->focus = (b->focus + 1) % b->buttons;
                    plat_box_draw(b);
                }
                break;
            default: {
                // The buttons' letters, as the keyboard's layout has them.
                const int32_t letter = plat_key_letter((int32_t)(msg.wparam & 0xFFFF));
                if (yesno && letter == 'Y') return PLAT_IDYES;
                if (yesno && letter == 'N') return PLAT_IDNO;
                if (!yesno && letter == 'O') return PLAT_IDOK;
                break;
            }
            }
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The entry point

int32_t plat_message_box(PlatWindow *owner, const char *text, const char *caption, uint32_t flags) {
    plat_message_box_counted();
    const bool yesno = (flags & 0x0F) == PLAT_MB_YESNO;
    // Returned when the box cannot be shown or ends without an answer.
    const int32_t fallback = yesno ? PLAT_IDNO : PLAT_IDOK;
    if (!text) text = "";
    if (!caption) caption = "";
    trace_printf("[%s] %s\n", caption, text);
    trace_flush();
    // Scripted answers come first on both backends, so tests never wait for a person.
    int32_t scripted = plat_headless_take_answer();
    if (scripted) return scripted;
    {
        std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
        // An owner that is gone counts as none, so its rectangle and zoom are not read further
        // down.
        if (owner && !plat_window_alive(owner)) owner = nullptr;
    }
    if (!plat_on_main_thread()) {
        // Another thread cannot run the message thread's loop: the backend asks in its own way.
        int32_t a = plat_backend_ask(owner, text, caption, flags);
        return a ? a : fallback;
    }
    PlatBox *b = new (std::nothrow) PlatBox();
    if (!b) return fallback;
    b->caption = caption;
    b->flags = flags;
    b->buttons = yesno ? 2 : 1;
    b->ids[0] = yesno ? PLAT_IDYES : PLAT_IDOK;
    b->ids[1] = PLAT_IDNO;
    b->labels[0] = yesno ? "&Yes" : "OK";
    b->labels[1] = "&No";
    b->focus = 0;
    b->hot = b->pressed = -1;
    // The order counts: the layout measures the wrapped lines, and the position below needs the
    // width and height it sets.
    plat_box_wrap(b, text, plat_ui_font(0));
    plat_box_layout(b);
    // Centred on the owner, or on the screen without one.
    PlatRect r;
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    if (!owner || !plat_window_rect(owner, &r)) r = PlatRect{0, 0, sw, sh};
    const int32_t z = owner ? owner->zoom : 1;
    // An owner spanning 100 to 740 and a box 260 wide at zoom 1 give sx = (840 - 260) / 2 = 290.
    int32_t sx = (r.left + r.right - b->width * z) / 2, sy = (r.top + r.bottom - b->height * z) / 2;
    int32_t answer = 0;
    if (plat_popup_open(&b->pop, owner, sx, sy, b->width, b->height)) {
        if (plat_get_capture()) plat_release_capture();
        // Boxes can nest: the outer one is kept here and put back once this one is answered.
        PlatBox *outer = plat_box_open;
        plat_box_open = b;
        plat_box_draw(b);
        answer = plat_box_run(b);
        plat_box_open = outer;
        plat_popup_close(&b->pop);
    }
    delete b;
    return answer ? answer : fallback;
}

// Gives button i of the innermost box in screen pixels, or 0 when no box is open or i is out of
// range. At zoom 2 with the popup at 100, a button starting at 66 begins at 100 + 66 * 2 = 232.
int32_t plat_box_button_screen_rect(int32_t i, PlatRect *r) {
    PlatBox *b = plat_box_open;
    if (!b || !r || i < 0 || i >= b->buttons) return 0;
    PlatRect a = plat_box_button_rect(b, i);
    const int32_t z = b->pop.zoom;
    *r = PlatRect{b->pop.sx + a.left * z, b->pop.sy + a.top * z, b->pop.sx + a.right * z, b->pop.sy + a.bottom * z};
    return 1;
}

int32_t plat_box_screen_rect(PlatRect *r) {
    PlatBox *b = plat_box_open;
    if (!b || !r) return 0;
    const int32_t z = b->pop.zoom;
    *r = PlatRect{b->pop.sx, b->pop.sy, b->pop.sx + b->width * z, b->pop.sy + b->height * z};
    return 1;
}

PlatWindow *plat_box_window() { return plat_box_open ? plat_box_open->pop.host : nullptr; }
