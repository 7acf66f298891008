// The main window's procedure: painting, commands, key releases and the right-hand modifier
// keys, the mouse wheel, and the mouse on the skinned screen. Every mouse action is resolved to
// a sprite and then to an action chosen by the sprite's name. A held button repeats its action
// from a worker thread, faster and faster, until the release.
#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "shell/shell.h"
#include "screen/env_view.h"
#include "base/trace.h"
#include "edit/edit.h"
#include "player/play.h"
#include "song/song.h"
#include "keyboard/kbd.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

std::atomic<Sprite *> scr_captured{nullptr};
Relaxed<int32_t> scr_button_down;
Relaxed<int32_t> scr_repeating;
int32_t scr_mouse_x, scr_mouse_y;
int32_t scr_prev_x, scr_prev_y;
int32_t scr_move_dx, scr_move_dy;
int32_t scr_drag_anchor_track, scr_drag_anchor_row;

// The repeat worker of the last press. Each press and release starts a new gesture; a worker
// repeats only while the gesture it was started for lasts, so a quick second press never
// leaves two workers repeating. scr_worker_acting is 1 while the worker runs an action: the
// release waits for it, so an action is never cut in the middle nor runs beside the click.
static PlatThread *scr_worker;
static std::atomic<int32_t> scr_gesture{0};
static std::atomic<int32_t> scr_worker_acting{0};

static int32_t scr_is(const Sprite *s, const char *name) { return s && !strcmp(s->name, name); }

