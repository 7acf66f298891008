// The application shell: start-up, the message loop with its idle redraw, the main window,
// the command dispatcher and shutdown.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "platform/plat.h"
#include "shell/shell.h"

// Underruns of the output driver counted over the run; printed at shutdown.
extern int32_t app_underruns_at_exit;

// The window class name of the main window.
#define APP_WINDOW_CLASS "v4ivuvadi"
#define APP_WINDOW_TITLE "q4 0.1.90 win32 (09.12.2001)"
#define APP_CAPTION "q4 tracker"
// The program's banner: the caption of its "not implemented" notes.
#define APP_BANNER "q4 tracker - a modular music tracker"

// ---- Main window and dispatch
// Registers the main window's class; 1 on success.
int32_t app_register_class();
// Creates the main window (centred, borderless) with the main screen's window procedure.
PlatWindow *app_create_main_window(int32_t width, int32_t height);
// Every command of the main window: menus, keys and the screen's own. Main thread only.
int32_t app_command(PlatWindow *window, int32_t id);

// ---- Redraw
// Draws what changed and copies it to the window; exclusive against itself and the painting.
void app_redraw();
// Body of the idle redraw thread: redraws while the main thread is away from its loop.
void app_idle_thread(void *arg);
// The idle thread's 5 ms periods so far: they stop while the main loop keeps finding no message.
uint32_t app_idle_period_count();

// ---- Start-up, loop, shutdown
// Options of a run (the program's command line, or a test's choices).
struct AppOptions {
    int32_t backend;         // PLAT_DESKTOP (PLAT_SDL, PLAT_WIN32) or PLAT_HEADLESS
    const char *song;        // loaded after start-up; none for the New song
    const char *start_folder; // made the current folder before anything else; none: as it is
};
// Start-up steps; 1 when the main window exists. On 0 the program ends with exit code 0.
int32_t app_start(const AppOptions *options);
// One pass of the message loop: takes one waiting message or, when none waits, redraws and
// sleeps 5 ms. 0 once the quit message has been seen.
int32_t app_loop_once();
// Runs the loop until the quit message.
void app_run_loop();
// The question whether to save before quitting, with the Save command on Yes. 1 when the
// program may end (No, or Yes and the song saved); 0 when Yes was answered and the song was
// not saved (the dialog cancelled, the file not written): the tracker then goes on.
int32_t app_ask_save_before_quit();
// Runs the loop until the quit message and a save question that lets the program end; a
// quit whose save did not happen goes back to the loop.
void app_run_until_quit();
// Shutdown after the loop: the save question (unless app_run_until_quit had it answered),
// stopping, the settings and the memory report. Returns the quit message's code.
int32_t app_shutdown();
// The whole program: start-up, loop and shutdown.
int32_t app_main(const AppOptions *options);

// Writes the song's settings into their displays (rows, ticks per row, edit step): after
// start-up and whenever a new or loaded song replaces them.
void app_show_settings();

// Loads a song named on the command line after start-up: checked first, so a bad file
// leaves the New song and the reason is shown in a message box. 1 when loaded.
int32_t app_load_song_argument(const char *path);

// The main window's caption: the program's title, the song's file name ("untitled" for a New
// song) and a "*" while the song has unsaved changes. The loop keeps the window's caption so.
void app_caption_text(char *out, int32_t size);

// The zoom a "zoom" setting asks for: 1 to 3, or 0 to follow the display (also for a value
// that is none of these).
int32_t app_zoom_setting(const char *text);

// The quit message's code, kept when the loop sees it.
extern int32_t app_exit_code;

// Writes into every menu item the key that runs it (from the keyboard configuration).
void app_menu_shortcuts();
