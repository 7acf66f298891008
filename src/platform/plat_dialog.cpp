// Dialogs drawn by the platform layer: templates in dialog units laid out with the template
// font's base units, controls with their keyboard and mouse handling, a modal loop on the
// shared modal turn (so the screen keeps being presented) and modeless dialogs in windows of
// their own.
//
// Sections: Records · Layout · Drawing · Controls' calls · Input · Modal and modeless runs
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/plat_internal.h"

// Draws and runs dialogs from templates: each template item becomes a control in client pixels,
// and the dialog paints itself into a surface of its own. Input from the modal loop or from a
// modeless dialog's window procedure is mapped to client pixels and handed to plat_dlg_input,
// which changes control state, repaints and tells the dialog procedure. Modal dialogs form a chain
// headed by plat_dlg_top, modeless ones stand in a vector, and plat_dialog_alive searches both.
// plat_dialog_end during input just marks the dialog; the loop or the window procedure frees it
// once that input is done.
enum { PLAT_DLG_CAPTION_H = 22, PLAT_DLG_EDGE = 1, PLAT_DLG_TEXT_MAX = 4096 };

// One control at run time, copied from its template item and then changed by input and calls. For
// edits, caret and anchor are byte offsets into text with the selection between them, and equal
// values mean that nothing is selected.
struct PlatCtl {
    int32_t kind, id;
    uint32_t style;
    // For a combo this spans the closed field and the room below it for the dropped list, so hit
    // tests use plat_dlg_combo_field instead.
    PlatRect r; // client pixels
    std::string text;
    int32_t checked = 0, enabled = 1, readonly = 0;
    // edits
    int32_t caret = 0, anchor = 0, limit = PLAT_DLG_TEXT_MAX, scroll = 0;
    // lists and combos
    std::vector<std::string> entries;
    // sel is an index into entries, -1 while nothing is chosen; top is the first entry shown. Both
    // have to be corrected whenever entries changes.
    int32_t sel = -1, top = 0, dropped = 0;
    // Scroll controls also use this and store which half is held: 1 for up or left, 2 for down or
    // right.
    int32_t pressed = 0; // a button held down by the mouse
};

// The state of one open dialog. The template is kept by pointer and its title is read at each
// redraw, so it must live as long as the dialog. The font and the client surface belong to the
// dialog and go with it in plat_dlg_free.
struct PlatDialog {
    const PlatDlgTemplate *t;
    PlatDlgProc proc;
    void *user;
    PlatWindow *owner;
    PlatFont *font;
    // Four horizontal template units make one bx and eight vertical ones make one by.
    int32_t bx, by;       // base units
    int32_t cw, ch;       // client size
    // Filled by plat_dlg_make and not resized afterwards, so control indexes and PlatCtl pointers
    // hold for the life of the dialog.
    std::vector<PlatCtl> ctls;
    int32_t focus = -1;   // index
    PlatSurface *client = nullptr;
    PlatPopup pop{};      // modal: overlay or own window
    PlatWindow *win = nullptr; // modeless: its window
    int32_t modal = 0, ended = 0;
    intptr_t result = 0;
    int32_t captured = 0; // the procedure holds the mouse
    // Index of the control the mouse went down on, -1 when there is none; plat_dlg_release needs
    // it to know what the release belongs to.
    int32_t pressed_ctl = -1;
    int32_t close_pressed = 0;
    PlatDrag drag{}; // being moved by its caption
    int32_t text_input_before = 0; // the text input state to give back at the close
    int32_t busy = 0; // a modeless dialog handling input: closing waits until it is done
    // The modal dialog that was innermost when this one opened; it becomes plat_dlg_top again when
    // this one closes.
    PlatDialog *outer = nullptr;
};

static PlatDialog *plat_dlg_top = nullptr;              // innermost modal dialog
// Kept in order of creation, so plat_dialog_active can take the last one as the newest.
static std::vector<PlatDialog *> plat_dlg_modeless;     // open modeless dialogs

// ---------------------------------------------------------------------------------------------
// Layout

static PlatCtl *plat_dlg_ctl(PlatDialog *d, int32_t id) {
    // A null dialog gives a null control, so the public calls that begin with this lookup need no
    // check of their own.
    if (!d) return nullptr;
    // With duplicate ids the first control in template order is the one found.
    for (auto &c : d->ctls)
        if (c.id == id) return &c;
    return nullptr;
}

// One spare pixel above and one below the text; the list drawing puts its text at line.top + 1 to
// match.
static int32_t plat_dlg_line_h(const PlatDialog *d) { return plat_font_height(d->font) + 2; }

// The dialog faces of Windows templates. "Helv" (and "MS Sans Serif" that it stands for) is a
// narrow sans serif whose base units at 8 points are 6 x 13; templates that place areas in
// pixels beside their controls count on that width. DejaVu Sans Condensed has those units;
// plain DejaVu Sans (7 x 13), the fallback when it is not installed, would push such areas
// over the controls.
static const char *plat_dlg_face(const char *face) {
    // A missing or empty face counts as Helv and so takes the same substitute; a name outside the
    // three compared below is passed on unchanged.
    if (!face || !*face) face = "Helv";
    if (strcasecmp(face, "Helv") == 0 || strcasecmp(face, "MS Sans Serif") == 0 || strcasecmp(face, "MS Shell Dlg") == 0)
        return "DejaVu Sans Condensed";
    return face;
}

// A font of `points` at 96 dots per inch, as a cell height (8 points: 13 pixels).
static PlatFont *plat_dlg_font(const PlatDlgTemplate *t) {
    // A size of zero or less counts as 8 points. The + 4 rounds to the nearest pixel: 10 points
    // give (130 + 4) / 8 = 16.
    int32_t pts = t->points > 0 ? t->points : 8;
    return plat_font_create(plat_dlg_face(t->font), (pts * 13 + 4) / 8, 400, 0);
}

static void plat_dlg_units(PlatFont *f, int32_t *bx, int32_t *by) {
    // The average width of the Latin letters, rounded, as Windows takes it.
    const char *letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The string holds 52 letters, so w / 26 is twice the average width and (that + 1) / 2 rounds
    // it. A width of 330 gives 12, then 13 / 2 = 6.
    int32_t w = plat_text_extent(f, letters).cx;
    *bx = (w / 26 + 1) / 2;
    if (*bx < 1) *bx = 1;
    *by = plat_font_height(f);
    if (*by < 1) *by = 1;
}

// Builds the dialog without showing it. The order matters: the font gives the base units, and
// those give every size. On failure what was made so far is freed and null returned. The result is
// in neither list of open dialogs yet, so plat_dialog_alive does not know it until the caller
// enters it.
static PlatDialog *plat_dlg_make(PlatWindow *owner, const PlatDlgTemplate *t, PlatDlgProc proc, void *user) {
    if (!t) return nullptr;
    PlatDialog *d = new (std::nothrow) PlatDialog();
    if (!d) return nullptr;
    d->t = t;
    d->proc = proc;
    d->user = user;
    d->owner = owner;
    d->font = plat_dlg_font(t);
    if (!d->font) {
        delete d;
        return nullptr;
    }
    plat_dlg_units(d->font, &d->bx, &d->by);
    // With base units of 6 x 13, a template of 200 x 100 becomes 300 x 162 pixels; the division
    // drops the fraction.
    d->cw = t->cx * d->bx / 4;
    d->ch = t->cy * d->by / 8;
    for (int32_t i = 0; i < t->count; i++) {
        const PlatDlgItem &it = t->items[i];
        PlatCtl c;
        c.kind = it.kind;
        c.id = it.id;
        c.style = it.style;
        // Right and bottom are scaled from the sum, not from the size alone, so neighbours meet
        // without a gap. With bx 6, x 5 and cx 5 give 7 to 15, and a control at x 10 starts at 15;
        // scaling cx by itself would end this one at 14.
        c.r = PlatRect{it.x * d->bx / 4, it.y * d->by / 8, (it.x + it.cx) * d->bx / 4, (it.y + it.cy) * d->by / 8};
        c.text = it.text ? it.text : "";
        c.enabled = !(it.style & PLAT_CS_DISABLED);
        c.readonly = (it.style & PLAT_CS_READONLY) != 0;
        c.caret = c.anchor = (int32_t)c.text.size();
        d->ctls.push_back(c);
    }
    // A template without width or height still gets a surface of one pixel, while cw and ch keep
    // the computed size.
    d->client = plat_surface_create(d->cw > 0 ? d->cw : 1, d->ch > 0 ? d->ch : 1);
    if (!d->client) {
        plat_font_destroy(d->font);
        delete d;
        return nullptr;
    }
    return d;
}

// Frees what plat_dlg_make made and nothing more: the popup or window must be closed, and the
// dialog taken out of its list, before this is called.
static void plat_dlg_free(PlatDialog *d) {
    plat_surface_destroy(d->client);
    plat_font_destroy(d->font);
    delete d;
}

// Decides where Tab, a label's mnemonic and a mouse press may put the focus. plat_dialog_set_focus
// asks just for an enabled control, so a procedure can still focus one marked PLAT_CS_NOTAB.
static bool plat_dlg_focusable(const PlatCtl &c) {
    if (!c.enabled || (c.style & PLAT_CS_NOTAB)) return false;
    switch (c.kind) {
    case PLAT_CTL_STATIC:
    case PLAT_CTL_FRAME:
    case PLAT_CTL_GROUP:
    case PLAT_CTL_VSCROLL:
    case PLAT_CTL_HSCROLL: return false;
    default: return true;
    }
}