static int32_t scr_clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Envelope edits free and move points that a redraw of the idle thread may be drawing (it runs
// while this thread handles a long stream of messages, such as a drag): hold it out meanwhile.
struct ScrRedrawHold {
    ScrRedrawHold() { app_redraw_pause(); }
    ~ScrRedrawHold() { app_redraw_resume(); }
    ScrRedrawHold(const ScrRedrawHold &) = delete;
    ScrRedrawHold &operator=(const ScrRedrawHold &) = delete;
};

// Panels are rebuilt only while no redraw is drawing their texts.
static void scr_wait_redraw() {
    while (app_redrawing) plat_sleep_ms(1);
}

static void scr_refresh_panels() {
    scr_wait_redraw();
    plug_panels_refresh();
}

static void scr_send_command(PlatWindow *window, int32_t id) {
    plat_send_message(window, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(id, 0), 0);
}

// The dialog is told what to rename; the record switch is left as the user set it.
void scr_rename_dialog(PlatWindow *window, int32_t mode) { app_shell_text_dialog(window, mode); }

// A click on the name of a plug-in whose host failed offers to restart it, with the state the
// tracker holds; 1 when the offer was made (the name is not renamed then).
static int32_t scr_offer_restart(PlatWindow *window) {
    Plugin *p = plug_at(song_sel_plugin);
    const char *status = p ? vst_proxy_status(p) : nullptr;
    if (!status) return 0;
    char text[1200];
    std::snprintf(text, sizeof text,
                  "The plug-in \"%.300s\" %s.\n\nRestart it, with its last saved state and the parameters the tracker holds?",
                  p->name ? p->name : "", status);
    if (plat_message_box(window, text, "q4 tracker", PLAT_MB_YESNO | PLAT_MB_ICONQUESTION) != PLAT_IDYES) return 1;
    if (!vst_proxy_restart(p)) {
        std::snprintf(text, sizeof text, "The plug-in \"%.300s\" cannot be restarted: %s", p->name ? p->name : "",
                      vst_proxy_error());
        plat_message_box(window, text, "q4 tracker", PLAT_MB_OK | PLAT_MB_ICONWARNING);
    }
    plug_panels_refresh();
    return 1;
}

void scr_track_popup(PlatMenu *menu, int32_t x, int32_t y, PlatWindow *owner) {
    if (menu) plat_menu_track(menu, x, y, owner);
}

static void scr_popup(PlatWindow *window, int32_t menu, int32_t x, int32_t y) {
    PlatMenu *m = app_popup_menus[menu];
    if (!m) return;
    PlatRect r{};
    plat_window_rect(window, &r);
    scr_track_popup(m, r.left + x, r.top + y, window);
}

static void scr_pattern_of_position() {
    int32_t pos = scr_clamp(song_cur_pos, 0, 255);
    // Made here on the GUI thread, so the player finds it made.
    song_set_current_pattern(scr_clamp(song_order[pos], 0, SONG_PATTERNS - 1));
}

static int32_t scr_rows() {
    Pattern *p = song_current_pattern();
    return p ? song_rows(p) : 1;
}

// Envelope view coordinates: x from the view's left, y up from its base.
static int32_t scr_env_x(const Sprite *env) { return scr_mouse_x - env->x; }
static float scr_env_y(const Sprite *env) { return (float)(scr_env_h - (scr_mouse_y - env->y)); }

// A press and release on one cell is a click: it moves the cursor there.
static int32_t scr_click_pending, scr_click_track, scr_click_row, scr_click_part;

// The part of the cell (0 note, 1..2 plugin, 3..4 instrument, 5..8 command digits) under a
// pointer x, from where the view draws the first track's parts.
static int32_t scr_pointer_part(int32_t x) {
    int32_t in = x - scr_pat_left;
    if (scr_track_width > 0) in -= (scr_ptr_track - song_track_scroll) * scr_track_width;
    int32_t part = 0, p = 0;
    for (Sprite *h = scr_spr_pat; h && p < 9; h = h->next, p++) {
        if (std::strcmp(h->name, "pat") != 0) break;
        if (h->x - scr_pat_left <= in) part = p;
    }
    return part;
}

static void scr_selection_press(int32_t x, int32_t y) {
    scr_pointer_to_cell(x, y);
    scr_click_pending = 0;
    if (scr_ptr_row < 0 || scr_ptr_row >= scr_rows()) return;
    scr_click_pending = 1;
    scr_click_track = scr_ptr_track;
    scr_click_row = scr_ptr_row;
    scr_click_part = scr_pointer_part(x);
    edit_sel_anchor_track = scr_drag_anchor_track = scr_ptr_track;
    edit_sel_anchor_row = scr_drag_anchor_row = scr_ptr_row;
    edit_block_rows = 0;
    edit_block_tracks = 0;
    edit_update_block();
    song_pattern_dirty = 1;
}

static void scr_selection_drag(int32_t x, int32_t y) {
    scr_pointer_to_cell(x, y);
    int32_t rows = scr_rows();
    // one track and one row per message at most: a pointer held still does not scroll
    if (scr_ptr_x < 0) {
        if (song_track_scroll > 0) song_track_scroll = song_track_scroll - 1;
        scr_pointer_to_cell(x, y);
    }
    if (scr_ptr_x > scr_pat_width) {
        if (song_track_scroll < SONG_TRACKS - edit_visible_tracks) song_track_scroll = song_track_scroll + 1;
        scr_pointer_to_cell(x, y);
    }
    if (scr_ptr_y < 0) {
        if (song_cur_row > 0) song_cur_row = song_cur_row - 1;
        scr_pointer_to_cell(x, y);
    }
    if (scr_ptr_y > scr_pat_height) {
        if (song_cur_row < rows - scr_pat_half - 1) song_cur_row = song_cur_row + 1;
        scr_pointer_to_cell(x, y);
    }
    if (scr_ptr_row < 0 || scr_ptr_row >= rows) return;
    if (scr_ptr_track != scr_click_track || scr_ptr_row != scr_click_row) scr_click_pending = 0;
    // Past the view's edges the block ends at the outermost track shown: a track beyond the
    // last one would wrap round to track 0 and collapse the block.
    int32_t first = song_track_scroll, last = song_track_scroll + edit_visible_tracks - 1;
    if (last > SONG_TRACKS - 1) last = SONG_TRACKS - 1;
    if (first < 0) first = 0;
    scr_ptr_track = scr_clamp(scr_ptr_track, first, last);
    edit_block_tracks = scr_ptr_track - scr_drag_anchor_track;
    edit_block_rows = scr_ptr_row - scr_drag_anchor_row;
    edit_update_block();
    song_pattern_dirty = 1;
}

void scr_sprite_action(PlatWindow *window, Sprite *s, int32_t when) {
    if (!s) return;
    const int32_t press = when & SCR_ON_PRESS, click = when & SCR_ON_CLICK, repeat = when & SCR_ON_REPEAT;
    const char *n = s->name;
    Screen *screen = app_screen;

    if (press || repeat) {
        if (!strcmp(n, "pup")) {
            song_cur_pos = scr_clamp(song_cur_pos - 1, 0, 255);
            scr_pattern_of_position();
            plug_cparam_caption();
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        } else if (!strcmp(n, "pdn")) {
            if (song_cur_pos < song_order_length - 1) song_cur_pos = song_cur_pos + 1;
            scr_pattern_of_position();
            plug_cparam_caption();
            song_automation_dirty = 1;
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        } else if (!strcmp(n, "pinc") || !strcmp(n, "pdec")) {
            int32_t pos = scr_clamp(song_cur_pos, 0, 255);
            int32_t v = song_order[pos] + (n[1] == 'i' ? 1 : -1);
            song_set_order_entry(pos, v > 255 ? 0 : (v < 0 ? 255 : v));
            song_mark_changed();
            scr_pattern_of_position();
            song_current_pattern(); // made on first use
            plug_cparam_caption();
            if (n[1] == 'i') song_automation_dirty = 1;
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        } else if (!strcmp(n, "pins")) {
            int32_t pos = scr_clamp(song_cur_pos, 0, 255), old = song_order_length;
            if (old + 1 < 256) {
                for (int32_t i = old - 1; i >= pos; i--) song_order[i + 1] = (int32_t)song_order[i];
                song_order_length = old + 1;
                song_mark_changed();
            }
            scr_pattern_of_position();
            plug_cparam_caption();
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        } else if (!strcmp(n, "pdel")) {
            int32_t pos = scr_clamp(song_cur_pos, 0, 255), len = song_order_length;
            if (len > 1) {
                for (int32_t i = pos; i + 1 < len && i + 1 < 256; i++) song_order[i] = (int32_t)song_order[i + 1];
                song_order_length = len - 1;
                if (song_cur_pos >= len - 1) song_cur_pos = len - 2;
                song_mark_changed();
            }
            scr_pattern_of_position();
            plug_cparam_caption();
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        } else if (!strcmp(n, "mn")) {
            if (song_sel_plugin < plug_get_count() - 1) song_sel_plugin = song_sel_plugin + 1;
            scr_refresh_panels();
        } else if (!strcmp(n, "mp")) {
            if (song_sel_plugin > 0) song_sel_plugin = song_sel_plugin - 1;
            scr_refresh_panels();
        } else if (!strcmp(n, "sp")) {
            int32_t v = smp_current_instrument + 1;
            trace_printf("%d\n", v);
            smp_current_instrument = v > 255 ? 255 : v;
            scr_refresh_panels();
            trace_printf("%d\n", (int32_t)smp_current_instrument);
        } else if (!strcmp(n, "sn")) {
            if (smp_current_instrument > 0) smp_current_instrument = smp_current_instrument - 1;
            scr_refresh_panels();
            if (repeat) trace_printf("%d\n", (int32_t)smp_current_instrument);
        } else if (!strcmp(n, "vpu") || !strcmp(n, "vpd")) {
            // page buttons of the parameter rows (panel 0) and the connection rows (panel 1)
            scr_wait_redraw();
            plug_panel_scroll(0, n[2] == 'u' ? -scr_param_slots : scr_param_slots);
        } else if (!strcmp(n, "cpu") || !strcmp(n, "cpd")) {
            scr_wait_redraw();
            plug_panel_scroll(1, n[2] == 'u' ? -scr_conn_slots : scr_conn_slots);
        } else if (!strcmp(n, "pn")) {
            if (plug_cur_cparam < plug_cparam_count - 1) plug_cur_cparam = plug_cur_cparam + 1;
            plug_cparam_caption();
        } else if (!strcmp(n, "pp")) {
            if (plug_cur_cparam > 0) plug_cur_cparam = plug_cur_cparam - 1;
            plug_cparam_caption();
        }
    }

    if (press && (!strcmp(n, "v00") || !strcmp(n, "d00") || !strcmp(n, "p00"))) {
        int32_t i = plug_panel_param_of_row(spr_index_of_namesake(screen, s));
        Plugin *p = plug_at(song_sel_plugin);
        int32_t c = p ? plug_find_cparam(p, i) : -1;
        if (c >= 0 && c != plug_cur_cparam) plug_cur_cparam = c;
        plug_cparam_caption();
    }

    if (click && !strcmp(n, "b00")) {
        int32_t i = plug_panel_param_of_row(spr_index_of_namesake(screen, s));
        Plugin *p = plug_at(song_sel_plugin);
        if (p && p->command && i >= 0) p->command(p, 100 + i, 0);
        song_mark_changed();
        scr_refresh_panels();
    }

    if (click || repeat) {
        if (!strcmp(n, "bpmm")) {
            if (song_bpm < 180) song_bpm = song_bpm + 1;
            song_mark_changed();
        } else if (!strcmp(n, "bpmp")) {
            if (song_bpm > 60) song_bpm = song_bpm - 1;
            song_mark_changed();
        } else if (!strcmp(n, "addm")) {
            if (song_edit_step < scr_rows() - 1) song_edit_step = song_edit_step + 1;
            scr_show_add();
        } else if (!strcmp(n, "addp")) {
            if (song_edit_step > 1) song_edit_step = song_edit_step - 1;
            scr_show_add();
        } else if (!strcmp(n, "tpbm")) {
            if (song_tpb < 16) song_tpb = song_tpb + 1;
            song_mark_changed();
            scr_show_tpb();
        } else if (!strcmp(n, "tpbp")) {
            if (song_tpb > 1) song_tpb = song_tpb - 1;
            song_mark_changed();
            scr_show_tpb();
        } else if (!strcmp(n, "lpbm")) {
            if (song_lpb < 16) song_lpb = song_lpb + 1;
            scr_show_lpb();
            song_pattern_dirty = 1;
        } else if (!strcmp(n, "lpbp")) {
            if (song_lpb > 1) song_lpb = song_lpb - 1;
            scr_show_lpb();
            song_pattern_dirty = 1;
        } else if (!strcmp(n, "plenm") || !strcmp(n, "plenp")) {
            Pattern *p = song_current_pattern();
            if (p) {
                int32_t rows = song_rows(p) + (n[4] == 'm' ? 1 : -1);
                song_set_rows(p, scr_clamp(rows, 1, 255));
                song_mark_changed();
            }
            scr_show_plen();
            song_pattern_dirty = 1;
        }
    }

    if (!click) return;
    if (!strcmp(n, "asw")) {
        AutomationEnvelope *e = auto_current_envelope();
        if (e) {
            ScrRedrawHold hold;
            edit_env_begin(); // switching an envelope on or off can be undone
            e->enabled = (int32_t)shared_get(s->value);
            edit_env_end();
        }
    } else if (!strcmp(n, "ale")) {
        ScrRedrawHold hold;
        auto_join_previous();
        song_mark_changed();
    } else if (!strcmp(n, "ari")) {
        ScrRedrawHold hold;
        auto_join_next();
        song_mark_changed();
    } else if (!strcmp(n, "acp")) {
        auto_copy();
    } else if (!strcmp(n, "apa")) {
        ScrRedrawHold hold;
        auto_paste();
        song_mark_changed();
    } else if (!strcmp(n, "acl")) {
        AutomationEnvelope *e = auto_current_envelope();
        if (e) {
            ScrRedrawHold hold;
            edit_env_begin(); // a cleared envelope can be undone
            auto_clear(e);
            edit_env_end();
        }
        song_automation_dirty = 1;
    } else if (!strcmp(n, "env")) {
        AutomationEnvelope *e = auto_current_envelope();
        if (e) {
            ScrRedrawHold hold;
            auto_resample(e);
        }
    } else if (!strcmp(n, "play") || !strcmp(n, "playp")) {
        if (shared_get(s->value) == 0.0f) {
            shared_set(s->value, 1.0f);
            spr_set_dirty(s, 1);
        }
        song_cur_row = 0;
        if (n[4] == 'p') play_start_pattern();
        else play_start_song();
    } else if (!strcmp(n, "stop")) {
        play_stop();
    } else if (!strcmp(n, "rec")) {
        edit_record = (int32_t)shared_get(s->value);
    } else if (!strcmp(n, "byp")) {
        // A VST plug-in's bypass: an effect passes its input, a generator is silent.
        Plugin *p = plug_at(song_sel_plugin);
        if (vst_is_plugin(p)) {
            vst_set_bypass(p, !vst_bypassed(p));
            plug_panel_controls();
        }
    } else if (!strcmp(n, "md0")) {
        if (scr_offer_restart(window)) return;
        scr_rename_dialog(window, TEXT_RENAME_PLUGIN);
    } else if (!strcmp(n, "sd0")) {
        scr_rename_dialog(window, TEXT_RENAME_INSTRUMENT);
    } else if (!strcmp(n, "exit")) {
        plat_post_quit(0);
    } else if (!strcmp(n, "mini")) {
        plat_window_minimize(window);
    } else {
        static const char *menus[4] = {"file", "plugins", "options", "sampler"};
        static const int32_t index[4] = {0, 1, 2, 4};
        for (int32_t k = 0; k < 4; k++)
            if (!strcmp(n, menus[k])) {
                // the menu is modal: the press ends before it opens
                if (plat_get_capture() == window) plat_release_capture();
                scr_captured = nullptr;
                scr_popup(window, index[k], s->x, s->y + s->height);
                return;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Repeat worker

// Waits ms milliseconds unless the gesture ends first; 1 when it still lasts.
static int32_t scr_worker_wait(int32_t gesture, int32_t ms) {
    uint32_t start = plat_ticks_ms();
    while (scr_gesture.load() == gesture && scr_button_down == 1) {
        uint32_t gone = plat_ticks_ms() - start;
        if (gone >= (uint32_t)ms) return 1;
        int32_t left = ms - (int32_t)gone;
        plat_sleep_ms(left < 2 ? left : 2);
    }
    return 0;
}

int32_t scr_repeat_delay(int32_t n) {
    if (n < 1) n = 1;
    int32_t d = 100 - 20 * ((n - 1) / 10);
    return d < 20 ? 20 : d;
}

static int32_t scr_held_button(const Sprite *s) { return s && (s->kind == SPR_BUTTON || s->kind == SPR_CBUTTON); }

void scr_repeat_worker(void *arg) {
    int32_t gesture = (int32_t)(intptr_t)arg;
    PlatWindow *window = app_window;
    scr_repeating = 1;
    int32_t repetition = 0;
    if (scr_worker_wait(gesture, 100)) {
        while (scr_button_down == 1 && scr_held_button(scr_captured.load())) {
            if (!scr_worker_wait(gesture, scr_repeat_delay(++repetition))) break;
            // the release sets the gesture, then waits while an action runs: checked after
            // saying so, an action either runs whole or not at all
            scr_worker_acting.store(1);
            Sprite *s = scr_captured.load();
            if (scr_gesture.load() != gesture || scr_button_down != 1 || !scr_held_button(s)) {
                scr_worker_acting.store(0);
                break;
            }
            scr_sprite_action(window, s, SCR_ON_REPEAT);
            scr_worker_acting.store(0);
        }
    }
    if (scr_gesture.load() == gesture) scr_repeating = 0;
}

// Ends the current gesture's repetitions; returns once no action of the worker runs.
static void scr_stop_repeat() {
    scr_gesture.fetch_add(1);
    while (scr_worker_acting.load()) plat_sleep_ms(1);
    scr_repeating = 0;
}

void scr_repeat_join() {
    if (scr_worker) {
        plat_thread_join(scr_worker);
        scr_worker = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

static void scr_pointer(intptr_t lparam, int32_t moved) {
    int32_t x = PLAT_GET_X_LPARAM(lparam), y = PLAT_GET_Y_LPARAM(lparam);
    if (moved) {
        scr_prev_x = scr_mouse_x;
        scr_prev_y = scr_mouse_y;
        scr_move_dx += x - scr_mouse_x;
        scr_move_dy += y - scr_mouse_y;
    } else {
        scr_move_dx = scr_move_dy = scr_prev_x = scr_prev_y = 0;
    }
    scr_mouse_x = x;
    scr_mouse_y = y;
}

static void scr_left_press(PlatWindow *window) {
    // a new gesture: a worker of an earlier press stops (it has no release to wait for)
    scr_stop_repeat();
    scr_repeat_join();
    scr_button_down = 1;
    if (plat_get_capture() != window) plat_set_capture(window);
    Screen *screen = app_screen;
    // a click in the order list moves the song position to that entry
    if (screen && scr_order_lines > 0 && scr_mouse_x >= scr_order_x && scr_mouse_x < scr_order_x + 40 &&
        scr_mouse_y >= scr_order_y && scr_mouse_y < scr_order_y + scr_order_lines * scr_font_height && scr_font_height > 0) {
        const int32_t j = song_cur_pos - scr_order_half + (scr_mouse_y - scr_order_y) / scr_font_height;
        if (j >= 0 && j < song_order_length) {
            song_cur_pos = j;
            scr_pattern_of_position();
            plug_cparam_caption();
            song_automation_dirty = 1;
            song_pattern_dirty = 1;
            song_order_dirty = 1;
        }
    }
    Sprite *s = screen ? spr_mouse_down(screen, scr_mouse_x, scr_mouse_y) : nullptr;
    scr_captured = s;
    if (s) {
        if (scr_is(s, "patsel")) scr_selection_press(scr_mouse_x, scr_mouse_y);
        else if (scr_is(s, "env")) {
            ScrRedrawHold hold;
            auto_view_press(scr_env_x(s), scr_env_y(s));
        }
        else scr_sprite_action(window, s, SCR_ON_PRESS);
    }
    scr_worker = plat_thread_start(scr_repeat_worker, (void *)(intptr_t)scr_gesture.load());
}

static void scr_left_release(PlatWindow *window) {
    if (scr_button_down != 1) return;
    scr_button_down = 0;
    scr_stop_repeat();
    Sprite *s = scr_captured.load();
    int32_t click = app_screen ? spr_mouse_up(app_screen, s, scr_mouse_x, scr_mouse_y) : 0;
    // the dragged envelope point is let go whether or not the release is over the view
    if (scr_is(s, "env")) {
        ScrRedrawHold hold;
        auto_view_release();
    }
    if (scr_is(s, "patsel") && scr_click_pending) {
        // the cell clicked takes the cursor: its row, track and part
        scr_click_pending = 0;
        const int32_t view_track = scr_click_track - song_track_scroll;
        if (scr_click_row < scr_rows() && view_track >= 0 && view_track < edit_visible_tracks) {
            song_cur_row = scr_click_row;
            song_cursor_column = view_track * 9 + scr_click_part;
            song_pattern_dirty = 1;
        }
    }
    if (click) {
        scr_sprite_action(window, s, SCR_ON_CLICK);
        if (!scr_captured.load()) return; // a menu action has ended the press
    }
    if (plat_get_capture() == window) plat_release_capture();
    scr_captured = nullptr;
}

static void scr_right_press(PlatWindow *window) {
    if (scr_repeating == 1) scr_stop_repeat();
    scr_button_down = 1;
    if (plat_get_capture() != window) plat_set_capture(window);
    Screen *screen = app_screen;
    if (!screen) return;
    spr_mouse_up(screen, scr_captured.load(), scr_mouse_x, scr_mouse_y);
    Sprite *t = spr_find_at(screen, scr_mouse_x, scr_mouse_y, 15);
    scr_captured = nullptr;
    if (scr_is(t, "patsel")) {
        // the menu is modal and takes the release with it
        if (plat_get_capture() == window) plat_release_capture();
        scr_popup(window, 3, scr_mouse_x, scr_mouse_y);
        scr_button_down = 0;
    } else if (scr_is(t, "env")) {
        ScrRedrawHold hold;
        auto_view_delete_near(scr_env_x(t));
        song_automation_dirty = 1;
    }
}

static void scr_right_release(PlatWindow *window) {
    if (scr_button_down != 1) return;
    scr_button_down = 0;
    if (scr_repeating == 1) scr_stop_repeat();
    if (app_screen) spr_mouse_up(app_screen, scr_captured.load(), scr_mouse_x, scr_mouse_y);
    if (plat_get_capture() == window) plat_release_capture();
    scr_captured = nullptr;
}

static void scr_move(PlatWindow *window) {
    if (scr_button_down != 1 || !app_screen) return;
    Sprite *s = scr_captured.load();
    spr_mouse_drag(app_screen, s, scr_mouse_x, scr_mouse_y, scr_prev_x, scr_prev_y);
    if (!s) return;
    if (scr_is(s, "patsel")) {
        scr_selection_drag(scr_mouse_x, scr_mouse_y);
    } else if (scr_is(s, "env")) {
        ScrRedrawHold hold;
        auto_view_drag(scr_env_x(s), scr_env_y(s));
        song_automation_dirty = 1;
    } else if (scr_is(s, "move")) {
        PlatRect r{};
        plat_window_rect(window, &r);
        plat_window_move(window, r.left + scr_move_dx, r.top + scr_move_dy, app_screen->width, app_screen->height, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

// The right Control and right Shift keys (and key code 0xFA) can be bound to commands of their
// own; the key-down's scan and repeat bits tell the right-hand keys from the left ones.
static void scr_special_keys(PlatWindow *window, uintptr_t wparam, intptr_t lparam) {
    int32_t s = ((int32_t)lparam % 3840) / 256;
    if (edit_special_commands[0] != 0 && wparam == PLAT_VK_CONTROL && (s == 0 || s == 9))
        scr_send_command(window, edit_special_commands[0]);
    if (edit_special_commands[1] != 0 && wparam == PLAT_VK_SHIFT && (s == 9 || s == 13))
        scr_send_command(window, edit_special_commands[1]);
    if (edit_special_commands[2] != 0 && wparam == PLAT_VK_MENU && s == 14)
        scr_send_command(window, edit_special_commands[2]);
}

static void scr_key_up(PlatWindow *window, uintptr_t wparam) {
    // Every release ends a selection gesture: it lasts while a shifted cursor key repeats, and
    // the next one after a release starts again at the cursor.
    edit_selecting = 0;
    edit_key_release = 1;
    int32_t c = kbd_key_command((int32_t)wparam);
    if (c != 0) scr_send_command(window, c);
    edit_key_release = 0;
    trace_printf("KLAWISZ DO GORY!\n");
}

// ---------------------------------------------------------------------------------------------

static intptr_t scr_paint(PlatWindow *window) {
    scr_wait_redraw();
    PlatRect update{};
    PlatSurface *dc = plat_begin_paint(window, &update);
    if (dc) {
        app_paint_lock();
        spr_blit(app_screen, dc);
        app_paint_unlock();
        env_view_position_line(dc);
        env_view_curve(dc);
    }
    plat_end_paint(window);
    return 0;
}

intptr_t scr_window_proc(PlatWindow *window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
    case PLAT_WM_PAINT:
        if (app_ready) return scr_paint(window);
        break;
    case PLAT_WM_ERASEBKGND: return 1;
    case PLAT_WM_NCPAINT: return 0;
    case PLAT_WM_DESTROY: plat_post_quit(0); break;
    case PLAT_WM_COMMAND: app_shell_command(window, PLAT_LOWORD(wparam)); break;
    case PLAT_WM_KEYDOWN: scr_special_keys(window, wparam, lparam); break;
    case PLAT_WM_SYSKEYDOWN:
        // Alt with a menu button's first letter opens that menu, as a click on the button does
        if ((lparam & PLAT_KEY_LPARAM_ALT) && !(lparam & PLAT_KEY_LPARAM_PREVIOUS) && app_screen) {
            const int32_t letter = plat_layout_letter((int32_t)wparam);
            for (const char *name : {"file", "plugins", "options", "sampler"}) {
                Sprite *b = spr_find_by_name(app_screen, name);
                if (!b || std::strcmp(b->name, name) != 0 || !b->text || !letter) continue;
                if (std::toupper((unsigned char)b->text[0]) != letter) continue;
                scr_sprite_action(window, b, SCR_ON_CLICK);
                return 0;
            }
        }
        break;
    case PLAT_WM_KEYUP: scr_key_up(window, wparam); break;
    case PLAT_WM_MOUSEWHEEL: {
        int32_t d = PLAT_GET_WHEEL_DELTA(wparam);
        // Over a knob the wheel turns it (finely with Shift)
        Sprite *knob = app_screen ? spr_find_at(app_screen, scr_mouse_x, scr_mouse_y, 15) : nullptr;
        if (knob && knob->kind == SPR_WHEEL && shared_get(knob->visible)) {
            int32_t notches = d / PLAT_WHEEL_DELTA;
            if (notches == 0) notches = d > 0 ? 1 : -1;
            spr_wheel_turn(app_screen, knob, notches, (PLAT_LOWORD(wparam) & PLAT_MK_SHIFT) ? 1 : 0);
            break;
        }
        // Over a plugin panel the wheel scrolls its rows; elsewhere it pages the pattern.
        if (plug_panel_wheel(scr_mouse_x, scr_mouse_y, d)) break;
        if (d < 0) scr_send_command(window, edit_selecting == 1 ? 4093 : 4042);
        else if (d > 0) scr_send_command(window, edit_selecting == 1 ? 4092 : 4041);
        break;
    }
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONDBLCLK:
        scr_pointer(lparam, 0);
        scr_left_press(window);
        break;
    case PLAT_WM_LBUTTONUP:
        scr_pointer(lparam, 0);
        scr_left_release(window);
        break;
    case PLAT_WM_RBUTTONDOWN:
        scr_pointer(lparam, 0);
        scr_right_press(window);
        break;
    case PLAT_WM_RBUTTONUP:
        scr_pointer(lparam, 0);
        scr_right_release(window);
        break;
    case PLAT_WM_MOUSEMOVE:
        scr_pointer(lparam, 1);
        if (app_screen) app_screen->fine_drag = (wparam & PLAT_MK_SHIFT) ? 1 : 0;
        scr_move(window);
        break;
    default: break;
    }
    return plat_def_window_proc(window, msg, wparam, lparam);
}
