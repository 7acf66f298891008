/*
 * Runs two dialogs, one for the audio output and one for typing a new name. The configuration side
 * fills its lists from the driver and platform, and Apply reopens the output, stores what the
 * driver then holds and shows it again. The text side passes its mode to the dialog procedure
 * through a static, so a run sets it before the dialog starts and puts it back afterwards.
 * Accepted text lands in a shared buffer, from which the selected plug-in or current instrument is
 * named.
 */
#include "app/cfg_dialog.h"

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/app_pending.h"
#include "app/cfg_settings.h"
#include "audio/drv.h"
#include "base/trace.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "resources/res_dialog.h"
#include "sampler/smp_instrument.h"

char cfg_text[256];

// ---------------------------------------------------------------------------------------------
// Configuration

static void cfg_dialog_show_latency(PlatDialog *d) {
    char text[32];
    std::snprintf(text, sizeof text, "%d ms", drv_latency_ms());
    plat_dialog_set_text(d, RES_CFG_LATENCY, text);
}

// Buffer entries are added in drv_layouts order, so Apply can use the selected entry as an index
// into that table.
void cfg_dialog_fill(PlatDialog *d) {
    for (int32_t i = 0; i < drv_count(); i++) plat_dialog_list_add(d, RES_CFG_DRIVERS, drv_name(i));
    plat_dialog_list_select(d, RES_CFG_DRIVERS, 0);
    plat_dialog_list_add(d, RES_CFG_MIDI, "no driver here...");
    plat_dialog_list_select(d, RES_CFG_MIDI, 0);
    char text[160];
    plat_dialog_set_readonly(d, RES_CFG_RATE, 1);
    std::snprintf(text, sizeof text, "%d", drv_sample_rate);
    plat_dialog_set_text(d, RES_CFG_RATE, text);
    plat_dialog_set_readonly(d, RES_CFG_LATENCY, 1);
    cfg_dialog_show_latency(d);
    // Entry 0 is the system's default device; then the devices by the names the platform gives.
    plat_dialog_list_add(d, RES_CFG_DEVICE, CFG_DEFAULT_DEVICE);
    // Stays 0, the default entry, when drv_device is empty or matches none of the listed names.
    int32_t chosen = 0;
    const int32_t outputs = plat_sound_output_count();
    for (int32_t i = 0; i < outputs; i++) {
        // Skipped outputs take no entry, so a list position can't be worked out from i. With three
        // outputs and the second unnamed, the third is entry 2, which is why the match below uses
        // the list count less one.
        if (!plat_sound_output_name(i, text, sizeof text) || !text[0]) continue;
        plat_dialog_list_add(d, RES_CFG_DEVICE, text);
        if (drv_device[0] && std::strcmp(text, drv_device) == 0)
            chosen = plat_dialog_list_count(d, RES_CFG_DEVICE) - 1;
    }
    plat_dialog_list_select(d, RES_CFG_DEVICE, chosen);
    for (int32_t i = 0; i < DRV_LAYOUTS; i++) {
        std::snprintf(text, sizeof text, "%d x %d bytes", drv_layouts[i].segments, drv_layouts[i].segment_bytes);
        plat_dialog_list_add(d, RES_CFG_BUFFER, text);
    }
    const int32_t layout = drv_layout_index(drv_segments, drv_segment_bytes);
    // A running layout that is not in the table shows as entry 0.
    plat_dialog_list_select(d, RES_CFG_BUFFER, layout < 0 ? 0 : layout);
    plat_dialog_enable(d, RES_CFG_APPLY, 1);
}

// Re-opens the output with the device and buffer chosen and keeps what opened in the settings.
// The dialog stays open, showing the latency of what now plays.
static void cfg_dialog_apply(PlatDialog *d) {
    // An empty name stands for the default device; only entries above 0 replace it with their
    // text.
    char device[128] = "";
    const int32_t dev = plat_dialog_list_selection(d, RES_CFG_DEVICE);
    if (dev > 0) plat_dialog_list_text(d, RES_CFG_DEVICE, dev, device, sizeof device);
    int32_t layout = plat_dialog_list_selection(d, RES_CFG_BUFFER);
    if (layout < 0 || layout >= DRV_LAYOUTS) layout = 0;
    drv_reopen(device, drv_layouts[layout].segments, drv_layouts[layout].segment_bytes);
    // Stores the driver's own values, not the dialog's choices, since the output that opened may
    // differ from the one asked for.
    cfg_write_audio(drv_device, drv_segments, drv_segment_bytes);
    if (!drv_device[0]) plat_dialog_list_select(d, RES_CFG_DEVICE, 0);
    const int32_t now = drv_layout_index(drv_segments, drv_segment_bytes);
    plat_dialog_list_select(d, RES_CFG_BUFFER, now < 0 ? 0 : now);
    cfg_dialog_show_latency(d);
}

intptr_t cfg_dialog_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t) {
    switch (msg) {
    case PLAT_WM_INITDIALOG: cfg_dialog_fill(d); return 1;
    case PLAT_WM_COMMAND: {
        const int32_t id = PLAT_LOWORD(wparam);
        if (id == RES_CFG_APPLY) {
            cfg_dialog_apply(d);
            return 1;
        }
        // Cancel only closes the dialog; whatever Apply has already opened and stored stays.
        if (id == RES_CFG_CANCEL || id == PLAT_IDCANCEL) {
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
    // A length of 0 or above 1022 empties cfg_text and skips both the rename and the panel
    // refresh, yet the dialog still closes, because the callers end it regardless.
    if (len < 1 || len > 1022) {
        cfg_text[0] = 0;
        return;
    }
    plat_dialog_get_text(d, RES_TEXT_EDIT, cfg_text, sizeof cfg_text);
    if (mode == TEXT_RENAME_PLUGIN) {
        // Looked up on accepting, so the plug-in selected at that moment gets the name.
        Plugin *p = plug_at(song_sel_plugin);
        if (p) plug_set_name(p, cfg_text);
    } else if (mode == TEXT_RENAME_INSTRUMENT) {
        int32_t i = smp_current_instrument;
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
            text_dialog_accept(d, text_mode);
            plat_dialog_end(d, 1);
            return 1;
        }
        return 0;
    case PLAT_WM_CLOSE:
        // The close box keeps the name typed, for what the dialog was opened for.
        text_dialog_accept(d, text_mode);
        plat_dialog_end(d, 0);
        return 1;
    default: return 0;
    }
}

intptr_t text_dialog_run(PlatWindow *owner, int32_t mode) {
    // Kept so that a run started inside another gives the outer dialog its own mode back.
    const int32_t outer = text_mode;
    text_mode = mode;
    intptr_t r = plat_dialog_run(owner, &res_dialog_text, text_dialog_proc, nullptr);
    text_mode = outer;
    return r;
}
