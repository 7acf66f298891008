// The sound output's sleep while the tracker has nothing to play: the player is stopped, no
// plugin can sound (plug_quiet) and the musician has left the program alone for a while. Any
// message wakes the output before it is handled, and so does the engine becoming able to
// sound by other ways (looked at every 100 ms while asleep). Asleep, no thread wakes for
// sound, so an untouched tracker costs almost nothing. GUI thread only.
#pragma once
#include <cstdint>

// The main loop took a message: the output wakes, and the quiet time starts again.
void app_doze_stir();
// The main loop's idle pass: puts the output to sleep or wakes it as the engine stands.
void app_doze_pass();
// How long the musician leaves the program alone before the output sleeps (5000 ms at
// start; tests set it; 0 or less restores it).
void app_doze_set_after_ms(int32_t ms);
