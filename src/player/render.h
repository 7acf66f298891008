// The render callback, the audio thread's whole work.
#pragma once
#include <atomic>
#include <cstdint>

// The render callback: the audio thread's whole work (the player's ticks, the graph, the
// conversion). It marks the thread as the audio thread while it runs; nothing it reaches
// may allocate, take a blocking lock, do I/O or print.
int32_t mix_render(uint32_t *dest, int32_t frames);
// Counts entries into and exits from mix_render (odd while a render runs), so that the editor
// knows when the audio thread can no longer hold a pattern it replaced.
extern std::atomic<uint32_t> mix_render_epoch;
