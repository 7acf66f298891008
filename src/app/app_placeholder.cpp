// Stands in for the application shell until it lands (start-up, loop, dispatcher): the main
// screen links against these names. Remove this file when app.cpp defines them.
#include "app/app.h"

PlatWindow *app_window;
Screen *app_screen;
PlatMenu *app_popup_menus[5];
PlatAccel *app_accelerators;
Relaxed<int32_t> app_ready;
Relaxed<int32_t> app_redrawing;

int32_t app_command(PlatWindow *, int32_t) { return 0; }
void app_redraw() {}
void app_paint_lock() {}
void app_paint_unlock() {}
