// Popup menus: the item lists, their layout and drawing, and the modal loop that tracks one.
//
// Sections: Menus · Layout and drawing · Tracking
#include <cstdlib>
#include <cstring>

#include "platform/plat_internal.h"

// plat_menu_append refuses items past this count. Its capacity doubles from 16 (16, 32, 64, 128,
// 256), so the last growth lands exactly on the limit.
#define PLAT_MENU_MAX_ITEMS 256
// Counts the root menu too, so at most seven nested submenus can be open; plat_menu_open_level
// refuses a deeper one.
#define PLAT_MENU_DEPTH 8

// One entry of a menu. Append fills either id or sub, never both, so a submenu item reads back
// with id 0. The text keeps its '&' marks and its tab, which are interpreted only when measuring,
// drawing or matching shortcuts.
struct PlatMenuItem {
    uint32_t flags;
    uintptr_t id;
    PlatMenu *sub;
    char text[128];
};

struct PlatMenu {
    int32_t count, cap;
    PlatMenuItem *items;
};

// ---------------------------------------------------------------------------------------------
// Menus

PlatMenu *plat_menu_create() { return (PlatMenu *)std::calloc(1, sizeof(PlatMenu)); }

// Frees the whole tree: a menu owns the submenus appended to it. A submenu therefore belongs to
// one parent item only and must not be destroyed separately while it is attached.
void plat_menu_destroy(PlatMenu *m) {
    if (!m) return;
    for (int32_t i = 0; i < m->count; i++) plat_menu_destroy(m->items[i].sub);
    std::free(m->items);
    std::free(m);
}

// Returns 1 when the item was added. Only then does a submenu pass to this menu; after a 0 the
// caller still owns it.
int32_t plat_menu_append(PlatMenu *m, uint32_t flags, uintptr_t id_or_submenu, const char *text) {
    if (!m || m->count >= PLAT_MENU_MAX_ITEMS) return 0;
    if ((flags & PLAT_MF_POPUP) && !id_or_submenu) return 0;
    if (m->count == m->cap) {
        int32_t cap = m->cap ? m->cap * 2 : 16;
        // The result goes to a separate pointer so that a failed realloc leaves the old array and
        // its items intact. A successful one may move the array, so item references do not survive
        // an append.
        PlatMenuItem *n = (PlatMenuItem *)std::realloc(m->items, sizeof(PlatMenuItem) * (size_t)cap);
        if (!n) return 0;
        m->items = n;
        m->cap = cap;
    }
    PlatMenuItem &it = m->items[m->count];
    // The slot is raw memory after a growth, or holds a removed item with a dangling sub after a
    // truncate, so it is cleared before use.
    std::memset(&it, 0, sizeof it);
    it.flags = flags;
    if (flags & PLAT_MF_POPUP) it.sub = (PlatMenu *)id_or_submenu;
    else it.id = id_or_submenu;
    if (text && !(flags & PLAT_MF_SEPARATOR)) std::snprintf(it.text, sizeof it.text, "%s", text);
    m->count++;
    return 1;
}

int32_t plat_menu_count(const PlatMenu *m) { return m ? m->count : 0; }

// Drops items from the end along with their submenus. The capacity stays for later appends, and a
// count at or above the present one changes nothing yet still returns 1.
int32_t plat_menu_truncate(PlatMenu *m, int32_t count) {
    if (!m || count < 0) return 0;
    while (m->count > count) plat_menu_destroy(m->items[--m->count].sub);
    return 1;
}

// Either output may be null. Text that does not fit in size is cut but still terminated, and on a
// bad position the outputs are left untouched.
int32_t plat_menu_item(const PlatMenu *m, int32_t pos, uintptr_t *id, char *text, int32_t size) {
    if (!m || pos < 0 || pos >= m->count) return 0;
    if (id) *id = m->items[pos].id;
    if (text && size > 0) std::snprintf(text, (size_t)size, "%s", m->items[pos].text);
    return 1;
}

int32_t plat_menu_set_text(PlatMenu *m, int32_t pos, const char *text) {
    if (!m || pos < 0 || pos >= m->count || !text || (m->items[pos].flags & PLAT_MF_SEPARATOR)) return 0;
    std::snprintf(m->items[pos].text, sizeof m->items[pos].text, "%s", text);
    return 1;
}

