// The file commands of the File and Plugins popups: Load, Save and Add custom plugin, each
// through the file dialog, and the halves after the dialog that tests and the quit sequence
// use directly.
#pragma once
#include <cstdint>

#include "platform/plat.h"

// Loads a song chosen by the user. The file is checked whole first; a file that cannot be
// loaded is shown in a message box and the open song stays exactly as it was. 1 when loaded.
int32_t file_cmd_load_path(PlatWindow *owner, const char *path);
// Saves the song; a file that cannot be written is reported with the reason. 1 when saved.
int32_t file_cmd_save_path(PlatWindow *owner, const char *path);
// Adds a plug-in library chosen by the user; its reason is shown when it cannot be added.
int32_t file_cmd_add_vst_path(PlatWindow *owner, const char *path);
