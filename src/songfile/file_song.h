// The song file (.q4s): writing the current song and rebuilding a song from a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#define FILE_MAGIC "q4tr"
#define FILE_VERSION 65
#define FILE_VERSION_OLD 62
#define FILE_ERROR_BYTES 1280

// Writes the current song; 1 when the file was written. A song that the format cannot hold
// (an order list using pattern FF, 256 instruments with samples) is refused with 0 and a
// message in file_error(), and nothing is written. The file is replaced only once the new
// one is complete.
int32_t file_save_song(const char *path);
// The bytes file_save_song would write, into out (a copy of the song in memory); 1, or 0 and
// the reason in file_error() for a song the format cannot hold.
int32_t file_song_bytes(std::string *out);

// Replaces the song's plugins, patterns, automation and instruments with the file's. Call
// on a song just reset by song_new, with play_suspended 1. The whole file is checked first,
// so a bad file changes nothing and gives 0 with a message in file_error(); 0 after the
// check passed means a plug-in could not be added.
int32_t file_load_song(const char *path);
int32_t file_load_song_bytes(const uint8_t *data, size_t size);

// Parses and validates the whole file, and that every plug-in it names can be loaded,
// without touching the song. 1 when it can be loaded; otherwise 0 and the first problem in
// plain words in error (NUL-terminated, cut to size).
int32_t file_check_song(const char *path, char *error, int32_t size);
int32_t file_check_song_bytes(const uint8_t *data, size_t size, char *error, int32_t error_size);

// The number of automation records the writer emits: enabled envelopes of patterns below
// the pattern count.
int32_t file_count_automation_records();

// The plug-ins of the last load that are placeholders (missing, or failed to start), one line
// each: "plug-in NN (path): reason"; "" when there are none.
const char *file_placeholders();

// What the last save, load or check refused, in plain words ("" when it succeeded).
const char *file_error();
