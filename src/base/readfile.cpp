/*
 * Loads a regular file whole into one mem_alloc block, growing the block when the file turns out
 * longer than announced. The path is checked by type first, then opened, measured by seeking to
 * its end, optionally compared with a magic, and read until the end. Failures go through one
 * helper that sets the status, writes the reason text, releases what is held and returns null. The
 * reason stays in a per-thread buffer until that thread's next load.
 */
#include "base/readfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/mem.h"

static thread_local char readfile_why[160];

// Takes over f and buf, either of which may be null. The system error comes in as a value, so the
// fclose here cannot change the reason reported.
static uint8_t *readfile_fail(ReadFileStatus *status, ReadFileStatus why, FILE *f, uint8_t *buf, int64_t bytes = 0,
                              int sys = 0) {
    if (status) *status = why;
    switch (why) {
    case READFILE_CANNOT_OPEN:
        std::snprintf(readfile_why, sizeof readfile_why, "cannot be opened: %s", std::strerror(sys ? sys : ENOENT));
        break;
    case READFILE_TOO_LARGE:
        // Rounded up so that the size shown exceeds the limit shown: one byte past the limit
        // prints as 2048 MB, at most 2047.
        std::snprintf(readfile_why, sizeof readfile_why, "too large (%lld MB, at most %lld)",
                      (long long)((bytes + (1 << 20) - 1) >> 20), (long long)(READFILE_LIMIT >> 20));
        break;
    case READFILE_NO_MEMORY: std::snprintf(readfile_why, sizeof readfile_why, "%s", "cannot be read: out of memory"); break;
    case READFILE_IS_FOLDER: std::snprintf(readfile_why, sizeof readfile_why, "%s", "is a folder"); break;
    case READFILE_NOT_REGULAR: std::snprintf(readfile_why, sizeof readfile_why, "%s", "is not a regular file"); break;
    default:
        std::snprintf(readfile_why, sizeof readfile_why, "cannot be read: %s", std::strerror(sys ? sys : EIO));
        break;
    }
    if (f) std::fclose(f);
    mem_free(buf);
    return nullptr;
}

const char *readfile_reason() { return readfile_why; }

uint8_t *readfile_load(const char *path, int64_t *size, ReadFileStatus *status, const char *magic) {
    *size = 0;
    readfile_why[0] = 0;
    if (status) *status = READFILE_OK;
    if (!path || !path[0]) return readfile_fail(status, READFILE_CANNOT_OPEN, nullptr, nullptr, 0, ENOENT);
    // What the name leads to (through links) is asked before it is opened: opening a pipe
    // waits for a writer.
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st))
        return readfile_fail(status, READFILE_CANNOT_OPEN, nullptr, nullptr, 0, ec ? ec.value() : ENOENT);
    if (std::filesystem::is_directory(st)) return readfile_fail(status, READFILE_IS_FOLDER, nullptr, nullptr);
    if (!std::filesystem::is_regular_file(st)) return readfile_fail(status, READFILE_NOT_REGULAR, nullptr, nullptr);
    // Cleared so that an older error is not reported if fopen fails without setting errno; zero
    // then falls back to ENOENT.
    errno = 0;
    FILE *f = std::fopen(path, "rb");
    if (!f) return readfile_fail(status, READFILE_CANNOT_OPEN, nullptr, nullptr, 0, errno);
    // One block of the announced size when it can be asked; else grown as the bytes come
    // (files of the system's own that announce no size).
    int64_t cap = 4096, announced = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long n = std::ftell(f);
        if (n >= 0) announced = (int64_t)n;
    }
    std::rewind(f);
    std::clearerr(f);
    if (magic && magic[0]) {
        uint8_t head[READFILE_HEAD];
        size_t want = std::strlen(magic);
        size_t got = std::fread(head, 1, sizeof head, f);
        // The length test comes first: a magic longer than head can never be matched, and memcmp
        // never runs past the bytes read.
        if (got < want || std::memcmp(head, magic, want) != 0) {
            if (std::ferror(f)) return readfile_fail(status, READFILE_CANNOT_READ, f, nullptr, 0, errno);
            uint8_t *buf = (uint8_t *)mem_alloc((int32_t)got + 1);
            if (!buf) return readfile_fail(status, READFILE_NO_MEMORY, f, nullptr);
            std::memcpy(buf, head, got);
            buf[got] = 0;
            std::fclose(f);
            *size = (int64_t)got;
            return buf;
        }
        std::rewind(f);
        std::clearerr(f);
    }
    // Tested before the size is narrowed to 32 bits below; at the limit, cap + 1 still fits an
    // int32_t.
    if (announced > READFILE_LIMIT) return readfile_fail(status, READFILE_TOO_LARGE, f, nullptr, announced);
    if (announced >= 0) cap = announced;
    uint8_t *buf = (uint8_t *)mem_alloc((int32_t)cap + 1);
    if (!buf) return readfile_fail(status, READFILE_NO_MEMORY, f, nullptr);
    int64_t have = 0;
    for (;;) {
        if (have == cap) {
            // Full: one more byte tells whether the file goes on.
            int ch = std::fgetc(f);
            if (ch == EOF) break;
            if (cap >= READFILE_LIMIT) return readfile_fail(status, READFILE_TOO_LARGE, f, buf, cap + 1);
            // A file announcing 0 bytes but holding 10000 goes through capacities 0, 4096, 8192
            // and 16384.
            int64_t bigger = cap < 4096 ? 4096 : cap * 2;
            if (bigger > READFILE_LIMIT) bigger = READFILE_LIMIT;
            uint8_t *nb = (uint8_t *)mem_alloc((int32_t)bigger + 1);
            // The old block is still owned here, so it is handed over to be freed.
            if (!nb) return readfile_fail(status, READFILE_NO_MEMORY, f, buf);
            if (have) std::memcpy(nb, buf, (size_t)have);
            mem_free(buf);
            buf = nb;
            cap = bigger;
            buf[have++] = (uint8_t)ch;
            continue;
        }
        // At least one byte is requested here, so a short read just loops and only zero means end
        // or error.
        size_t got = std::fread(buf + have, 1, (size_t)(cap - have), f);
        have += (int64_t)got;
        if (got == 0) {
            if (std::ferror(f)) return readfile_fail(status, READFILE_CANNOT_READ, f, buf, 0, errno);
            break;
        }
    }
    std::fclose(f);
    // Within the block even when full, since each allocation has one byte beyond cap.
    buf[have] = 0;
    *size = have;
    return buf;
}
