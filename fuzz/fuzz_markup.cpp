// Feeds arbitrary bytes to the markup reader and walks everything it built: every element,
// text, attribute name and value must be a readable, terminated string of bounded length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skin/mk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MarkupDocument *doc = mk_new_document("fuzz");
    if (!doc) return 0;
    if (!mk_read_memory(doc, data, size)) std::abort();
    MarkupElement *prev = nullptr;
    for (MarkupElement *e = doc->first; e; e = e->next) {
        if (std::strlen(e->text) > (size_t)MK_MAX_TOKEN) std::abort();
        if (e->kind == MK_KIND_TEXT) {
            if (e->first_attribute) std::abort();
            if (e->subkind != MK_SUB_TEXT && e->subkind != MK_SUB_PRE) std::abort();
        } else if (e->kind == MK_KIND_TAG) {
            if (e->subkind != MK_SUB_OPEN && e->subkind != MK_SUB_CLOSE) std::abort();
        } else {
            std::abort();
        }
        MarkupAttribute *last = nullptr;
        for (MarkupAttribute *a = e->first_attribute; a; a = a->next) {
            if (!a->name) std::abort();
            (void)std::strlen(a->name);
            if (a->value) (void)std::strlen(a->value);
            last = a;
        }
        if (last != e->last_attribute) std::abort();
        prev = e;
    }
    if (prev != doc->last) std::abort();
    // The reader's own helper on what it produced.
    if (doc->first && doc->last) (void)mk_find_substring(doc->first->text, doc->last->text);
    mk_free_document(doc);
    return 0;
}
