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
