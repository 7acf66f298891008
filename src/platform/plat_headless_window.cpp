// The headless backend: windows are their client surfaces only, input comes from the scripts
// (plat_headless_*), nothing is shown and nobody is asked.
#include <chrono>
#include <thread>

#include "platform/plat_internal.h"

static int32_t plat_headless_start(int32_t *, int32_t *) { return 1; }
static void plat_headless_stop() {}
static int32_t plat_headless_window_open(PlatWindow *) { return 1; }
static void plat_headless_window_close(PlatWindow *) {}
static int32_t plat_headless_window_set_icon(PlatWindow *, const PlatSurface *) { return 1; }
static void plat_headless_window_set_title(PlatWindow *) {}
static void plat_headless_window_position(PlatWindow *) {}
static void plat_headless_window_move(PlatWindow *, int32_t, int32_t) {}
static void plat_headless_window_minimize(PlatWindow *) {}
// Keeps what would be on screen, zoomed, so tests can check presenting (overlays, zoom, the
// blits of other threads shown by the message thread).
static void plat_headless_present(PlatWindow *w) {
    if (!w->present_pending.exchange(0)) return;
    std::lock_guard<std::recursive_mutex> g(w->lock);
    int32_t zw = w->width * w->zoom, zh = w->height * w->zoom;
    if (w->shown && (w->shown->width != zw || w->shown->height != zh)) {
        plat_surface_destroy(w->shown);
        w->shown = nullptr;
    }
    if (!w->shown) w->shown = plat_surface_create(zw, zh);
    if (w->shown) plat_scale_blit(w->shown, plat_window_compose(w), w->zoom);
}

static int32_t plat_headless_read_pixels(PlatWindow *w, PlatSurface *dst) {
    std::lock_guard<std::recursive_mutex> g(w->lock);
    plat_blit(dst, 0, 0, w->client, 0, 0, w->width, w->height);
    return 1;
}

static int32_t plat_headless_read_presented(PlatWindow *w, PlatSurface *dst) {
    std::lock_guard<std::recursive_mutex> g(w->lock);
    if (!w->shown) return 0;
    plat_blit(dst, 0, 0, w->shown, 0, 0, w->shown->width, w->shown->height);
    return 1;
}

static void plat_headless_pump() {}
static void plat_headless_wait(int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
static void plat_headless_capture(int32_t) {}
static void plat_headless_window_zoom(PlatWindow *) {}
static void plat_headless_text_input(PlatWindow *, int32_t) {}
static int32_t plat_headless_display_dpi() { return 96; }
static int32_t plat_headless_ask(PlatWindow *, const char *, const char *, uint32_t) { return 0; }
// The scripted pointer: where the last scripted mouse event put it.
static int32_t plat_headless_pointer(int32_t *x, int32_t *y) {
    *x = plat_input_mouse_x();
    *y = plat_input_mouse_y();
    return 1;
}

// Scripted keys name US positions, and the headless desktop has the US layout.
static int32_t plat_headless_key_letter(int32_t vk) { return vk >= 'A' && vk <= 'Z' ? vk : 0; }

const PlatBackend plat_headless_backend = {
    PLAT_HEADLESS,
    plat_headless_start,
    plat_headless_stop,
    plat_headless_window_open,
    plat_headless_window_close,
    plat_headless_window_set_icon,
    plat_headless_window_set_title,
    plat_headless_window_position,
    plat_headless_window_move,
    plat_headless_window_minimize,
    plat_headless_present,
    plat_headless_read_pixels,
    plat_headless_read_presented,
    plat_headless_pump,
    plat_headless_wait,
    plat_headless_capture,
    plat_headless_window_zoom,
    plat_headless_text_input,
    plat_headless_display_dpi,
    plat_headless_ask,
    plat_headless_pointer,
    plat_headless_key_letter,
};
