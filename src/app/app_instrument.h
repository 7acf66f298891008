// The instrument commands after their file dialogs: the chosen file's folder becomes the
// samples folder (stored in the settings), then the file is read; what the reader refused
// is shown in a message box captioned with the sampler's banner.
#pragma once
#include <cstdint>

struct Instrument;
struct PlatWindow;

// The rest of "Load instrument": the chosen file into the current instrument.
int32_t app_load_instrument_chosen(const char *path);
// The rest of the sampler editor's "add sample": the chosen WAV file into a sample slot.
int32_t app_add_sample_chosen(const char *path, Instrument *inst, int32_t slot);

// "Load instrument": the open dialog for an XI or WAV file, in the samples folder, then the
// file into the current instrument. 0 when cancelled or refused.
int32_t smp_cmd_load_instrument_dialog(PlatWindow *owner);
// The sampler editor's "Add": the open dialog for a WAV file into a sample slot.
int32_t wav_choose_and_load(Instrument *inst, int32_t slot);
