/*
 * Reading runs in two passes over one growing list. The first guesses the code page from the whole
 * input, then pulls translated characters one at a time, cuts them at delimiters and appends each
 * token as an element. The second walks the new elements, splitting tags into name and attributes
 * and decoding entities in text. The tokenizer's helpers talk through file-level statics, which
 * mk_read_memory resets at the start of a read. Elements own copies of their text, so the input
 * bytes can go once the read returns.
 */
#include "skin/mk.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/readfile.h"

// ---------------------------------------------------------------------------------------------
// Code pages of Polish text. Rows are letters; columns CP852, Mazovia, Windows-1250.

enum { MK_CP_NONE = -1, MK_CP_852 = 0, MK_CP_MAZOVIA = 1, MK_CP_1250 = 2 };

static const unsigned char mk_polish[18][3] = {
    {0xA4, 0x8F, 0xA5}, {0x8F, 0x95, 0xC6}, {0xA8, 0x90, 0xCA}, {0x9D, 0x9C, 0xA3},
    {0xE3, 0xA5, 0xD1}, {0xE0, 0xA3, 0xD3}, {0x97, 0x98, 0x8C}, {0xBD, 0xA1, 0xAF},
    {0x8D, 0xA0, 0x8F}, {0xA5, 0x86, 0xB9}, {0x86, 0x8D, 0xE6}, {0xA9, 0x91, 0xEA},
    {0x88, 0x92, 0xB3}, {0xE4, 0xA4, 0xF1}, {0xA2, 0xA2, 0xF3}, {0x98, 0x9E, 0x9C},
    {0xBE, 0xA7, 0xBF}, {0xAB, 0xA6, 0x9F},
};

// ---------------------------------------------------------------------------------------------
// Reader state for one read (the reader is not reentrant; documents are read at start-up).

static const unsigned char *mk_src;
static size_t mk_src_size;
static size_t mk_src_pos;
static int mk_pending_spaces;     // spaces still owed by a tab being expanded
// Characters since the last line feed, counted after tab expansion; it places the tab stops.
static int32_t mk_column;
static unsigned char mk_translate[256];
static int mk_code_page;
// Set by '<' and cleared by '>'. The clearing happens before the finished tag is emitted, so
// mk_tag_token, not this flag, tells what the token was.
static bool mk_in_tag;
static bool mk_tag_token;
// Switched when a pre tag is emitted, which is before the next character is fetched, so the first
// character after '>' is already read in the new mode.
static bool mk_pre;
static char mk_token[MK_MAX_TOKEN + 1];
static int32_t mk_token_len;

// Outside 0..255, so no input byte can be mistaken for it.
static const int MK_EOF = -1;

// Counts how many bytes each page would read as Polish letters and takes the highest count. The
// pages share codes: a lone 0xA5 scores 1 in all three, so CP852, tried first, wins. With no such
// byte the result is MK_CP_NONE.
static int mk_detect_code_page(const unsigned char *data, size_t size) {
    size_t counts[256] = {};
    for (size_t i = 0; i < size; i++) counts[data[i]]++;
    int best = MK_CP_NONE;
    size_t best_sum = 0;
    for (int cp = MK_CP_852; cp <= MK_CP_1250; cp++) {
        size_t sum = 0;
        for (int l = 0; l < 18; l++) sum += counts[mk_polish[l][cp]];
        if (sum > best_sum) { // only a strictly larger sum displaces an earlier page
            best_sum = sum;
            best = cp;
        }
    }
    return best;
}

