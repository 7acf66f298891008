#include "app/app_instrument.h"

#include "app/cfg_settings.h"
#include "platform/plat.h"
#include "sampler/smp_import.h"

// The readers say what they refused; the command shows it.
static int32_t app_import_result(int32_t ok) {
    if (!ok && smp_import_error()[0]) plat_message_box(nullptr, smp_import_error(), smp_banner, PLAT_MB_OK);
    return ok;
}

int32_t app_load_instrument_chosen(const char *path) {
    if (!path || !path[0]) return 0;
    cfg_remember_samples_folder(path);
    return app_import_result(smp_load_instrument_path(path));
}

int32_t app_add_sample_chosen(const char *path, Instrument *inst, int32_t slot) {
    if (!path || !path[0]) return 0;
    cfg_remember_samples_folder(path);
    return app_import_result(wav_load(path, inst, slot));
}
