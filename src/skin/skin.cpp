/*
 * Turns a skin's markup description into sprites on a screen, and can try a skin out beforehand
 * without making any. skin_load reads the file into a flat document, then skin_load_document walks
 * its tags in order: a SkinTag starts from defaults, skin_collect fills it from the attributes and
 * skin_make picks the sprite constructor by tag name. Order in the file matters, because a TEXTBOX
 * looks up its font while it is being made. Loading ends the program on failure, whereas
 * skin_check puts the reason into a text. The document loaded last stays in skin_doc until the
 * next skin_load or skin_release.
 */
#include "skin/skin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/readfile.h"
#include "skin/mk.h"
#include "skin/spr.h"

static MarkupDocument *skin_doc = nullptr;

MarkupDocument *skin_document() { return skin_doc; }

// Skips the first character whatever it is. "#FF8000" gives 0xFF8000, which as a COLORREF is blue
// 255, green 128, red 0; the short "#12" is filled up on the right to 0x120000. Null or empty text
// gives 0.
PlatColor skin_parse_colour(const char *text) {
    if (!text || !text[0]) return 0;
    uint32_t v = 0;
    const char *p = text + 1;
    for (int i = 0; i < 6; i++) {
        int d = 0;
        // At the end of a short text p stays on the terminator, so the remaining rounds add zeros
        // and read nothing beyond it.
        if (*p) {
            int c = toupper((unsigned char)*p);
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            p++;
        }
        v = v * 16 + (uint32_t)d;
    }
    return v;
}

// "-12px" gives -12 and "abc" gives 0; null also gives 0.
int32_t skin_parse_number(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Held at 2147483648, one above the largest int32, so that a minus sign can still reach
        // the smallest one; a positive value loses that extra one below. Doing it after every
        // digit also keeps v from overflowing on a very long number.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    return (int32_t)v;
}

// The attributes one tag may carry, each starting from its default.
struct SkinTag {
    // These point into the document's own text or at literals, so a SkinTag must not outlive the
    // document it was collected from.
    const char *file, *name, *text, *text2, *font_name;
    int32_t x, y, w, h, g, t;
    PlatColor color, color1, color2, bgcolor;
};

// Unknown attributes are passed over. One without '=' counts as an empty value and still replaces
// the default: a bare COLOR gives 0, not white. Quotes are part of the value, so X="5" reads as 0.
static void skin_collect(const MarkupElement *e, SkinTag *tag) {
    for (const MarkupAttribute *a = e->first_attribute; a; a = a->next) {
        const char *n = a->name ? a->name : "";
        const char *v = a->value ? a->value : "";
        // the last of a repeated attribute counts
        if (!strcmp(n, "FILE")) tag->file = v;
        else if (!strcmp(n, "NAME")) tag->name = v;
        else if (!strcmp(n, "TEXT")) tag->text = v;
        else if (!strcmp(n, "TEXT2")) tag->text2 = v;
        else if (!strcmp(n, "FONTNAME")) tag->font_name = v;
        else if (!strcmp(n, "X")) tag->x = skin_parse_number(v);
        else if (!strcmp(n, "Y")) tag->y = skin_parse_number(v);
        else if (!strcmp(n, "W")) tag->w = skin_parse_number(v);
        else if (!strcmp(n, "H")) tag->h = skin_parse_number(v);
        else if (!strcmp(n, "G")) tag->g = skin_parse_number(v);
        else if (!strcmp(n, "T")) tag->t = skin_parse_number(v);
        else if (!strcmp(n, "COLOR")) tag->color = skin_parse_colour(v);
        else if (!strcmp(n, "COLOR1")) tag->color1 = skin_parse_colour(v);
        else if (!strcmp(n, "COLOR2")) tag->color2 = skin_parse_colour(v);
        else if (!strcmp(n, "BGCOLOR")) tag->bgcolor = skin_parse_colour(v);
    }
}

// One tag into one sprite; 0 when the name is no element of the description.
static int32_t skin_make(Screen *screen, const char *element, const SkinTag &t) {
    Sprite *s;
    if (!strcmp(element, "BITMAP")) spr_add_bitmap(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "HSLIDER")) spr_add_hslider(screen, t.file, t.name, t.x, t.y, t.w, t.color1, t.color2, t.g);
    else if (!strcmp(element, "FONT")) {
        // FILE names the font sprite, NAME the typeface
        s = spr_add_font(screen, t.file, t.name, t.t == 1 ? 700 : 400, t.h, t.g != 0);
        // The first font in the file becomes the one that captions of custom buttons and switches
        // are drawn in; later ones are reached by name.
        if (s && !screen->default_font) screen->default_font = s;
    } else if (!strcmp(element, "CBUTTON")) {
        s = spr_add_cbutton(screen, t.file, t.name, t.text, t.x, t.y, t.g);
        s->colour = t.color;
    } else if (!strcmp(element, "BUTTON")) spr_add_button(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "SWITCH")) spr_add_switch(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "CSWITCH")) {
        s = spr_add_cswitch(screen, t.file, t.name, t.text, t.text2, t.x, t.y, t.g);
        s->colour = t.color;
    } else if (!strcmp(element, "SLIDER")) spr_add_slider(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "PROGRESSBAR")) spr_add_progress(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "EMPTY")) {
        s = spr_add_empty(screen, t.name, t.x, t.y, t.w, t.h);
        // Text storage is made just for an EMPTY that has a TEXT; spr_set_text adds it later for
        // the others when they need it.
        if (t.text[0] && !spr_set_text(s, t.text, 0)) spr_fatal("not enought memory!\n");
    } else if (!strcmp(element, "TEXT")) spr_add_text(screen, t.name, t.font_name, t.text, t.x, t.y, t.color, t.bgcolor);
    else if (!strcmp(element, "TEXTBOX"))
        spr_add_textbox(screen, t.name, t.font_name, t.text, t.x, t.y, t.color, t.bgcolor, t.w, 250);
    else if (!strcmp(element, "WHEEL")) spr_add_wheel(screen, t.file, t.name, t.x, t.y, t.g);
    else if (!strcmp(element, "FRAME")) spr_add_special(screen, t.file, t.name, 8, SPR_FRAME, 255);
    else if (!strcmp(element, "BACKGROUND")) spr_add_special(screen, t.file, t.name, 1, SPR_BITMAP, 255);
    else return 0;
    return 1;
}

