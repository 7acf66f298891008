#include "shell/shell.h"

Relaxed<int32_t> app_quit;
Relaxed<int32_t> app_idle_count;
Relaxed<int32_t> app_ready;
Relaxed<int32_t> app_redrawing;
PlatWindow *app_window;
PlatAccel *app_accelerators;
PlatMenu *app_popup_menus[5];
Screen *app_screen;

// One redraw at a time (main loop or idle thread).
static PlatMutex *app_redraw_mutex;
// The back buffer: drawn into by a redraw, or copied out by the paint handler. A redraw lets
// go of it before it copies to the window, so the paint handler (which holds the window's
// surface while it waits for this) and a redraw never wait for each other.
static PlatMutex *app_paint_mutex;
// The holds of the calling thread: its pauses not yet resumed, and the redraw it is drawing.
static thread_local int32_t app_redraw_holds;

void app_shell_start() {
    if (!app_redraw_mutex) app_redraw_mutex = plat_mutex_create();
    if (!app_paint_mutex) app_paint_mutex = plat_mutex_create();
}

void app_paint_lock() {
    if (app_paint_mutex) plat_mutex_lock(app_paint_mutex);
}
void app_paint_unlock() {
    if (app_paint_mutex) plat_mutex_unlock(app_paint_mutex);
}

void app_redraw_pause() {
    // A hold inside a hold (a plugin deleted under the command's hold refreshes the panels,
    // which hold the redraw too) only counts: the mutex is taken once per thread.
    if (app_redraw_holds++ == 0 && app_redraw_mutex) plat_mutex_lock(app_redraw_mutex);
}
void app_redraw_resume() {
    if (--app_redraw_holds == 0 && app_redraw_mutex) plat_mutex_unlock(app_redraw_mutex);
}
int32_t app_redraw_held() { return app_redraw_holds > 0; }

int32_t app_redraw_enter() {
    if (!app_redraw_mutex) return 0;
    plat_mutex_lock(app_redraw_mutex);
    app_redraw_holds++;
    return 1;
}
void app_redraw_leave() {
    app_redraw_holds--;
    plat_mutex_unlock(app_redraw_mutex);
}

static AppShellOps app_shell_ops;

void app_install_shell(const AppShellOps *ops) { app_shell_ops = ops ? *ops : AppShellOps{}; }

int32_t app_shell_command(PlatWindow *window, int32_t id) {
    return app_shell_ops.command ? app_shell_ops.command(window, id) : 0;
}

intptr_t app_shell_text_dialog(PlatWindow *owner, int32_t mode) {
    return app_shell_ops.text_dialog ? app_shell_ops.text_dialog(owner, mode) : 0;
}
