// The file commands of the File and Plugins popups: Load, Save and Add custom plugin, each
// through the file dialog, and the halves after the dialog that tests and the quit sequence
// use directly.
#pragma once
#include <cstdint>

#include "platform/plat.h"

// The file the open song came from or was last saved to ("" for a New song): Save writes
// there, Save As starts in its folder, and the window's caption names it.
#define FILE_SONG_PATH_BYTES 4096
extern char file_song_path[FILE_SONG_PATH_BYTES];
void file_set_song_path(const char *path);

// Loads a song chosen by the user. The file is checked whole first; a file that cannot be
// loaded is shown in a message box and the open song stays exactly as it was. 1 when loaded.
int32_t file_cmd_load_path(PlatWindow *owner, const char *path);
// Loads a recovery copy: the song it holds is the song of song_path ("" for one never saved)
// from then on, with changes that file lacks. 1 when loaded.
int32_t file_cmd_load_recovered(PlatWindow *owner, const char *copy, const char *song_path);
// Saves the song; a file that cannot be written is reported with the reason. 1 when saved.
int32_t file_cmd_save_path(PlatWindow *owner, const char *path);
// Adds a plug-in library chosen by the user; its reason is shown when it cannot be added.
int32_t file_cmd_add_vst_path(PlatWindow *owner, const char *path);

// The file dialog as the commands open it: starting in folder, with the initial name, filter
// and default extension; an open needs a file that exists. The path chosen goes into buf
// (empty when cancelled); 1 when one was chosen.
int32_t file_cmd_choose(PlatWindow *owner, int32_t save, const char *title, const char *filter, const char *pattern,
                        const char *initial, const char *ext, const char *folder, char *buf, int32_t size);
// Before the open song is replaced by a load: when it changed since it was made, loaded or
// saved, asks whether to save it first (Yes runs Save). 1 to go on (unchanged, No, or saved);
// 0 when Yes was answered and no file was written, so the song stays.
#define FILE_ASK_BEFORE_LOAD "Do you want to save last changes before loading another song?"
int32_t file_cmd_ask_save_changes(PlatWindow *owner, const char *question);
// After New or a load: every view is marked for redrawing, the panels are rebuilt and the
// displays show the song's settings.
void file_cmd_refresh();

// Recent songs, newest first: the last songs loaded or saved, kept in the settings as
// "recent0".."recent7" and listed at the end of the File popup as commands FILE_CMD_RECENT + i.
#define FILE_RECENT_COUNT 8
#define FILE_CMD_RECENT 230
int32_t file_recent_count();
const char *file_recent(int32_t i); // none past the end
void file_recent_add(const char *path);
void file_recent_load(); // from the settings, then the File popup (start-up)
// The command of a recent entry: loads it as Load does. 0 when the id is not one.
int32_t file_cmd_recent(PlatWindow *owner, int32_t id);
