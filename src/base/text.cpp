/*
 * Walks the text, copying a printable character or a valid UTF-8 sequence whole, and otherwise
 * escaping one byte and trying again from the next.
 */
#include "base/text.h"

#include <cstdio>
#include <cstring>

// The length of the well-formed UTF-8 sequence at p (2..4), or 0.
static int32_t text_utf8_length(const unsigned char *p) {
    unsigned char c = p[0];
    int32_t n = c >= 0xC2 && c <= 0xDF ? 2 : (c >= 0xE0 && c <= 0xEF ? 3 : (c >= 0xF0 && c <= 0xF4 ? 4 : 0));
    if (!n) return 0;
    // The text's closing zero is no continuation byte, so a sequence cut short fails here before
    // anything beyond it is read.
    for (int32_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return n;
}

const char *text_printable(const char *in, char *out, int32_t size) {
    if (!out || size <= 0) return out;
    int32_t used = 0;
    const unsigned char *p = (const unsigned char *)(in ? in : "");
    while (*p) {
        int32_t n = *p >= 0x80 ? text_utf8_length(p) : (*p < 0x20 || *p == 0x7F ? 0 : 1);
        if (n > 0) {
            // The test keeps one byte for the closing zero and drops a character that does not fit
            // whole.
            if (used + n >= size) break;
            std::memcpy(out + used, p, (size_t)n);
            used += n;
            p += n;
        } else {
            if (used + 4 >= size) break;
            std::snprintf(out + used, 5, "\\x%02X", *p);
            used += 4;
            p++;
        }
    }
    out[used] = 0;
    return out;
}
