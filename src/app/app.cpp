// The application shell: start-up in its fixed order, the message loop with the idle redraw,
// the idle redraw thread, the redraw itself and shutdown.
#include "app/file_cmd.h"
#include "app/recover.h"
#include "app/app.h"
#include "app/app_doze.h"
#include "app/smp_editor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/app_pending.h"
#include "app/cfg_dialog.h"
#include "app/cfg_settings.h"
#include "screen/env_view.h"
#include "audio/drv.h"
#include "audio/drv_sound.h"
#include "base/mem.h"
#include "base/trace.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "song/scr_link.h"
#include "session/song_life.h"
#include "song/song.h"
#include "keyboard/kbd.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "resources/res.h"
#include "screen/scr.h"
#include "skin/skin.h"
#include "skin/spr.h"
#include "sampler/smp_plugin.h"
#include "sampler/smp_sample_edit.h"
#include "songfile/file_song.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

int32_t app_exit_code;
int32_t app_underruns_at_exit;

static PlatThread *app_idle;
static int32_t app_backend = PLAT_DESKTOP;
static int32_t app_class_registered;

// ---------------------------------------------------------------------------------------------
// Main window

int32_t app_register_class() {
    // The window system comes up with the class: without it there is no window to make.
    if (!app_class_registered) {
        if (!plat_init(app_backend)) return 0;
        app_class_registered = 1;
    }
    return 1;
}

