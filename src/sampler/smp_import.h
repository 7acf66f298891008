// Instrument import: Fast Tracker 2 extended instruments (XI) and RIFF WAV files.
#pragma once
#include <cstdint>

#include "sampler/smp_instrument.h"

// The caption of the importers' message boxes: the sampler's name and build date.
extern const char smp_banner[];

// Fills a whole instrument from an XI file. 1 when the file was read; 0 when it cannot be
// opened, is not an XI file or is damaged (the instrument is then unchanged, and a damaged
// file leaves its message in smp_import_error()).
int32_t xi_load(const char *path, Instrument *inst);
int32_t xi_load_memory(const uint8_t *bytes, int64_t size, Instrument *inst);

// Fills one sample slot from a WAV file. 1 when a sample was created; 0 otherwise, and the
// slot then keeps what it held (the reason in smp_import_error()).
int32_t wav_load(const char *path, Instrument *inst, int32_t slot);
// name: the file's path or name (the sample is named after the part past the last folder).
int32_t wav_load_memory(const uint8_t *bytes, int64_t size, const char *name, Instrument *inst, int32_t slot);
// Sets the relative note and finetune that play the sample at rate frames per second on C-4
// (0 and 0 for a rate of 0 or one out of the relative note's range).
void smp_wav_tune(Sample *s, uint32_t rate);

// The import step of "Load instrument" for a chosen path, into the current instrument:
// a path containing ".wav" is read as a one-sample instrument, anything else as XI.
int32_t smp_load_instrument_path(const char *path);

// What the last XI or WAV read refused, in the words the command shows the user in a box
// captioned smp_banner ("damaged instrument file!", "unknown format!", "format not
// supported!"); "" after a read that worked or that has nothing to say (a file that cannot
// be opened, no memory).
const char *smp_import_error();