// The returned menu still belongs to m. Null means either a bad position or an item without a
// submenu.
PlatMenu *plat_menu_submenu(PlatMenu *m, int32_t pos) {
    if (!m || pos < 0 || pos >= m->count) return nullptr;
    return m->items[pos].sub;
}

// ---------------------------------------------------------------------------------------------
// Layout and drawing

enum {
    PLAT_MENU_BORDER = 3,   // frame line and padding
    PLAT_MENU_ITEM_H = 22,
    PLAT_MENU_SEP_H = 9,
    PLAT_MENU_LEFT = 24,    // room for the check mark
    PLAT_MENU_RIGHT = 24,   // room for the submenu arrow
    PLAT_MENU_GAP = 24,     // between the text and right-aligned text after a tab
    PLAT_MENU_MIN_W = 120,
};

static bool plat_menu_sep(const PlatMenuItem &it) { return (it.flags & PLAT_MF_SEPARATOR) != 0; }

// The text before and after a tab.
static void plat_menu_split(const char *text, char *left, char *right, size_t n) {
    const char *tab = std::strchr(text, '\t');
    size_t l = tab ? (size_t)(tab - text) : std::strlen(text);
    // The part before the tab is cut to leave room for the terminator. Item texts hold at most 127
    // characters, so with the 128-byte buffers used here nothing is lost.
    if (l >= n) l = n - 1;
    std::memcpy(left, text, l);
    left[l] = 0;
    std::snprintf(right, n, "%s", tab ? tab + 1 : "");
}

// Heights vary, so the top is found by adding up the items before pos, which must be a valid
// index. With an ordinary item and a separator ahead, item 2 starts at 3 + 22 + 9 = 34 and ends at
// 56. Coordinates are menu pixels, before zoom.
static PlatRect plat_menu_item_rect(const PlatMenu *m, int32_t pos, int32_t width) {
    int32_t y = PLAT_MENU_BORDER;
    for (int32_t i = 0; i < pos; i++) y += plat_menu_sep(m->items[i]) ? PLAT_MENU_SEP_H : PLAT_MENU_ITEM_H;
    int32_t h = plat_menu_sep(m->items[pos]) ? PLAT_MENU_SEP_H : PLAT_MENU_ITEM_H;
    return PlatRect{PLAT_MENU_BORDER, y, width - PLAT_MENU_BORDER, y + h};
}

// The left and right text columns are measured separately, each as wide as its widest entry, so
// that all right-hand texts can share one edge. Two items and a separator give a height of 6 + 44
// + 9 = 59.
static PlatSize plat_menu_size(const PlatMenu *m) {
    const PlatFont *f = plat_ui_font(0);
    int32_t lw = 0, rw = 0, h = 2 * PLAT_MENU_BORDER;
    for (int32_t i = 0; i < m->count; i++) {
        const PlatMenuItem &it = m->items[i];
        if (plat_menu_sep(it)) {
            h += PLAT_MENU_SEP_H;
            continue;
        }
        h += PLAT_MENU_ITEM_H;
        char left[128], right[128];
        plat_menu_split(it.text, left, right, sizeof left);
        int32_t a = plat_ui_text_width(f, left), b = right[0] ? plat_ui_text_width(f, right) : 0;
        if (a > lw) lw = a;
        if (b > rw) rw = b;
    }
    // The gap counts only when some item has right-hand text. With lw 40 and rw 0 the sum is 6 +
    // 24 + 40 + 24 = 94, which is then raised to the minimum of 120.
    int32_t w = 2 * PLAT_MENU_BORDER + PLAT_MENU_LEFT + lw + (rw ? PLAT_MENU_GAP + rw : 0) + PLAT_MENU_RIGHT;
    if (w < PLAT_MENU_MIN_W) w = PLAT_MENU_MIN_W;
    // An empty menu still gets a visible strip, 6 + 11 = 17 pixels high.
    if (m->count == 0) h += PLAT_MENU_ITEM_H / 2;
    return PlatSize{w, h};
}

