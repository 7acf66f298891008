// The application shell: start-up, the message loop and its redraw, the main window and the
// command dispatcher.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "platform/plat.h"

struct Screen;
struct PlatMenu;

extern PlatWindow *app_window;        // the main window (800 x 600)
extern Screen *app_screen;            // the skinned screen that fills it
extern PlatMenu *app_popup_menus[5];  // File, Plugins, Options, Edit, Sampler
extern PlatAccel *app_accelerators;   // made from the keyboard configuration
extern Relaxed<int32_t> app_ready;     // 1 once start-up has drawn the screen
extern Relaxed<int32_t> app_redrawing; // 1 while app_redraw draws the views

// Every command of the main window: menus, keys and the screen's own.
int32_t app_command(PlatWindow *window, int32_t id);
// Draws what changed and copies it to the window; exclusive against itself and the painting.
void app_redraw();
// The paint handler holds this while it copies the back buffer, so no redraw draws into it.
void app_paint_lock();
void app_paint_unlock();
