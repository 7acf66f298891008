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

// Every library is tried before the tracker loads it, and a library without the module
// entry points is a foreign plug-in (a VST 2 plug-in) that a wrapper above the plugins makes a
// plugin of the graph. That wrapper registers both here at the engine's start; until it has,
// every library is refused (none is loaded untried).
enum {
    PLUG_CHECK_REFUSED = 0,    // crashed, hung or failed: message says so
    PLUG_CHECK_MODULE = 1,     // a q4 plug-in module
    PLUG_CHECK_FOREIGN = 2,    // a foreign plug-in that opened and played
    PLUG_CHECK_UNLOADABLE = 3  // the loader refused the file; loading it here says why
};
struct PlugLibraryCheck {
    int32_t kind;
    int32_t param_count; // a foreign plug-in's parameters
    int32_t has_chunk;   // whether a foreign plug-in keeps its state as a chunk
    char message[768];
};
struct PlatLib;
struct PlugForeign {
    // The check in a process of its own (name is what messages call the library): 1 when
    // the file may be loaded, 0 with out->message.
    int32_t (*check)(const char *file, const char *name, PlugLibraryCheck *out);
    // The foreign plugin's operations, placed on the record before its buffers are taken.
    int32_t (*init)(Plugin *p);
    int32_t (*command)(Plugin *p, int32_t code, int32_t value);
    int32_t (*work)(Plugin *p, float *left, float *right, int32_t frames);
    // Opens the plug-in of the library on the record init prepared: 1, or 0 with the reason
    // in why, after which release gives back what init took.
    int32_t (*open)(Plugin *p, PlatLib *library, char *why, int32_t size);
    void (*release)(Plugin *p);
    // Plug-ins in processes of their own (none: always in process). hosted says whether new
    // plugins get a host now; host_open starts one for the checked library file, which this
    // process then never loads, and opens the plug-in there: 1, or 0 with the reason in why,
    // after which host_release gives back what host_init took.
    int32_t (*hosted)();
    int32_t (*host_init)(Plugin *p);
    int32_t (*host_command)(Plugin *p, int32_t code, int32_t value);
    int32_t (*host_work)(Plugin *p, float *left, float *right, int32_t frames);
    int32_t (*host_open)(Plugin *p, const char *file, char *why, int32_t size);
    void (*host_release)(Plugin *p);
};
void plug_register_foreign(const PlugForeign *foreign);

// The file part of a module path: what follows the last '/' or '\' (songs written on
// Windows use '\'). 0 for an empty name, "." or "..", which name no library.
int32_t plug_module_file_part(const char *path, char *out, int32_t size);
// The folders a module's library is looked for in, in order: <start folder>/plugins, then
// the folders Linux hosts keep VST plug-ins in: each folder of $VST_PATH (colon-separated),
// ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst. Windows has no VST
// folders of a fixed name: there the plugins folder is followed by those of %VST_PATH%
// (separated by ';' as PATH is) and those a test sets with plug_set_system_folders alone.
// Only the file part of a module path is ever looked up, so nothing outside these folders is
// loaded. Returns how many folders went into out (each PLUG_PATH_BYTES long), at most max.
#define PLUG_MAX_FOLDERS 32
int32_t plug_module_folders(char (*out)[PLUG_PATH_BYTES], int32_t max);
// Replaces the three system folders (/usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst) with
// a colon-separated list; none: the standard ones (tests).
void plug_set_system_folders(const char *list);
// The library that a module path names, looked for in plug_module_folders' order. A name
// ending in ".dll" that is not in a folder is tried there with ".so". 1 when it exists.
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
