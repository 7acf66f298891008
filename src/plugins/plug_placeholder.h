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
