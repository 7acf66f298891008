// Feeds arbitrary skin descriptions to the skin loader and draws the result. Every image tag is
// pointed at one real bitmap; descriptions the loader refuses with a message (an image tag
// without a file, a text box before its font) are skipped, since refusing ends the program.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/mem.h"
#include "platform/plat.h"
#include "skin/mk.h"
#include "skin/skin.h"
#include "skin/spr.h"

static char skin_fz_file[] = "fuzz126.bmp";

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mem_start();
    plat_init(PLAT_HEADLESS);
    char dir[] = "/tmp/q4fuzzskinXXXXXX";
    if (!mkdtemp(dir) || !plat_set_cwd(dir)) std::abort();
    // wide enough for every element's frames: 126 = 2 x 63
    PlatSurface *s = plat_surface_create(126, 4);
    if (!s || !plat_bmp_save(s, skin_fz_file)) std::abort();
    plat_surface_destroy(s);
    return 0;
}

static bool skin_fz_image(const char *t) {
    static const char *names[] = {"BITMAP", "HSLIDER", "CBUTTON", "BUTTON", "SWITCH", "CSWITCH", "SLIDER",
                                  "PROGRESSBAR", "WHEEL", "FRAME", "BACKGROUND"};
    for (const char *n : names)
        if (!strcmp(t, n)) return true;
    return false;
}

static std::string skin_fz_attr(const MarkupElement *e, const char *name) {
    std::string v;
    for (const MarkupAttribute *a = e->first_attribute; a; a = a->next)
        if (a->name && !strcmp(a->name, name)) v = a->value ? a->value : "";
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MarkupDocument *doc = mk_new_document("fuzz");
    if (!doc || !mk_read_memory(doc, data, size)) std::abort();
    // the first sprite of each name, and whether it is a font: a text box takes its height
    // from the first sprite of its font's name
    std::map<std::string, bool> first;
    static const char *makers[] = {"BITMAP", "HSLIDER", "FONT", "CBUTTON", "BUTTON", "SWITCH", "CSWITCH", "SLIDER",
                                   "PROGRESSBAR", "EMPTY", "TEXT", "TEXTBOX", "WHEEL", "FRAME", "BACKGROUND"};
    bool usable = true;
    for (MarkupElement *e = doc->first; e && usable; e = e->next) {
        if (e->kind != MK_KIND_TAG) continue;
        bool maker = false;
        for (const char *m : makers) maker = maker || !strcmp(e->text, m);
        if (!maker) continue;
        bool font = !strcmp(e->text, "FONT");
        if (!strcmp(e->text, "TEXTBOX")) {
            auto f = first.find(skin_fz_attr(e, "FONTNAME").substr(0, SPR_NAME_SIZE - 1));
            usable = f != first.end() && f->second;
        }
        first.emplace(skin_fz_attr(e, font ? "FILE" : "NAME").substr(0, SPR_NAME_SIZE - 1), font);
        if (skin_fz_image(e->text)) {
            bool has_file = false;
            for (MarkupAttribute *a = e->first_attribute; a; a = a->next)
                if (a->name && !strcmp(a->name, "FILE")) a->value = skin_fz_file, has_file = true;
            usable = usable && has_file;
        } else if (!strcmp(e->text, "FONT")) {
            int32_t h = skin_parse_number(skin_fz_attr(e, "H").c_str());
            usable = usable && h >= -200 && h <= 200;
        }
    }
    if (usable) {
        Screen *screen = spr_create_screen(nullptr, 64, 48, nullptr);
        skin_load_document(screen, doc);
        spr_tile_background(screen);
        spr_redraw(screen);
        // every sprite is reachable by name and pressable without harm
        for (Sprite *s = screen->first; s; s = s->next) {
            if (spr_find_by_name(screen, s->name) == nullptr) std::abort();
            Sprite *hit = spr_mouse_down(screen, s->x, s->y);
            int32_t x = s->x < INT32_MAX - 3 ? s->x + 3 : s->x, y = s->y > INT32_MIN + 2 ? s->y - 2 : s->y;
            spr_mouse_drag(screen, hit, x, y, s->x, s->y);
            spr_mouse_up(screen, hit, s->x, s->y);
        }
        spr_mark_all_dirty(screen);
        spr_redraw(screen);
        // the toolkit leaves texts to their users; here nobody else holds them (font names
        // go with the screen)
        for (Sprite *s = screen->first; s; s = s->next) mem_free(s->text), mem_free(s->text2);
        spr_destroy_screen(screen);
    }
    mk_free_document(doc);
    return 0;
}
