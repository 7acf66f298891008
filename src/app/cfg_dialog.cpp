/*
 * Runs the configuration dialog, which displays the audio drivers, rate and latency, and the text
 * dialog, which renames a plugin or an instrument. The configuration dialog is created and left
 * open, while text_dialog_run waits for an answer. The rename target travels in the static
 * text_mode, which must be set before the text dialog's procedure runs.
 */
#include "app/cfg_dialog.h"

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/app_pending.h"
#include "audio/drv.h"
#include "base/trace.h"
#include "engine/song.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "resources/res_dialog.h"
#include "sampler/smp_instrument.h"

// Holds the last text taken from the text dialog; a text of refused length leaves it empty.
char cfg_text[256];

// ---------------------------------------------------------------------------------------------
// Configuration

void cfg_dialog_fill(PlatDialog *d) {
    for (int32_t i = 0; i < drv_count(); i++) plat_dialog_list_add(d, RES_CFG_DRIVERS, drv_name(i));
    plat_dialog_list_select(d, RES_CFG_DRIVERS, 0);
    plat_dialog_list_add(d, RES_CFG_MIDI, "no driver here...");
    plat_dialog_list_select(d, RES_CFG_MIDI, 0);
    char text[32];
    // Rate and latency are displayed, not entered, so both fields are locked.
    plat_dialog_set_readonly(d, RES_CFG_RATE, 1);
    std::snprintf(text, sizeof text, "%d", drv_sample_rate);
    plat_dialog_set_text(d, RES_CFG_RATE, text);
    plat_dialog_set_readonly(d, RES_CFG_LATENCY, 1);
    std::snprintf(text, sizeof text, "%d ms", drv_latency_ms());
    plat_dialog_set_text(d, RES_CFG_LATENCY, text);
}

intptr_t cfg_dialog_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t) {
    switch (msg) {
    case PLAT_WM_INITDIALOG: cfg_dialog_fill(d); return 1;
    case PLAT_WM_COMMAND: {
        const int32_t id = PLAT_LOWORD(wparam);
        if (id == RES_CFG_APPLY || id == RES_CFG_CANCEL || id == PLAT_IDCANCEL) {
            plat_dialog_end(d, 0);
            return 1;
        }
        return 0;
    }
    case PLAT_WM_CLOSE: plat_dialog_end(d, 0); return 1;
    default: return 0;
    }
}

int32_t cfg_dialog_open(PlatWindow *owner) {
    // Turns the created dialog into 1, or 0 when none could be made; the dialog is still open on
    // return.
    return plat_dialog_create(owner, &res_dialog_config, cfg_dialog_proc, nullptr) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Text

// The mode the running text dialog renames for.
static int32_t text_mode;

// Takes the edit's text as the new name; with an empty text nothing is renamed.
static void text_dialog_accept(PlatDialog *d, int32_t mode) {
    const int32_t len = plat_dialog_text_length(d, RES_TEXT_EDIT);
    trace_printf("%dt\n", len);
    // Lengths 1 to 1022 pass. Anything else returns before the rename and the panel rebuild, so
    // the old name stays.
    if (len < 1 || len > 1022) {
        cfg_text[0] = 0;
        return;
    }
    // The buffer's size goes along because the length test admits texts longer than cfg_text.
    plat_dialog_get_text(d, RES_TEXT_EDIT, cfg_text, sizeof cfg_text);
    if (mode == TEXT_RENAME_PLUGIN) {
        Plugin *p = plug_at(song_sel_plugin);
        if (p) plug_set_name(p, cfg_text);
    } else if (mode == TEXT_RENAME_INSTRUMENT) {
        int32_t i = smp_current_instrument;
        // An index outside the array renames nothing. The format cuts the name at 127 characters,
        // so a text of 200 keeps its first 127.
        if (i >= 0 && i < SMP_INSTRUMENTS)
            std::snprintf(smp_instruments[i].name, sizeof smp_instruments[i].name, "%.127s", cfg_text);
    }
    while (app_redrawing) plat_sleep_ms(1);
    plug_panels_refresh();
}

intptr_t text_dialog_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t) {
    switch (msg) {
    case PLAT_WM_INITDIALOG: return 1;
    case PLAT_WM_COMMAND:
        if (PLAT_LOWORD(wparam) == RES_TEXT_OK) {
            // The text must be taken before the dialog ends, while its edit field still exists.
            text_dialog_accept(d, text_mode);
            plat_dialog_end(d, 1);
            return 1;
        }
        return 0;
    case PLAT_WM_CLOSE:
        // The close box keeps the name typed, for what the dialog was opened for.
        text_dialog_accept(d, text_mode);
        // The 0 tells the caller that the close box was used, not that the name was dropped.
        plat_dialog_end(d, 0);
        return 1;
    default: return 0;
    }
}

intptr_t text_dialog_run(PlatWindow *owner, int32_t mode) {
    // Kept and put back afterwards, so a run started while another is open does not change what
    // the outer dialog renames.
    const int32_t outer = text_mode;
    text_mode = mode;
    intptr_t r = plat_dialog_run(owner, &res_dialog_text, text_dialog_proc, nullptr);
    text_mode = outer;
    return r;
}
