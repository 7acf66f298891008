// The open song kept aside whole while another one is loaded: its patterns, plugins (with
// their connections, parameters, state and envelopes), the Master's connections, volume and
// envelopes, the instruments, the order list, tempo and texts, the positions and the undo
// history. A load that fails halfway puts it back exactly as it was; one that succeeds lets
// it go.
#pragma once
#include <cstdint>

struct SongKept;
// Takes the open song out; the engine is left with a New song. None (and nothing taken) when
// there is no memory for it. GUI thread.
SongKept *song_keep_aside();
// Whatever is open goes, and the kept song comes back.
void song_keep_restore(SongKept *k);
// The kept song goes for good.
void song_keep_drop(SongKept *k);
