// The platform's sound driver: a looping buffer cut into segments, refilled by a feeding thread.
#pragma once
#include <cstdint>

#include "audio/drv.h"
#include "platform/plat.h"

extern const OutputDriver drv_sound_driver;

// Times the play cursor was found past the end of the audio written (it played stale data).
int64_t drv_underruns();
// The render of one segment against its deadline, since the open: the longest render of a
// segment (microseconds), the segment's playing time (its budget), and how many renders took
// longer than their budget. Any thread reads them.
int64_t drv_render_worst_us();
int64_t drv_render_budget_us();
int64_t drv_render_late();
// Whether the feeding thread runs at real-time priority (1) or the system did not allow it (0).
int32_t drv_sound_realtime();
// 1 when no sound device plays: the silent clock runs, or no output is open at all.
int32_t drv_sound_silent();
// The open driver's sound buffer and write offset W (tests drive the virtual device by them).
PlatSound *drv_sound_buffer();
int32_t drv_sound_write_offset();
// Passes of the feeding thread finished since open: each a look at the play cursor and all the
// writing it called for. Tests wait on it: a move of the cursor made before this count was
// read has been acted on in full once the count has grown by two.
int64_t drv_sound_passes_done();
// Tests only, while the driver is stopped and not busy: put W (and E = W + segment) at any
// offset, so that a segment's lock wraps the end of the buffer.
void drv_sound_place_write(int32_t w);
