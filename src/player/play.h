// The player: ticks, rows, order entries, pattern commands and automation playback.
#pragma once
#include <cstdint>

#include "base/relaxed.h"

extern Relaxed<int32_t> play_playing;
extern Relaxed<int32_t> play_song_mode;
extern Relaxed<int32_t> play_tick_counter;
extern Relaxed<int32_t> play_samples_to_tick;
extern Relaxed<int32_t> play_suspended;
extern Relaxed<int32_t> play_caption_pattern;
// How many times song mode has come from the last order entry back to entry 0 (a whole pass
// of the order list); the offline renderer stops after one.
extern Relaxed<int32_t> play_song_passes;

int32_t play_tick();
void play_set_bpm(int32_t bpm);
int32_t play_get_bpm();
void play_set_tpb(int32_t tpb);
int32_t play_param_command(int32_t plugin, int32_t param, int32_t value);
int32_t play_apply_automation();
void play_start_song();
void play_start_pattern();
void play_stop();

// Frames per tick at the driver's rate for a tempo (the tempo clamped at 60 first).
int32_t play_tick_frames(int32_t bpm);