// Next character as the tokenizer sees it: tabs expanded, line breaks turned to spaces outside
// preformatted mode, Polish letters translated to Windows-1250.
static int mk_next_char() {
    int c;
    if (mk_pending_spaces > 0) {
        mk_pending_spaces--;
        c = ' ';
    } else {
        if (mk_src_pos >= mk_src_size) return MK_EOF;
        c = mk_src[mk_src_pos++];
        if (c == '\t') {
            // Spaces up to the next multiple of 8: at column 3, n is 5, so one space is returned
            // now and 4 are owed.
            int n = 8 - (mk_column % 8);
            mk_pending_spaces = n - 1;
            c = ' ';
        }
    }
    // Must come before the line feed is turned into a space, or the column would never restart
    // outside preformatted mode.
    if (c == '\n') mk_column = 0;
    else mk_column++;
    if (!mk_pre && (c == '\r' || c == '\n')) c = ' ';
    return mk_translate[c];
}

// The delimiter test, with its side effects on the in-tag flag.
static bool mk_is_delimiter(int c) {
    // Inside a tag a space belongs to the token, so the attributes stay with the name until
    // mk_split_tag. A '>' outside a tag and a '<' within a tag's text are ordinary characters.
    if (c == ' ' && !mk_pre && !mk_tag_token) return true;
    if (c == '>' && mk_in_tag) {
        mk_in_tag = false;
        return true;
    }
    if (c == MK_EOF) return true;
    if (c == '<' && !mk_tag_token) {
        mk_in_tag = true;
        return true;
    }
    if ((c == '\r' || c == '\n') && !mk_tag_token) return true;
    return false;
}

// Leaves e->next as mem_new made it; the walks over the list need it null.
static void mk_append(MarkupDocument *doc, MarkupElement *e) {
    if (doc->last) doc->last->next = e;
    else doc->first = e;
    doc->last = e;
}

// Turns the collected token into an element. 0 when memory runs out.
static int32_t mk_emit_token(MarkupDocument *doc) {
    mk_token[mk_token_len] = 0;
    const char *text = mk_token;
    int32_t kind = MK_KIND_TEXT;
    int32_t subkind = mk_pre ? MK_SUB_PRE : MK_SUB_TEXT;
    if (mk_tag_token) {
        kind = MK_KIND_TAG;
        if (text[0] == '/') {
            subkind = MK_SUB_CLOSE;
            // Just the bare, all-lower or all-capital spelling switches the mode; the tag becomes
            // an element either way.
            if (!strcmp(text, "/pre") || !strcmp(text, "/PRE")) mk_pre = false;
            text++;
        } else {
            subkind = MK_SUB_OPEN;
            if (!strcmp(text, "pre") || !strcmp(text, "PRE")) mk_pre = true;
        }
    }
    MarkupElement *e = mem_new<MarkupElement>();
    if (!e) return 0;
    e->text = mem_strdup(text);
    // The element joins the list only once it has its text, so the list holds no half-made one.
    if (!e->text) {
        mem_free(e);
        return 0;
    }
    e->kind = kind;
    e->subkind = subkind;
    mk_append(doc, e);
    return 1;
}

// Position of the first c (a space or '=') in s outside double-quoted stretches, or null.
static char *mk_find_unquoted(char *s, char c) {
    // An unclosed quote hides everything after it from the search.
    bool quoted = false;
    for (; *s; s++) {
        if (*s == '"') quoted = !quoted;
        else if (!quoted && *s == c) return s;
    }
    return nullptr;
}

// Cuts a tag's text into its name and attributes; the attributes point into the text.
static int32_t mk_split_tag(MarkupDocument *doc, MarkupElement *e) {
    char *text = e->text;
    // Empty tags and those starting with '!' keep their text in one piece and get no attributes.
    if (text[0] == '!' || text[0] == 0) return 1;
    char *sp = mk_find_unquoted(text + 1, ' ');
    if (!sp) return 1;
    *sp = 0;
    char *rest = sp + 1;
    for (;;) {
        // For "img src=a alt=b" the name is cut to "img", the first round gives src with "a" and
        // leaves "alt=b", and the second gives alt with "b" and ends.
        MarkupAttribute *a = mk_new_attribute(doc, e);
        if (!a) return 0;
        // In "a=1 " the space after the value would otherwise begin another attribute with an
        // empty name.
        size_t n = strlen(rest);
        while (n > 0 && rest[n - 1] == ' ') rest[--n] = 0;
        char *eq = mk_find_unquoted(rest, '=');
        a->name = rest;
        if (!eq) return 1; // no value: this was the last attribute
        *eq = 0;
        a->value = eq + 1;
        char *vs = mk_find_unquoted(a->value, ' ');
        if (!vs) return 1;
        *vs = 0;
        rest = vs + 1;
    }
}

