// The song's life cycle: the engine's start (with the built-in plugin kinds registered and
// the links between the parts installed) and a New song. It sits above every part of the
// sound side, so the application and the offline renderer start the engine through it.
#pragma once
#include <cstdint>

// The engine's start: its buffers, the positions, a New song, the instruments, the
// built-in plugin kinds. GUI thread, before the driver starts.
int32_t song_engine_init();
// The start-up of a program without screen or driver (the offline renderer, tools, tests):
// memory, the engine with a New song, the Master and the control-parameter table.
int32_t song_engine_start_headless();
// A New song: the player stopped, every pattern and plugin but the Master gone, the
// positions, the tempo and the instruments as at the start. GUI thread.
int32_t song_new();
