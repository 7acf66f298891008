#include "keyboard/kbd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/readfile.h"
#include "base/text.h"
#include "base/trace.h"
#include "edit/edit.h"

PlatAccelEntry kbd_table[KBD_TABLE_SIZE];
int32_t kbd_table_count;
MarkupDocument *kbd_document;
// Each entry's command word, for the key reference.
static const MarkupElement *kbd_command_words[KBD_TABLE_SIZE];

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

void kbd_release() {
    mk_free_document(kbd_document);
    kbd_document = nullptr;
    kbd_table_count = 0;
}

// Why the last table could not be made, for the message.
static char kbd_table_why[160];

// The table from a read document; null when it has no "BEGIN_CFG" or a value word is
// rejected (the entries read before it stay in kbd_table).
static PlatAccel *kbd_read_table(MarkupDocument *doc) {
    kbd_table_why[0] = 0;
    kbd_table_count = 0;
    MarkupElement *begin = kbd_find_word(doc, "BEGIN_CFG");
    if (!begin) {
        std::snprintf(kbd_table_why, sizeof kbd_table_why, "%s", "it has no BEGIN_CFG");
        return nullptr;
    }

    MarkupElement *e = begin->next;
    auto rejected = [&](const MarkupElement *at) {
        char shown[64];
        std::snprintf(kbd_table_why, sizeof kbd_table_why, "the word \"%s\" in entry %d is no value",
                      text_printable(at->text ? at->text : "", shown, sizeof shown), kbd_table_count + 1);
        return nullptr;
    };
    while (e && std::strcmp(e->text, "END_CFG")) {
        if (kbd_table_count >= KBD_TABLE_SIZE) {
            // The table has no more places; later entries are left out.
            diag_printf("keyboard config: more than %d entries, the rest is ignored\n", KBD_TABLE_SIZE);
            break;
        }
        PlatAccelEntry &entry = kbd_table[kbd_table_count];
        int32_t v = kbd_value(doc, e);
        if (v == -1) return rejected(e);
        entry.key = (uint16_t)v;
        e = e->next;
        kbd_command_words[kbd_table_count] = e;
        if (e) {
            v = kbd_value(doc, e);
            if (v == -1) return rejected(e);
            entry.cmd = (uint16_t)v;
        }
        if (e) e = e->next; // the skipped word
        if (e) e = e->next;
        if (e) {
            v = kbd_value(doc, e);
            if (v == -1) return rejected(e);
            entry.fVirt = (uint8_t)((v & 0xFF) | PLAT_FVIRTKEY | PLAT_FNOINVERT);
        }
        if (e) e = e->next;
        kbd_table_count++;
    }
    return plat_accel_create(kbd_table, kbd_table_count);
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
    return kbd_read_table(doc);
}

// The bindings the program was built with (data/keyft2.cfg).
extern const unsigned char kbd_default_bytes[];
extern const size_t kbd_default_bytes_size;

static PlatAccel *kbd_load_default() {
    MarkupDocument *doc = mk_new_document("(built-in keyft2.cfg)");
    if (!doc || !mk_read_memory(doc, kbd_default_bytes, kbd_default_bytes_size)) {
        mk_free_document(doc);
        kbd_fatal("Can't load keyboard config ! [%s] - not enought memory", "(built-in)");
    }
    mk_free_document(kbd_document);
    kbd_document = doc;
    return kbd_read_table(doc);
}

static PlatAccel *kbd_fall_back(const char *file_name, const char *why) {
    char text[700];
    std::snprintf(text, sizeof text, "The key bindings in \"%s\" cannot be used: %s. The default keys are used.",
                  file_name, why);
    diag_printf("%s\n", text);
    // No main window exists yet: the box has no owner.
    plat_message_box(nullptr, text, kbd_caption, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    return kbd_load_default();
}

PlatAccel *kbd_load_bindings(const char *file_name) {
    if (!file_name) file_name = "";
    std::error_code ec;
    // A file that is not there ends the program, as it always has; one that is there but
    // cannot serve as bindings leaves the keys working.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_name, ec))) return kbd_load_config(file_name);
    MarkupDocument *doc = mk_new_document(file_name);
    if (!doc) kbd_fatal("Can't load keyboard config ! [%s] - not enought memory", file_name);
    if (!mk_read_document(doc)) {
        mk_free_document(doc);
        const char *why = readfile_reason();
        return kbd_fall_back(file_name, why[0] ? why : "it cannot be read as a configuration");
    }
    mk_free_document(kbd_document);
    kbd_document = doc;
    PlatAccel *a = kbd_read_table(doc);
    if (a && kbd_table_count > 0) return a;
    plat_accel_destroy(a);
    return kbd_fall_back(file_name, kbd_table_why[0] ? kbd_table_why : "it binds no key");
}

const char *kbd_command_word(int32_t i) {
    if (i < 0 || i >= kbd_table_count || i >= KBD_TABLE_SIZE || !kbd_command_words[i]) return "";
    const char *t = kbd_command_words[i]->text;
    return t ? t : "";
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

// Names of the keys that are no letter or digit.
static const char *kbd_key_name(int32_t vk, char *own, size_t n) {
    switch (vk) {
    case PLAT_VK_BACK: return "Backspace";
    case PLAT_VK_TAB: return "Tab";
    case PLAT_VK_RETURN: return "Enter";
    case PLAT_VK_SPACE: return "Space";
    case PLAT_VK_PRIOR: return "PgUp";
    case PLAT_VK_NEXT: return "PgDn";
    case PLAT_VK_END: return "End";
    case PLAT_VK_HOME: return "Home";
    case PLAT_VK_LEFT: return "Left";
    case PLAT_VK_UP: return "Up";
    case PLAT_VK_RIGHT: return "Right";
    case PLAT_VK_DOWN: return "Down";
    case PLAT_VK_INSERT: return "Ins";
    case PLAT_VK_DELETE: return "Del";
    default: break;
    }
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        std::snprintf(own, n, "%c", (char)vk);
        return own;
    }
    if (vk >= PLAT_VK_F1 && vk < PLAT_VK_F1 + 24) {
        std::snprintf(own, n, "F%d", vk - PLAT_VK_F1 + 1);
        return own;
    }
    return nullptr;
}

int32_t kbd_shortcut_text(int32_t command, char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    buf[0] = 0;
    for (int32_t i = 0; i < kbd_table_count && i < KBD_TABLE_SIZE; i++) {
        const PlatAccelEntry &e = kbd_table[i];
        if (e.cmd != command) continue;
        char own[16];
        const char *key = kbd_key_name(e.key, own, sizeof own);
        if (!key) continue;
        std::snprintf(buf, (size_t)size, "%s%s%s%s", (e.fVirt & PLAT_FCONTROL) ? "Ctrl+" : "",
                      (e.fVirt & PLAT_FSHIFT) ? "Shift+" : "", (e.fVirt & PLAT_FALT) ? "Alt+" : "", key);
        return 1;
    }
    return 0;
}
