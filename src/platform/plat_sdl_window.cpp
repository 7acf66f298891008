// The SDL backend: SDL2 windows with a software renderer that show the client surfaces, and SDL
// events turned into the queued Windows messages.
//
// Sections: Start · Windows · Presenting · Events · Message boxes · The table
#include <SDL.h>

#include <SDL_syswm.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "platform/plat_internal.h"

struct PlatSdlWindow {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    SDL_Surface *icon;
    uint32_t focus_before; // a popup: the window that had the keys when it opened (0: none)
};

static PlatSdlWindow *plat_sdl(PlatWindow *w) { return w ? (PlatSdlWindow *)w->native : nullptr; }

// The message loop looks at the queue every 5 ms, and asking SDL for events costs system calls
// each time even when none came. So the loop's sleep waits on the display's connection, and the
// next look asks SDL only when that connection had something to read, when this backend has
// used the display since (a reply can bring events in with it), or every
// plat_sdl_pump_every-th look whatever happens (SDL's own events: signals, devices).
static std::atomic<int32_t> plat_sdl_pump_due{1};
static int32_t plat_sdl_waited = 0; // a wait on the connection found nothing since the last pump
static int32_t plat_sdl_pumps_skipped = 0;
static const int32_t plat_sdl_pump_every = 20;
static int plat_sdl_display_fd = -2; // the display's connection; -1: not X11 (every look asks), -2: not known yet

static void plat_sdl_touch() { plat_sdl_pump_due.store(1, std::memory_order_relaxed); }
void plat_sdl_display_used() { plat_sdl_touch(); }

// The display's connection, found through the first window there is; -1 off X11.
static int plat_sdl_display_connection() {
    if (plat_sdl_display_fd != -2) return plat_sdl_display_fd;
#if defined(SDL_VIDEO_DRIVER_X11)
    PlatWindow *list[PLAT_MAX_WINDOWS];
    plat_window_list(list);
    for (PlatWindow *w : list) {
        PlatSdlWindow *s = plat_sdl(w);
        if (!s || !s->window) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        plat_sdl_display_fd = SDL_GetWindowWMInfo(s->window, &info) && info.subsystem == SDL_SYSWM_X11
                                  ? ConnectionNumber(info.info.x11.display)
                                  : -1;
        return plat_sdl_display_fd;
    }
    return -2;
#else
    plat_sdl_display_fd = -1;
    return -1;
#endif
}
static SDL_Window *plat_sdl_handle(PlatWindow *w) {
    PlatSdlWindow *s = plat_sdl(w);
    return s ? s->window : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start

static int32_t plat_sdl_start(int32_t *screen_w, int32_t *screen_h) {
    // The software renderer draws into the window's own framebuffer: without this SDL builds
    // that framebuffer on a hidden GL renderer and recreates the X window under it, which races
    // with a popup window's first events (BadWindow from the X server).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        diag_printf("video not available: %s\n", SDL_GetError());
        diag_printf("q4: no display: set DISPLAY or run it under a desktop\n");
        return 0;
    }
    // Without a window system SDL falls back to drivers that show nothing: a tracker started
    // there (over SSH, DISPLAY unset) would run invisibly, with a save question at the end that
    // nobody can answer. The headless backend serves tests.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || !SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        diag_printf("q4: no display: set DISPLAY or run it under a desktop\n");
        return 0;
    }
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
        *screen_w = dm.w;
        *screen_h = dm.h;
    }
    // Characters only while an edit control asks for them (plat_text_input).
    SDL_StopTextInput();
    return 1;
}

