// Placeholders: a plug-in a song names that is missing or fails to start while the song loads
// takes its slot as a placeholder, so the rest of the song loads and nothing of the file is
// lost. It keeps the stored name, parameter values, state block and connections, makes no
// sound, and is saved back as the file had it.
#pragma once
#include <cstdint>

#include "q4/plugin.h"

// Appends a placeholder for the plug-in of path (as the song names it), which could not be
// added for reason, with param_count parameters and a state block when has_chunk. 1, or 0
// when the list is full or memory runs out.
int32_t plug_add_placeholder(const char *path, const char *reason, int32_t param_count, int32_t has_chunk);
// Why a plugin is a placeholder, or none for a real one.
const char *plug_placeholder_reason(const Plugin *p);
// The song file's records of a placeholder's slot that its plug-in alone reads (a state it
// keeps beside the format's blocks): kept as the file gave them, to be written back. Each is
// its 4-byte tag and its data; 1, or 0 without memory (the record is then lost).
int32_t plug_placeholder_keep_record(Plugin *p, const char tag[4], const unsigned char *data, int32_t size);
// The kept records one by one: 1 while record n exists (tag and data filled in).
int32_t plug_placeholder_record(const Plugin *p, int32_t n, char tag[4], const unsigned char **data, int32_t *size);
