// The command dispatcher: every menu item, bound key and screen command of the main window.
#include <cstdio>

#include "app/file_cmd.h"
#include "app/recover.h"
#include "app/app.h"
#include "app/app_commands.h"
#include "app/app_keys.h"
#include "app/app_pending.h"
#include "app/smp_editor.h"
#include "edit/edit.h"
#include "song/scr_link.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "app/vst_browser.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

// Panels are rebuilt from sprite texts the idle redraw may be drawing.
static void app_refresh_panels() {
    while (app_redrawing) plat_sleep_ms(1);
    // The flag stays 1 until app_redraw has finished drawing, so the panels take their new texts
    // only once that redraw is over. Called from inside app_redraw this would wait forever, as
    // nothing could clear the flag.
    plug_panels_refresh();
}

// 4135 is APP_CMD_DIGIT_ONLY_LAST. app_command hands each id to edit_digit_keys before it
// dispatches it, so a history id inside the digit-only range could be taken for a hex digit.
static_assert(APP_CMD_UNDO > 4135 && APP_CMD_REDO > 4135, "the history commands keep clear of the numbered ones");

// Gives 1 for Yes alone; No, or a box ended in some other way, counts as a refusal, so callers may
// discard song data on a nonzero result.
static int32_t app_confirm(PlatWindow *owner) {
    return plat_message_box(owner, "Are you sure?", APP_CAPTION, PLAT_MB_YESNO | PLAT_MB_ICONQUESTION) == PLAT_IDYES;
}

// Commands that act on a key's release too (the release dispatches the press's id again).
static bool app_acts_on_release(int32_t id) {
    // An id missing from this list is dropped on release; otherwise one key stroke would run its
    // command twice, and APP_CMD_ROW_DOWN would move the cursor two times. Note ids pass so that
    // edit_note_key sees both ends of a stroke.
    return id == APP_CMD_NEW || id == APP_CMD_EXIT || id == APP_CMD_TRACK_DOWN_PLUGIN ||
           (id >= APP_CMD_NOTE_FIRST && id <= APP_CMD_NOTE_LAST);
}