// The combo's closed field; the dropped list lies below it down to the template's height.
static PlatRect plat_dlg_combo_field(const PlatDialog *d, const PlatCtl &c) {
    return PlatRect{c.r.left, c.r.top, c.r.right, c.r.top + plat_dlg_line_h(d) + 4};
}
static PlatRect plat_dlg_combo_drop(const PlatDialog *d, const PlatCtl &c) {
    // The list wants one line for each entry and takes at most the template's room below the
    // field. With a line of 15, ten entries want 152 pixels, and a room of 60 cuts that to 60.
    PlatRect f = plat_dlg_combo_field(d, c);
    int32_t rows = (int32_t)c.entries.size();
    if (rows < 1) rows = 1;
    int32_t h = rows * plat_dlg_line_h(d) + 2;
    int32_t room = c.r.bottom - f.bottom;
    // A template that leaves less than one line below the field gets room for four lines instead,
    // or the list could not be used.
    if (room < plat_dlg_line_h(d) + 2) room = plat_dlg_line_h(d) * 4 + 2;
    if (h > room) h = room;
    // A list that would run past the dialog's bottom (where nothing of it shows) opens upwards
    // when there is more room above the field.
    if (f.bottom + h > d->ch) {
        int32_t below = d->ch - f.bottom, above = f.top;
        // Upwards the list ends at the field's top edge and is cut to the space above; otherwise
        // it stays below and is cut at the dialog's bottom.
        if (above > below) {
            int32_t up = h < above ? h : above;
            return PlatRect{f.left, f.top - up, f.right, f.top};
        }
        h = below;
    }
    return PlatRect{f.left, f.bottom, f.right, f.bottom + h};
}
static int32_t plat_dlg_list_rows(const PlatDialog *d, const PlatRect &r) {
    // The 2 is the border, one pixel at the top and one at the bottom. A height of 62 with a line
    // of 15 gives 4 rows. The result is at least 1, so paging by it always moves.
    int32_t n = (r.bottom - r.top - 2) / plat_dlg_line_h(d);
    return n < 1 ? 1 : n;
}

// ---------------------------------------------------------------------------------------------
// Drawing

static inline PlatColor C(uint32_t pixel) { return plat_pixel_to_color(pixel); }

static void plat_dlg_box(PlatSurface *s, PlatRect r, uint32_t edge, uint32_t fill) {
    plat_fill_rect_color(s, &r, C(edge));
    PlatRect in = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // A rectangle of two pixels or less in either direction has no inside and stays plain edge
    // colour.
    if (in.right > in.left && in.bottom > in.top) plat_fill_rect_color(s, &in, C(fill));
}

// Unlike plat_dlg_box this leaves the inside alone, so a group frame does not wipe out controls
// drawn before it.
static void plat_dlg_outline(PlatSurface *s, PlatRect r, uint32_t edge) {
    PlatRect a = {r.left, r.top, r.right, r.top + 1}, b = {r.left, r.bottom - 1, r.right, r.bottom};
    PlatRect l = {r.left, r.top, r.left + 1, r.bottom}, rr = {r.right - 1, r.top, r.right, r.bottom};
    plat_fill_rect_color(s, &a, C(edge));
    plat_fill_rect_color(s, &b, C(edge));
    plat_fill_rect_color(s, &l, C(edge));
    plat_fill_rect_color(s, &rr, C(edge));
}

static void plat_dlg_text(PlatDialog *d, const char *text, int32_t x, int32_t y, const PlatRect &clip, uint32_t pixel) {
    plat_text_draw_clipped(d->client, d->font, text, x, y, &clip, C(pixel), 0, 1);
}

static void plat_dlg_arrow(PlatSurface *s, int32_t cx, int32_t cy, int32_t dir, uint32_t pixel) {
    // dir 0 up, 1 down, 2 left, 3 right: a small filled triangle.
    for (int32_t i = 0; i < 3; i++)
        for (int32_t j = -i; j <= i; j++) {
            // i runs from the tip to the base, with rows of 1, 3 and 5 pixels. For up and left the
            // tip lies at -1 from the centre, and for down and right the sign is turned round.
            int32_t a = (dir == 0 || dir == 2) ? i - 1 : 1 - i;
            if (dir < 2) plat_set_pixel(s, cx + j, cy + a, pixel);
            else plat_set_pixel(s, cx + a, cy + j, pixel);
        }
}

// Draws the entries from c.top on in a box, for list controls and for a combo's dropped list
// alike. It trusts c.top not to be negative; plat_dlg_list_show and the clamps in the input code
// see to that.
static void plat_dlg_draw_list(PlatDialog *d, const PlatCtl &c, PlatRect r, bool focused) {
    PlatSurface *s = d->client;
    plat_dlg_box(s, r, focused ? PLAT_UI_HILITE : PLAT_UI_BORDER, 0x1A1D23);
    const int32_t lh = plat_dlg_line_h(d), rows = plat_dlg_list_rows(d, r);
    const int32_t n = (int32_t)c.entries.size();
    const bool bar = n > rows;
    PlatRect inner = {r.left + 1, r.top + 1, r.right - 1 - (bar ? 10 : 0), r.bottom - 1};
    for (int32_t i = 0; i < rows && c.top + i < n; i++) {
        int32_t k = c.top + i;
        PlatRect line = {inner.left, inner.top + i * lh, inner.right, inner.top + (i + 1) * lh};
        // A box lower than one line still shows one row, so the line is cut at the border.
        if (line.bottom > inner.bottom) line.bottom = inner.bottom;
        if (k == c.sel) plat_fill_rect_color(s, &line, C(focused ? PLAT_UI_HILITE : PLAT_UI_SEPARATOR));
        plat_dlg_text(d, c.entries[(size_t)k].c_str(), line.left + 3, line.top + 1, line,
                      !c.enabled ? PLAT_UI_GRAYED : k == c.sel ? PLAT_UI_HILITE_TEXT : PLAT_UI_TEXT);
    }
    if (bar) {
        PlatRect sb = {r.right - 11, r.top + 1, r.right - 1, r.bottom - 1};
        plat_fill_rect_color(s, &sb, C(PLAT_UI_BUTTON));
        // The 20 is two arrow areas of 10 pixels, and the rest is the thumb's track. Under 5
        // pixels no thumb is drawn.
        int32_t h = sb.bottom - sb.top - 20;
        if (h > 4) {
            // The thumb's length is to the track as the rows shown are to all entries. For a track
            // of 100, 5 rows and 20 entries it is 25 long; at the last top, 15, it starts 75 down
            // and so ends exactly at the track's end.
            int32_t th = std::max(6, h * rows / n);
            int32_t ty = sb.top + 10 + (h - th) * c.top / std::max(1, n - rows);
            PlatRect thumb = {sb.left + 2, ty, sb.right - 2, ty + th};
            plat_fill_rect_color(s, &thumb, C(PLAT_UI_BORDER));
        }
        plat_dlg_arrow(s, (sb.left + sb.right) / 2, sb.top + 5, 0, PLAT_UI_TEXT);
        plat_dlg_arrow(s, (sb.left + sb.right) / 2, sb.bottom - 6, 1, PLAT_UI_TEXT);
    }
}

