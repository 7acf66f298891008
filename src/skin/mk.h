// Markup reader: turns a small tag-syntax text file into a flat, ordered list of elements
// (tags with their attributes, and words or preformatted lines of text between them).
// No tree is built and nothing is ever a syntax error; whoever walks the list decides what
// nesting means. Names of tags and attributes come back in capitals, so compare them with
// strcmp against capitalised names.
#pragma once
#include <cstddef>
#include <cstdint>

// MarkupElement::kind
enum : int32_t {
    MK_KIND_TEXT = 1,
    MK_KIND_TAG = 2,
};

// MarkupElement::subkind
enum : int32_t {
    MK_SUB_TEXT = 0,     // one word of plain text
    MK_SUB_OPEN = 3,     // opening tag
    MK_SUB_CLOSE = 4,    // closing tag (text stored without the slash)
    MK_SUB_PRE = 6,      // one line of preformatted text, spaces kept
};

// Longest token (one tag's full text, one word, one preformatted line); longer ones are cut.
constexpr int32_t MK_MAX_TOKEN = 1023;

struct MarkupAttribute {
    char *name;             // in capitals; a piece of the element's own text
    char *value;            // what followed '=' exactly as written (quotes kept); null without '='
    MarkupAttribute *next;  // next attribute of the same element, in written order
};

struct MarkupElement {
    char *text;                       // tag name (capitals, no slash) or the word / line of text;
                                      // from mem_alloc (mk_free_document releases it)
    int32_t kind;                     // MK_KIND_*
    int32_t subkind;                  // MK_SUB_*
    uintptr_t user_data;              // never touched by the reader: free for the document's owner
    MarkupAttribute *first_attribute; // null when none (always null for text)
    MarkupAttribute *last_attribute;
    MarkupElement *next;              // next element in file order; null for the last
};

struct MarkupDocument {
    char *file_name;      // copy of the name given at creation; what mk_read_document reads
    MarkupElement *first; // null while the list is empty
    MarkupElement *last;  // new elements are appended after it
};

// A new, empty document holding a copy of the name; null when memory runs out.
MarkupDocument *mk_new_document(const char *file_name);

// Reads the file named by the document and appends its elements. 1 when the whole file was
// read, 0 when it cannot be opened or memory runs out (elements appended so far stay).
int32_t mk_read_document(MarkupDocument *doc);

// The same reading, from bytes in memory instead of the named file (tests, fuzzing, built-in
// content). 1 on success, 0 when memory runs out or doc is null.
int32_t mk_read_memory(MarkupDocument *doc, const void *data, size_t size);

// Appends a new element (empty text, kind and subkind 0, no attributes, user_data 0).
// Null when doc is null or memory runs out.
MarkupElement *mk_new_element(MarkupDocument *doc);

// Appends a new attribute without name or value to the element. Null when the element is
// null or memory runs out.
MarkupAttribute *mk_new_attribute(MarkupDocument *doc, MarkupElement *element);

// Zero-based position of the first occurrence of needle in haystack, -1 when there is none
// (also when either is null or needle is longer). An empty needle is found at 0.
int32_t mk_find_substring(const char *haystack, const char *needle);

// First attribute of the element whose name equals name exactly (capitals), or null.
MarkupAttribute *mk_find_attribute(const MarkupElement *element, const char *name);

// Releases the document with all its elements, their texts and attributes. Attribute names
// and values are pieces of the element's text and are not released on their own.
void mk_free_document(MarkupDocument *doc);