PlatWindow *app_create_main_window(int32_t width, int32_t height) {
    if (!app_class_registered) return nullptr;
    return plat_window_create(APP_WINDOW_TITLE, width, height, scr_window_proc, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Redraw


static void app_rect_add(PlatRect *acc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) return;
    if (acc->right <= acc->left || acc->bottom <= acc->top) {
        *acc = {left, top, right, bottom};
        return;
    }
    if (left < acc->left) acc->left = left;
    if (top < acc->top) acc->top = top;
    if (right > acc->right) acc->right = right;
    if (bottom > acc->bottom) acc->bottom = bottom;
}

// The pattern view's rectangle as the view copies it: track numbers above, row numbers on
// both sides.
static void app_pattern_rect(PlatRect *acc) {
    int32_t left = scr_pat_left - 16 - scr_char_gap;
    if (left > scr_pat_left - 32) left = scr_pat_left - 32;
    int32_t top = scr_pat_top - 2;
    app_rect_add(acc, left, top, scr_pat_left + scr_pat_width + 32, top + (scr_visible_rows + 1) * scr_row_height + 2);
}

// The sprite marks the last walk of the list had seen: a pass that finds the count unchanged
// and no view or value text waiting has nothing to draw and returns before any lock.
static std::atomic<uint32_t> app_marks_drawn{~0u};

void app_redraw() {
    Screen *screen = app_screen;
    if (!screen) return;
    if (spr_mark_count() == app_marks_drawn.load(std::memory_order_relaxed) && song_automation_dirty != 1 &&
        song_pattern_dirty != 1 && song_order_dirty != 1 && !plug_panel_values_waiting() && !scr_status_waiting())
        return;
    // What the redraw calls (a plugin's value texts) is held out of other redraws as a pause is.
    if (!app_redraw_enter()) return;
    // Only what changed goes to the window: the sprites about to be drawn and the views.
    PlatRect changed = {0, 0, 0, 0};
    app_paint_lock();
    // value texts the player asked for: before the look at the flags, so they reach the window
    plug_panel_values_flush();
    scr_status_texts(screen);
    // Read before the walk: a sprite marked while the walk runs raises it again, so the next
    // pass walks once more.
    const uint32_t marks = spr_mark_count();
    int32_t sprites = 0;
    if (marks != app_marks_drawn.load(std::memory_order_relaxed)) {
        for (Sprite *s = screen->first; s; s = s->next)
            if (shared_get(s->dirty) && shared_get(s->visible) && s->group < SPR_GROUP_HIDDEN) {
                app_rect_add(&changed, s->bounds.left, s->bounds.top, s->bounds.right, s->bounds.bottom);
                sprites++;
            }
        if (sprites) spr_redraw(screen);
        app_marks_drawn.store(marks, std::memory_order_relaxed);
    }
    int32_t automation = song_automation_dirty == 1, pattern = song_pattern_dirty == 1, order = song_order_dirty == 1;
    if (automation || pattern || order) {
        app_redrawing = 1;
        // The views draw into the back buffer only; the copy to the window follows below,
        // after the back buffer is free for the paint handler again.
        if (automation) env_view_redraw(nullptr, screen);
        if (pattern) {
            scr_draw_pattern(nullptr, screen);
            app_pattern_rect(&changed);
        }
        if (order) {
            scr_draw_order(screen);
            app_rect_add(&changed, scr_order_x, scr_order_y, scr_order_x + 40,
                         scr_order_y + scr_order_lines * scr_font_height);
        }
    }
    PlatRect meters{};
    if (scr_status_meters(screen, plat_ticks_ms(), sprites > 0, &meters))
        app_rect_add(&changed, meters.left, meters.top, meters.right, meters.bottom);
    app_paint_unlock();
    // the pieces below reach the screen in one present
    if (app_window) plat_window_hold_present(app_window, 1);
    if (changed.right > changed.left && app_window) {
        if (changed.left < 0) changed.left = 0;
        if (changed.top < 0) changed.top = 0;
        plat_window_blit(app_window, changed.left, changed.top, screen->back_buffer, changed.left, changed.top,
                         changed.right - changed.left, changed.bottom - changed.top);
    }
    // The envelope's curve and marker live in the window only: show them again over the copy.
    if ((automation || pattern || changed.right > changed.left) && app_window) env_view_present(app_window);
    if (app_window) plat_window_hold_present(app_window, 0);
    if (automation || pattern || order) app_redrawing = 0;
    app_redraw_leave();
}


// While the main loop keeps coming back to its idle pass the idle thread has nothing to draw,
// so it waits instead of counting 5 ms periods: the loop wakes it when it takes a message (a
// menu, a dialog or a long command may follow), and the thread looks by itself every
// app_idle_look_ms whether the loop has stopped coming back for any other reason. Once woken
// it counts its periods as before.
static std::atomic<int32_t> app_loop_away{0};     // 1 from a message taken until the loop next finds none
static std::atomic<uint32_t> app_loop_passes{0};  // the loop's passes that found no message
static std::atomic<int32_t> app_idle_waiting{0};  // 1 while the idle thread waits
static std::atomic<uint32_t> app_idle_periods{0}; // the idle thread's 5 ms periods (read by tests)
static std::mutex app_idle_mutex;
static std::condition_variable app_idle_wake;
static const int32_t app_idle_look_ms = 250;

uint32_t app_idle_period_count() { return app_idle_periods.load(std::memory_order_relaxed); }

// The main loop is leaving for a message: a waiting idle thread starts counting.
static void app_loop_leaves() {
    if (app_loop_away.load(std::memory_order_relaxed)) return;
    app_loop_away.store(1, std::memory_order_seq_cst);
    if (app_idle_waiting.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> g(app_idle_mutex);
        app_idle_wake.notify_one();
    }
}

// Waits while the loop keeps finding no message; returns the loop's last pass seen.
static uint32_t app_idle_wait(uint32_t seen) {
    std::unique_lock<std::mutex> lk(app_idle_mutex);
    app_idle_waiting.store(1, std::memory_order_seq_cst);
    while (app_quit == 0 && !app_loop_away.load(std::memory_order_seq_cst)) {
        app_idle_wake.wait_for(lk, std::chrono::milliseconds(app_idle_look_ms));
        const uint32_t now = app_loop_passes.load(std::memory_order_seq_cst);
        if (now == seen) break; // the loop has not come back: it is away
        seen = now;
    }
    app_idle_waiting.store(0, std::memory_order_seq_cst);
    return seen;
}

void app_idle_thread(void *) {
    uint32_t seen = app_loop_passes.load(std::memory_order_seq_cst);
    while (app_quit == 0) {
        if (app_idle_count > 2) app_redraw();
        plat_sleep_ms(5);
        app_idle_count = app_idle_count + 1;
        app_idle_periods.fetch_add(1, std::memory_order_relaxed);
        const uint32_t now = app_loop_passes.load(std::memory_order_seq_cst);
        if (now != seen && !app_loop_away.load(std::memory_order_seq_cst)) seen = app_idle_wait(now);
        else seen = now;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

// The "zoom" setting: "1" to "3" times; "0", nothing or anything else follows the display.
int32_t app_zoom_setting(const char *text) {
    if (!text) return 0;
    while (*text == ' ') text++;
    if (*text < '0' || *text > '3') return 0;
    int32_t z = *text++ - '0';
    while (*text == ' ' || *text == '\n' || *text == '\r') text++;
    return *text ? 0 : z;
}

static void app_apply_zoom() {
    char buf[64] = "";
    if (cfg_handle) cfg_get_string(cfg_handle, "zoom", buf, sizeof buf);
    int32_t z = app_zoom_setting(buf);
    if (buf[0] && z == 0 && !(buf[0] == '0' && !buf[1]))
        diag_printf("q4: the zoom setting \"%s\" is not 0, 1, 2 or 3; the display's zoom is used\n", buf);
    if (z == 0) z = plat_display_zoom_auto();
    plat_window_set_zoom(app_window, z);
}

void app_show_settings() {
    scr_show_plen();
    scr_show_tpb();
    scr_show_add();
}

// Each menu item shows, right-aligned, the key the keyboard configuration binds to it.
void app_menu_shortcuts() {
    for (PlatMenu *m : app_popup_menus) {
        for (int32_t i = 0; m && i < plat_menu_count(m); i++) {
            uintptr_t id = 0;
            char text[128], keys[48], line[200];
            if (!plat_menu_item(m, i, &id, text, sizeof text) || id == 0 || plat_menu_submenu(m, i)) continue;
            if (char *tab = std::strchr(text, '\t')) *tab = 0;
            if (kbd_shortcut_text((int32_t)id, keys, sizeof keys)) std::snprintf(line, sizeof line, "%s\t%s", text, keys);
            else std::snprintf(line, sizeof line, "%s", text);
            plat_menu_set_text(m, i, line);
        }
    }
}

// Goes to the folder of the skin the settings name, or of the program's own skin when that one
// cannot be used (a box says which file is wrong and why). When neither can be used nothing
// can be drawn: the program ends with status 1, naming the file.
static void app_enter_skin_folder() {
    char why[1400] = "", text[3000];
    if (plat_set_cwd(cfg_skindir) && skin_check("screen.sdl", why, sizeof why)) return;
    if (!why[0]) std::snprintf(why, sizeof why, "%s", "the folder cannot be opened");
    std::string bundled = std::string(cfg_rootdir) + "/skins";
    std::error_code ec;
    bool other = !std::filesystem::equivalent(bundled, cfg_skindir, ec);
    char why_bundled[1400] = "";
    if (other && plat_set_cwd(bundled.c_str()) && skin_check("screen.sdl", why_bundled, sizeof why_bundled)) {
        std::snprintf(text, sizeof text, "The skin in \"%s\" cannot be used: %s. The default skin is used.", cfg_skindir,
                      why);
        diag_printf("%s\n", text);
        plat_message_box(app_window, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
        return;
    }
    if (other && !why_bundled[0]) std::snprintf(why_bundled, sizeof why_bundled, "%s", "the folder cannot be opened");
    std::snprintf(text, sizeof text, "The skin in \"%s\" cannot be used: %s", other ? bundled.c_str() : cfg_skindir,
                  other ? why_bundled : why);
    diag_printf("%s\n", text);
    plat_fatal(app_window, text, APP_CAPTION);
}

int32_t app_start(const AppOptions *options) {
    app_backend = options ? options->backend : PLAT_DESKTOP;
    if (options && options->start_folder) plat_set_cwd(options->start_folder);

    song_format_version = 0x41;
    app_ready = 0;
    app_redrawing = 0;
    edit_selecting = 0;
    app_quit = 0;
    app_exit_code = 0;
    mem_start();
    app_shell_start();
    static const AppShellOps shell = {app_command, text_dialog_run};
    app_install_shell(&shell);

    // The window system says itself why it cannot come up (no display).
    if (!app_register_class()) return 0;
    app_accelerators = kbd_load_bindings("keyft2.cfg");
    kbd_bind_edit_keys();

    app_window = app_create_main_window(800, 600);
    if (!app_window) {
        diag_printf("q4: the main window cannot be created\n");
        return 0;
    }
    PlatSurface *icon = res_icon_load(RES_ICON_MAIN);
    if (icon) {
        plat_window_set_icon(app_window, icon);
        plat_surface_destroy(icon);
    }
    res_menu_load(RES_MENU_MAIN, app_popup_menus);
    app_menu_shortcuts();

    cfg_start(song_format_version);
    recover_start();
    file_recent_load();
    app_apply_zoom();

    spr_init();
    app_enter_skin_folder();
    app_screen = spr_create_screen(app_window, 800, 600, "screen.sdl");
    app_screen->on_wheel_changed = scr_on_wheel_changed;
    app_screen->on_slider_changed = scr_on_slider_changed;
    scr_build(app_screen);
    scr_install_link(app_screen);
    plat_set_cwd(cfg_rootdir);
    spr_tile_background(app_screen);

    edit_held_reset();
    song_engine_init();
    edit_record = 0;

    drv_select(0);
    {
        char device[128] = "";
        int32_t segments = drv_layouts[0].segments, segment_bytes = drv_layouts[0].segment_bytes;
        cfg_read_audio(device, sizeof device, &segments, &segment_bytes);
        drv_open_choice(app_window, 44100, 16, 2, device, segments, segment_bytes, mix_render);
    }
    plug_master_create();
    plug_rebuild_cparams();
    env_view_create_tools();
    drv_start();

    plug_panels_refresh();
    app_show_settings();

    app_paint_lock();
    spr_redraw(app_screen);
    app_paint_unlock();
    plat_window_blit(app_window, 0, 0, app_screen->back_buffer, 0, 0, 800, 600);
    app_ready = 1;
    plat_window_invalidate(app_window, nullptr, 0);

    song_pattern_dirty = 1;
    song_order_dirty = 1;
    app_quit = 0;
    app_idle_count = 0;
    app_idle = plat_thread_start(app_idle_thread, nullptr);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The song named on the command line

int32_t app_load_song_argument(const char *path) {
    if (!path || !*path) return 0;
    // A save of this song that a kill cut short left its half-written copy beside it.
    plat_file_remove_stale_part(path);
    char error[FILE_ERROR_BYTES];
    int32_t ok = file_check_song(path, error, sizeof error);
    if (ok) {
        // the views read the patterns and envelopes that New frees
        app_redraw_pause();
        play_suspended = 0;
        song_new();
        play_suspended = 1;
        ok = file_load_song(path);
        if (!ok) std::snprintf(error, sizeof error, "%s", file_error());
        if (!ok) song_new(); // a plug-in that could not be added leaves half a song: start clean
        play_suspended = 0;
        app_redraw_resume();
        song_mark_unchanged();
        file_set_song_path(ok ? path : nullptr);
    }
    file_cmd_refresh();
    if (!ok) {
        diag_printf("cannot load %s: %s\n", path, error);
        char text[FILE_ERROR_BYTES + 4200];
        std::snprintf(text, sizeof text, "The song \"%s\" cannot be loaded:\n%s\n\nA new empty song is open instead.",
                      path, error);
        plat_message_box(app_window, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Loop

void app_caption_text(char *out, int32_t size) {
    // the name after the last folder separator (on Windows '/' is one too)
    const char *name = std::strrchr(file_song_path, PLAT_PATH_SEP), *slash = std::strrchr(file_song_path, '/');
    if (slash > name) name = slash;
    name = name ? name + 1 : file_song_path;
    // a long name is cut: the caption shows what fits
    if (std::snprintf(out, (size_t)size, "%s - %s%s", APP_WINDOW_TITLE, name[0] ? name : "untitled",
                      song_changed ? "*" : "") < 0)
        out[0] = 0;
}

// The caption follows the song's name and whether it has unsaved changes.
static void app_update_caption() {
    if (!app_window) return;
    char text[256];
    app_caption_text(text, sizeof text);
    if (std::strcmp(text, plat_window_title(app_window)) != 0) plat_window_set_title(app_window, text);
}

// Set when a quit signal ended the loop: shutdown writes the recovery copy and asks nothing.
static int32_t app_signalled;

// A VST plug-in whose host process failed is named once; the song plays on without it.
static void app_report_hosts() {
    vst_proxy_poll();
    char what[1400], text[1600];
    while (int32_t kind = vst_proxy_take_report(what, sizeof what)) {
        diag_printf("q4: %s\n", what);
        what[0] = (char)(what[0] == 't' ? 'T' : what[0]);
        if (kind == 2)
            std::snprintf(text, sizeof text, "%s.", what);
        else
            std::snprintf(text, sizeof text,
                          "%s: it is silent now, and the rest of the song plays on.\n\nClick its name on the "
                          "plug-in panel to restart it.",
                          what);
        plug_panels_refresh();
        plat_message_box(app_window, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    }
}

int32_t app_loop_once() {
    if (app_quit) return 0;
    if (plat_quit_signal()) {
        app_signalled = 1;
        app_quit = 1;
        app_exit_code = 0;
        app_loop_leaves();
        return 0;
    }
    PlatMsg m;
    if (plat_peek_message(&m, 0)) {
        app_loop_leaves();
        app_doze_stir();
        int32_t got = plat_get_message(&m);
        if (m.message == PLAT_WM_QUIT || got == 0) {
            app_quit = 1;
            app_exit_code = (int32_t)m.wparam;
            return 0;
        }
        // A redraw the idle thread began while this thread was away ends before the message
        // is handled: a handler may free what that redraw is drawing (envelope points).
        app_redraw_pause();
        app_redraw_resume();
        // A modeless dialog's keys are its own (Enter, Esc, typing), not the tracker's commands.
        if (plat_dialog_owns_window(m.window) || !plat_translate_accelerator(app_window, app_accelerators, &m))
            plat_dispatch_message(&m);
        // A command that had to give up on a plug-in hung in its processing says which.
        char hung[300];
        if (plug_take_hung_notice(hung, sizeof hung))
            plat_message_box(app_window, hung, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    } else {
        app_idle_count = 0;
        app_loop_away.store(0, std::memory_order_seq_cst);
        app_loop_passes.fetch_add(1, std::memory_order_seq_cst);
        app_update_caption();
        recover_tick();
        app_report_hosts();
        plug_panel_caption_follow();
        app_redraw();
        // the sampler's trace lines wait for a thread that may print
        smp_trace_flush();
        app_doze_pass();
        plat_loop_sleep(5);
    }
    return app_quit == 0;
}

void app_run_loop() {
    while (app_loop_once()) {
    }
}

// ---------------------------------------------------------------------------------------------
// Shutdown

// Set once the save question has been answered for this ending, so shutdown does not ask again.
static int32_t app_quit_asked;

int32_t app_ask_save_before_quit() {
    app_quit_asked = 1;
    if (plat_message_box(app_window, "Do you want to save last changes before quitting?", APP_CAPTION,
                         PLAT_MB_YESNO | PLAT_MB_ICONQUESTION) != PLAT_IDYES)
        return 1;
    // Yes and then no file (the Save dialog cancelled, or the file not written): the song
    // would be lost, so the tracker stays.
    if (file_cmd_save_song(app_window)) return 1;
    app_quit_asked = 0;
    return 0;
}

void app_run_until_quit() {
    for (;;) {
        app_run_loop();
        if (app_signalled || plat_quit_signal() || app_ask_save_before_quit()) return;
        // back to work: the idle redraw thread ended with the loop
        if (app_idle) {
            plat_thread_join(app_idle);
            app_idle = nullptr;
        }
        app_quit = 0;
        app_idle_count = 0;
        song_pattern_dirty = 1;
        song_order_dirty = 1;
        song_automation_dirty = 1;
        app_idle = plat_thread_start(app_idle_thread, nullptr);
    }
}

// What the program owns goes back before the memory report, so that "Memory not freed" counts
// only what was lost. The song goes while the screen still exists (deleting plug-ins refreshes
// the panels), and nothing renders any more: the driver's thread has ended.
static void app_release_song() {
    drv_close();
    song_new(); // patterns, plug-ins but the Master, instruments, clipboards, the undo history
    drv_stop(); // song_new lets the (closed) driver go again
}

// The rest, once the screen is gone.
static void app_release_owned() {
    plat_accel_destroy(app_accelerators);
    app_accelerators = nullptr;
    plug_master_release();
    mix_release_buffers();
    kbd_release();
    skin_release();
    spr_release_bitmaps();
    smp_trace_flush();
}

int32_t app_shutdown() {
    app_quit = 1;
    if (plat_quit_signal()) app_signalled = 1;
    if (app_signalled) {
        // Ended from outside: nobody may be there to answer, so the song goes into the recovery
        // copy, which the next start offers.
        if (!recover_write_now()) diag_printf("q4: the song could not be kept in %s\n", recover_copy_path());
        else if (song_changed) diag_printf("q4: ended by a signal; the song is kept in %s\n", recover_copy_path());
        app_exit_code = 0;
    } else {
        if (!app_quit_asked) app_ask_save_before_quit();
        // a clean quit: the song was saved or let go
        recover_clean_quit();
    }
    app_quit_asked = 0;
    app_signalled = 0;
    plat_quit_signal_clear();
    play_stop();
    smp_editor_close();
    smp_clip_clear(); // the sample editor's clipboard outlives the editor, not the run
    // Counted up to here: once feeding stops, the card replays what it holds, which is not
    // an underrun of the run.
    app_underruns_at_exit = (int32_t)drv_underruns();
    // The audio thread reaches the screen through the link (the player's texts): it is out of
    // its render before the link and the screen go.
    plug_park_audio();
    // Plug-ins are told the session ends while the desktop still holds their editors.
    vst_close_all();
    // The idle thread and a held button's worker draw on the screen: both end before it goes.
    if (app_idle) {
        plat_thread_join(app_idle);
        app_idle = nullptr;
    }
    scr_repeat_join();
    app_ready = 0;
    const int32_t silent = drv_silent(), latency = drv_latency_ms();
    app_release_song();
    scr_install_link(nullptr);
    spr_release_texts(app_screen);
    spr_destroy_screen(app_screen);
    app_screen = nullptr;
    cfg_shutdown();
    smp_trace_flush();
    if (silent)
        diag_printf("sound output: none (the player ran on a silent clock)\n");
    else
        diag_printf("sound output: %s, %d x %d bytes, latency %d ms\n", drv_device[0] ? drv_device : "default device",
                    drv_segments, drv_segment_bytes, latency);
    diag_printf("underruns: %d\n", app_underruns_at_exit);
    diag_printf("render of one segment: worst %lld us of its %lld us budget, %lld late; feeding thread at %s priority\n",
                (long long)drv_render_worst_us(), (long long)drv_render_budget_us(), (long long)drv_render_late(),
                drv_sound_realtime() ? "real-time" : "normal");
    app_release_owned();
    mem_report();
    diag_printf("(the memory report: what the tracker took for its song, plug-ins, instruments and screen in this "
                "run, and what it still held at exit after giving all of it back: not 0 means a leak)\n");
    trace_flush();
    return app_exit_code;
}

int32_t app_main(const AppOptions *options) {
    // Without a window there is nothing to work in: a failure, for whoever started it.
    if (!app_start(options)) return 1;
    // A song a run that did not end cleanly left behind comes first.
    if (!recover_offer(app_window) && options && options->song) app_load_song_argument(options->song);
    app_run_until_quit();
    return app_shutdown();
}
