// External plugin modules: libraries in the plugins folder that work on the Plugin record.
#pragma once
#include <cstdint>

#include "q4/plugin.h"

#define PLUG_PATH_BYTES 1024

// The folder the program was started from; its "plugins" folder holds the libraries.
// A folder set here (the offline renderer, tests) wins; else the program's folder, which the
// settings give at start-up; else the current folder.
void plug_set_start_folder(const char *folder);
void plug_set_program_folder(const char *folder);
const char *plug_start_folder();

// Built-in plugin kinds: a song names one by its path ("q4:sampler") instead of a library.
// Each kind registers itself at start-up; the loader knows none of them by name.
struct PlugKind {
    const char *path;
    // What plug_module_probe reports for a new plugin of the kind: its parameter count and
    // the has_chunk its init leaves. 1 when one can be added.
    int32_t (*probe)(int32_t *param_count, int32_t *has_chunk);
    // Appends a plugin of the kind: 1, or 0 without a change to the list.
    int32_t (*add)();
};
#define PLUG_MAX_KINDS 16
// 1 when registered (a kind of the same path is replaced); 0 when the table is full.
int32_t plug_register_kind(const PlugKind *kind);
// The kind a path names, or none.
const PlugKind *plug_find_kind(const char *path);

// The file part of a module path: what follows the last '/' or '\' (songs written on
// Windows use '\'). 0 for an empty name, "." or "..", which name no library.
int32_t plug_module_file_part(const char *path, char *out, int32_t size);
// The library that a module path names, always inside <start folder>/plugins/. A name
// ending in ".dll" that is not there is tried with ".so". 1 when the library exists.
int32_t plug_module_resolve(const char *path, char *out, int32_t size);

// Appends the plugin that the path names: a built-in kind's path gives one of that kind
// ("q4:sampler" a sampler); anything else is loaded from the plugins folder as an external module or a VST plug-in. 1 on success.
// A module whose init leaves active 0 stays in the list, inactive, and gives 0.
int32_t plug_add_from_file(const char *path);

// What plug_add_from_file or plug_module_probe last refused, in plain words.
const char *plug_module_error();

// Checks, without touching the plugin list, that plug_add_from_file would add the path
// as an active plugin; fills *param_count with its parameter count and *has_chunk with the
// has_chunk its init leaves (a song file's layout depends on both). 1 when it can be
// added, 0 with plug_module_error() otherwise.
// *is_vst (when given) is 1 for a VST plug-in.
int32_t plug_module_probe(const char *path, int32_t *param_count, int32_t *has_chunk, int32_t *is_vst = nullptr);