// Draws one control from its state. The one thing it changes is an edit's scroll, which is settled
// here because the caret's pixel position is measured here.
static void plat_dlg_draw_ctl(PlatDialog *d, int32_t index) {
    PlatCtl &c = d->ctls[(size_t)index];
    PlatSurface *s = d->client;
    const bool focused = index == d->focus;
    const uint32_t fg = c.enabled ? PLAT_UI_TEXT : PLAT_UI_GRAYED;
    const int32_t fh = plat_font_height(d->font);
    PlatRect r = c.r;
    switch (c.kind) {
    case PLAT_CTL_STATIC: plat_ui_text(s, d->font, c.text.c_str(), r.left, r.top, fg); break;
    case PLAT_CTL_FRAME: plat_dlg_outline(d->client, r, PLAT_UI_BORDER); break;
    case PLAT_CTL_GROUP: {
        // The frame starts half a text height down, so its top line runs through the middle of the
        // caption; the gap cleared below keeps that line out from under the letters.
        PlatRect frame = {r.left, r.top + fh / 2, r.right, r.bottom};
        plat_dlg_outline(s, frame, PLAT_UI_SEPARATOR);
        if (!c.text.empty()) {
            int32_t tw = plat_ui_text_width(d->font, c.text.c_str());
            PlatRect gap = {r.left + 6, r.top, r.left + 10 + tw, r.top + fh};
            plat_fill_rect_color(s, &gap, C(PLAT_UI_BG));
            plat_ui_text(s, d->font, c.text.c_str(), r.left + 8, r.top, fg);
        }
        break;
    }
    case PLAT_CTL_BUTTON:
    case PLAT_CTL_DEFBUTTON: {
        bool down = c.pressed;
        uint32_t edge = focused ? PLAT_UI_HILITE : c.kind == PLAT_CTL_DEFBUTTON ? PLAT_UI_TEXT : PLAT_UI_BORDER;
        plat_dlg_box(s, r, edge, down ? PLAT_UI_HILITE : PLAT_UI_BUTTON);
        // A second outline inside the edge makes the focus two pixels thick, which tells it from
        // the single bright edge of a default button.
        if (focused) plat_dlg_outline(s, PlatRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, PLAT_UI_HILITE);
        int32_t tw = plat_ui_text_width(d->font, c.text.c_str());
        plat_ui_text(s, d->font, c.text.c_str(), (r.left + r.right - tw) / 2, (r.top + r.bottom - fh) / 2, fg);
        break;
    }
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO: {
        // The box is a little lower than the text and no higher than the control, but never under
        // 6 pixels, since the mark takes 3 off each side.
        int32_t box = std::min(fh - 2, r.bottom - r.top);
        if (box < 6) box = 6;
        PlatRect b = {r.left, (r.top + r.bottom - box) / 2, r.left + box, (r.top + r.bottom - box) / 2 + box};
        plat_dlg_box(s, b, focused ? PLAT_UI_HILITE : PLAT_UI_BORDER, 0x1A1D23);
        if (c.checked) {
            PlatRect m = {b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
            plat_fill_rect_color(s, &m, C(c.enabled ? PLAT_UI_TEXT : PLAT_UI_GRAYED));
        }
        PlatRect tr = {b.right + 4, r.top, r.right, r.bottom};
        plat_ui_text(s, d->font, c.text.c_str(), tr.left, (r.top + r.bottom - fh) / 2, fg);
        break;
    }
    case PLAT_CTL_EDIT: {
        plat_dlg_box(s, r, focused && !c.readonly ? PLAT_UI_HILITE : PLAT_UI_BORDER,
                     c.readonly || !c.enabled ? PLAT_UI_BG : (uint32_t)0x1A1D23);
        PlatRect in = {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
        int32_t ty = (r.top + r.bottom - fh) / 2;
        // Scrolled so the caret stays in view.
        std::string head = c.text.substr(0, (size_t)c.caret);
        int32_t cx = plat_text_extent(d->font, head.c_str()).cx;
        int32_t room = in.right - in.left - 2;
        // With a room of 96, a caret at 130 scrolls the text by 34. If the caret then goes back to
        // 20, the second test brings the scroll down to 20 and the caret stands at the left edge.
        if (cx - c.scroll > room) c.scroll = cx - room;
        if (cx < c.scroll) c.scroll = cx;
        int32_t x0 = in.left + 1 - c.scroll;
        int32_t a = std::min(c.anchor, c.caret), b = std::max(c.anchor, c.caret);
        if (focused && a != b) {
            int32_t sa = plat_text_extent(d->font, c.text.substr(0, (size_t)a).c_str()).cx;
            int32_t sb = plat_text_extent(d->font, c.text.substr(0, (size_t)b).c_str()).cx;
            // The ends of the selection are measured as text widths and cut to the edit's inside,
            // since with a scrolled text either may lie outside. The text is drawn afterwards, or
            // the highlight would cover it.
            PlatRect hl = {std::max(in.left, x0 + sa), ty, std::min(in.right, x0 + sb), ty + fh};
            if (hl.right > hl.left) plat_fill_rect_color(s, &hl, C(PLAT_UI_HILITE));
        }
        plat_dlg_text(d, c.text.c_str(), x0, ty, in, fg);
        if (focused && !c.readonly) {
            PlatRect caret = {x0 + cx, ty, x0 + cx + 1, ty + fh};
            if (caret.left >= in.left && caret.left < in.right) plat_fill_rect_color(s, &caret, C(PLAT_UI_TEXT));
        }
        break;
    }
    case PLAT_CTL_LIST: plat_dlg_draw_list(d, c, r, focused); break;
    case PLAT_CTL_COMBO: {
        PlatRect f = plat_dlg_combo_field(d, c);
        plat_dlg_box(s, f, focused ? PLAT_UI_HILITE : PLAT_UI_BORDER, PLAT_UI_BUTTON);
        PlatRect tr = {f.left + 3, f.top + 1, f.right - 14, f.bottom - 1};
        if (c.sel >= 0 && c.sel < (int32_t)c.entries.size())
            plat_dlg_text(d, c.entries[(size_t)c.sel].c_str(), tr.left, (f.top + f.bottom - fh) / 2, tr, fg);
        plat_dlg_arrow(s, f.right - 8, (f.top + f.bottom) / 2, 1, fg);
        break; // the dropped list is drawn last, over everything
    }
    case PLAT_CTL_VSCROLL:
    case PLAT_CTL_HSCROLL: {
        bool v = c.kind == PLAT_CTL_VSCROLL;
        PlatRect a = r, b = r;
        // The control is two buttons that meet in the middle. plat_dlg_press divides it at the
        // same midpoint, so both places must change together.
        if (v) a.bottom = b.top = (r.top + r.bottom) / 2;
        else a.right = b.left = (r.left + r.right) / 2;
        plat_dlg_box(s, a, PLAT_UI_BORDER, c.pressed == 1 ? PLAT_UI_HILITE : PLAT_UI_BUTTON);
        plat_dlg_box(s, b, PLAT_UI_BORDER, c.pressed == 2 ? PLAT_UI_HILITE : PLAT_UI_BUTTON);
        plat_dlg_arrow(s, (a.left + a.right) / 2, (a.top + a.bottom) / 2, v ? 0 : 2, fg);
        plat_dlg_arrow(s, (b.left + b.right) / 2, (b.top + b.bottom) / 2, v ? 1 : 3, fg);
        break;
    }
    default: break;
    }
}

// The frame around the client: border and caption with its close box.
static void plat_dlg_frame(PlatDialog *d, PlatSurface *s) {
    // The frame is drawn afresh over the whole host surface, so the client has to be copied in
    // after it.
    int32_t w = plat_surface_width(s), h = plat_surface_height(s);
    plat_dlg_box(s, PlatRect{0, 0, w, h}, PLAT_UI_BORDER, PLAT_UI_BG);
    PlatRect cap = {1, 1, w - 1, PLAT_DLG_CAPTION_H};
    plat_fill_rect_color(s, &cap, C(PLAT_UI_CAPTION));
    const PlatFont *bold = plat_ui_font(1);
    // The title is cut 26 pixels before the right edge and stays clear of the close box.
    PlatRect tclip = {6, 1, w - 26, PLAT_DLG_CAPTION_H};
    plat_text_draw_clipped(s, bold, d->t->title ? d->t->title : "", 8,
                           (PLAT_DLG_CAPTION_H - plat_font_height(bold)) / 2, &tclip, C(PLAT_UI_TEXT), 0, 1);
    // The close box: an x.
    int32_t cx = w - 13, cy = PLAT_DLG_CAPTION_H / 2;
    if (d->close_pressed) {
        // The same rectangle as the hit test in plat_dlg_map; a change to one needs the same
        // change to the other.
        PlatRect hb = {w - 22, 3, w - 4, PLAT_DLG_CAPTION_H - 2};
        plat_fill_rect_color(s, &hb, C(PLAT_UI_HILITE));
    }
    for (int32_t i = -4; i <= 4; i++) {
        plat_set_pixel(s, cx + i, cy + i, PLAT_UI_TEXT);
        plat_set_pixel(s, cx + i, cy - i, PLAT_UI_TEXT);
    }
}

// Characters come only while an edit that takes them has the focus, so an input method never
// swallows a key meant for a button or a list.
static void plat_dlg_text_input(PlatDialog *d) {
    const PlatCtl *c = d->focus >= 0 && d->focus < (int32_t)d->ctls.size() ? &d->ctls[(size_t)d->focus] : nullptr;
    const int32_t want = c && c->kind == PLAT_CTL_EDIT && !c->readonly && c->enabled;
    PlatWindow *w = d->modal ? d->pop.host : d->win;
    // This runs at each redraw, so the window is told just when the wanted state differs from the
    // present one.
    if (w && want != plat_text_input_active()) plat_text_input(w, want);
}

static PlatSurface *plat_dlg_host_surface(PlatDialog *d) {
    // Null for a modeless dialog without a window; plat_dlg_redraw then stops after painting the
    // client surface.
    return d->modal ? d->pop.surf : (d->win ? d->win->client : nullptr);
}

// Paints the whole client anew: background, controls, the procedure's own drawing, then open
// drop-down lists above all that. Calls that redraw, such as plat_dialog_set_text, must not be
// made while the procedure handles PLAT_WM_PAINT, because each would come back here.
static void plat_dlg_redraw(PlatDialog *d) {
    PlatRect all = {0, 0, d->cw, d->ch};
    plat_fill_rect_color(d->client, &all, C(PLAT_UI_BG));
    for (size_t i = 0; i < d->ctls.size(); i++) plat_dlg_draw_ctl(d, (int32_t)i);
    if (d->proc) d->proc(d, PLAT_WM_PAINT, 0, 0);
    for (auto &c : d->ctls)
        if (c.kind == PLAT_CTL_COMBO && c.dropped) {
            PlatRect r = plat_dlg_combo_drop(d, c);
            // Drawn from a copy, so putting top into range for the picture does not scroll the
            // control itself.
            PlatCtl tmp = c;
            tmp.top = std::max(0, std::min(c.top, (int32_t)c.entries.size() - plat_dlg_list_rows(d, r)));
            plat_dlg_draw_list(d, tmp, r, true);
        }
    plat_dlg_text_input(d);
    PlatSurface *host = plat_dlg_host_surface(d);
    if (!host) return;
    if (d->modal) {
        plat_dlg_frame(d, host);
        plat_blit(host, PLAT_DLG_EDGE, PLAT_DLG_CAPTION_H, d->client, 0, 0, d->cw, d->ch);
        plat_popup_changed(&d->pop);
    } else {
        // Frame, client and the two present flags change under one hold of the window's lock, so
        // another holder of it finds the picture either untouched or complete.
        std::lock_guard<std::recursive_mutex> g(d->win->lock);
        plat_dlg_frame(d, host);
        plat_blit(host, PLAT_DLG_EDGE, PLAT_DLG_CAPTION_H, d->client, 0, 0, d->cw, d->ch);
        d->win->present_full = 1;
        d->win->present_pending = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Controls' calls

static intptr_t plat_dlg_send(PlatDialog *d, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // A dialog without a procedure answers 0, which the callers take as not handled, so the
    // default action follows.
    return d->proc ? d->proc(d, msg, wp, lp) : 0;
}

static void plat_dlg_default_command(PlatDialog *d, int32_t id) {
    // Of all ids just these two have a default action; for any other a procedure that returns 0
    // leaves the dialog open.
    if (id == PLAT_IDOK || id == PLAT_IDCANCEL) plat_dialog_end(d, id);
}

static void plat_dlg_command(PlatDialog *d, int32_t id, int32_t notify) {
    // The procedure comes first, and a nonzero answer keeps the default from running: that is how
    // it holds the dialog open on OK, say after a wrong entry. Notifications other than a click
    // have no default.
    if (!plat_dlg_send(d, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(id, notify), 0) && notify == PLAT_BN_CLICKED)
        plat_dlg_default_command(d, id);
}

int32_t plat_dialog_set_text(PlatDialog *d, int32_t id, const char *text) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c) return 0;
    c->text = text ? text : "";
    // Text that is too long is cut here, whereas typing that would pass the limit is refused whole
    // in plat_dlg_edit_insert.
    if (c->kind == PLAT_CTL_EDIT && (int32_t)c->text.size() > c->limit) c->text.resize((size_t)c->limit);
    // The old offsets may lie past the new text, so caret and anchor both go to its end. No
    // PLAT_EN_CHANGE is sent for text set by this call.
    c->caret = c->anchor = (int32_t)c->text.size();
    c->scroll = 0;
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_get_text(PlatDialog *d, int32_t id, char *buf, int32_t size) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || !buf || size < 1) return 0;
    // A combo's text is its chosen entry, or empty when none is chosen. The expression yields a
    // temporary string, and binding it to the const reference keeps it alive until the function
    // returns.
    const std::string &t = c->kind == PLAT_CTL_COMBO ? (c->sel >= 0 ? c->entries[(size_t)c->sel] : std::string()) : c->text;
    // Copies at most size - 1 bytes, so the ending zero always fits; the return value is the count
    // without it.
    int32_t n = std::min((int32_t)t.size(), size - 1);
    std::memcpy(buf, t.data(), (size_t)n);
    buf[n] = 0;
    return n;
}

int32_t plat_dialog_text_length(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return c ? (int32_t)c->text.size() : 0;
}

static void plat_dlg_radio_group(PlatDialog *d, size_t index) {
    // The group runs from its first radio button (marked, or after a control that is not a
    // radio button) to the next such start.
    size_t a = index, b = index;
    while (a > 0 && d->ctls[a - 1].kind == PLAT_CTL_RADIO && !(d->ctls[a].style & PLAT_CS_GROUPSTART)) a--;
    while (b + 1 < d->ctls.size() && d->ctls[b + 1].kind == PLAT_CTL_RADIO && !(d->ctls[b + 1].style & PLAT_CS_GROUPSTART)) b++;
    // With radio buttons A, B, C and then D marked as a start, choosing B clears A and C and
    // leaves D as it was.
    for (size_t i = a; i <= b; i++) d->ctls[i].checked = i == index;
}

int32_t plat_dialog_check(PlatDialog *d, int32_t id, int32_t checked) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || (c->kind != PLAT_CTL_CHECK && c->kind != PLAT_CTL_RADIO)) return 0;
    // Sets this one control. The other radio buttons of its group keep their marks, as
    // plat_dlg_radio_group is not called here, and the procedure gets no message.
    c->checked = checked ? 1 : 0;
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_checked(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return c ? c->checked : 0;
}

