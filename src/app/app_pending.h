// Commands whose dialogs come later: the song file commands, the instrument loader's file
// choice, the configuration dialog and the sampler editor. The dispatcher reaches them
// already; each says plainly what it cannot do yet instead of doing nothing silently.
#pragma once
#include <cstdint>

#include "platform/plat.h"

// "Load": asks for a song file and loads it (file_cmd.cpp).
int32_t file_cmd_load_song(PlatWindow *owner);
// "Save": writes the song to the file it came from; a song without one asks for a name as
// Save As does (file_cmd.cpp).
int32_t file_cmd_save_song(PlatWindow *owner);
// "Save As": asks for a file name, starting in the song's own folder, and saves the song there.
int32_t file_cmd_save_as(PlatWindow *owner);
// "Add custom plugin": asks for a plug-in library (file_cmd.cpp).
int32_t file_cmd_add_vst(PlatWindow *owner);
// "Load instrument": asks for an XI or WAV file for the current instrument (app_instrument.cpp).
int32_t smp_cmd_load_instrument(PlatWindow *owner);
// "Configuration": the configuration dialog, modeless (cfg_dialog.cpp).
int32_t cfg_dialog_open(PlatWindow *owner);
// Texts of the notes shown meanwhile.
