// The desktop platform's parts: the SDL backend and the sound card through SDL. Linked into
// the program and the tests; the offline renderer links plat_lean.cpp instead.
#include "platform/plat_internal.h"

const PlatDesktop plat_desktop = {&plat_sdl_backend, &plat_sdl_sound_device, plat_sdl_sound_output_count,
                                  plat_sdl_sound_output_name};