int32_t app_command(PlatWindow *window, int32_t id) {
    song_current_pattern();
    int32_t voice = edit_preview_voice + 1;
    edit_preview_voice = voice > 4 ? 0 : voice;
    edit_digit_keys(id);
    if (edit_key_release == 1 && !app_acts_on_release(id)) return 0;

    if (id >= APP_CMD_NOTE_FIRST && id <= APP_CMD_NOTE_LAST) {
        edit_note_key(id);
        return 1;
    }
    if (id >= APP_CMD_OCTAVE_0 && id <= APP_CMD_OCTAVE_6) {
        edit_set_octave(id - APP_CMD_OCTAVE_0);
        return 1;
    }
    if (id >= APP_CMD_STEP_1 && id <= APP_CMD_STEP_8) {
        edit_set_step(id - APP_CMD_STEP_1 + 1);
        return 1;
    }
    if (id == APP_CMD_STEP_0) {
        edit_set_step(0);
        return 1;
    }
    switch (id) {
    case APP_CMD_NEW:
        // no owner: the box is the program's, not the screen's. An unchanged song has
        // nothing to lose, so it is not asked about.
        if (!song_changed || app_confirm(nullptr)) {
            // the idle redraw reads the patterns New frees
            app_redraw_pause();
            song_new();
            app_redraw_resume();
            file_set_song_path(nullptr);
            recover_song_is_on_disk();
            // New sets its own ticks per row and edit step: the displays say so, and the
            // panels show the Master's volume and the instrument New resets
            app_show_settings();
            app_refresh_panels();
        }
        break;
    case APP_CMD_LOAD: file_cmd_load_song(window); break;
    case APP_CMD_SAVE: file_cmd_save_song(window); break;
    case APP_CMD_SAVE_AS: file_cmd_save_as(window); break;
    case APP_CMD_HELP: app_show_keys(window); break;
    case APP_CMD_EXIT: plat_post_quit(0); break;
    case APP_CMD_ADD_CUSTOM_PLUGIN: file_cmd_add_vst(window); break;
    case APP_CMD_BROWSE_PLUGINS: vst_browser_run(window); break;
    case APP_CMD_PLUGIN_EDITOR: {
        // Opens the selected plug-in's editor, or closes it when it is open.
        Plugin *p = plug_at(song_sel_plugin);
        if (!vst_is_plugin(p) || !vst_has_editor(p)) {
            plat_message_box(window, "The selected plug-in has no editor of its own.", APP_CAPTION, PLAT_MB_OK);
        } else if (vst_editor_open(p)) {
            vst_close_editor(p);
        } else {
            vst_open_editor(p);
            // A host that died opening it is named by the host report, with the way back.
            if (!vst_editor_open(p) && !vst_proxy_status(p))
                plat_message_box(window, "The editor cannot be shown: editors need an X11 desktop.", APP_CAPTION,
                                 PLAT_MB_OK);
        }
        break;
    }
    case APP_CMD_BYPASS_PLUGIN: {
        Plugin *p = plug_at(song_sel_plugin);
        if (vst_is_plugin(p)) {
            vst_set_bypass(p, !vst_bypassed(p));
            app_refresh_panels();
        }
        break;
    }
    case APP_CMD_DELETE_PLUGIN:
        if (app_confirm(app_window)) {
            // the envelope view reads the envelopes the plugin takes with it
            app_redraw_pause();
            edit_delete_plugin(song_sel_plugin); // refuses the Master; Ctrl+Z brings it back
            app_redraw_resume();
            app_refresh_panels();
            scr_mark_all_dirty();
            scr_mark_clean("background");
            song_pattern_dirty = 1;
            song_order_dirty = 1;
            song_automation_dirty = 1;
        }
        break;
    case APP_CMD_NOT_IMPLEMENTED_A:
    case APP_CMD_NOT_IMPLEMENTED_B:
        plat_message_box(app_window, "sorry, not implemented!", APP_BANNER, PLAT_MB_OK);
        break;
    case APP_CMD_CONFIGURATION: cfg_dialog_open(window); break;
    case APP_CMD_INTERPOLATE: edit_interpolate(); break;
    case APP_CMD_ADD_SAMPLER: {
        const int32_t before = plug_get_count();
        if (plug_add_sampler() == 1 && plug_get_count() > before) plug_place_added(plug_get_count() - 1);
        app_refresh_panels();
        break;
    }
    case APP_CMD_LOAD_INSTRUMENT:
        if (smp_cmd_load_instrument(window)) song_mark_changed();
        app_refresh_panels();
        break;
    case APP_CMD_EDIT_INSTRUMENT: smp_editor_create(window); break; // once: refused while open
    case APP_CMD_CLEAR_INSTRUMENT: {
        int32_t i = smp_current_instrument;
        if (i >= 0 && i < SMP_INSTRUMENTS) {
            smp_clear_instrument(&smp_instruments[i]);
            song_mark_changed();
        }
        app_refresh_panels();
        break;
    }
    case APP_CMD_NEXT_INSTRUMENT: {
        int32_t i = smp_current_instrument + 1;
        smp_current_instrument = i > 255 ? 255 : i;
        app_refresh_panels();
        break;
    }
    case APP_CMD_PREV_INSTRUMENT: {
        int32_t i = smp_current_instrument - 1;
        smp_current_instrument = i < 0 ? 0 : i;
        app_refresh_panels();
        break;
    }

    case APP_CMD_BLOCK_START: edit_mark_block_start(); break;
    case APP_CMD_BLOCK_END: edit_mark_block_end(); break;
    case APP_CMD_CUT_TRACK: edit_cut_track(); break;
    case APP_CMD_COPY_TRACK: edit_copy_track(); break;
    case APP_CMD_PASTE_TRACK: edit_paste_track(); break;
    case APP_CMD_CUT_PATTERN: edit_cut_pattern(); break;
    case APP_CMD_COPY_PATTERN: edit_copy_pattern(); break;
    case APP_CMD_PASTE_PATTERN: edit_paste_pattern(); break;
    case APP_CMD_CUT_BLOCK: edit_cut_block(); break;
    case APP_CMD_COPY_BLOCK: edit_copy_block(); break;
    case APP_CMD_PASTE_BLOCK: edit_paste_block(); break;
    case APP_CMD_TRACK_DOWN_PLUGIN: edit_transpose(EDIT_AREA_TRACK, 0, 1); break;
    case APP_CMD_TRACK_UP_PLUGIN: edit_transpose(EDIT_AREA_TRACK, 1, 1); break;
    case APP_CMD_TRACK_DOWN: edit_transpose(EDIT_AREA_TRACK, 0, 0); break;
    case APP_CMD_TRACK_UP: edit_transpose(EDIT_AREA_TRACK, 1, 0); break;
    case APP_CMD_PATTERN_DOWN_PLUGIN: edit_transpose(EDIT_AREA_PATTERN, 0, 1); break;
    case APP_CMD_PATTERN_UP_PLUGIN: edit_transpose(EDIT_AREA_PATTERN, 1, 1); break;
    case APP_CMD_PATTERN_DOWN: edit_transpose(EDIT_AREA_PATTERN, 0, 0); break;
    case APP_CMD_PATTERN_UP: edit_transpose(EDIT_AREA_PATTERN, 1, 0); break;
    case APP_CMD_BLOCK_DOWN_PLUGIN: edit_transpose(EDIT_AREA_BLOCK, 0, 1); break;
    case APP_CMD_BLOCK_UP_PLUGIN: edit_transpose(EDIT_AREA_BLOCK, 1, 1); break;
    case APP_CMD_BLOCK_DOWN: edit_transpose(EDIT_AREA_BLOCK, 0, 0); break;
    case APP_CMD_BLOCK_UP: edit_transpose(EDIT_AREA_BLOCK, 1, 0); break;

    case APP_CMD_PREV_TRACK: edit_prev_track(); break;
    case APP_CMD_NEXT_TRACK: edit_next_track(); break;
    case APP_CMD_NEXT_COLUMN: edit_next_column(); break;
    case APP_CMD_PREV_COLUMN: edit_prev_column(); break;
    case APP_CMD_ROW_DOWN: edit_row_down(); break;
    case APP_CMD_ROW_UP: edit_row_up(); break;
    case APP_CMD_PAGE_UP: edit_page_up(); break;
    case APP_CMD_PAGE_DOWN: edit_page_down(); break;
    case APP_CMD_FIRST_ROW: edit_first_row(); break;
    case APP_CMD_LAST_ROW: edit_last_row(); break;
    case APP_CMD_NEXT_PLUGIN: edit_next_plugin(); break;
    case APP_CMD_PREV_PLUGIN: edit_prev_plugin(); break;
    case APP_CMD_INSERT_ROW: edit_insert_row(); break;
    case APP_CMD_DELETE_ROW: edit_delete_row(); break;
    case APP_CMD_CLEAR_CELL: edit_clear_cell(); break;

    case APP_CMD_SELECT_NEXT_TRACK:
    case APP_CMD_SELECT_PREV_TRACK:
    case APP_CMD_SELECT_DOWN:
    case APP_CMD_SELECT_UP:
    case APP_CMD_SELECT_PAGE_UP:
    case APP_CMD_SELECT_PAGE_DOWN: edit_select(id); break;

    case APP_CMD_OCTAVE_UP: edit_octave_up(); break;
    case APP_CMD_OCTAVE_DOWN: edit_octave_down(); break;
    case APP_CMD_PLAY_SONG: edit_play_song(); break;
    case APP_CMD_PLAY_PATTERN: edit_play_pattern(); break;
    case APP_CMD_STOP: edit_stop(); break;
    case APP_CMD_RECORD: edit_record_switch(); break;
    case APP_CMD_NOTE_OFF: edit_note_off(); break;
    // an undone step may free envelope points the idle thread's redraw is drawing
    case APP_CMD_UNDO:
        app_redraw_pause();
        edit_undo();
        app_redraw_resume();
        break;
    case APP_CMD_REDO:
        app_redraw_pause();
        edit_redo();
        app_redraw_resume();
        break;

    default: // the recent songs of the File popup; 4086, 4087, the digit-only ids and anything unknown
        if (id >= FILE_CMD_RECENT && id < FILE_CMD_RECENT + FILE_RECENT_COUNT) file_cmd_recent(window, id);
        break;
    }
    // a song loaded or the instrument changed: the open sampler editor shows it
    smp_editor_sync();
    return 1;
}