void skin_release() {
    mk_free_document(skin_doc);
    skin_doc = nullptr;
}

int32_t skin_load(Screen *screen, const char *file_name) {
    char msg[1200];
    if (!file_name) file_name = "";
    MarkupDocument *doc = mk_new_document(file_name);
    if (!doc) {
        snprintf(msg, sizeof msg, "Can't load SDL ! [%s] - not enought memory", file_name);
        spr_fatal(msg);
    }
    if (!mk_read_document(doc)) {
        snprintf(msg, sizeof msg, "Can't load SDL ! [%s] - file not found", file_name);
        spr_fatal(msg);
    }
    skin_load_document(screen, doc);
    // The new document passes to skin_doc here, and skin_document hands out that same pointer, so
    // its callers must not free it or keep it across another load.
    mk_free_document(skin_doc);
    skin_doc = doc;
    return 1;
}

int32_t skin_load_document(Screen *screen, const MarkupDocument *doc) {
    if (!doc) return 0;
    for (const MarkupElement *e = doc->first; e; e = e->next) {
        // Words between the tags are skipped, and tags with unknown names are ignored because the
        // result of skin_make is not looked at.
        if (e->kind != MK_KIND_TAG || !e->text) continue;
        // Built anew for each tag, so nothing carries over from the tag before. The one default
        // that is not empty or zero is COLOR, which is white.
        SkinTag t = {"", "", "", "", "", 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0, 0, 0};
        skin_collect(e, &t);
        skin_make(screen, e->text, t);
    }
    return 1;
}

// The elements that draw, and of those the ones whose FILE is a bitmap (a FONT's is a name).
static bool skin_draws(const char *element) {
    // Must name the same elements as skin_make: a tag missing here would be loaded as a sprite but
    // passed over by skin_check.
    static const char *const kinds[] = {"BITMAP", "HSLIDER", "FONT",  "CBUTTON", "BUTTON",  "SWITCH", "CSWITCH",
                                        "SLIDER", "PROGRESSBAR", "EMPTY", "TEXT", "TEXTBOX", "WHEEL", "FRAME",
                                        "BACKGROUND"};
    for (const char *k : kinds)
        if (!strcmp(element, k)) return true;
    return false;
}

static bool skin_has_bitmap(const char *element) {
    return skin_draws(element) && strcmp(element, "FONT") && strcmp(element, "EMPTY") && strcmp(element, "TEXT") &&
           strcmp(element, "TEXTBOX");
}

int32_t skin_check(const char *file_name, char *why, int32_t why_size) {
    if (why && why_size > 0) why[0] = 0;
    if (!file_name) file_name = "";
    MarkupDocument *doc = mk_new_document(file_name);
    if (!doc) {
        snprintf(why, (size_t)why_size, "%s: not enough memory", file_name);
        return 0;
    }
    if (!mk_read_document(doc)) {
        const char *r = readfile_reason();
        snprintf(why, (size_t)why_size, "%s: %s", file_name, r[0] ? r : "cannot be read as a skin description");
        mk_free_document(doc);
        return 0;
    }
    int32_t drawn = 0, ok = 1;
    // The same limits as in spr_load_bitmap, so that a picture accepted here is not refused for
    // its size when the skin is loaded.
    static const PlatBmpBound bound = {SPR_BITMAP_MAX_WIDTH, SPR_BITMAP_MAX_HEIGHT, SPR_BITMAP_MAX_PIXELS};
    // Stops at the first bitmap that fails, so why names that one. Each picture is loaded in full
    // and dropped again, past the bitmap cache.
    for (const MarkupElement *e = doc->first; e && ok; e = e->next) {
        if (e->kind != MK_KIND_TAG || !e->text || !skin_draws(e->text)) continue;
        drawn++;
        if (!skin_has_bitmap(e->text)) continue;
        SkinTag t = {"", "", "", "", "", 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0, 0, 0};
        skin_collect(e, &t);
        char err[200];
        PlatSurface *bmp = plat_bmp_load(t.file, err, sizeof err, &bound);
        if (!bmp) {
            snprintf(why, (size_t)why_size, "%s: %s", t.file, err);
            ok = 0;
        }
        plat_surface_destroy(bmp);
    }
    if (ok && drawn == 0) {
        snprintf(why, (size_t)why_size, "%s: %s", file_name, "it describes nothing to draw");
        ok = 0;
    }
    mk_free_document(doc);
    return ok;
}
