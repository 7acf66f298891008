/*
 * Reads values out of a byte block, with the typed reads, skips and views all going through the
 * bounds check in cur_bytes; cur_seek checks for itself. They share the failed flag in the cursor,
 * and once it is set the position no longer moves. A typed read that fails leaves the caller's
 * variable as it was.
 */
#include "base/cursor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ByteCursor cur_make(const uint8_t *data, size_t size, char *error, int32_t error_size) {
    // A null block gets size 0, so a read of even one byte fails before the pointer is used.
    ByteCursor c{data, data ? size : 0, 0, false, error, error_size};
    if (error && error_size > 0) error[0] = 0;
    return c;
}

bool cur_fail(ByteCursor &c, const char *fmt, ...) {
    if (!c.failed) {
        c.failed = true;
        if (c.error && c.error_size > 0) {
            va_list ap;
            va_start(ap, fmt);
            std::vsnprintf(c.error, (size_t)c.error_size, fmt, ap);
            va_end(ap);
        }
    }
    return false;
}

bool cur_bytes(ByteCursor &c, void *out, size_t n, const char *what) {
    if (c.failed) return false;
    // Comparing n with what is left avoids the overflow that pos + n could have. With size 10 and
    // pos 8, n = 3 fails and pos stays 8.
    if (cur_left(c) < n) return cur_fail(c, "the file ends early, inside %s", what);
    if (out && n) std::memcpy(out, c.data + c.pos, n);
    c.pos += n;
    return true;
}

bool cur_skip(ByteCursor &c, size_t n, const char *what) { return cur_bytes(c, nullptr, n, what); }

bool cur_view(ByteCursor &c, size_t n, const uint8_t **out, const char *what) {
    *out = nullptr;
    if (c.failed) return false;
    const uint8_t *at = c.data + c.pos;
    if (!cur_bytes(c, nullptr, n, what)) return false;
    *out = at;
    return true;
}

bool cur_seek(ByteCursor &c, size_t pos, const char *what) {
    if (c.failed) return false;
    // An offset equal to the size is accepted; the next read of a byte fails there.
    if (pos > c.size) return cur_fail(c, "the file ends early, inside %s", what);
    c.pos = pos;
    return true;
}

bool cur_u8(ByteCursor &c, int32_t &v, const char *what) {
    uint8_t b = 0;
    if (!cur_bytes(c, &b, 1, what)) return false;
    v = b;
    return true;
}

bool cur_u16(ByteCursor &c, int32_t &v, const char *what) {
    uint8_t b[2] = {0, 0};
    if (!cur_bytes(c, b, 2, what)) return false;
    v = (int32_t)cur_le16(b);
    return true;
}

bool cur_u32(ByteCursor &c, uint32_t &v, const char *what) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (!cur_bytes(c, b, 4, what)) return false;
    v = cur_le32(b);
    return true;
}

bool cur_i32(ByteCursor &c, int32_t &v, const char *what) {
    uint32_t u = 0;
    if (!cur_u32(c, u, what)) return false;
    v = (int32_t)u;
    return true;
}

bool cur_f32(ByteCursor &c, float &v, const char *what) {
    uint32_t u = 0;
    if (!cur_u32(c, u, what)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}