static void plat_dlg_focus_next(PlatDialog *d, int32_t dir) {
    const int32_t n = (int32_t)d->ctls.size();
    for (int32_t k = 1; k <= n; k++) {
        // The + n * 2 keeps the sum from going negative before the remainder. With 5 controls and
        // no focus, forward starts at (-1 + 1 + 10) % 5 = 0 and backward at (0 - 1 + 10) % 5 = 4.
        // At k = n the search is back at the present control; if nothing takes the focus it stays
        // where it was.
        int32_t i = ((d->focus < 0 ? (dir > 0 ? -1 : 0) : d->focus) + dir * k + n * 2) % n;
        if (plat_dlg_focusable(d->ctls[(size_t)i])) {
            d->focus = i;
            PlatCtl &c = d->ctls[(size_t)i];
            if (c.kind == PLAT_CTL_EDIT) { // Tab into an edit selects its text
                c.anchor = 0;
                c.caret = (int32_t)c.text.size();
            }
            return;
        }
    }
}

int32_t plat_dialog_enable(PlatDialog *d, int32_t id, int32_t enabled) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c) return 0;
    c->enabled = enabled ? 1 : 0;
    // enabled is cleared first so that the search passes over this control. The focus is compared
    // by address, not by id, since ids may repeat.
    if (!c->enabled && d->focus >= 0 && &d->ctls[(size_t)d->focus] == c) plat_dlg_focus_next(d, 1);
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_enabled(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return c ? c->enabled : 0;
}

int32_t plat_dialog_set_readonly(PlatDialog *d, int32_t id, int32_t readonly) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || c->kind != PLAT_CTL_EDIT) return 0;
    c->readonly = readonly ? 1 : 0;
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_set_focus(PlatDialog *d, int32_t id) {
    if (!d) return 0;
    for (size_t i = 0; i < d->ctls.size(); i++)
        if (d->ctls[i].id == id && d->ctls[i].enabled) {
            // Sets the focus alone: an edit's text is not selected, as it is by Tab. Among
            // controls with the same id, disabled ones are passed over.
            d->focus = (int32_t)i;
            plat_dlg_redraw(d);
            return 1;
        }
    return 0;
}

int32_t plat_dialog_focus(PlatDialog *d) {
    return d && d->focus >= 0 ? d->ctls[(size_t)d->focus].id : 0;
}

int32_t plat_dialog_edit_limit(PlatDialog *d, int32_t id, int32_t chars) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || c->kind != PLAT_CTL_EDIT) return 0;
    // Values outside 1 to 4095 mean the general maximum of 4096. Text that is already longer is
    // not cut by this call.
    c->limit = chars > 0 && chars < PLAT_DLG_TEXT_MAX ? chars : PLAT_DLG_TEXT_MAX;
    return 1;
}

int32_t plat_dialog_edit_select(PlatDialog *d, int32_t id, int32_t start, int32_t end) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || c->kind != PLAT_CTL_EDIT) return 0;
    int32_t n = (int32_t)c->text.size();
    // A negative end means the end of the text, so 0 and -1 select everything. start may lie after
    // end: the caret goes to end, and plat_dialog_edit_selection reports the two in rising order.
    if (end < 0 || end > n) end = n;
    if (start < 0) start = 0;
    if (start > n) start = n;
    c->anchor = start;
    c->caret = end;
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_edit_selection(PlatDialog *d, int32_t id, int32_t *start, int32_t *end) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || c->kind != PLAT_CTL_EDIT) return 0;
    if (start) *start = std::min(c->anchor, c->caret);
    if (end) *end = std::max(c->anchor, c->caret);
    return 1;
}

static bool plat_dlg_is_list(const PlatCtl *c) { return c && (c->kind == PLAT_CTL_LIST || c->kind == PLAT_CTL_COMBO); }

int32_t plat_dialog_list_clear(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!plat_dlg_is_list(c)) return 0;
    c->entries.clear();
    // Both are indexes into the entries just removed and would point at nothing.
    c->sel = -1;
    c->top = 0;
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_list_add(PlatDialog *d, int32_t id, const char *text) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!plat_dlg_is_list(c)) return -1;
    std::string s = text ? text : "";
    size_t at = c->entries.size();
    if (c->style & PLAT_CS_SORT) {
        // Case-blind, as a sorted list box orders.
        auto less = [](const std::string &a, const std::string &b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        };
        // The search needs the entries to be in order already, which holds because this is the one
        // place that adds them. An entry equal to the new one stays before it.
        at = (size_t)(std::upper_bound(c->entries.begin(), c->entries.end(), s, less) - c->entries.begin());
        // Keeps the same entry chosen when one goes in before it: with b and d and d chosen,
        // adding c at 1 moves sel from 1 to 2. Without sorting the new entry goes last, past any
        // selection, and nothing has to move.
        if (c->sel >= (int32_t)at) c->sel++;
    }
    c->entries.insert(c->entries.begin() + (ptrdiff_t)at, s);
    plat_dlg_redraw(d);
    return (int32_t)at;
}

int32_t plat_dialog_list_count(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return plat_dlg_is_list(c) ? (int32_t)c->entries.size() : 0;
}

int32_t plat_dialog_list_selection(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return plat_dlg_is_list(c) ? c->sel : -1;
}

// Keeps the selection in view.
static void plat_dlg_list_show(PlatDialog *d, PlatCtl &c) {
    PlatRect r = c.kind == PLAT_CTL_COMBO ? plat_dlg_combo_drop(d, c) : c.r;
    int32_t rows = plat_dlg_list_rows(d, r), n = (int32_t)c.entries.size();
    if (c.sel >= 0) {
        // With 4 rows from top 0, choosing entry 6 makes top 3, so it is the last row shown.
        if (c.sel < c.top) c.top = c.sel;
        if (c.sel >= c.top + rows) c.top = c.sel - rows + 1;
    }
    // These two limits must stay in this order: a list shorter than its box makes n - rows
    // negative, and the second brings top back to 0.
    if (c.top > n - rows) c.top = n - rows;
    if (c.top < 0) c.top = 0;
}

int32_t plat_dialog_list_select(PlatDialog *d, int32_t id, int32_t index) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!plat_dlg_is_list(c)) return 0;
    // An index of -1 is allowed and takes the selection away; anything else out of range changes
    // nothing.
    if (index < -1 || index >= (int32_t)c->entries.size()) return 0;
    // No PLAT_LBN_SELCHANGE is sent, unlike a choice made by mouse or key through
    // plat_dlg_select_entry.
    c->sel = index;
    plat_dlg_list_show(d, *c);
    plat_dlg_redraw(d);
    return 1;
}

int32_t plat_dialog_list_text(PlatDialog *d, int32_t id, int32_t index, char *buf, int32_t size) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!plat_dlg_is_list(c) || !buf || size < 1 || index < 0 || index >= (int32_t)c->entries.size()) return 0;
    // An entry too long for the buffer is cut and still ended with a zero, and the call returns 1
    // all the same.
    std::snprintf(buf, (size_t)size, "%s", c->entries[(size_t)index].c_str());
    return 1;
}

int32_t plat_dialog_list_top(PlatDialog *d, int32_t id) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    return plat_dlg_is_list(c) ? c->top : 0;
}

// Does what a click on the control means, for mouse, keys, mnemonics and plat_dialog_click. State
// is changed and drawn before the procedure is told, so plat_dialog_checked already gives it the
// new value. part matters for scroll controls: 0 is the first arrow, anything else the second.
static void plat_dlg_activate(PlatDialog *d, size_t index, int32_t part) {
    PlatCtl &c = d->ctls[index];
    const int32_t id = c.id;
    switch (c.kind) {
    case PLAT_CTL_BUTTON:
    case PLAT_CTL_DEFBUTTON: plat_dlg_command(d, id, PLAT_BN_CLICKED); break;
    case PLAT_CTL_CHECK:
        c.checked = !c.checked;
        plat_dlg_redraw(d);
        plat_dlg_command(d, id, PLAT_BN_CLICKED);
        break;
    case PLAT_CTL_RADIO:
        plat_dlg_radio_group(d, index);
        plat_dlg_redraw(d);
        plat_dlg_command(d, id, PLAT_BN_CLICKED);
        break;
    case PLAT_CTL_VSCROLL:
    case PLAT_CTL_HSCROLL:
        plat_dlg_send(d, c.kind == PLAT_CTL_VSCROLL ? PLAT_WM_VSCROLL : PLAT_WM_HSCROLL,
                      part ? PLAT_SB_LINEDOWN : PLAT_SB_LINEUP, id);
        break;
    default: break;
    }
}

