/*
 * Loads a file by taking its announced size as a first guess and then reading on until the end, so
 * a file that turns out longer still comes out whole. The failure exits go through readfile_fail,
 * which closes the file and frees the buffer, leaving the caller nothing to release.
 */
#include "base/readfile.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"

static uint8_t *readfile_fail(ReadFileStatus *status, ReadFileStatus why, FILE *f, uint8_t *buf) {
    if (status) *status = why;
    if (f) std::fclose(f);
    mem_free(buf);
    return nullptr;
}

uint8_t *readfile_load(const char *path, int64_t *size, ReadFileStatus *status) {
    *size = 0;
    if (status) *status = READFILE_OK;
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return readfile_fail(status, READFILE_CANNOT_OPEN, nullptr, nullptr);
    // One block of the announced size when it can be asked; else grown as the bytes come.
    int64_t cap = 4096;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long n = std::ftell(f);
        if (n >= 0) {
            if ((int64_t)n > READFILE_LIMIT) return readfile_fail(status, READFILE_TOO_LARGE, f, nullptr);
            cap = (int64_t)n;
        }
    }
    std::rewind(f);
    std::clearerr(f);
    // The extra byte is for the closing zero, so an empty file gets a block too. READFILE_LIMIT
    // keeps cap + 1 within 32 bits.
    uint8_t *buf = (uint8_t *)mem_alloc((int32_t)cap + 1);
    if (!buf) return readfile_fail(status, READFILE_NO_MEMORY, f, nullptr);
    int64_t have = 0;
    for (;;) {
        if (have == cap) {
            // Full: one more byte tells whether the file goes on.
            int ch = std::fgetc(f);
            if (ch == EOF) break;
            if (cap >= READFILE_LIMIT) return readfile_fail(status, READFILE_TOO_LARGE, f, buf);
            // A file announced as 0 bytes that still yields data goes from 0 to 4096, then 8192,
            // and so on up to the limit.
            int64_t bigger = cap < 4096 ? 4096 : cap * 2;
            if (bigger > READFILE_LIMIT) bigger = READFILE_LIMIT;
            uint8_t *nb = (uint8_t *)mem_alloc((int32_t)bigger + 1);
            if (!nb) return readfile_fail(status, READFILE_NO_MEMORY, f, buf);
            if (have) std::memcpy(nb, buf, (size_t)have);
            mem_free(buf);
            buf = nb;
            cap = bigger;
            buf[have++] = (uint8_t)ch;
            continue;
        }
        // A short read does not end the loop; only a read of 0 bytes does.
        size_t got = std::fread(buf + have, 1, (size_t)(cap - have), f);
        have += (int64_t)got;
        if (got == 0) {
            if (std::ferror(f)) return readfile_fail(status, READFILE_CANNOT_READ, f, buf);
            break;
        }
    }
    std::fclose(f);
    buf[have] = 0;
    *size = have;
    return buf;
}