static void plat_sdl_stop() {
    plat_sdl_touch();
    plat_sdl_display_fd = -2;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---------------------------------------------------------------------------------------------
// Windows

static int32_t plat_sdl_window_open(PlatWindow *w) {
    plat_sdl_touch();
    PlatSdlWindow *s = new (std::nothrow) PlatSdlWindow();
    if (!s) return 0;
    w->native = s;
    uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
    if (w->popup) {
        SDL_Window *f = SDL_GetKeyboardFocus();
        s->focus_before = f ? SDL_GetWindowID(f) : 0;
    }
    // A menu's or box's own window: above the others, not in the task bar.
    if (w->popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
    // Integer zoom happens at presentation: nearest-neighbour, so pixels stay crisp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    s->window = SDL_CreateWindow(w->title, w->x, w->y, w->width * w->zoom, w->height * w->zoom, flags);
    if (s->window) {
        // Software rendering: works under any X server, and reading pixels back returns
        // exactly what the window shows.
        s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
        if (s->renderer)
            s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                           w->width, w->height);
    }
    if (!s->window || !s->renderer || !s->texture) {
        diag_printf("cannot create window: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

static void plat_sdl_window_close(PlatWindow *w) {
    plat_sdl_touch();
    PlatSdlWindow *s = plat_sdl(w);
    if (!s) return;
    if (s->texture) SDL_DestroyTexture(s->texture);
    if (s->renderer) SDL_DestroyRenderer(s->renderer);
    SDL_Window *keys = SDL_GetKeyboardFocus();
    const bool had_keys = s->window && (keys == s->window || !keys);
    if (s->window) SDL_DestroyWindow(s->window);
    if (s->icon) SDL_FreeSurface(s->icon);
    // A box or dialog of its own gives the keys back to the window that had them, as closing
    // it does on Windows; without a window manager they would otherwise go nowhere, and the
    // notes typed next would be lost.
    if (had_keys && s->focus_before) {
        SDL_Window *back = SDL_GetWindowFromID(s->focus_before);
        if (back && !(SDL_GetWindowFlags(back) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) SDL_SetWindowInputFocus(back);
    }
    delete s;
    w->native = nullptr;
}

static void plat_sdl_window_set_title(PlatWindow *w) {
    plat_sdl_touch();
    PlatSdlWindow *sw = plat_sdl(w);
    if (sw && sw->window) SDL_SetWindowTitle(sw->window, w->title);
}

static int32_t plat_sdl_window_set_icon(PlatWindow *w, const PlatSurface *icon) {
    plat_sdl_touch();
    PlatSdlWindow *sw = plat_sdl(w);
    if (!sw || !sw->window) return 1;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, icon->width, icon->height, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return 0;
    for (int32_t y = 0; y < icon->height; y++)
        std::memcpy((uint8_t *)s->pixels + (size_t)y * s->pitch, icon->pixels + (size_t)y * icon->pitch,
                    (size_t)icon->width * 4);
    SDL_SetWindowIcon(sw->window, s);
    if (sw->icon) SDL_FreeSurface(sw->icon);
    sw->icon = s;
    return 1;
}

static void plat_sdl_window_position(PlatWindow *w) {
    plat_sdl_touch();
    PlatSdlWindow *s = plat_sdl(w);
    if (s && s->window) SDL_GetWindowPosition(s->window, &w->x, &w->y);
}

static void plat_sdl_window_move(PlatWindow *w, int32_t x, int32_t y) {
    plat_sdl_touch();
    PlatSdlWindow *s = plat_sdl(w);
    if (s && s->window) SDL_SetWindowPosition(s->window, x, y);
}

static void plat_sdl_window_minimize(PlatWindow *w) {
    plat_sdl_touch();
    PlatSdlWindow *s = plat_sdl(w);
    if (s && s->window) SDL_MinimizeWindow(s->window);
}

// ---------------------------------------------------------------------------------------------
// Presenting

static void plat_sdl_present(PlatWindow *w) {
    PlatSdlWindow *s = plat_sdl(w);
    if (!s || !s->texture || !w->present_pending.exchange(0)) return;
    plat_sdl_touch();
    // Only what the blits changed, where nothing else did: the software renderer draws into
    // the window's own surface, which keeps the rest from the last present.
    SDL_Rect part = {0, 0, 0, 0};
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        const PlatSurface *f = plat_window_compose(w);
        const PlatRect u = w->present_part;
        w->present_part = {0, 0, 0, 0};
        if (!w->present_full.exchange(0) && w->overlay_count == 0 && u.right > u.left && u.bottom > u.top)
            part = {u.left, u.top, u.right - u.left, u.bottom - u.top};
        if (part.w > 0)
            SDL_UpdateTexture(s->texture, &part, f->pixels + (size_t)part.y * f->pitch + part.x, f->pitch * 4);
        else
            SDL_UpdateTexture(s->texture, nullptr, f->pixels, f->pitch * 4);
    }
    if (part.w > 0) {
        const SDL_Rect to = {part.x * w->zoom, part.y * w->zoom, part.w * w->zoom, part.h * w->zoom};
        SDL_RenderCopy(s->renderer, s->texture, &part, &to);
    } else {
        SDL_RenderClear(s->renderer);
        // The whole output: the texture is the client size, the window zoom times that.
        SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr);
    }
    SDL_RenderPresent(s->renderer);
}

static int32_t plat_sdl_read_presented(PlatWindow *w, PlatSurface *dst) {
    plat_sdl_touch();
    PlatSdlWindow *s = plat_sdl(w);
    if (!s || !s->renderer) return 0;
    if (plat_on_main_thread()) plat_sdl_present(w);
    // Read what the renderer holds for the window, converted to our pixel format.
    SDL_Rect r = {0, 0, w->width * w->zoom, w->height * w->zoom};
    if (SDL_RenderReadPixels(s->renderer, &r, SDL_PIXELFORMAT_RGB888, dst->pixels, dst->pitch * 4) != 0) return 0;
    for (int32_t y = 0; y < r.h; y++)
        for (int32_t x = 0; x < r.w; x++) dst->pixels[(size_t)y * dst->pitch + x] &= 0xFFFFFFu;
    return 1;
}

static int32_t plat_sdl_read_pixels(PlatWindow *w, PlatSurface *dst) {
    plat_sdl_touch();
    if (w->zoom <= 1) return plat_sdl_read_presented(w, dst);
    PlatSurface *big = plat_surface_create(w->width * w->zoom, w->height * w->zoom);
    if (!big) return 0;
    int32_t ok = plat_sdl_read_presented(w, big);
    // One pixel of each zoomed block: the client pixel it shows.
    for (int32_t y = 0; ok && y < w->height; y++)
        for (int32_t x = 0; x < w->width; x++)
            dst->pixels[(size_t)y * dst->pitch + x] = big->pixels[(size_t)y * w->zoom * big->pitch + x * w->zoom];
    plat_surface_destroy(big);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Events

// Physical key positions: SDL scancodes (USB usages) to PC set-1 scan codes and the extended bit.
// The key's meaning on the desktop's layout (SDL's keycode) is never used for key messages.
struct PlatSdlKey {
    int32_t sdl, scan, ext;
};

static const PlatSdlKey plat_sdl_keys[] = {
    {SDL_SCANCODE_A, 0x1E, 0},
    {SDL_SCANCODE_B, 0x30, 0},
    {SDL_SCANCODE_C, 0x2E, 0},
    {SDL_SCANCODE_D, 0x20, 0},
    {SDL_SCANCODE_E, 0x12, 0},
    {SDL_SCANCODE_F, 0x21, 0},
    {SDL_SCANCODE_G, 0x22, 0},
    {SDL_SCANCODE_H, 0x23, 0},
    {SDL_SCANCODE_I, 0x17, 0},
    {SDL_SCANCODE_J, 0x24, 0},
    {SDL_SCANCODE_K, 0x25, 0},
    {SDL_SCANCODE_L, 0x26, 0},
    {SDL_SCANCODE_M, 0x32, 0},
    {SDL_SCANCODE_N, 0x31, 0},
    {SDL_SCANCODE_O, 0x18, 0},
    {SDL_SCANCODE_P, 0x19, 0},
    {SDL_SCANCODE_Q, 0x10, 0},
    {SDL_SCANCODE_R, 0x13, 0},
    {SDL_SCANCODE_S, 0x1F, 0},
    {SDL_SCANCODE_T, 0x14, 0},
    {SDL_SCANCODE_U, 0x16, 0},
    {SDL_SCANCODE_V, 0x2F, 0},
    {SDL_SCANCODE_W, 0x11, 0},
    {SDL_SCANCODE_X, 0x2D, 0},
    {SDL_SCANCODE_Y, 0x15, 0},
    {SDL_SCANCODE_Z, 0x2C, 0},
    {SDL_SCANCODE_1, 0x02, 0},
    {SDL_SCANCODE_2, 0x03, 0},
    {SDL_SCANCODE_3, 0x04, 0},
    {SDL_SCANCODE_4, 0x05, 0},
    {SDL_SCANCODE_5, 0x06, 0},
    {SDL_SCANCODE_6, 0x07, 0},
    {SDL_SCANCODE_7, 0x08, 0},
    {SDL_SCANCODE_8, 0x09, 0},
    {SDL_SCANCODE_9, 0x0A, 0},
    {SDL_SCANCODE_0, 0x0B, 0},
    {SDL_SCANCODE_RETURN, 0x1C, 0},
    {SDL_SCANCODE_ESCAPE, 0x01, 0},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0},
    {SDL_SCANCODE_TAB, 0x0F, 0},
    {SDL_SCANCODE_SPACE, 0x39, 0},
    {SDL_SCANCODE_MINUS, 0x0C, 0},
    {SDL_SCANCODE_EQUALS, 0x0D, 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0},
    {SDL_SCANCODE_NONUSHASH, 0x2B, 0},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0},
    {SDL_SCANCODE_GRAVE, 0x29, 0},
    {SDL_SCANCODE_COMMA, 0x33, 0},
    {SDL_SCANCODE_PERIOD, 0x34, 0},
    {SDL_SCANCODE_SLASH, 0x35, 0},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0},
    {SDL_SCANCODE_F1, 0x3B, 0},
    {SDL_SCANCODE_F2, 0x3C, 0},
    {SDL_SCANCODE_F3, 0x3D, 0},
    {SDL_SCANCODE_F4, 0x3E, 0},
    {SDL_SCANCODE_F5, 0x3F, 0},
    {SDL_SCANCODE_F6, 0x40, 0},
    {SDL_SCANCODE_F7, 0x41, 0},
    {SDL_SCANCODE_F8, 0x42, 0},
    {SDL_SCANCODE_F9, 0x43, 0},
    {SDL_SCANCODE_F10, 0x44, 0},
    {SDL_SCANCODE_F11, 0x57, 0},
    {SDL_SCANCODE_F12, 0x58, 0},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 1},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0},
    {SDL_SCANCODE_PAUSE, 0x45, 0},
    {SDL_SCANCODE_INSERT, 0x52, 1},
    {SDL_SCANCODE_HOME, 0x47, 1},
    {SDL_SCANCODE_PAGEUP, 0x49, 1},
    {SDL_SCANCODE_DELETE, 0x53, 1},
    {SDL_SCANCODE_END, 0x4F, 1},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 1},
    {SDL_SCANCODE_RIGHT, 0x4D, 1},
    {SDL_SCANCODE_LEFT, 0x4B, 1},
    {SDL_SCANCODE_DOWN, 0x50, 1},
    {SDL_SCANCODE_UP, 0x48, 1},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 1},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, 1},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 1},
    {SDL_SCANCODE_KP_1, 0x4F, 0},
    {SDL_SCANCODE_KP_2, 0x50, 0},
    {SDL_SCANCODE_KP_3, 0x51, 0},
    {SDL_SCANCODE_KP_4, 0x4B, 0},
    {SDL_SCANCODE_KP_5, 0x4C, 0},
    {SDL_SCANCODE_KP_6, 0x4D, 0},
    {SDL_SCANCODE_KP_7, 0x47, 0},
    {SDL_SCANCODE_KP_8, 0x48, 0},
    {SDL_SCANCODE_KP_9, 0x49, 0},
    {SDL_SCANCODE_KP_0, 0x52, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0},
    {SDL_SCANCODE_APPLICATION, 0x5D, 1},
    {SDL_SCANCODE_LCTRL, 0x1D, 0},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0},
    {SDL_SCANCODE_LALT, 0x38, 0},
    {SDL_SCANCODE_LGUI, 0x5B, 1},
    {SDL_SCANCODE_RCTRL, 0x1D, 1},
    {SDL_SCANCODE_RSHIFT, 0x36, 0},
    {SDL_SCANCODE_RALT, 0x38, 1},
    {SDL_SCANCODE_RGUI, 0x5C, 1},
};

