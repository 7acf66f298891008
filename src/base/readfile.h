// Reading a whole file into memory, for the readers of outside files. One limit for all of
// them: no song, instrument, skin, bitmap or key file comes near it, and it keeps every size
// inside the memory manager's 32-bit block sizes.
#pragma once
#include <cstdint>

#define READFILE_LIMIT 0x7FFF0000LL
// What is read of a file that does not start with the reader's magic: enough for the reader
// to refuse it with its own message, as it would the whole file.
#define READFILE_HEAD 64

enum ReadFileStatus : int32_t {
    READFILE_OK = 0,
    READFILE_CANNOT_OPEN,
    READFILE_TOO_LARGE,
    READFILE_NO_MEMORY,
    READFILE_CANNOT_READ,
    READFILE_IS_FOLDER,   // a folder was named
    READFILE_NOT_REGULAR, // a pipe, a device, a socket: opening or reading one could block
};

// The file's bytes in a block from mem_alloc (release it with mem_free), with a zero byte
// after the last one; *size their count. None (and *size 0) on failure, with the reason in
// *status when given. Only regular files are read (a pipe named as a song would block the
// program until something writes into it). With a magic, a file that does not start with it
// gives only its first READFILE_HEAD bytes, whatever its size: the reader refuses those as it
// would the whole file, without reading gigabytes first.
uint8_t *readfile_load(const char *path, int64_t *size, ReadFileStatus *status = nullptr,
                       const char *magic = nullptr);

// The reason of this thread's last failed readfile_load, for a message after the file's name:
// "is a folder", "is not a regular file", "too large (N MB, at most M)", "cannot be opened:
// <system reason>", ... ("" after a success).
const char *readfile_reason();
