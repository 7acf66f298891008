/*
 * Brings sample and instrument files into the sampler in two halves. The dialog functions obtain a
 * path and pass it to the matching "chosen" function, which remembers its folder, calls the reader
 * and reports a refusal. A caller that already has a path can enter at the second half.
 */
#include "app/app_instrument.h"

#include "app/cfg_settings.h"
#include "app/file_cmd.h"
#include "platform/plat.h"
#include "sampler/smp_import.h"

// The readers say what they refused; the command shows it.
static int32_t app_import_result(int32_t ok) {
    // A failure without an error text stays silent, and the result is passed on unchanged either
    // way.
    if (!ok && smp_import_error()[0]) plat_message_box(nullptr, smp_import_error(), smp_banner, PLAT_MB_OK);
    return ok;
}

int32_t app_load_instrument_chosen(const char *path) {
    // A null or empty path ends here, before the settings are touched.
    if (!path || !path[0]) return 0;
    // Stored before the file is read, so a refused file still moves the samples folder.
    cfg_remember_samples_folder(path);
    return app_import_result(smp_load_instrument_path(path));
}

int32_t app_add_sample_chosen(const char *path, Instrument *inst, int32_t slot) {
    if (!path || !path[0]) return 0;
    cfg_remember_samples_folder(path);
    return app_import_result(wav_load(path, inst, slot));
}

// The dialogs start in the samples folder; the process's current folder is left alone.
static int32_t app_choose_sample_file(PlatWindow *owner, const char *title, const char *filter, const char *pattern,
                                      const char *ext, char *path, int32_t size) {
    return file_cmd_choose(owner, 0, title, filter, pattern, pattern, ext, cfg_sampdir, path, size);
}

int32_t smp_cmd_load_instrument_dialog(PlatWindow *owner) {
    // Lives on the stack only until the loader returns.
    char path[4096];
    if (!app_choose_sample_file(owner, "Load Fast Tracker 2 instrument or Wav",
                                "Fast Tracker 2 instrument (*.xi);Wav file (*.wav)", "*.xi;*.wav", ".xi", path,
                                sizeof path))
        return 0;
    return app_load_instrument_chosen(path);
}

int32_t wav_choose_and_load(Instrument *inst, int32_t slot) {
    char path[4096];
    if (!app_choose_sample_file(nullptr, "Load wav sample", "Simple Sampler (*.wav)", "*.wav", ".wav", path,
                                sizeof path))
        return 0;
    return app_add_sample_chosen(path, inst, slot);
}
