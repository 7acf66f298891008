// What every modal loop shares (menus, message boxes, later dialogs): one turn of the loop,
// popups shown over their owner or in a window of their own, and the look (font, colours,
// shortcut letters).
#include <cstring>

#include "platform/plat_internal.h"

static struct {
    void (*hook)(void *) = nullptr;
    void *user = nullptr;
    PlatFont *font[2] = {};
    std::mutex font_lock;
} modal;

void plat_headless_set_modal_hook(void (*fn)(void *user), void *user) {
    modal.hook = fn;
    modal.user = user;
}

static bool plat_is_input(uint32_t msg) {
    return (msg >= PLAT_WM_KEYDOWN && msg <= PLAT_WM_SYSKEYUP) || (msg >= PLAT_WM_MOUSEMOVE && msg <= PLAT_WM_MOUSEWHEEL);
}

int32_t plat_modal_turn(PlatMsg *m) {
    // A headless loop whose hook never ends it gives up after about 20 s, so a broken test fails
    // instead of hanging.
    static int32_t idle_turns = 0;
    if (modal.hook) modal.hook(modal.user);
    // A quit signal ends every box and dialog with its default: the program is ending.
    if (plat_quit_signal()) return PLAT_MODAL_END;
    // Peeking takes the native events and presents what other threads blitted meanwhile.
    for (int32_t guard = 0; guard < 64 && plat_peek_message(m, 1); guard++) {
        if (m->message == PLAT_WM_QUIT) {
            plat_post_quit((int32_t)(intptr_t)m->wparam);
            return PLAT_MODAL_QUIT;
        }
        if (plat_is_input(m->message)) {
            idle_turns = 0;
            return PLAT_MODAL_INPUT;
        }
        plat_dispatch_message(m); // paint, posted commands and the like go on as usual
    }
    if (plat_backend() == PLAT_HEADLESS && (!modal.hook || ++idle_turns > 20000)) {
        idle_turns = 0;
        return PLAT_MODAL_END;
    }
    plat_wait_events(5);
    return PLAT_MODAL_IDLE;
}

// ---------------------------------------------------------------------------------------------
// Popups

int32_t plat_popup_open(PlatPopup *p, PlatWindow *owner, int32_t sx, int32_t sy, int32_t width, int32_t height) {
    std::memset(p, 0, sizeof *p);
    p->surf = plat_surface_create(width, height);
    if (!p->surf) return 0;
    p->zoom = owner ? owner->zoom : 1;
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    int32_t zw = width * p->zoom, zh = height * p->zoom;
    // Kept on the screen, as a menu near its edge opens the other way.
    if (sx + zw > sw) sx = sw - zw;
    if (sy + zh > sh) sy = sh - zh;
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    p->sx = sx;
    p->sy = sy;
    PlatRect r;
    // Over the owner only where it shows: a minimised owner would hide the popup.
    if (owner && !owner->minimized && plat_window_rect(owner, &r) && sx >= r.left && sy >= r.top && sx + zw <= r.right &&
        sy + zh <= r.bottom) {
        // On the owner's pixel grid, so the overlay sits where the screen point is.
        p->sx = sx = r.left + (sx - r.left) / p->zoom * p->zoom;
        p->sy = sy = r.top + (sy - r.top) / p->zoom * p->zoom;
        p->host = owner;
        p->own = 0;
        // Drawn over the owner: the owner comes above any plug-in editor that covers it.
        plat_native_windows_below(owner);
        if (!plat_window_add_overlay(owner, p->surf, (sx - r.left) / p->zoom, (sy - r.top) / p->zoom)) {
            plat_surface_destroy(p->surf);
            p->surf = nullptr;
            return 0;
        }
        return 1;
    }
    p->host = plat_window_create_popup(sx, sy, width, height, p->zoom);
    p->own = 1;
    if (!p->host) {
        plat_surface_destroy(p->surf);
        p->surf = nullptr;
        return 0;
    }
    return 1;
}

void plat_popup_changed(PlatPopup *p) {
    if (!p->host) return;
    if (p->own) plat_window_blit(p->host, 0, 0, p->surf, 0, 0, p->surf->width, p->surf->height);
    else plat_window_overlay_changed(p->host);
}

void plat_popup_close(PlatPopup *p) {
    if (p->host) {
        if (p->own) plat_window_destroy(p->host);
        else plat_window_remove_overlay(p->host, p->surf);
    }
    plat_surface_destroy(p->surf);
    std::memset(p, 0, sizeof *p);
}

int32_t plat_popup_hit(const PlatPopup *p, PlatPoint pt, int32_t *x, int32_t *y) {
    if (!p->surf) return 0;
    int32_t dx = pt.x - p->sx, dy = pt.y - p->sy;
    if (dx < 0 || dy < 0) return 0;
    dx /= p->zoom;
    dy /= p->zoom;
    if (dx >= p->surf->width || dy >= p->surf->height) return 0;
    if (x) *x = dx;
    if (y) *y = dy;
    return 1;
}

