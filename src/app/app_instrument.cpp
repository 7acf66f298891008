#include "app/app_instrument.h"

#include "app/cfg_settings.h"
#include "sampler/smp_import.h"

int32_t app_load_instrument_chosen(const char *path) {
    if (!path || !path[0]) return 0;
    cfg_remember_samples_folder(path);
    return smp_load_instrument_path(path);
}

int32_t app_add_sample_chosen(const char *path, Instrument *inst, int32_t slot) {
    if (!path || !path[0]) return 0;
    cfg_remember_samples_folder(path);
    return wav_load(path, inst, slot);
}
