// A bounded cursor over the bytes of a file for the readers of outside files (songs, XI,
// WAV, BMP). Every read is checked against the end; the first failure is kept, with a
// message saying what was being read, and every later read fails at once, so a reader may
// read a whole record and check once. Little-endian, as all our formats are.
#pragma once
#include <cstddef>
#include <cstdint>

struct ByteCursor {
    const uint8_t *data;
    size_t size;
    size_t pos;
    bool failed;
    char *error; // the first failure's message goes here (none: not kept)
    int32_t error_size;
};

ByteCursor cur_make(const uint8_t *data, size_t size, char *error = nullptr, int32_t error_size = 0);

// Records a failure (only the first one's message is kept); always false.
bool cur_fail(ByteCursor &c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

inline size_t cur_left(const ByteCursor &c) { return c.pos <= c.size ? c.size - c.pos : 0; }

// n bytes into out (none: skipped). At the end: "the file ends early, inside <what>".
bool cur_bytes(ByteCursor &c, void *out, size_t n, const char *what);
bool cur_skip(ByteCursor &c, size_t n, const char *what);
// The next n bytes in place (for sample data decoded in bulk), and the cursor past them.
bool cur_view(ByteCursor &c, size_t n, const uint8_t **out, const char *what);
// Moves to an offset from the start; an offset past the end fails as a read would.
bool cur_seek(ByteCursor &c, size_t pos, const char *what);

bool cur_u8(ByteCursor &c, int32_t &v, const char *what);
bool cur_u16(ByteCursor &c, int32_t &v, const char *what);
bool cur_u32(ByteCursor &c, uint32_t &v, const char *what);
bool cur_i32(ByteCursor &c, int32_t &v, const char *what);
// The four bytes of a float as they are (a reader that needs a finite value checks it).
bool cur_f32(ByteCursor &c, float &v, const char *what);

// Little-endian words from bytes already known to be there.
inline uint32_t cur_le16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t cur_le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
