// Autosave and recovery: while the song has unsaved changes, a copy of it is written every
// few seconds into the recovery folder of the user's state folder ($XDG_STATE_HOME/q4/recovery
// or ~/.local/state/q4/recovery), one copy per running tracker (named by its process id). A
// clean quit removes it; a run that ended otherwise (killed, crashed, a quit signal) leaves it,
// and the next start offers it back.
#pragma once
#include <cstdint>

#include "platform/plat.h"

// Start-up, after the settings: the folder, and the interval from the setting
// "autosave_seconds" (60 when unset, 0 turns autosaving off).
void recover_start();
// The interval in seconds (0: off); tests may change it.
extern int32_t recover_seconds;
// The recovery folder, and this run's copy in it ("" when the user has no state folder).
const char *recover_folder();
const char *recover_copy_path();

// Offers, one by one, the copies left by runs that did not end cleanly ("Recover the song ...
// from HH:MM?"). Yes loads the copy (the song keeps the file name it had, and stays changed);
// No keeps the copy aside under another name, so it is not offered again. 1 when one was loaded.
int32_t recover_offer(PlatWindow *owner);

// The main loop's idle pass: writes the copy when the interval has passed and the song changed
// since the last save or copy. The song's bytes are made here (the GUI thread, the player
// playing on); the file is written by a worker thread, so the loop does not wait for the disk.
void recover_tick();
// Writes the copy now and waits for it (a quit signal); nothing when the song has no changes
// the copy lacks. 1 when the copy is there or none was needed.
int32_t recover_write_now();
// Waits for a copy being written.
void recover_wait();
// The song is as the disk holds it (saved, loaded, New): this run's copy goes.
void recover_song_is_on_disk();
// A clean quit: this run's copy goes.
void recover_clean_quit();
// The longest time, in ms, recover_tick kept the loop from its work while making a copy (for
// the measurement of the autosave's stall).
extern uint32_t recover_longest_stall_ms;