int32_t plat_dialog_click(PlatDialog *d, int32_t id, int32_t part) {
    if (!d) return 0;
    for (size_t i = 0; i < d->ctls.size(); i++)
        if (d->ctls[i].id == id) {
            // A disabled control refuses the click, as it would the mouse, and the search stops
            // there even if a later control has the same id.
            if (!d->ctls[i].enabled) return 0;
            if (plat_dlg_focusable(d->ctls[i])) d->focus = (int32_t)i;
            plat_dlg_activate(d, i, part);
            return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Input

static void plat_dlg_select_entry(PlatDialog *d, PlatCtl &c, int32_t sel) {
    int32_t n = (int32_t)c.entries.size();
    if (n == 0) return;
    // Callers may pass a place past either end, so Page Up near the top stops at the first entry.
    // With nothing chosen, Up asks for -2 and gets entry 0.
    if (sel < 0) sel = 0;
    if (sel >= n) sel = n - 1;
    // An unchanged choice sends no message, so holding Down at the last entry does not flood the
    // procedure.
    if (sel == c.sel) return;
    c.sel = sel;
    plat_dlg_list_show(d, c);
    plat_dlg_redraw(d);
    plat_dlg_send(d, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(c.id, PLAT_LBN_SELCHANGE), 0);
}

// Puts s in place of the selection, or at the caret when nothing is selected; deleting is the same
// step with an empty s. The new text is built aside and taken whole or not at all.
static void plat_dlg_edit_insert(PlatDialog *d, PlatCtl &c, const std::string &s) {
    int32_t a = std::min(c.anchor, c.caret), b = std::max(c.anchor, c.caret);
    // For abcd with anchor 1 and caret 3, inserting X gives aXd and the caret goes to 2.
    std::string t = c.text.substr(0, (size_t)a) + s + c.text.substr((size_t)b);
    if ((int32_t)t.size() > c.limit) return;
    if (c.style & PLAT_CS_NOHSCROLL) {
        // Only as much as fits the width.
        if (plat_text_extent(d->font, t.c_str()).cx > c.r.right - c.r.left - 6) return;
    }
    c.text = t;
    c.caret = c.anchor = a + (int32_t)s.size();
    plat_dlg_redraw(d);
    plat_dlg_send(d, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(c.id, PLAT_EN_CHANGE), 0);
}

// Returns whether the key was used. The movement keys just set a target, and the lines at the end
// apply it in one place.
static bool plat_dlg_edit_key(PlatDialog *d, PlatCtl &c, int32_t vk) {
    const bool shift = plat_key_state(PLAT_VK_SHIFT), ctrl = plat_key_state(PLAT_VK_CONTROL);
    const int32_t n = (int32_t)c.text.size();
    int32_t to = -1;
    switch (vk) {
    case PLAT_VK_LEFT: to = c.caret > 0 ? c.caret - 1 : 0; break;
    case PLAT_VK_RIGHT: to = c.caret < n ? c.caret + 1 : n; break;
    case PLAT_VK_HOME: to = 0; break;
    case PLAT_VK_END: to = n; break;
    case 'A':
        if (!ctrl) return false;
        c.anchor = 0;
        c.caret = n;
        plat_dlg_redraw(d);
        return true;
    case PLAT_VK_BACK:
    case PLAT_VK_DELETE:
        // A read-only edit uses the key up without changing anything.
        if (c.readonly) return true;
        if (c.anchor == c.caret) {
            // With nothing selected the byte beside the caret is selected first, and inserting
            // nothing then removes it: in abc with the caret at 2, Backspace sets the anchor to 1
            // and leaves ac. At the matching end of the text there is nothing to remove.
            if (vk == PLAT_VK_BACK && c.caret > 0) c.anchor = c.caret - 1;
            else if (vk == PLAT_VK_DELETE && c.caret < n) c.anchor = c.caret + 1;
            else return true;
        }
        plat_dlg_edit_insert(d, c, "");
        return true;
    default: return false;
    }
    c.caret = to;
    // With Shift the anchor stays behind and the selection grows or shrinks; without it the
    // selection collapses to the caret.
    if (!shift) c.anchor = to;
    plat_dlg_redraw(d);
    return true;
}

// The control that takes the focus after control i in Tab order, -1 when none does.
static int32_t plat_dlg_after(const PlatDialog *d, int32_t i) {
    const int32_t n = (int32_t)d->ctls.size();
    // k stops at n - 1, so the search goes once round the dialog and never offers control i
    // itself.
    for (int32_t k = 1; k < n; k++) {
        int32_t j = (i + k) % n;
        if (plat_dlg_focusable(d->ctls[(size_t)j])) return j;
    }
    return -1;
}

static bool plat_dlg_labels(const PlatCtl &c) { return c.kind == PLAT_CTL_STATIC || c.kind == PLAT_CTL_GROUP; }

// Where a control's mnemonic sends the focus: a label's goes to the control after it.
static int32_t plat_dlg_mnemonic_focus(const PlatDialog *d, int32_t i) {
    // Can be -1 for a label when no other control takes the focus; plat_dlg_mnemonic leaves such a
    // label out of its hits.
    return plat_dlg_labels(d->ctls[(size_t)i]) ? plat_dlg_after(d, i) : i;
}

static void plat_dlg_focus_to(PlatDialog *d, int32_t i) {
    if (i < 0 || !plat_dlg_focusable(d->ctls[(size_t)i])) return;
    d->focus = i;
    PlatCtl &c = d->ctls[(size_t)i];
    if (c.kind == PLAT_CTL_EDIT) { // reached from its label: all its text selected, as by Tab
        c.anchor = 0;
        c.caret = (int32_t)c.text.size();
    }
    plat_dlg_redraw(d);
}

// Mnemonics: the letter after '&' in a caption is Alt+that letter, and the letter alone while
// the focus is on a control that takes no characters. A button is pressed, a check box
// toggled, a radio button chosen, a label sends the focus to the control after it. A letter
// that several controls share only moves the focus from one to the next. True when the key
// was a mnemonic (or Alt+ a letter nothing has).
static bool plat_dlg_mnemonic(PlatDialog *d, int32_t vk) {
    const int32_t letter = plat_key_letter(vk);
    if (!letter || plat_key_state(PLAT_VK_CONTROL)) return false;
    const bool alt = plat_key_state(PLAT_VK_MENU) != 0;
    const PlatCtl *f = d->focus >= 0 ? &d->ctls[(size_t)d->focus] : nullptr;
    // Without Alt a letter belongs to these controls; edits get it as a character, and taking it
    // here would press a button while the user types.
    if (!alt && f && (f->kind == PLAT_CTL_EDIT || f->kind == PLAT_CTL_LIST || f->kind == PLAT_CTL_COMBO)) return false;
    std::vector<int32_t> hits;
    for (int32_t i = 0; i < (int32_t)d->ctls.size(); i++) {
        const PlatCtl &c = d->ctls[(size_t)i];
        const bool takes = plat_dlg_labels(c) || c.kind == PLAT_CTL_BUTTON || c.kind == PLAT_CTL_DEFBUTTON ||
                           c.kind == PLAT_CTL_CHECK || c.kind == PLAT_CTL_RADIO;
        if (!takes || !c.enabled || plat_ui_shortcut(c.text.c_str()) != letter) continue;
        if (plat_dlg_mnemonic_focus(d, i) < 0) continue;
        hits.push_back(i);
    }
    // Alt with a letter nothing has is used up here, while a plain letter goes on and may reach
    // the procedure.
    if (hits.empty()) return alt;
    // The first after the focus, round from the top.
    int32_t pick = hits[0];
    // With hits 2, 5 and 9 and the focus on 5 this picks 9; from 9 no hit lies further on, and
    // pick stays at the first, 2.
    for (int32_t h : hits)
        if (h > d->focus) {
            pick = h;
            break;
        }
    // The focus is about to move, and the keys that close an open list work just for the focused
    // combo.
    for (auto &c : d->ctls) c.dropped = 0;
    if (hits.size() > 1 || plat_dlg_labels(d->ctls[(size_t)pick])) {
        plat_dlg_focus_to(d, plat_dlg_mnemonic_focus(d, pick));
        return true;
    }
    // Set without asking plat_dlg_focusable, so a button kept out of the Tab order takes the focus
    // from its mnemonic.
    d->focus = pick;
    plat_dlg_activate(d, (size_t)pick, 0);
    // The procedure may have closed the dialog during the activation, so it must be found alive
    // before ended is read.
    if (plat_dialog_alive(d) && !d->ended) plat_dlg_redraw(d);
    return true;
}

// Whether the focused control uses the key (edits take every key).
static bool plat_dlg_takes_key(const PlatCtl &c, int32_t vk) {
    switch (c.kind) {
    // With Control held, a read-only edit keeps just C and A and leaves other keys to the
    // procedure as shortcuts.
    case PLAT_CTL_EDIT: return !c.readonly || !plat_key_state(PLAT_VK_CONTROL) || vk == 'C' || vk == 'A';
    case PLAT_CTL_LIST:
    case PLAT_CTL_COMBO:
        return vk == PLAT_VK_UP || vk == PLAT_VK_DOWN || vk == PLAT_VK_PRIOR || vk == PLAT_VK_NEXT ||
               vk == PLAT_VK_HOME || vk == PLAT_VK_END;
    case PLAT_CTL_BUTTON:
    case PLAT_CTL_DEFBUTTON:
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO: return vk == PLAT_VK_SPACE;
    default: return false;
    }
}

// Asks in a fixed order: mnemonics, an open drop-down list, the dialog's own Tab, Escape and
// Enter, the focused control, and last the procedure. A key that is used at one step does not
// reach the next.
static void plat_dlg_key(PlatDialog *d, int32_t vk) {
    if (plat_dlg_mnemonic(d, vk)) return;
    PlatCtl *f = d->focus >= 0 ? &d->ctls[(size_t)d->focus] : nullptr;
    // An open drop-down list takes the keys first.
    if (f && f->kind == PLAT_CTL_COMBO && f->dropped) {
        if (vk == PLAT_VK_RETURN || vk == PLAT_VK_ESCAPE || vk == PLAT_VK_TAB) {
            f->dropped = 0;
            plat_dlg_redraw(d);
            // Enter and Escape stop after closing the list, or the same key would also end the
            // dialog. Tab closes it and goes on to move the focus.
            if (vk != PLAT_VK_TAB) return;
        }
    }
    switch (vk) {
    case PLAT_VK_TAB:
        plat_dlg_focus_next(d, plat_key_state(PLAT_VK_SHIFT) ? -1 : 1);
        plat_dlg_redraw(d);
        return;
    // Escape counts as a click on Cancel, even in a dialog without such a button; the procedure
    // can refuse it with a nonzero answer.
    case PLAT_VK_ESCAPE: plat_dlg_command(d, PLAT_IDCANCEL, PLAT_BN_CLICKED); return;
    case PLAT_VK_RETURN: {
        // A focused button takes Enter before the default button does.
        if (f && (f->kind == PLAT_CTL_BUTTON || f->kind == PLAT_CTL_DEFBUTTON)) {
            plat_dlg_activate(d, (size_t)d->focus, 0);
            return;
        }
        if (f && f->kind == PLAT_CTL_LIST) {
            // Enter on a list entry is as a double click on it, where the procedure wants that.
            if (plat_dlg_send(d, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(f->id, PLAT_LBN_DBLCLK), 0)) return;
        }
        for (size_t i = 0; i < d->ctls.size(); i++)
            if (d->ctls[i].kind == PLAT_CTL_DEFBUTTON) {
                // A disabled default button still uses Enter up; going on would send the OK
                // command that the disabled button is there to hold back.
                if (d->ctls[i].enabled) plat_dlg_activate(d, i, 0);
                return;
            }
        plat_dlg_command(d, PLAT_IDOK, PLAT_BN_CLICKED);
        return;
    }
    default: break;
    }
    // A key no control takes goes to the procedure (a dialog's own shortcuts).
    if (!f || !plat_dlg_takes_key(*f, vk)) {
        plat_dlg_send(d, PLAT_WM_KEYDOWN, (uintptr_t)vk, 0);
        return;
    }
    switch (f->kind) {
    case PLAT_CTL_EDIT: plat_dlg_edit_key(d, *f, vk); break;
    case PLAT_CTL_LIST:
    case PLAT_CTL_COMBO: {
        PlatRect r = f->kind == PLAT_CTL_COMBO ? plat_dlg_combo_drop(d, *f) : f->r;
        // Page keys move by the number of rows shown, which for a combo is taken from its list
        // when dropped, even while it is closed.
        int32_t rows = plat_dlg_list_rows(d, r);
        int32_t s = f->sel;
        switch (vk) {
        case PLAT_VK_UP: plat_dlg_select_entry(d, *f, s - 1); break;
        case PLAT_VK_DOWN: plat_dlg_select_entry(d, *f, s + 1); break;
        case PLAT_VK_PRIOR: plat_dlg_select_entry(d, *f, s - rows); break;
        case PLAT_VK_NEXT: plat_dlg_select_entry(d, *f, s + rows); break;
        case PLAT_VK_HOME: plat_dlg_select_entry(d, *f, 0); break;
        case PLAT_VK_END: plat_dlg_select_entry(d, *f, (int32_t)f->entries.size() - 1); break;
        default: break;
        }
        break;
    }
    case PLAT_CTL_BUTTON:
    case PLAT_CTL_DEFBUTTON:
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO:
        if (vk == PLAT_VK_SPACE) plat_dlg_activate(d, (size_t)d->focus, 0);
        break;
    default: break;
    }
}

static void plat_dlg_char(PlatDialog *d, int32_t ch) {
    if (d->focus < 0) return;
    PlatCtl &c = d->ctls[(size_t)d->focus];
    // The focus can rest on a control that takes no text, or on an edit that has since been made
    // read-only, so this is checked for each character.
    if (c.kind != PLAT_CTL_EDIT || c.readonly || !c.enabled) return;
    if (ch < 32 || ch == 127) return; // control characters come as keys
    // Alt with a letter is a mnemonic, not text (Alt with Control is AltGr, which types).
    if (plat_key_state(PLAT_VK_MENU) && !plat_key_state(PLAT_VK_CONTROL)) return;
    plat_dlg_edit_insert(d, c, std::string(1, (char)ch));
}

// Left and top belong to the rectangle, right and bottom do not, so two that touch never both
// claim a pixel.
static bool plat_in(const PlatRect &r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A press at client (x, y); double for a double click.
static void plat_dlg_press(PlatDialog *d, int32_t x, int32_t y, bool dbl) {
    // An open drop-down list first: a click on an entry chooses it, anywhere else closes it.
    for (auto &c : d->ctls)
        if (c.kind == PLAT_CTL_COMBO && c.dropped) {
            PlatRect r = plat_dlg_combo_drop(d, c);
            // Closed before the choice is made, so the redraw inside plat_dlg_select_entry already
            // shows the list gone.
            c.dropped = 0;
            if (plat_in(r, x, y)) {
                // The 1 is the list's border. For a list at 100 with a line of 15 and top 2, a
                // click at 131 is 30 / 15 = 2 rows down and means entry 4.
                int32_t row = (y - r.top - 1) / plat_dlg_line_h(d) + c.top;
                if (row >= 0 && row < (int32_t)c.entries.size()) plat_dlg_select_entry(d, c, row);
            }
            plat_dlg_redraw(d);
            return;
        }
    // Later controls are drawn over earlier ones, so the search runs backwards and finds the one
    // the user sees.
    for (size_t i = d->ctls.size(); i-- > 0;) {
        PlatCtl &c = d->ctls[i];
        PlatRect hit = c.kind == PLAT_CTL_COMBO ? plat_dlg_combo_field(d, c) : c.r;
        if (!plat_in(hit, x, y) || !c.enabled) continue;
        // Labels, frames and groups let the press through, so a group drawn round its buttons does
        // not block them.
        if (c.kind == PLAT_CTL_STATIC || c.kind == PLAT_CTL_FRAME || c.kind == PLAT_CTL_GROUP) continue;
        if (plat_dlg_focusable(c)) d->focus = (int32_t)i;
        switch (c.kind) {
        case PLAT_CTL_BUTTON:
        case PLAT_CTL_DEFBUTTON:
        case PLAT_CTL_CHECK:
        case PLAT_CTL_RADIO:
            // Only marked here; the action waits for plat_dlg_release, so the user can still slide
            // off the button and let go.
            c.pressed = 1;
            d->pressed_ctl = (int32_t)i;
            break;
        case PLAT_CTL_VSCROLL:
        case PLAT_CTL_HSCROLL: {
            // Scroll controls act at the press, not the release; the half under the pointer
            // decides the direction.
            bool second = c.kind == PLAT_CTL_VSCROLL ? y >= (c.r.top + c.r.bottom) / 2 : x >= (c.r.left + c.r.right) / 2;
            c.pressed = second ? 2 : 1;
            d->pressed_ctl = (int32_t)i;
            plat_dlg_redraw(d);
            plat_dlg_activate(d, i, second ? 1 : 0);
            return;
        }
        case PLAT_CTL_EDIT: {
            // The caret goes to the nearest character boundary.
            int32_t best = 0, bestd = 1 << 30, x0 = c.r.left + 3 - c.scroll;
            // x0 is where the drawing code starts the text: 3 pixels in, less the scroll. With
            // boundaries at 10, 17 and 24, a click at 15 goes to 17. On a tie the earlier boundary
            // wins, as only a smaller distance replaces it.
            for (int32_t k = 0; k <= (int32_t)c.text.size(); k++) {
                int32_t px = x0 + plat_text_extent(d->font, c.text.substr(0, (size_t)k).c_str()).cx;
                if (std::abs(px - x) < bestd) {
                    bestd = std::abs(px - x);
                    best = k;
                }
            }
            c.caret = c.anchor = best;
            break;
        }
        case PLAT_CTL_LIST: {
            int32_t rows = plat_dlg_list_rows(d, c.r), n = (int32_t)c.entries.size();
            if (n > rows && x >= c.r.right - 11) { // the scroll bar
                int32_t mid = (c.r.top + c.r.bottom) / 2;
                // The 11 pixels at either end are the arrows, which move one row; between them a
                // click above the middle goes back a page and one below it goes on a page.
                c.top += y < c.r.top + 11 ? -1 : y >= c.r.bottom - 11 ? 1 : y < mid ? -rows : rows;
                c.top = std::max(0, std::min(c.top, n - rows));
                break;
            }
            int32_t row = (y - c.r.top - 1) / plat_dlg_line_h(d) + c.top;
            if (row >= 0 && row < n) {
                plat_dlg_select_entry(d, c, row);
                // The entry is chosen first, so the procedure can read the selection when the
                // double click arrives.
                if (dbl) plat_dlg_send(d, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(c.id, PLAT_LBN_DBLCLK), 0);
            }
            break;
        }
        case PLAT_CTL_COMBO:
            c.dropped = 1;
            plat_dlg_list_show(d, c);
            break;
        default: break;
        }
        plat_dlg_redraw(d);
        return;
    }
}

// Ends the press begun in plat_dlg_press. The control is drawn up again whether or not the pointer
// is still on it, or it would stay down after a slide off.
static void plat_dlg_release(PlatDialog *d, int32_t x, int32_t y) {
    if (d->pressed_ctl < 0) return;
    size_t i = (size_t)d->pressed_ctl;
    d->pressed_ctl = -1;
    if (i >= d->ctls.size()) return;
    PlatCtl &c = d->ctls[i];
    const bool on = plat_in(c.r, x, y);
    // Scroll controls have acted at the press already; acting here too would scroll twice.
    const bool arrows = c.kind == PLAT_CTL_VSCROLL || c.kind == PLAT_CTL_HSCROLL;
    c.pressed = 0;
    plat_dlg_redraw(d);
    // A button acts when pressed and released on it.
    if (on && !arrows) plat_dlg_activate(d, i, 0);
}

// Where a frame pixel lies: the client area (or outside), the caption, or its close box.
enum { PLAT_DLG_AT_CLIENT = 0, PLAT_DLG_AT_CAPTION = 1, PLAT_DLG_AT_CLOSE = 2 };

static void plat_dlg_origin(PlatDialog *d, int32_t *sx, int32_t *sy, int32_t *zoom);
static int32_t plat_dlg_frame_w(const PlatDialog *d);

static PlatWindow *plat_dlg_host(PlatDialog *d) { return d->modal ? d->pop.host : d->win; }

// The frame follows the pointer while its caption is held.
static void plat_dlg_follow(PlatDialog *d) {
    int32_t sx, sy, z;
    plat_dlg_origin(d, &sx, &sy, &z);
    PlatPoint to = plat_drag_target(&d->drag, plat_dlg_frame_w(d) * z, PLAT_DLG_CAPTION_H * z);
    // Nothing moved, so the procedure is not told.
    if (to.x == sx && to.y == sy) return;
    if (d->modal) {
        if (!plat_popup_move(&d->pop, to.x, to.y)) return;
    } else {
        plat_window_move(d->win, to.x, to.y, d->win->width, d->win->height, 0);
    }
    // Read again, since the position reached need not be the one asked for. The message carries
    // the client's corner on the screen: a frame at 100, 50 with zoom 2 gives 102, 94.
    plat_dlg_origin(d, &sx, &sy, &z);
    plat_dlg_send(d, PLAT_WM_DLGMOVE, 0, PLAT_MAKELPARAM(sx + PLAT_DLG_EDGE * z, sy + PLAT_DLG_CAPTION_H * z));
}

static void plat_dlg_drag_end(PlatDialog *d) {
    d->drag.on = 0;
    if (plat_get_capture()) plat_release_capture();
}

// A screen position in the pixels of a frame whose top left is at (ox, oy) on the screen.
static void plat_dlg_from_screen(int32_t ox, int32_t oy, int32_t zoom, int32_t sx, int32_t sy, int32_t *fx, int32_t *fy) {
    const int32_t zz = zoom > 0 ? zoom : 1;
    // At zoom 2 a point one pixel left of the frame has dx -1 and gives -1; plain division would
    // give 0, which lies in the frame.
    int32_t dx = sx - ox, dy = sy - oy;
    // Floor division, so a point left of or above the dialog stays outside.
    *fx = dx >= 0 ? dx / zz : -((-dx + zz - 1) / zz);
    *fy = dy >= 0 ? dy / zz : -((-dy + zz - 1) / zz);
}

// Mouse, keys and characters of the dialog, positions in client pixels.
static void plat_dlg_input(PlatDialog *d, uint32_t msg, uintptr_t wp, int32_t x, int32_t y, int32_t where) {
    // Keys and characters are taken first and do not depend on who holds the mouse. For the mouse
    // the order is a running move of the dialog, then a procedure holding the capture, then the
    // frame and the controls.
    switch (msg) {
    case PLAT_WM_KEYDOWN:
    case PLAT_WM_SYSKEYDOWN: plat_dlg_key(d, (int32_t)(wp & 0xFFFF)); return;
    case PLAT_WM_CHAR: plat_dlg_char(d, (int32_t)(wp & 0xFF)); return;
    default: break;
    }
    if (msg < PLAT_WM_MOUSEMOVE || msg > PLAT_WM_MOUSEWHEEL) return;
    const intptr_t lp = PLAT_MAKELPARAM(x, y);
    if (d->drag.on) {
        // Moving: the pointer's moves and the release belong to the move.
        if (msg == PLAT_WM_MOUSEMOVE || msg == PLAT_WM_LBUTTONUP) plat_dlg_follow(d);
        // A move without the left button down means the release went unseen, so it ends the drag
        // too; otherwise the dialog would stick to the pointer.
        if (msg == PLAT_WM_LBUTTONUP || (msg == PLAT_WM_MOUSEMOVE && !(wp & PLAT_MK_LBUTTON))) plat_dlg_drag_end(d);
        return;
    }
    if (d->captured) {
        // The procedure holds the mouse: everything goes to it.
        plat_dlg_send(d, msg, wp, lp);
        return;
    }
    switch (msg) {
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONDBLCLK:
        if (where == PLAT_DLG_AT_CLOSE) {
            // The close box works like a button: pressed here, it acts at the release, and then
            // only if the pointer is still on it.
            d->close_pressed = 1;
            plat_dlg_redraw(d);
            return;
        }
        if (where == PLAT_DLG_AT_CAPTION) {
            int32_t sx, sy, z;
            plat_dlg_origin(d, &sx, &sy, &z);
            // x and y count from the client's corner; adding the edge and the caption gives frame
            // pixels, and the zoom turns them into screen pixels.
            plat_drag_begin(&d->drag, sx, sy, PlatPoint{sx + (x + PLAT_DLG_EDGE) * z, sy + (y + PLAT_DLG_CAPTION_H) * z});
            // The release may come outside every window of ours.
            if (PlatWindow *h = plat_dlg_host(d)) plat_set_capture(h);
            return;
        }
        if (x >= 0 && y >= 0 && x < d->cw && y < d->ch) {
            plat_dlg_press(d, x, y, msg == PLAT_WM_LBUTTONDBLCLK);
            if (d->ended) return;
        }
        break;
    case PLAT_WM_LBUTTONUP:
        if (d->close_pressed) {
            d->close_pressed = 0;
            plat_dlg_redraw(d);
            // A nonzero answer to PLAT_WM_CLOSE keeps the dialog open; otherwise it ends as if
            // cancelled.
            if (where == PLAT_DLG_AT_CLOSE && !plat_dlg_send(d, PLAT_WM_CLOSE, 0, 0)) plat_dialog_end(d, PLAT_IDCANCEL);
            return;
        }
        plat_dlg_release(d, x, y);
        if (d->ended) return;
        break;
    case PLAT_WM_MOUSEWHEEL: {
        for (auto &c : d->ctls)
            if (c.kind == PLAT_CTL_LIST && plat_in(c.r, x, y)) {
                int32_t rows = plat_dlg_list_rows(d, c.r), n = (int32_t)c.entries.size();
                // One PLAT_WHEEL_DELTA moves three rows, and turning it positive goes towards the
                // top. A smaller turn divides to 0 and moves nothing.
                c.top -= PLAT_GET_WHEEL_DELTA(wp) / PLAT_WHEEL_DELTA * 3;
                c.top = std::max(0, std::min(c.top, n - rows));
                plat_dlg_redraw(d);
                return;
            }
        break;
    }
    default: break;
    }
    // The procedure also hears of mouse input within the client after the controls have dealt with
    // it, so it can serve areas it draws itself. Paths that returned above, such as the close box
    // or a scrolled list, do not come here.
    if (x >= 0 && y >= 0 && x < d->cw && y < d->ch) plat_dlg_send(d, msg, wp, lp);
}

// ---------------------------------------------------------------------------------------------
// Modal and modeless runs

int32_t plat_dialog_alive(const PlatDialog *d) {
    if (!d) return 0;
    // d is only compared and not read, so a pointer kept after its dialog was destroyed can be
    // asked about, as long as no new dialog has taken the same address.
    for (PlatDialog *p = plat_dlg_top; p; p = p->outer)
        if (p == d) return 1;
    for (PlatDialog *p : plat_dlg_modeless)
        if (p == d) return 1;
    return 0;
}

// For a modal dialog this sets the result and plat_dialog_run returns it once the current input is
// done. A modeless dialog that is not handling input is destroyed at once, so its pointer must not
// be used after this call.
void plat_dialog_end(PlatDialog *d, intptr_t result) {
    if (!plat_dialog_alive(d)) return;
    d->result = result;
    d->ended = 1;
    if (!d->modal && !d->busy) plat_dialog_destroy(d);
}

void *plat_dialog_user(PlatDialog *d) { return d ? d->user : nullptr; }
PlatWindow *plat_dialog_window(PlatDialog *d) { return d ? (d->modal ? d->pop.host : d->win) : nullptr; }
PlatDialog *plat_dialog_active() {
    // A modal dialog comes before any modeless one; among those the newest is taken.
    if (plat_dlg_top) return plat_dlg_top;
    return plat_dlg_modeless.empty() ? nullptr : plat_dlg_modeless.back();
}

int32_t plat_dialog_owns_window(const PlatWindow *w) {
    if (!w) return 0;
    // Looks at modeless dialogs alone; the window of a modal dialog is not reported.
    for (PlatDialog *p : plat_dlg_modeless)
        if (p->win == w) return 1;
    return 0;
}

void plat_dialog_base_units(PlatDialog *d, int32_t *bx, int32_t *by) {
    if (bx) *bx = d ? d->bx : 0;
    if (by) *by = d ? d->by : 0;
}

int32_t plat_dialog_item_rect(PlatDialog *d, int32_t id, PlatRect *r) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || !r) return 0;
    // A combo box is its closed field, as a window system reports it.
    *r = c->kind == PLAT_CTL_COMBO ? plat_dlg_combo_field(d, *c) : c->r;
    return 1;
}

int32_t plat_dialog_client_size(PlatDialog *d, int32_t *w, int32_t *h) {
    if (!d) return 0;
    if (w) *w = d->cw;
    if (h) *h = d->ch;
    return 1;
}

// Screen position and zoom of the dialog's frame.
static void plat_dlg_origin(PlatDialog *d, int32_t *sx, int32_t *sy, int32_t *zoom) {
    if (d->modal) {
        *sx = d->pop.sx;
        *sy = d->pop.sy;
        *zoom = d->pop.zoom;
    } else {
        PlatRect r{};
        plat_window_rect(d->win, &r);
        *sx = r.left;
        *sy = r.top;
        *zoom = d->win->zoom;
    }
}

PlatPoint plat_dialog_client_to_screen(PlatDialog *d, int32_t x, int32_t y) {
    int32_t sx, sy, z;
    plat_dlg_origin(d, &sx, &sy, &z);
    return PlatPoint{sx + (x + PLAT_DLG_EDGE) * z, sy + (y + PLAT_DLG_CAPTION_H) * z};
}

PlatSurface *plat_dialog_surface(PlatDialog *d) { return d ? d->client : nullptr; }

int32_t plat_dialog_drop_rect(PlatDialog *d, int32_t id, PlatRect *r) {
    PlatCtl *c = plat_dlg_ctl(d, id);
    if (!c || c->kind != PLAT_CTL_COMBO || !r) return 0;
    *r = plat_dlg_combo_drop(d, *c);
    return 1;
}

void plat_dialog_invalidate(PlatDialog *d) {
    if (plat_dialog_alive(d)) plat_dlg_redraw(d);
}

void plat_dialog_capture(PlatDialog *d, int32_t on) {
    if (!d) return;
    // While this is set, plat_dlg_input sends mouse messages straight to the procedure and the
    // controls see none. A modal dialog needs just the flag, as its loop already receives the
    // input; a modeless one also has to capture the mouse for its window.
    d->captured = on ? 1 : 0;
    if (!d->modal && d->win) {
        if (on) plat_set_capture(d->win);
        else if (plat_get_capture() == d->win) plat_release_capture();
    }
}

static int32_t plat_dlg_frame_w(const PlatDialog *d) { return d->cw + 2 * PLAT_DLG_EDGE; }
// The edge counts once here, at the bottom, because the caption's height includes the top line. A
// client 162 high gives a frame of 185.
static int32_t plat_dlg_frame_h(const PlatDialog *d) { return d->ch + PLAT_DLG_CAPTION_H + PLAT_DLG_EDGE; }

static void plat_dlg_init(PlatDialog *d) {
    // The first control that takes the focus has it, unless the procedure sets it.
    d->focus = -1;
    // The focus is chosen before PLAT_WM_INITDIALOG so that the procedure can overrule it, and the
    // redraw comes last so that the first picture has the procedure's texts and entries in it.
    plat_dlg_focus_next(d, 1);
    plat_dlg_send(d, PLAT_WM_INITDIALOG, 0, 0);
    plat_dlg_redraw(d);
}

// Frame position under a pixel of the frame surface: client coordinates and whether the
// caption or its close box is there.
static void plat_dlg_map(PlatDialog *d, int32_t fx, int32_t fy, int32_t *x, int32_t *y, int32_t *where) {
    *x = fx - PLAT_DLG_EDGE;
    *y = fy - PLAT_DLG_CAPTION_H;
    const int32_t w = plat_dlg_frame_w(d);
    // Tested before the caption, since the close box lies within it.
    if (fx >= w - 22 && fx < w - 4 && fy >= 3 && fy < PLAT_DLG_CAPTION_H - 2) *where = PLAT_DLG_AT_CLOSE;
    else if (fx >= 0 && fx < w && fy >= 0 && fy < PLAT_DLG_CAPTION_H) *where = PLAT_DLG_AT_CAPTION;
    else *where = PLAT_DLG_AT_CLIENT;
}

// Opens the dialog and does not return until it is closed. The result is the one given to
// plat_dialog_end, or 0 when the dialog could not be opened or the loop was broken off, so a
// procedure should end with nonzero values if its caller must tell these apart.
intptr_t plat_dialog_run(PlatWindow *owner, const PlatDlgTemplate *t, PlatDlgProc proc, void *user) {
    {
        std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
        // The owner is checked under the queue's lock; one that is gone counts as none, and the
        // dialog is centred on the screen instead.
        if (owner && !plat_window_alive(owner)) owner = nullptr;
    }
    PlatDialog *d = plat_dlg_make(owner, t, proc, user);
    if (!d) return 0;
    d->modal = 1;
    PlatRect r;
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    if (!owner || !plat_window_rect(owner, &r)) r = PlatRect{0, 0, sw, sh};
    const int32_t z = owner ? owner->zoom : 1;
    // Centres the frame at its size on the screen. For an owner from 100 to 900 and a frame of 302
    // at zoom 2, (1000 - 604) / 2 = 198, which leaves 98 pixels on either side.
    int32_t sx = (r.left + r.right - plat_dlg_frame_w(d) * z) / 2, sy = (r.top + r.bottom - plat_dlg_frame_h(d) * z) / 2;
    if (!plat_popup_open(&d->pop, owner, sx, sy, plat_dlg_frame_w(d), plat_dlg_frame_h(d))) {
        plat_dlg_free(d);
        return 0;
    }
    if (plat_get_capture()) plat_release_capture();
    // Entered in the chain before plat_dlg_init, because plat_dialog_end ignores a dialog that is
    // not found alive and the procedure may end it during PLAT_WM_INITDIALOG.
    d->outer = plat_dlg_top;
    plat_dlg_top = d;
    // Read before the first redraw, which may already switch text input for a focused edit.
    d->text_input_before = plat_text_input_active();
    plat_dlg_init(d);
    PlatMsg m;
    while (!d->ended) {
        int32_t turn = plat_modal_turn(&m);
        // Leaves with ended still 0, so the run returns 0 rather than a result.
        if (turn == PLAT_MODAL_QUIT || turn == PLAT_MODAL_END) break;
        if (turn == PLAT_MODAL_IDLE) plat_dlg_send(d, PLAT_WM_DLGIDLE, 0, 0);
        if (turn != PLAT_MODAL_INPUT) continue;
        int32_t fx = 0, fy = 0, x, y, where = 0;
        if (m.message >= PLAT_WM_MOUSEMOVE && m.message <= PLAT_WM_MOUSEWHEEL) {
            // The wheel is left out because its position is the screen's, even in the dialog's own
            // window.
            if (d->pop.own && m.window == d->pop.host && m.message != PLAT_WM_MOUSEWHEEL) {
                // In the dialog's own window its client pixels are the frame's, whatever the
                // window's screen position was believed to be when the event was made.
                fx = PLAT_GET_X_LPARAM(m.lparam);
                fy = PLAT_GET_Y_LPARAM(m.lparam);
            } else {
                plat_dlg_from_screen(d->pop.sx, d->pop.sy, d->pop.zoom, m.pt.x, m.pt.y, &fx, &fy);
            }
        }
        plat_dlg_map(d, fx, fy, &x, &y, &where);
        plat_dlg_input(d, m.message, m.wparam, x, y, where);
    }
    // Taken now because plat_dlg_free below releases the dialog that holds it.
    intptr_t result = d->ended ? d->result : 0;
    if (d->drag.on) plat_dlg_drag_end(d);
    // Out of the chain before the popup closes, so plat_dialog_alive no longer finds the dialog
    // while it is taken down.
    plat_dlg_top = d->outer;
    if (plat_text_input_active() != d->text_input_before) plat_text_input(owner, d->text_input_before);
    plat_popup_close(&d->pop);
    plat_dlg_free(d);
    return result;
}

static intptr_t plat_dlg_window_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    PlatDialog *d = (PlatDialog *)plat_window_user(w);
    // The user pointer is null once plat_dialog_destroy has let go of the window; messages that
    // still come are left to the default procedure.
    if (!d || !plat_dialog_alive(d)) return plat_def_window_proc(w, msg, wp, lp);
    switch (msg) {
    case PLAT_WM_PAINT:
        // Nothing is drawn here: plat_dlg_redraw has already put the picture into the window's
        // surface, and the message just has to be answered.
        if (plat_begin_paint(w, nullptr)) plat_end_paint(w);
        return 0;
    case PLAT_WM_CLOSE:
        if (!plat_dlg_send(d, PLAT_WM_CLOSE, 0, 0)) plat_dialog_destroy(d);
        return 0;
    case PLAT_WM_DESTROY: return 0;
    default: break;
    }
    int32_t x = 0, y = 0, where = 0;
    if (msg >= PLAT_WM_MOUSEMOVE && msg <= PLAT_WM_MOUSEWHEEL && msg != PLAT_WM_MOUSEWHEEL)
        plat_dlg_map(d, PLAT_GET_X_LPARAM(lp), PLAT_GET_Y_LPARAM(lp), &x, &y, &where);
    if (msg == PLAT_WM_MOUSEWHEEL) {
        // The wheel's position is the screen's, as Windows gives it.
        int32_t fx = 0, fy = 0;
        PlatRect r{};
        plat_window_rect(w, &r);
        plat_dlg_from_screen(r.left, r.top, w->zoom, PLAT_GET_X_LPARAM(lp), PLAT_GET_Y_LPARAM(lp), &fx, &fy);
        plat_dlg_map(d, fx, fy, &x, &y, &where);
    }
    // While this is above 0, plat_dialog_end marks the dialog instead of freeing it, since
    // plat_dlg_input and its helpers go on using d after the procedure returns. The destruction is
    // made up for below.
    d->busy++;
    plat_dlg_input(d, msg, wp, x, y, where);
    d->busy--;
    if (d->ended) plat_dialog_destroy(d);
    return 0;
}

