// Native windows for plug-ins' own editors: a captioned SDL window whose X11 window id the
// plug-in opens its editor on (the convention of Linux VST 2 hosts). The plug-in draws into
// it and reads its input itself; the tracker only creates, sizes and destroys it.
#include <SDL.h>
#include <SDL_syswm.h>

#include <new>

#include "platform/plat.h"
#include "platform/plat_internal.h"

struct PlatNativeWindow {
    SDL_Window *window;
    uintptr_t id;
    int32_t close_requested;
};

// The open ones, so the event pump can tell their close boxes from the program's windows.
#define PLAT_NATIVE_MAX 256
static PlatNativeWindow *plat_natives[PLAT_NATIVE_MAX];

static void plat_native_remember(PlatNativeWindow *n) {
    for (PlatNativeWindow *&slot : plat_natives)
        if (!slot) {
            slot = n;
            return;
        }
}

int32_t plat_native_windows_available() {
    if (plat_backend() != PLAT_SDL) return 0;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && SDL_strcmp(driver, "x11") == 0;
}

PlatNativeWindow *plat_native_window_create(const char *title, int32_t width, int32_t height) {
    // Only a real desktop has windows to offer; headless runs get none.
    if (!plat_native_windows_available()) return nullptr;
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return nullptr;
    plat_sdl_display_used();
    SDL_Window *w = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, SDL_WINDOW_SHOWN);
    if (!w) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
        PlatNativeWindow *n = new (std::nothrow) PlatNativeWindow{w, (uintptr_t)info.info.x11.window, 0};
        if (n) {
            plat_native_remember(n);
            return n;
        }
    }
#endif
    // Not X11 (Wayland, another system): editors cannot be embedded here.
    SDL_DestroyWindow(w);
    return nullptr;
}

uintptr_t plat_native_window_id(const PlatNativeWindow *w) { return w ? w->id : 0; }

int32_t plat_native_window_resize(PlatNativeWindow *w, int32_t width, int32_t height) {
    if (!w || width < 1 || height < 1 || width > 8192 || height > 8192) return 0;
    plat_sdl_display_used();
    SDL_SetWindowSize(w->window, width, height);
    return 1;
}

int32_t plat_native_window_size(const PlatNativeWindow *w, int32_t *width, int32_t *height) {
    if (!w) return 0;
    SDL_GetWindowSize(w->window, width, height);
    return 1;
}

void plat_native_window_destroy(PlatNativeWindow *w) {
    if (!w) return;
    for (PlatNativeWindow *&slot : plat_natives)
        if (slot == w) slot = nullptr;
    plat_sdl_display_used();
    SDL_DestroyWindow(w->window);
    delete w;
}

void plat_native_window_set_title(PlatNativeWindow *w, const char *title) {
    if (!w) return;
    plat_sdl_display_used();
    SDL_SetWindowTitle(w->window, title ? title : "");
}

int32_t plat_native_window_close_requested(PlatNativeWindow *w) {
    if (!w || !w->close_requested) return 0;
    w->close_requested = 0;
    return 1;
}

void plat_native_window_post_close(PlatNativeWindow *w) {
    if (!w) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(w->window);
    SDL_PushEvent(&e);
    plat_sdl_display_used();
}

int32_t plat_native_window_mark_closed(uint32_t sdl_id) {
    SDL_Window *sw = SDL_GetWindowFromID(sdl_id);
    if (!sw) return 0;
    for (PlatNativeWindow *n : plat_natives)
        if (n && n->window == sw) {
            n->close_requested = 1;
            return 1;
        }
    return 0;
}

void plat_native_windows_below(PlatWindow *w) {
    if (!w || plat_backend() != PLAT_SDL) return;
    for (PlatNativeWindow *n : plat_natives)
        if (n) {
            plat_sdl_raise(w);
            return;
        }
}
