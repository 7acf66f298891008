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

// The output's peaks since the screen last took them (absolute values on the 16-bit scale,
// before the clip), and whether a frame went past full scale. The audio thread only raises
// them with relaxed stores; the screen takes them with exchanges. Nothing waits either way.
extern std::atomic<float> mix_peak_left, mix_peak_right;
extern std::atomic<int32_t> mix_clip_left, mix_clip_right;

// Whether the engine has nothing to sound until it is next told something: the player stopped
// and no plugin able to sound (plug_quiet). mix_render leaves the answer in mix_quiet after
// each render, for the GUI to decide whether the output may sleep; mix_engine_quiet asks now,
// on the GUI thread only while nothing renders (the audio thread parked or the output asleep).
extern std::atomic<int32_t> mix_quiet;
int32_t mix_engine_quiet();