int32_t plat_popup_move(PlatPopup *p, int32_t sx, int32_t sy) {
    if (!p->surf || !p->host) return 0;
    const int32_t zw = p->surf->width * p->zoom, zh = p->surf->height * p->zoom;
    if (p->own) {
        p->sx = sx;
        p->sy = sy;
        plat_window_move(p->host, sx, sy, p->surf->width, p->surf->height, 0);
        return 1;
    }
    PlatRect r;
    if (plat_window_rect(p->host, &r) && sx >= r.left && sy >= r.top && sx + zw <= r.right && sy + zh <= r.bottom) {
        sx = r.left + (sx - r.left) / p->zoom * p->zoom;
        sy = r.top + (sy - r.top) / p->zoom * p->zoom;
        if (!plat_window_move_overlay(p->host, p->surf, (sx - r.left) / p->zoom, (sy - r.top) / p->zoom)) return 0;
        p->sx = sx;
        p->sy = sy;
        return 1;
    }
    // Leaving the owner's window, where an overlay would be cut off: a window of its own.
    PlatWindow *w = plat_window_create_popup(sx, sy, p->surf->width, p->surf->height, p->zoom);
    if (!w) return 0;
    plat_window_remove_overlay(p->host, p->surf);
    p->host = w;
    p->own = 1;
    p->sx = sx;
    p->sy = sy;
    plat_popup_changed(p);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Moving by the caption

void plat_drag_begin(PlatDrag *g, int32_t x0, int32_t y0, PlatPoint press) {
    g->on = 1;
    g->start = press;
    g->x0 = x0;
    g->y0 = y0;
}

PlatPoint plat_drag_target(const PlatDrag *g, int32_t width, int32_t caption_h) {
    const PlatPoint now = plat_pointer_screen();
    int32_t x = g->x0 + now.x - g->start.x, y = g->y0 + now.y - g->start.y;
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    const int32_t keep = width < PLAT_DRAG_KEEP ? width : PLAT_DRAG_KEEP;
    if (x > sw - keep) x = sw - keep;
    if (x < keep - width) x = keep - width;
    if (y > sh - caption_h) y = sh - caption_h;
    if (y < 0) y = 0;
    return PlatPoint{x, y};
}

// ---------------------------------------------------------------------------------------------
// The look

PlatFont *plat_ui_font(int32_t bold) {
    std::lock_guard<std::mutex> g(modal.font_lock);
    PlatFont *&f = modal.font[bold ? 1 : 0];
    if (!f) f = plat_font_create("DejaVu Sans", 15, bold ? 700 : 400, 0);
    return f;
}

void plat_ui_release() {
    std::lock_guard<std::mutex> g(modal.font_lock);
    for (auto &f : modal.font) {
        plat_font_destroy(f);
        f = nullptr;
    }
    modal.hook = nullptr;
    modal.user = nullptr;
}

int32_t plat_ui_shortcut(const char *text) {
    for (const char *p = text; p && *p; p++)
        if (*p == '&') {
            if (p[1] == '&') {
                p++;
                continue;
            }
            if (!p[1]) return 0;
            int32_t c = (unsigned char)p[1];
            return c >= 'a' && c <= 'z' ? c - 32 : c;
        }
    return 0;
}

// The text without its '&' marks, and where the shortcut letter sits in it (-1: none).
static int32_t plat_ui_plain(const char *text, char *out, int32_t size) {
    int32_t n = 0, mark = -1;
    for (const char *p = text; p && *p && n < size - 1; p++) {
        if (*p == '&') {
            if (p[1] == '&') p++;
            else {
                if (mark < 0 && p[1]) mark = n;
                continue;
            }
        }
        out[n++] = *p;
    }
    out[n] = 0;
    return mark;
}

int32_t plat_ui_text_width(const PlatFont *f, const char *text) {
    char plain[512];
    plat_ui_plain(text, plain, sizeof plain);
    return plat_text_extent(f, plain).cx;
}

int32_t plat_ui_text(PlatSurface *s, const PlatFont *f, const char *text, int32_t x, int32_t y, uint32_t pixel) {
    char plain[512];
    int32_t mark = plat_ui_plain(text, plain, sizeof plain);
    PlatColor c = plat_pixel_to_color(pixel);
    plat_text_draw(s, f, plain, x, y, c, 0, 1);
    if (mark >= 0) {
        char head[512];
        std::memcpy(head, plain, (size_t)mark);
        head[mark] = 0;
        char letter[2] = {plain[mark], 0};
        int32_t ux = x + plat_text_extent(f, head).cx;
        int32_t uw = plat_text_extent(f, letter).cx;
        int32_t uy = y + plat_font_height(f) - 2;
        PlatRect r = {ux, uy, ux + uw, uy + 1};
        plat_fill_rect_color(s, &r, c);
    }
    return plat_text_extent(f, plain).cx;
}