int32_t plat_sdl_scancode_vk(int32_t scancode) {
    for (const auto &k : plat_sdl_keys)
        if (k.sdl == scancode) return plat_key_vk_at(k.scan, k.ext);
    return 0;
}

static PlatWindow *plat_sdl_window_of(uint32_t sdl_id) {
    SDL_Window *sw = SDL_GetWindowFromID(sdl_id);
    PlatWindow *list[PLAT_MAX_WINDOWS];
    plat_window_list(list);
    for (PlatWindow *w : list)
        if (w && plat_sdl_handle(w) == sw) return w;
    return nullptr;
}

void plat_sdl_raise(PlatWindow *w) {
    plat_sdl_touch();
    SDL_Window *sw = plat_sdl_handle(w);
    if (sw) SDL_RaiseWindow(sw);
}

static PlatWindow *plat_sdl_focus_window() {
    SDL_Window *f = SDL_GetKeyboardFocus();
    PlatWindow *list[PLAT_MAX_WINDOWS];
    plat_window_list(list);
    for (PlatWindow *w : list)
        if (w && plat_sdl_handle(w) == f) return w;
    for (PlatWindow *w : list)
        if (w) return w;
    return nullptr;
}

static void plat_sdl_pump() {
    // The plug-in editors' idle goes with the message loop.
    plat_run_idle_hook();
    const int32_t due = plat_sdl_pump_due.exchange(0, std::memory_order_relaxed);
    if (!due && plat_sdl_waited && ++plat_sdl_pumps_skipped < plat_sdl_pump_every) return;
    plat_sdl_pumps_skipped = 0;
    plat_sdl_waited = 0;
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: {
            PlatWindow *w = plat_sdl_focus_window();
            if (w) plat_enqueue(w, PLAT_WM_CLOSE, 0, 0);
            else plat_post_quit(0);
            break;
        }
        case SDL_WINDOWEVENT: {
            PlatWindow *w = plat_sdl_window_of(e.window.windowID);
            if (!w) {
                // A plug-in editor's close box: its owner closes it at the next idle.
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) plat_native_window_mark_closed(e.window.windowID);
                break;
            }
            switch (e.window.event) {
            case SDL_WINDOWEVENT_EXPOSED: plat_window_invalidate(w, nullptr, 0); break;
            case SDL_WINDOWEVENT_MOVED:
                w->x = e.window.data1;
                w->y = e.window.data2;
                break;
            case SDL_WINDOWEVENT_MINIMIZED: w->minimized = 1; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // the renderer's surface is made anew: the next present draws it all
                w->present_full = 1;
                w->present_pending = 1;
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                w->minimized = 0;
                plat_window_invalidate(w, nullptr, 1);
                break;
            case SDL_WINDOWEVENT_CLOSE: plat_enqueue(w, PLAT_WM_CLOSE, 0, 0); break;
            default: break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            PlatWindow *w = plat_sdl_window_of(e.key.windowID);
            if (!w) w = plat_sdl_focus_window();
            if (!w) break;
            for (const auto &k : plat_sdl_keys)
                if (k.sdl == (int32_t)e.key.keysym.scancode) {
                    plat_input_key_position(w, k.scan, k.ext, e.type == SDL_KEYDOWN);
                    break;
                }
            break;
        }
        case SDL_TEXTINPUT: {
            PlatWindow *w = plat_sdl_window_of(e.text.windowID);
            if (!w) break;
            // UTF-8 to the 8-bit code page: ASCII and Latin-1 pass, the rest is dropped.
            const unsigned char *p = (const unsigned char *)e.text.text;
            while (*p) {
                uint32_t c = *p++;
                if (c >= 0xC0 && c < 0xE0 && (*p & 0xC0) == 0x80) c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
                else if (c >= 0x80) {
                    while ((*p & 0xC0) == 0x80) p++;
                    continue;
                }
                if (c < 256) plat_enqueue(w, PLAT_WM_CHAR, c, 1);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            PlatWindow *w = plat_sdl_window_of(e.motion.windowID);
            if (w) plat_input_mouse_move(w, e.motion.x / w->zoom, e.motion.y / w->zoom);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PlatWindow *w = plat_sdl_window_of(e.button.windowID);
            if (!w) break;
            int32_t b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE                                       ? 2
                                                                                                     : -1;
            if (b < 0) break;
            plat_input_mouse_button(w, b, e.type == SDL_MOUSEBUTTONDOWN, e.button.x / w->zoom, e.button.y / w->zoom,
                                    e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2);
            break;
        }
        case SDL_MOUSEWHEEL: {
            PlatWindow *w = plat_sdl_window_of(e.wheel.windowID);
            if (!w || e.wheel.y == 0) break;
            int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            plat_input_wheel(w, y * PLAT_WHEEL_DELTA);
            break;
        }
        default: break;
        }
    }
}

