#include "keyboard/kbd.h"

#include <cstdio>
#include <cstring>

#include "base/trace.h"
#include "edit/edit.h"

PlatAccelEntry kbd_table[KBD_TABLE_SIZE];
int32_t kbd_table_count;
MarkupDocument *kbd_document;

static const char kbd_caption[] = "q4 keyboard config (built " __DATE__ ")";

// Decimal integer at the start of a word: leading white space, an optional sign, digits;
// whatever follows is ignored. Out-of-range numbers are clamped rather than overflowing.
static int32_t kbd_atoi(const char *s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f') s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        if (v > (int64_t)INT32_MAX + 1) v = (int64_t)INT32_MAX + 1;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return (int32_t)v;
}

MarkupElement *kbd_find_word(MarkupDocument *doc, const char *word) {
    if (!doc || !word) return nullptr;
    for (MarkupElement *e = doc->first; e; e = e->next)
        if (e->kind == MK_KIND_TEXT && !std::strcmp(e->text, word)) return e;
    return nullptr;
}

int32_t kbd_named_value(MarkupDocument *doc, const char *name) {
    MarkupElement *e = kbd_find_word(doc, name);
    if (!e) return -1;
    if (!e->next) return 0;
    return kbd_atoi(e->next->text);
}

// A value word: a number, or else a name resolved through its definition.
static int32_t kbd_value(MarkupDocument *doc, const MarkupElement *e) {
    int32_t v = kbd_atoi(e->text);
    if (v == 0) v = kbd_named_value(doc, e->text);
    return v;
}

void kbd_fatal(const char *fmt, const char *file_name) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, file_name ? file_name : "");
    // No main window exists yet while the configuration is read, so the box has no owner.
    plat_fatal(nullptr, text, kbd_caption);
}

PlatAccel *kbd_load_config(const char *file_name) {
    if (!file_name) file_name = "";
    MarkupDocument *doc = mk_new_document(file_name);
    if (!doc) kbd_fatal("Can't load keyboard config ! [%s] - not enought memory", file_name);
    if (!mk_read_document(doc)) {
        mk_free_document(doc);
        kbd_fatal("Can't load keyboard config ! [%s] - file not found", file_name);
    }
    // Read once at start-up; a second load (tests) replaces the first document.
    mk_free_document(kbd_document);
    kbd_document = doc;

    kbd_table_count = 0;
    MarkupElement *begin = kbd_find_word(doc, "BEGIN_CFG");
    if (!begin) return nullptr;

    MarkupElement *e = begin->next;
    while (e && std::strcmp(e->text, "END_CFG")) {
        if (kbd_table_count >= KBD_TABLE_SIZE) {
            // The table has no more places; later entries are left out.
            diag_printf("keyboard config: more than %d entries, the rest is ignored\n", KBD_TABLE_SIZE);
            break;
        }
        PlatAccelEntry &entry = kbd_table[kbd_table_count];
        int32_t v = kbd_value(doc, e);
        if (v == -1) return nullptr;
        entry.key = (uint16_t)v;
        e = e->next;
        if (e) {
            v = kbd_value(doc, e);
            if (v == -1) return nullptr;
            entry.cmd = (uint16_t)v;
        }
        if (e) e = e->next; // the skipped word
        if (e) e = e->next;
        if (e) {
            v = kbd_value(doc, e);
            if (v == -1) return nullptr;
            entry.fVirt = (uint8_t)((v & 0xFF) | PLAT_FVIRTKEY | PLAT_FNOINVERT);
        }
        if (e) e = e->next;
        kbd_table_count++;
    }
    return plat_accel_create(kbd_table, kbd_table_count);
}

int32_t kbd_key_command(int32_t vk) {
    for (int32_t i = 0; i < kbd_table_count && i < KBD_TABLE_SIZE; i++) {
        const PlatAccelEntry &a = kbd_table[i];
        if (a.key == vk && (a.fVirt & ~(PLAT_FVIRTKEY | PLAT_FNOINVERT)) == 0) return a.cmd;
    }
    return 0;
}

int32_t kbd_bind_edit_keys() {
    static EditKeyBinding keys[511];
    int32_t n = 0;
    int32_t count = kbd_table_count < 511 ? kbd_table_count : 511;
    for (int32_t i = 0; i < count; i++) {
        const PlatAccelEntry &e = kbd_table[i];
        if (e.fVirt != (PLAT_FVIRTKEY | PLAT_FNOINVERT)) continue;
        keys[n++] = EditKeyBinding{e.key, e.cmd};
    }
    return kbd_table_count > 0 ? edit_bind_digit_keys(keys, n) : edit_bind_digit_keys(nullptr, 0);
}
