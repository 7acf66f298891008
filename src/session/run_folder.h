// Where the runtime folder is (keyft2.cfg, skins/, plugins/, samples/, songs/): the current
// folder when it is one, as the program always did; otherwise the folder beside the program
// (build/run/ for a build), or <prefix>/share/q4 for an installed program.
#pragma once

#include <cstdint>

#define RUN_FOLDER_BYTES 4096

// 1 when folder holds a runtime folder's key bindings, the file the tracker cannot start without.
int32_t run_is_runtime_folder(const char *folder);
// The runtime folder into buf; 0 (buf empty) when none is found anywhere.
int32_t run_find_runtime_folder(char *buf, int32_t size);
// The runtime folder the tracker should start in when the current folder is none, into buf;
// 0 when the current folder is one (or there is no other), so nothing changes.
int32_t run_runtime_folder_elsewhere(char *buf, int32_t size);
// A file named on the command line, as an absolute path into buf: a relative name that does
// not exist from the current folder but does inside the runtime folder (songs/demo1.q4s) is
// taken from there; anything else is taken from the current folder. 0 when it does not fit.
int32_t run_resolve_argument(const char *name, const char *runtime, char *buf, int32_t size);