// Opens a dialog in a window of its own and returns at once; its input then comes through
// plat_dlg_window_proc. It stays open until it is ended, closed or destroyed, and null means that
// the dialog or its window could not be made.
PlatDialog *plat_dialog_create(PlatWindow *owner, const PlatDlgTemplate *t, PlatDlgProc proc, void *user) {
    PlatDialog *d = plat_dlg_make(owner, t, proc, user);
    if (!d) return nullptr;
    PlatRect r;
    int32_t sw, sh;
    plat_screen_size(&sw, &sh);
    if (!owner || !plat_window_rect(owner, &r)) r = PlatRect{0, 0, sw, sh};
    const int32_t z = owner ? owner->zoom : 1;
    int32_t sx = (r.left + r.right - plat_dlg_frame_w(d) * z) / 2, sy = (r.top + r.bottom - plat_dlg_frame_h(d) * z) / 2;
    // A dialog larger than its owner could start left of or above the screen; the limit at 0 keeps
    // its caption within reach.
    d->win = plat_window_create_popup(sx < 0 ? 0 : sx, sy < 0 ? 0 : sy, plat_dlg_frame_w(d), plat_dlg_frame_h(d), z);
    if (!d->win) {
        plat_dlg_free(d);
        return nullptr;
    }
    std::snprintf(d->win->title, sizeof d->win->title, "%s", t->title ? t->title : "");
    d->win->user = d;
    d->win->proc = plat_dlg_window_proc;
    // Entered before plat_dlg_init, as plat_dialog_alive and so plat_dialog_invalidate must find
    // the dialog when its procedure first runs.
    plat_dlg_modeless.push_back(d);
    d->text_input_before = plat_text_input_active();
    plat_dlg_init(d);
    return d;
}

void plat_dialog_destroy(PlatDialog *d) {
    if (!d || d->modal) {
        // A modal dialog is only marked as cancelled; its own loop in plat_dialog_run still uses
        // it and frees it on the way out.
        if (d && d->modal) plat_dialog_end(d, PLAT_IDCANCEL);
        return;
    }
    auto it = std::find(plat_dlg_modeless.begin(), plat_dlg_modeless.end(), d);
    // A pointer not in the list, such as one destroyed before, is ignored without being used
    // further.
    if (it == plat_dlg_modeless.end()) return;
    plat_dlg_modeless.erase(it);
    if (plat_get_capture() == d->win) plat_release_capture();
    PlatWindow *w = d->win;
    // The dialog may have switched text input for one of its edits; the state from before it
    // opened is given back.
    if (plat_text_input_active() != d->text_input_before) plat_text_input(d->owner, d->text_input_before);
    // The window lets go of the dialog before it is destroyed, so messages sent meanwhile go to
    // the default procedure and cannot reach a dialog about to be freed.
    w->user = nullptr;
    w->proc = plat_def_window_proc;
    plat_window_destroy(w);
    plat_dlg_free(d);
}
