// The platform's sound driver: a looping buffer cut into segments, refilled by a feeding thread.
#pragma once
#include <cstdint>

#include "audio/drv.h"
#include "platform/plat.h"

extern const OutputDriver drv_sound_driver;

// Times the play cursor was found past the end of the audio written (it played stale data).
int64_t drv_underruns();
// The open driver's sound buffer and write offset W (tests drive the virtual device by them).
PlatSound *drv_sound_buffer();
int32_t drv_sound_write_offset();
// Play-cursor reads the feeding thread has made since open (tests wait on it).
int64_t drv_sound_polls_done();
// Tests only, while the driver is stopped and not busy: put W (and E = W + segment) at any
// offset, so that a segment's lock wraps the end of the buffer.
void drv_sound_place_write(int32_t w);