// Changes ASCII letters only; bytes of Polish letters pass through as they are.
static void mk_capitalise(char *s) {
    for (; s && *s; s++)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

// Replaces the five entities in place; the output is never longer than the input and a
// produced character is never looked at again.
static void mk_decode_entities(char *s) {
    static const struct {
        const char *name;
        char c;
    } entities[] = {{"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&nbsp;", ' '}};
    char *out = s;
    const char *in = s;
    while (*in) {
        if (*in == '&') {
            const char *semi = strchr(in, ';');
            if (semi) {
                // The length includes both '&' and ';', and a stretch matching no entity is copied
                // as written. "&amp;lt;" becomes "&lt;" and stays so, since reading resumes after
                // the first semicolon.
                size_t len = (size_t)(semi - in) + 1;
                bool done = false;
                for (const auto &ent : entities) {
                    if (strlen(ent.name) == len && !memcmp(in, ent.name, len)) {
                        *out++ = ent.c;
                        in += len;
                        done = true;
                        break;
                    }
                }
                if (done) continue;
            }
        }
        *out++ = *in++;
    }
    *out = 0;
}

int32_t mk_read_memory(MarkupDocument *doc, const void *data, size_t size) {
    if (!doc) return 0;
    // Null data counts as empty input: nothing is appended and the read succeeds.
    if (!data) size = 0;
    mk_src = (const unsigned char *)data;
    mk_src_size = size;
    mk_src_pos = 0;
    mk_pending_spaces = 0;

    mk_code_page = mk_detect_code_page(mk_src, size);
    for (int i = 0; i < 256; i++) mk_translate[i] = (unsigned char)i;
    // Each byte is looked up once, so overlapping codes do no harm: in CP852 0x8D becomes 0x8F and
    // is not then turned into 0xC6.
    if (mk_code_page == MK_CP_852 || mk_code_page == MK_CP_MAZOVIA)
        for (int l = 0; l < 18; l++) mk_translate[mk_polish[l][mk_code_page]] = mk_polish[l][MK_CP_1250];

    mk_in_tag = false;
    mk_tag_token = false;
    mk_pre = false;
    mk_column = 0;
    mk_token_len = 0;

    MarkupElement *before = doc->last; // only what this read appends is post-processed
    int c = mk_next_char();
    for (;;) {
        bool delim = mk_is_delimiter(c);
        // Runs of delimiters make no empty words. The end of input is let through, because the
        // loop ends in the branch below.
        if (!mk_pre && mk_token_len == 0 && delim && c != MK_EOF) {
            c = mk_next_char(); // skipped, with its side effects already done
            continue;
        }
        if (!delim) {
            // Characters beyond the limit are dropped, but reading goes on to the delimiter, so
            // the excess does not become a second token.
            if (mk_token_len < MK_MAX_TOKEN) mk_token[mk_token_len++] = (char)c;
            // Needed when '<' was skipped above with no token before it: that path leaves
            // mk_tag_token unset, so the tag's first character sets it.
            if (mk_in_tag) mk_tag_token = true;
        } else {
            // In preformatted mode an empty token is emitted too, which keeps blank lines.
            if (mk_token_len > 0 || mk_pre)
                if (!mk_emit_token(doc)) return 0;
            mk_tag_token = (c == '<') || mk_in_tag;
            mk_token_len = 0;
            if (c == MK_EOF) break;
        }
        c = mk_next_char();
    }

    for (MarkupElement *e = before ? before->next : doc->first; e; e = e->next) {
        if (e->kind == MK_KIND_TAG) {
            // Splitting comes first: it ends the text after the tag name, so capitalising the name
            // leaves the attribute values as written.
            if (!mk_split_tag(doc, e)) return 0;
            mk_capitalise(e->text);
            for (MarkupAttribute *a = e->first_attribute; a; a = a->next) mk_capitalise(a->name);
        } else if (e->kind == MK_KIND_TEXT) {
            // Decoded only after tokenizing, so "&lt;" cannot open a tag and "&nbsp;" puts a space
            // inside a word without dividing it.
            mk_decode_entities(e->text);
        }
    }
    return 1;
}

int32_t mk_read_document(MarkupDocument *doc) {
    if (!doc || !doc->file_name) return 0;
    // Read the whole file first: code-page detection needs every byte before the first token.
    int64_t size = 0;
    unsigned char *buf = readfile_load(doc->file_name, &size);
    if (!buf) return 0;
    int32_t ok = mk_read_memory(doc, buf, (size_t)size);
    mem_free(buf);
    return ok;
}

MarkupDocument *mk_new_document(const char *file_name) {
    MarkupDocument *doc = mem_new<MarkupDocument>();
    if (!doc) return nullptr;
    doc->file_name = mem_strdup(file_name);
    if (!doc->file_name) {
        mem_free(doc);
        return nullptr;
    }
    return doc;
}

MarkupElement *mk_new_element(MarkupDocument *doc) {
    if (!doc) return nullptr;
    MarkupElement *e = mem_new<MarkupElement>();
    if (!e) return nullptr;
    // An allocated empty string rather than null, so mk_free_document can release it like any
    // other text.
    e->text = mem_strdup("");
    if (!e->text) {
        mem_free(e);
        return nullptr;
    }
    mk_append(doc, e);
    return e;
}

MarkupAttribute *mk_new_attribute(MarkupDocument *, MarkupElement *element) {
    if (!element) return nullptr;
    MarkupAttribute *a = mem_new<MarkupAttribute>();
    if (!a) return nullptr;
    if (element->last_attribute) element->last_attribute->next = a;
    else element->first_attribute = a;
    element->last_attribute = a;
    return a;
}

int32_t mk_find_substring(const char *haystack, const char *needle) {
    if (!haystack || !needle) return -1;
    size_t hl = strlen(haystack), nl = strlen(needle);
    if (nl > hl) return -1;
    // The bound keeps start + i inside the haystack: with lengths 5 and 2 the last start tried is
    // 3.
    for (size_t start = 0; start + nl <= hl; start++) {
        size_t i = 0;
        while (i < nl && haystack[start + i] == needle[i]) i++;
        if (i == nl) return (int32_t)start;
    }
    return -1;
}

MarkupAttribute *mk_find_attribute(const MarkupElement *element, const char *name) {
    if (!element || !name) return nullptr;
    // Attributes fresh from mk_new_attribute have no name and are passed over. Of duplicates, the
    // one written first is returned.
    for (MarkupAttribute *a = element->first_attribute; a; a = a->next)
        if (a->name && !strcmp(a->name, name)) return a;
    return nullptr;
}

void mk_free_document(MarkupDocument *doc) {
    if (!doc) return;
    MarkupElement *e = doc->first;
    while (e) {
        // Links are read before their owner is freed. Whatever user_data refers to is not released
        // here.
        MarkupElement *next = e->next;
        MarkupAttribute *a = e->first_attribute;
        while (a) {
            MarkupAttribute *an = a->next;
            mem_free(a);
            a = an;
        }
        mem_free(e->text);
        mem_free(e);
        e = next;
    }
    mem_free(doc->file_name);
    mem_free(doc);
}
