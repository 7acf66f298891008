// Reading a whole file into memory, for the readers of outside files. One limit for all of
// them: no song, instrument, skin, bitmap or key file comes near it, and it keeps every size
// inside the memory manager's 32-bit block sizes.
#pragma once
#include <cstdint>

#define READFILE_LIMIT 0x7FFF0000LL

enum ReadFileStatus : int32_t {
    READFILE_OK = 0,
    READFILE_CANNOT_OPEN,
    READFILE_TOO_LARGE,
    READFILE_NO_MEMORY,
    READFILE_CANNOT_READ,
};

// The file's bytes in a block from mem_alloc (release it with mem_free), with a zero byte
// after the last one; *size their count. None (and *size 0) on failure, with the reason in
// *status when given. Works on files whose size cannot be asked in advance (pipes).
uint8_t *readfile_load(const char *path, int64_t *size, ReadFileStatus *status = nullptr);