// Repaints the whole surface, so nothing of an earlier selection remains. The surface must have
// the size plat_menu_size gave for the same items; sel -1 highlights nothing.
static void plat_menu_draw(const PlatMenu *m, PlatSurface *s, int32_t sel) {
    const PlatFont *f = plat_ui_font(0);
    const int32_t w = s->width, h = s->height;
    PlatRect all = {0, 0, w, h};
    plat_fill_rect_color(s, &all, plat_pixel_to_color(PLAT_UI_BORDER));
    PlatRect inner = {1, 1, w - 1, h - 1};
    plat_fill_rect_color(s, &inner, plat_pixel_to_color(PLAT_UI_BG));
    const int32_t th = plat_font_height(f);
    for (int32_t i = 0; i < m->count; i++) {
        const PlatMenuItem &it = m->items[i];
        PlatRect r = plat_menu_item_rect(m, i, w);
        if (plat_menu_sep(it)) {
            int32_t y = (r.top + r.bottom) / 2;
            PlatRect line = {r.left + 4, y, r.right - 4, y + 1};
            plat_fill_rect_color(s, &line, plat_pixel_to_color(PLAT_UI_SEPARATOR));
            continue;
        }
        const bool hot = i == sel;
        const bool grayed = (it.flags & PLAT_MF_GRAYED) != 0;
        if (hot) plat_fill_rect_color(s, &r, plat_pixel_to_color(PLAT_UI_HILITE));
        // Grayed wins over selected: a grayed item still gets the highlight bar but keeps its gray
        // ink.
        uint32_t ink = grayed ? PLAT_UI_GRAYED : hot ? PLAT_UI_HILITE_TEXT : PLAT_UI_TEXT;
        const PlatColor inkc = plat_pixel_to_color(ink);
        int32_t ty = r.top + (PLAT_MENU_ITEM_H - th) / 2;
        char left[128], right[128];
        plat_menu_split(it.text, left, right, sizeof left);
        plat_ui_text(s, f, left, r.left + PLAT_MENU_LEFT, ty, ink);
        if (right[0]) {
            int32_t rx = r.right - PLAT_MENU_RIGHT - plat_ui_text_width(f, right);
            plat_ui_text(s, f, right, rx, ty, ink);
        }
        int32_t cy = (r.top + r.bottom) / 2;
        if (it.flags & PLAT_MF_CHECKED) {
            // A small tick: down-stroke then up-stroke, two pixels thick.
            PlatPen *pen = plat_pen_create(PLAT_PS_SOLID, 2, inkc);
            int32_t cx = r.left + 7;
            plat_line(s, pen, cx, cy, cx + 3, cy + 3);
            plat_line(s, pen, cx + 3, cy + 3, cx + 10, cy - 4);
            plat_pen_destroy(pen);
        }
        if (it.sub) {
            // A right-pointing triangle.
            int32_t ax = r.right - 14;
            for (int32_t k = 0; k < 4; k++) {
                // Each column is two pixels shorter than the one before, 9, 7, 5 and 3 high, all
                // centred on cy.
                PlatRect col = {ax + k, cy - 4 + k, ax + k + 1, cy + 5 - k};
                plat_fill_rect_color(s, &col, inkc);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tracking

struct PlatMenuLevel {
    PlatMenu *m;
    PlatPopup pop;
    int32_t sel;
};

// The state of the one menu being tracked. Entries 0 to depth - 1 are open, with the root at 0 and
// each further level a submenu of an item in the level before it. The menus are borrowed, not
// owned.
static struct {
    PlatMenuLevel lv[PLAT_MENU_DEPTH];
    int32_t depth; // open levels; 0 when no menu is tracked
    PlatWindow *owner;
} trk;

static void plat_menu_redraw(int32_t level) {
    PlatMenuLevel &l = trk.lv[level];
    plat_menu_draw(l.m, l.pop.surf, l.sel);
    plat_popup_changed(&l.pop);
}

static int32_t plat_menu_open_level(PlatMenu *m, int32_t sx, int32_t sy) {
    if (trk.depth >= PLAT_MENU_DEPTH) return 0;
    PlatMenuLevel &l = trk.lv[trk.depth];
    PlatSize sz = plat_menu_size(m);
    // The size is in menu pixels; the popup applies the owner's zoom and may shift the position to
    // stay on the screen. Later code must therefore read pop.sx and pop.sy rather than the
    // requested point.
    if (!plat_popup_open(&l.pop, trk.owner, sx, sy, sz.cx, sz.cy)) return 0;
    l.m = m;
    l.sel = -1;
    // Raised only once the popup exists, so a failure leaves the open levels as they were.
    trk.depth++;
    plat_menu_redraw(trk.depth - 1);
    return 1;
}

static void plat_menu_close_to(int32_t depth) {
    while (trk.depth > depth) {
        trk.depth--;
        plat_popup_close(&trk.lv[trk.depth].pop);
    }
}

static void plat_menu_select(int32_t level, int32_t sel) {
    PlatMenuLevel &l = trk.lv[level];
    // Mouse moves within one item stop here without a redraw.
    if (l.sel == sel) return;
    l.sel = sel;
    plat_menu_redraw(level);
}

// Opens the submenu of the selected item of a level, beside the item (to the left when there is
// no room on the right).
static void plat_menu_open_sub(int32_t level, int32_t select_first) {
    PlatMenuLevel &l = trk.lv[level];
    if (l.sel < 0 || !l.m->items[l.sel].sub || (l.m->items[l.sel].flags & PLAT_MF_GRAYED)) return;
    PlatMenu *sub = l.m->items[l.sel].sub;
    // This submenu is already open, so hovering its parent again must not close and rebuild it or
    // lose the levels beyond it.
    if (trk.depth > level + 1 && trk.lv[level + 1].m == sub) return;
    // A new level always goes in at index trk.depth, so everything past this level has to close
    // first.
    plat_menu_close_to(level + 1);
    PlatRect r = plat_menu_item_rect(l.m, l.sel, l.pop.surf->width);
    const int32_t z = l.pop.zoom;
    // The submenu overlaps its parent by two menu pixels, and taking off the border lines its
    // first item up with the parent item. With pop.sx 100, width 120 and zoom 2, sx is 100 + 118 *
    // 2 = 336.
    int32_t sx = l.pop.sx + (l.pop.surf->width - 2) * z, sy = l.pop.sy + (r.top - PLAT_MENU_BORDER) * z;
    int32_t sw;
    plat_screen_size(&sw, nullptr);
    PlatSize sz = plat_menu_size(sub);
    if (sx + sz.cx * z > sw) sx = l.pop.sx - (sz.cx - 2) * z;
    if (!plat_menu_open_level(sub, sx, sy)) return;
    // Set for the keyboard and for clicks, so that the arrow keys have a starting point; hovering
    // passes 0 and leaves the submenu without a selection.
    if (select_first) {
        PlatMenuLevel &n = trk.lv[trk.depth - 1];
        for (int32_t i = 0; i < n.m->count; i++)
            if (!plat_menu_sep(n.m->items[i])) {
                plat_menu_select(trk.depth - 1, i);
                break;
            }
    }
}

// The level and item under a screen point (the deepest level first); item -1 when on a level
// but not on an item, level -1 when outside every level.
static void plat_menu_hit(PlatPoint pt, int32_t *level, int32_t *item) {
    *level = -1;
    *item = -1;
    // A submenu overlaps the edge of its parent, so the level on top has to be asked first.
    for (int32_t d = trk.depth - 1; d >= 0; d--) {
        int32_t x, y;
        if (!plat_popup_hit(&trk.lv[d].pop, pt, &x, &y)) continue;
        *level = d;
        const PlatMenu *m = trk.lv[d].m;
        for (int32_t i = 0; i < m->count; i++) {
            PlatRect r = plat_menu_item_rect(m, i, trk.lv[d].pop.surf->width);
            if (y >= r.top && y < r.bottom && x >= r.left && x < r.right) {
                if (!plat_menu_sep(m->items[i])) *item = i;
                break;
            }
        }
        return;
    }
}

// The next selectable item from sel in a direction, wrapping; -1 when there is none.
static int32_t plat_menu_step(const PlatMenu *m, int32_t sel, int32_t dir) {
    if (m->count == 0) return -1;
    int32_t i = sel;
    for (int32_t n = 0; n < m->count; n++) {
        // Adding the count keeps the remainder from going negative: with 3 items, going up from 0
        // gives (0 - 1 + 3) % 3 = 2. A sel of -1 enters at the first or last item. Only separators
        // are skipped, so grayed items can be selected.
        i = i < 0 ? (dir > 0 ? 0 : m->count - 1) : (i + dir + m->count) % m->count;
        if (!plat_menu_sep(m->items[i])) return i;
    }
    return -1;
}

// Enter, a click or a shortcut on an item: opens its submenu or chooses it. 1 when chosen.
static int32_t plat_menu_activate(int32_t level, int32_t item, uintptr_t *chosen) {
    // The selection must come first, because plat_menu_open_sub works from the selected item of
    // the level.
    plat_menu_select(level, item);
    const PlatMenuItem &it = trk.lv[level].m->items[item];
    if (it.flags & PLAT_MF_GRAYED) return 0;
    if (it.sub) {
        plat_menu_open_sub(level, 1);
        return 0;
    }
    *chosen = it.id;
    return 1;
}

// Blocks in its own message loop until an item is chosen or the menu is cancelled, and returns the
// chosen id or 0. Only one menu can be tracked at a time, and only on the main thread.
int32_t plat_menu_track(PlatMenu *m, int32_t x, int32_t y, PlatWindow *owner) {
    if (!m || trk.depth > 0 || !plat_on_main_thread()) return 0;
    {
        // The lock covers just the check on the owner and is released before the loop starts.
        std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
        if (owner && !plat_window_alive(owner)) return 0;
    }
    // The menu takes the mouse, as a menu does.
    if (plat_get_capture()) plat_release_capture();
    // Must be set before the first level opens, as each popup is placed relative to trk.owner.
    trk.owner = owner;
    if (!plat_menu_open_level(m, x, y)) return 0;
    uintptr_t chosen = 0;
    // pressed records a button press inside the menu, moved that the pointer has left the opening
    // point; a button release counts only after one of them.
    int32_t done = 0, pressed = 0, moved = 0;
    const PlatPoint start = {x, y};
    PlatMsg msg;
    while (!done) {
        int32_t t = plat_modal_turn(&msg);
        // Leaves done at 0, so the menu closes below and the result is 0.
        if (t == PLAT_MODAL_QUIT || t == PLAT_MODAL_END) break;
        if (t != PLAT_MODAL_INPUT) continue;
        // Taken afresh for each input, since the previous one may have opened or closed levels.
        const int32_t deep = trk.depth - 1;
        int32_t lv, item;
        switch (msg.message) {
        case PLAT_WM_MOUSEMOVE:
            if (msg.pt.x != start.x || msg.pt.y != start.y) moved = 1;
            plat_menu_hit(msg.pt, &lv, &item);
            if (lv < 0) break;
            // Hovering an item of an outer level closes the levels opened beyond it.
            if (item >= 0) {
                // Needed for a grayed submenu item in particular: plat_menu_open_sub returns for
                // it before closing anything, which would leave another item's submenu open.
                if (trk.depth > lv + 1 && trk.lv[lv + 1].m != trk.lv[lv].m->items[item].sub)
                    plat_menu_close_to(lv + 1);
                plat_menu_select(lv, item);
                if (trk.lv[lv].m->items[item].sub) plat_menu_open_sub(lv, 0);
                else plat_menu_close_to(lv + 1);
            } else if (lv == deep) plat_menu_select(lv, -1);
            break;
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_RBUTTONDOWN:
        case PLAT_WM_MBUTTONDOWN:
        case PLAT_WM_LBUTTONDBLCLK:
        case PLAT_WM_RBUTTONDBLCLK:
        case PLAT_WM_MBUTTONDBLCLK:
            plat_menu_hit(msg.pt, &lv, &item);
            if (lv < 0) done = 1; // outside every open menu: cancel
            else pressed = 1;
            break;
        case PLAT_WM_LBUTTONUP:
        case PLAT_WM_RBUTTONUP:
            // The release of the press that opened the menu chooses nothing unless the pointer was
            // dragged onto an item.
            if (!pressed && !moved) break;
            plat_menu_hit(msg.pt, &lv, &item);
            // A release on a separator, the border or outside the menu leaves it open, as does one
            // on a grayed item.
            if (lv >= 0 && item >= 0) done = plat_menu_activate(lv, item, &chosen);
            break;
        case PLAT_WM_KEYDOWN:
        case PLAT_WM_SYSKEYDOWN: {
            PlatMenuLevel &l = trk.lv[deep];
            const int32_t vk = (int32_t)(msg.wparam & 0xFFFF);
            switch (vk) {
            case PLAT_VK_UP:
            case PLAT_VK_DOWN: {
                int32_t n = plat_menu_step(l.m, l.sel, vk == PLAT_VK_DOWN ? 1 : -1);
                if (n >= 0) plat_menu_select(deep, n);
                break;
            }
            case PLAT_VK_HOME:
            case PLAT_VK_END: {
                // Starting from -1 makes the step enter at the top for Home and at the bottom for
                // End, skipping separators there.
                int32_t n = plat_menu_step(l.m, -1, vk == PLAT_VK_HOME ? 1 : -1);
                if (n >= 0) plat_menu_select(deep, n);
                break;
            }
            case PLAT_VK_RIGHT: plat_menu_open_sub(deep, 1); break;
            case PLAT_VK_LEFT:
                // Levels count from 0, so closing to deep removes just the last one. On the root
                // menu the Left key does nothing.
                if (deep > 0) plat_menu_close_to(deep);
                break;
            case PLAT_VK_RETURN:
            case PLAT_VK_SPACE:
                if (l.sel >= 0) done = plat_menu_activate(deep, l.sel, &chosen);
                break;
            case PLAT_VK_ESCAPE:
                if (deep > 0) plat_menu_close_to(deep);
                else done = 1;
                break;
            case PLAT_VK_MENU:
            case PLAT_VK_F1 + 9: done = 1; break;
            default: {
                // A shortcut letter: the one item with it is activated; with several, each press
                // selects the next.
                int32_t first = -1, count = 0, next = -1;
                const int32_t letter = plat_key_letter(vk); // as the keyboard's layout has it
                // A key without a letter gives 0, and so does plat_ui_shortcut for an item without
                // a mark; the test on letter keeps the two from matching.
                for (int32_t i = 0; letter && i < l.m->count; i++) {
                    if (plat_menu_sep(l.m->items[i]) || plat_ui_shortcut(l.m->items[i].text) != letter) continue;
                    if (first < 0) first = i;
                    // The first match below the selection. With matches at 1, 4 and 6, a selection
                    // of 4 leads to 6, and from 6 there is no next, so the choice wraps to 1.
                    if (next < 0 && i > l.sel) next = i;
                    count++;
                }
                if (count == 1) done = plat_menu_activate(deep, first, &chosen);
                else if (count > 1) plat_menu_select(deep, next >= 0 ? next : first);
                break;
            }
            }
            break;
        }
        default: break;
        }
    }
    // Every way out of the loop passes here. Depth falls back to 0, without which the next call
    // would be refused.
    plat_menu_close_to(0);
    PlatWindow *o = trk.owner;
    trk.owner = nullptr;
    // An id of 0 looks the same as a cancel, so selectable items need nonzero ids.
    if (!done || !chosen) return 0;
    // The choice reaches the owner as a posted message as well as through the return value, and
    // only after all popups have closed.
    if (o) plat_post_message(o, PLAT_WM_COMMAND, PLAT_MAKEWPARAM((uint32_t)chosen, 0), 0);
    return (int32_t)chosen;
}

// Works only while a menu is tracked, for instance from the modal hook. Menu pixels are scaled by
// the zoom and added to the popup's origin: with pop.sx 200 and zoom 2, a left edge of 3 becomes
// 206.
int32_t plat_menu_item_screen_rect(int32_t level, int32_t pos, PlatRect *r) {
    if (level < 0 || level >= trk.depth || !r) return 0;
    const PlatMenuLevel &l = trk.lv[level];
    if (pos < 0 || pos >= l.m->count) return 0;
    PlatRect a = plat_menu_item_rect(l.m, pos, l.pop.surf->width);
    const int32_t z = l.pop.zoom;
    *r = PlatRect{l.pop.sx + a.left * z, l.pop.sy + a.top * z, l.pop.sx + a.right * z, l.pop.sy + a.bottom * z};
    return 1;
}

PlatWindow *plat_menu_level_window(int32_t level) {
    if (level < 0 || level >= trk.depth) return nullptr;
    // This is the owner itself when the level is drawn as an overlay on it, otherwise the popup's
    // own window.
    return trk.lv[level].pop.host;
}