// Not SDL_WaitEventTimeout: SDL wakes a waiting thread by sending an X event to a window it
// remembers, and once that window was a popup that is gone the X server answers BadWindow,
// which ends the process. Waiting on the display's connection sends nothing; it returns when
// the connection has something to read (the next look at the queue then asks SDL), or after ms.
static void plat_sdl_wait(int32_t ms) {
    const int fd = plat_sdl_display_connection();
    if (fd < 0) {
        SDL_Delay((Uint32)(ms > 0 ? ms : 1));
        plat_sdl_touch();
        return;
    }
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, ms > 0 ? ms : 1);
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        // a connection that cannot be waited on would end every wait at once: sleep instead
        plat_sdl_display_fd = -1;
        SDL_Delay((Uint32)(ms > 0 ? ms : 1));
    }
    if (r != 0) plat_sdl_touch(); // input, or a signal: look
    else plat_sdl_waited = 1;
}

static void plat_sdl_capture(int32_t on) {
    plat_sdl_touch();
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

static void plat_sdl_text_input(PlatWindow *, int32_t on) {
    plat_sdl_touch();
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

static void plat_sdl_window_zoom(PlatWindow *w) {
    plat_sdl_touch();
    SDL_Window *sw = plat_sdl_handle(w);
    if (!sw) return;
    SDL_SetWindowSize(sw, w->width * w->zoom, w->height * w->zoom);
    SDL_SetWindowPosition(sw, w->x, w->y);
}

static int32_t plat_sdl_display_dpi() {
    plat_sdl_touch();
    float ddpi = 0, hdpi = 0, vdpi = 0;
    if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0 || hdpi <= 0) return 0;
    return (int32_t)(hdpi + 0.5f);
}

// The desktop's pointer as the display server has it now.
static int32_t plat_sdl_pointer(int32_t *x, int32_t *y) {
    plat_sdl_touch();
    SDL_GetGlobalMouseState(x, y);
    return 1;
}

// The layout's letter on the key at vk's US position, asked of SDL each time (the user may
// switch layouts while the program runs).
static int32_t plat_sdl_key_letter(int32_t vk) {
    plat_sdl_touch();
    for (const auto &k : plat_sdl_keys) {
        if (plat_key_vk_at(k.scan, k.ext) != vk) continue;
        SDL_Keycode c = SDL_GetKeyFromScancode((SDL_Scancode)k.sdl);
        if (c >= 'a' && c <= 'z') return (int32_t)(c - 'a' + 'A');
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Message boxes

static int32_t plat_sdl_ask(PlatWindow *, const char *text, const char *caption, uint32_t flags) {
    plat_sdl_touch();
    const bool yesno = (flags & 0x0F) == PLAT_MB_YESNO;
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDOK, "OK"}};
    SDL_MessageBoxButtonData yn[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDYES, "Yes"},
                                      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDNO, "No"}};
    uint32_t icon = flags & 0xF0;
    uint32_t sflags = icon == PLAT_MB_ICONSTOP      ? SDL_MESSAGEBOX_ERROR
                      : icon == PLAT_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData d = {};
    d.flags = sflags;
    d.window = nullptr; // asked from another thread: no parent owned by the message thread
    d.title = caption;
    d.message = text;
    d.numbuttons = yesno ? 2 : 1;
    d.buttons = yesno ? yn : ok;
    int button = -1;
    if (SDL_ShowMessageBox(&d, &button) == 0 && button >= 0) return button;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The table

const PlatBackend plat_sdl_backend = {
    PLAT_SDL,
    plat_sdl_start,
    plat_sdl_stop,
    plat_sdl_window_open,
    plat_sdl_window_close,
    plat_sdl_window_set_icon,
    plat_sdl_window_set_title,
    plat_sdl_window_position,
    plat_sdl_window_move,
    plat_sdl_window_minimize,
    plat_sdl_present,
    plat_sdl_read_pixels,
    plat_sdl_read_presented,
    plat_sdl_pump,
    plat_sdl_wait,
    plat_sdl_capture,
    plat_sdl_window_zoom,
    plat_sdl_text_input,
    plat_sdl_display_dpi,
    plat_sdl_ask,
    plat_sdl_pointer,
    plat_sdl_key_letter,
};
