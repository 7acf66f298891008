// What the main screen and the application share: the application's state that the screen
// reads (the main window, the screen, the popup menus, whether start-up is done), the paint
// lock and the redraw hold, and the calls the screen makes into the application (its
// command dispatcher, the text dialog), which the application installs at its start.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "platform/plat.h"

struct Screen;
struct PlatMenu;

// ---- State of the shell
extern Relaxed<int32_t> app_quit;       // 1 once the loop has seen the quit message; ends the idle thread
extern Relaxed<int32_t> app_idle_count; // the idle thread's 5 ms sleeps since the loop last found no message
extern Relaxed<int32_t> app_ready;      // 1 once start-up has drawn the screen; painting waits for it
extern Relaxed<int32_t> app_redrawing;  // 1 while app_redraw draws the views
extern PlatWindow *app_window;          // the main window (800 x 600)
extern PlatAccel *app_accelerators;     // made from the keyboard configuration
extern PlatMenu *app_popup_menus[5];    // File, Plugins, Options, Edit, Sampler (menu 600)
extern Screen *app_screen;              // the skinned screen that fills the main window

// ---- Paint lock and redraw hold
// Makes the two locks (once; the application's start-up).
void app_shell_start();
// The paint handler holds this while it copies the back buffer, so no redraw draws into it.
void app_paint_lock();
void app_paint_unlock();
// Keeps any redraw from starting (and waits for one under way) while the song's storage is
// freed under the views: New, deleting a plugin, loading a song; also while the panels are
// rebuilt. The main thread (and the repeat worker, which acts for it); nothing between the
// two may redraw. Holds nest on one thread.
void app_redraw_pause();
void app_redraw_resume();
// Whether the calling thread keeps every other redraw out: it is between an app_redraw_pause
// and its resume, or inside app_redraw.
int32_t app_redraw_held();
// A redraw's own hold: app_redraw runs between the two (0 from enter: no locks yet, no
// redraw). What it calls is held out of other redraws as a pause is.
int32_t app_redraw_enter();
void app_redraw_leave();

// ---- What the screen asks of the application
// The text dialog's modes: what a name accepted renames.
enum { TEXT_RENAME_PLUGIN = 1, TEXT_RENAME_INSTRUMENT = 2 };
struct AppShellOps {
    int32_t (*command)(PlatWindow *window, int32_t id);     // every command of the main window
    intptr_t (*text_dialog)(PlatWindow *owner, int32_t mode); // dialog 900, modal; 1 on OK
};
// The application installs its own at start-up (a test that builds a screen by hand does
// too); until then a command or a dialog does nothing.
void app_install_shell(const AppShellOps *ops);
int32_t app_shell_command(PlatWindow *window, int32_t id);
intptr_t app_shell_text_dialog(PlatWindow *owner, int32_t mode);
