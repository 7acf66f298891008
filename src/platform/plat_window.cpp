// Windows, the message queue, keys and accelerators, headless input scripts, message boxes, and
// the SDL side of it all (events in, window surfaces out).
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/plat_internal.h"

#define PLAT_MAX_WINDOWS 16
#define PLAT_QUEUE_SIZE 4096
#define PLAT_MAX_ANSWERS 64

struct PlatWindow {
    char title[256];
    PlatWndProc proc;
    void *user;
    int32_t x, y, width, height;
    int32_t minimized;
    PlatSurface *client;
    std::recursive_mutex lock; // the client surface against other threads' blits
    PlatRect invalid;
    int32_t has_invalid, erase;
    std::atomic<int32_t> present_pending{0};
    std::atomic<int32_t> blits{0}; // copies from other threads still using the record
    SDL_Window *sdl_window;
    SDL_Renderer *sdl_renderer;
    SDL_Texture *sdl_texture;
    SDL_Surface *sdl_icon;
};

// Modifier and mouse-button state carried by each queued message, so that plat_key_state
// answers as of the message being handled (Windows' GetKeyState).
enum {
    PLAT_KS_LSHIFT = 1, PLAT_KS_RSHIFT = 2, PLAT_KS_LCTRL = 4, PLAT_KS_RCTRL = 8,
    PLAT_KS_LALT = 16, PLAT_KS_RALT = 32, PLAT_KS_LBUTTON = 64, PLAT_KS_RBUTTON = 128,
    PLAT_KS_MBUTTON = 256,
};

struct PlatQueued {
    PlatMsg msg;
    uint32_t keys;
};

static struct {
    int32_t backend = PLAT_HEADLESS;
    int32_t started = 0;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::thread::id main_thread;
    std::recursive_mutex lock; // queue, window list, key state
    PlatQueued queue[PLAT_QUEUE_SIZE];
    int32_t q_head = 0, q_count = 0;
    int32_t quit_posted = 0, quit_code = 0;
    PlatWindow *windows[PLAT_MAX_WINDOWS] = {};
    PlatWindow *capture = nullptr;
    uint8_t held[256] = {}; // keys held now (sided codes for the modifiers)
    uint32_t async_keys = 0; // modifier/button state as of the newest event
    uint32_t msg_keys = 0;   // as of the message last taken from the queue
    int32_t mouse_x = 0, mouse_y = 0; // screen position
    int32_t screen_w = 1024, screen_h = 768;
    int32_t answers[PLAT_MAX_ANSWERS];
    int32_t answer_head = 0, answer_count = 0;
    std::atomic<int32_t> box_count{0};
} plat;

uint32_t plat_now_ms() {
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plat.t0)
        .count();
}

// ---------------------------------------------------------------------------------------------
// Backend start

int32_t plat_init(int32_t backend) {
    plat_shutdown();
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.t0 = std::chrono::steady_clock::now();
    plat.main_thread = std::this_thread::get_id();
    plat.q_head = plat.q_count = 0;
    plat.quit_posted = 0;
    std::memset(plat.held, 0, sizeof plat.held);
    plat.async_keys = plat.msg_keys = 0;
    plat.answer_head = plat.answer_count = 0;
    plat.box_count = 0;
    plat.capture = nullptr;
    if (backend == PLAT_SDL) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::printf("video not available: %s\n", SDL_GetError());
            plat.backend = PLAT_HEADLESS;
            plat.started = 1;
            return 0;
        }
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
            plat.screen_w = dm.w;
            plat.screen_h = dm.h;
        }
        SDL_StartTextInput();
        plat.backend = PLAT_SDL;
    } else {
        plat.backend = PLAT_HEADLESS;
        plat.screen_w = 1024;
        plat.screen_h = 768;
    }
    plat.started = 1;
    return 1;
}

void plat_shutdown() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat.started) return;
    plat_windows_release_all();
    plat_sound_reset();
    if (plat.backend == PLAT_SDL) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    plat.backend = PLAT_HEADLESS;
    plat.started = 0;
}

int32_t plat_backend() { return plat.backend; }

void plat_headless_set_screen_size(int32_t width, int32_t height) {
    plat.screen_w = width;
    plat.screen_h = height;
}

void plat_screen_size(int32_t *width, int32_t *height) {
    if (width) *width = plat.screen_w;
    if (height) *height = plat.screen_h;
}

// ---------------------------------------------------------------------------------------------
// Queue

static void plat_enqueue(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.q_count >= PLAT_QUEUE_SIZE) return; // a full queue drops, as Windows' does
    PlatQueued &q = plat.queue[(plat.q_head + plat.q_count) % PLAT_QUEUE_SIZE];
    q.msg.window = w;
    q.msg.message = msg;
    q.msg.wparam = wp;
    q.msg.lparam = lp;
    q.msg.time = plat_now_ms();
    q.msg.pt = PlatPoint{plat.mouse_x, plat.mouse_y};
    q.keys = plat.async_keys;
    plat.q_count++;
}

static bool plat_window_alive(PlatWindow *w) {
    if (!w) return false;
    for (auto *x : plat.windows)
        if (x == w) return true;
    return false;
}

int32_t plat_post_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (w && !plat_window_alive(w)) return 0;
    plat_enqueue(w, msg, wparam, lparam);
    return 1;
}

void plat_post_quit(int32_t code) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.quit_posted = 1;
    plat.quit_code = code;
}

intptr_t plat_send_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (!w || !w->proc) return 0;
    return w->proc(w, msg, wparam, lparam);
}

intptr_t plat_dispatch_message(const PlatMsg *m) {
    if (!m || !m->window) return 0;
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(m->window)) return 0;
    }
    return plat_send_message(m->window, m->message, m->wparam, m->lparam);
}

static bool plat_on_main_thread() { return std::this_thread::get_id() == plat.main_thread; }

static void plat_present(PlatWindow *w);
static void plat_present_all();

int32_t plat_peek_message(PlatMsg *m, int32_t remove) {
    if (plat.backend == PLAT_SDL && plat_on_main_thread()) {
        plat_sdl_pump();
        plat_present_all();
    }
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.q_count > 0) {
        PlatQueued &q = plat.queue[plat.q_head];
        if (m) *m = q.msg;
        if (remove) {
            plat.msg_keys = q.keys;
            plat.q_head = (plat.q_head + 1) % PLAT_QUEUE_SIZE;
            plat.q_count--;
        }
        return 1;
    }
    if (plat.quit_posted) {
        if (m) *m = PlatMsg{nullptr, PLAT_WM_QUIT, (uintptr_t)(intptr_t)plat.quit_code, 0, plat_now_ms(),
                            PlatPoint{plat.mouse_x, plat.mouse_y}};
        if (remove) plat.quit_posted = 0;
        return 1;
    }
    // Paint comes last, when nothing else waits; it stays until the window is painted.
    for (PlatWindow *w : plat.windows) {
        if (w && w->has_invalid && !w->minimized) {
            if (m) *m = PlatMsg{w, PLAT_WM_PAINT, 0, 0, plat_now_ms(), PlatPoint{plat.mouse_x, plat.mouse_y}};
            return 1;
        }
    }
    return 0;
}

int32_t plat_get_message(PlatMsg *m) {
    PlatMsg tmp;
    if (!m) m = &tmp;
    for (;;) {
        if (plat_peek_message(m, 1)) return m->message == PLAT_WM_QUIT ? 0 : 1;
        if (plat.backend == PLAT_SDL && plat_on_main_thread()) SDL_WaitEventTimeout(nullptr, 5);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

intptr_t plat_def_window_proc(PlatWindow *w, uint32_t msg, uintptr_t, intptr_t) {
    switch (msg) {
    case PLAT_WM_PAINT:
        if (plat_begin_paint(w, nullptr)) plat_end_paint(w);
        return 0;
    case PLAT_WM_CLOSE:
        plat_window_destroy(w);
        return 0;
    case PLAT_WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Windows

PlatWindow *plat_window_create(const char *title, int32_t width, int32_t height, PlatWndProc proc, void *user) {
    if (width < 1 || height < 1) return nullptr;
    PlatWindow *w = new (std::nothrow) PlatWindow();
    if (!w) return nullptr;
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    w->proc = proc;
    w->user = user;
    w->width = width;
    w->height = height;
    w->x = (plat.screen_w - width) / 2;
    w->y = (plat.screen_h - height) / 2;
    w->client = plat_surface_create(width, height);
    if (!w->client) {
        delete w;
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        int32_t slot = -1;
        for (int32_t i = 0; i < PLAT_MAX_WINDOWS; i++)
            if (!plat.windows[i]) {
                slot = i;
                break;
            }
        if (slot < 0) {
            plat_surface_destroy(w->client);
            delete w;
            return nullptr;
        }
        plat.windows[slot] = w;
    }
    if (plat.backend == PLAT_SDL) {
        w->sdl_window = SDL_CreateWindow(w->title, w->x, w->y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        if (w->sdl_window) {
            // Software rendering: works under any X server, and reading pixels back returns
            // exactly what the window shows.
            w->sdl_renderer = SDL_CreateRenderer(w->sdl_window, -1, SDL_RENDERER_SOFTWARE);
            if (w->sdl_renderer)
                w->sdl_texture = SDL_CreateTexture(w->sdl_renderer, SDL_PIXELFORMAT_RGB888,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height);
        }
        if (!w->sdl_window || !w->sdl_renderer || !w->sdl_texture) {
            std::printf("cannot create window: %s\n", SDL_GetError());
            plat_window_destroy(w);
            return nullptr;
        }
    }
    plat_send_message(w, PLAT_WM_CREATE, 0, 0);
    plat_window_invalidate(w, nullptr, 1);
    return w;
}

static void plat_window_free(PlatWindow *w) {
    if (w->sdl_texture) SDL_DestroyTexture(w->sdl_texture);
    if (w->sdl_renderer) SDL_DestroyRenderer(w->sdl_renderer);
    if (w->sdl_window) SDL_DestroyWindow(w->sdl_window);
    if (w->sdl_icon) SDL_FreeSurface(w->sdl_icon);
    plat_surface_destroy(w->client);
    delete w;
}

int32_t plat_window_destroy(PlatWindow *w) {
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return 0;
    }
    plat_send_message(w, PLAT_WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        for (auto &x : plat.windows)
            if (x == w) x = nullptr;
        if (plat.capture == w) plat.capture = nullptr;
        // Messages still queued for it go nowhere.
        for (int32_t i = 0; i < plat.q_count; i++) {
            PlatQueued &q = plat.queue[(plat.q_head + i) % PLAT_QUEUE_SIZE];
            if (q.msg.window == w) q.msg.window = nullptr;
        }
    }
    // No longer listed, so no new copy can start; wait for those already under way.
    while (w->blits.load() > 0) std::this_thread::yield();
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
    }
    plat_window_free(w);
    return 1;
}

void plat_windows_release_all() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    for (auto &x : plat.windows) {
        if (!x) continue;
        PlatWindow *w = x;
        x = nullptr;
        while (w->blits.load() > 0) std::this_thread::yield();
        plat_window_free(w);
    }
    plat.capture = nullptr;
    plat.q_count = 0;
}

void *plat_window_user(PlatWindow *w) { return w ? w->user : nullptr; }
void plat_window_set_user(PlatWindow *w, void *user) {
    if (w) w->user = user;
}

int32_t plat_window_set_icon(PlatWindow *w, const PlatSurface *icon) {
    if (!w || !icon) return 0;
    if (!w->sdl_window) return 1;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, icon->width, icon->height, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return 0;
    for (int32_t y = 0; y < icon->height; y++)
        std::memcpy((uint8_t *)s->pixels + (size_t)y * s->pitch, icon->pixels + (size_t)y * icon->pitch,
                    (size_t)icon->width * 4);
    SDL_SetWindowIcon(w->sdl_window, s);
    if (w->sdl_icon) SDL_FreeSurface(w->sdl_icon);
    w->sdl_icon = s;
    return 1;
}

int32_t plat_window_rect(PlatWindow *w, PlatRect *r) {
    if (!w || !r) return 0;
    if (w->sdl_window) SDL_GetWindowPosition(w->sdl_window, &w->x, &w->y);
    *r = PlatRect{w->x, w->y, w->x + w->width, w->y + w->height};
    return 1;
}

int32_t plat_window_move(PlatWindow *w, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint) {
    if (!w) return 0;
    (void)width;
    (void)height;
    w->x = x;
    w->y = y;
    if (w->sdl_window) SDL_SetWindowPosition(w->sdl_window, x, y);
    plat_post_message(w, PLAT_WM_MOVE, 0, PLAT_MAKELPARAM(x, y));
    if (repaint) plat_window_invalidate(w, nullptr, 1);
    return 1;
}

int32_t plat_window_minimize(PlatWindow *w) {
    if (!w) return 0;
    w->minimized = 1;
    if (w->sdl_window) SDL_MinimizeWindow(w->sdl_window);
    return 1;
}

int32_t plat_window_is_minimized(PlatWindow *w) { return w ? w->minimized : 0; }

int32_t plat_window_invalidate(PlatWindow *w, const PlatRect *r, int32_t erase) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w)) return 0;
    PlatRect a = r ? *r : PlatRect{0, 0, w->width, w->height};
    if (a.left < 0) a.left = 0;
    if (a.top < 0) a.top = 0;
    if (a.right > w->width) a.right = w->width;
    if (a.bottom > w->height) a.bottom = w->height;
    if (a.right <= a.left || a.bottom <= a.top) return 1;
    if (!w->has_invalid) {
        w->invalid = a;
        w->has_invalid = 1;
    } else {
        PlatRect &u = w->invalid;
        if (a.left < u.left) u.left = a.left;
        if (a.top < u.top) u.top = a.top;
        if (a.right > u.right) u.right = a.right;
        if (a.bottom > u.bottom) u.bottom = a.bottom;
    }
    if (erase) w->erase = 1;
    return 1;
}

PlatSurface *plat_begin_paint(PlatWindow *w, PlatRect *update) {
    int32_t erase;
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return nullptr;
        erase = w->erase;
        w->erase = 0;
        if (update) *update = w->has_invalid ? w->invalid : PlatRect{0, 0, 0, 0};
        w->has_invalid = 0;
    }
    if (erase) plat_send_message(w, PLAT_WM_ERASEBKGND, 0, 0);
    w->lock.lock();
    return w->client;
}

void plat_end_paint(PlatWindow *w) {
    if (!w) return;
    w->present_pending = 1;
    w->lock.unlock();
    if (plat.backend == PLAT_SDL && plat_on_main_thread()) plat_present(w);
}

int32_t plat_window_blit(PlatWindow *w, int32_t dx, int32_t dy, const PlatSurface *src, int32_t sx, int32_t sy,
                         int32_t width, int32_t height) {
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w) || !src) return 0;
        // Counted while still listed: a destroy on another thread waits for this copy.
        w->blits.fetch_add(1);
    }
    // Not under the queue lock: a paint handler holds the surface and may post messages.
    w->lock.lock();
    plat_blit(w->client, dx, dy, src, sx, sy, width, height);
    w->present_pending = 1;
    w->lock.unlock();
    if (plat.backend == PLAT_SDL && plat_on_main_thread()) plat_present(w);
    w->blits.fetch_sub(1);
    return 1;
}

static void plat_present(PlatWindow *w) {
    if (!w->sdl_texture || !w->present_pending.exchange(0)) return;
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        SDL_UpdateTexture(w->sdl_texture, nullptr, w->client->pixels, w->client->pitch * 4);
    }
    SDL_RenderClear(w->sdl_renderer);
    SDL_RenderCopy(w->sdl_renderer, w->sdl_texture, nullptr, nullptr);
    SDL_RenderPresent(w->sdl_renderer);
}

int32_t plat_window_read_pixels(PlatWindow *w, PlatSurface *dst) {
    if (!w || !dst || dst->width < w->width || dst->height < w->height) return 0;
    if (w->sdl_renderer) {
        if (plat_on_main_thread()) plat_present(w);
        // Read what the renderer holds for the window, converted to our pixel format.
        if (SDL_RenderReadPixels(w->sdl_renderer, nullptr, SDL_PIXELFORMAT_RGB888, dst->pixels, dst->pitch * 4) != 0)
            return 0;
        for (int32_t y = 0; y < w->height; y++)
            for (int32_t x = 0; x < w->width; x++) dst->pixels[(size_t)y * dst->pitch + x] &= 0xFFFFFFu;
        return 1;
    }
    std::lock_guard<std::recursive_mutex> g(w->lock);
    plat_blit(dst, 0, 0, w->client, 0, 0, w->width, w->height);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Keys

struct PlatKeyRow {
    int32_t sdl;   // SDL scancode (US layout positions)
    int32_t vk;    // the code the message carries
    int32_t sided; // the sided code for modifiers, else vk
    int32_t scan;  // PC set 1
    int32_t ext;
};

static const PlatKeyRow plat_keys[] = {
    {SDL_SCANCODE_A, 'A', 'A', 0x1E, 0}, {SDL_SCANCODE_B, 'B', 'B', 0x30, 0}, {SDL_SCANCODE_C, 'C', 'C', 0x2E, 0},
    {SDL_SCANCODE_D, 'D', 'D', 0x20, 0}, {SDL_SCANCODE_E, 'E', 'E', 0x12, 0}, {SDL_SCANCODE_F, 'F', 'F', 0x21, 0},
    {SDL_SCANCODE_G, 'G', 'G', 0x22, 0}, {SDL_SCANCODE_H, 'H', 'H', 0x23, 0}, {SDL_SCANCODE_I, 'I', 'I', 0x17, 0},
    {SDL_SCANCODE_J, 'J', 'J', 0x24, 0}, {SDL_SCANCODE_K, 'K', 'K', 0x25, 0}, {SDL_SCANCODE_L, 'L', 'L', 0x26, 0},
    {SDL_SCANCODE_M, 'M', 'M', 0x32, 0}, {SDL_SCANCODE_N, 'N', 'N', 0x31, 0}, {SDL_SCANCODE_O, 'O', 'O', 0x18, 0},
    {SDL_SCANCODE_P, 'P', 'P', 0x19, 0}, {SDL_SCANCODE_Q, 'Q', 'Q', 0x10, 0}, {SDL_SCANCODE_R, 'R', 'R', 0x13, 0},
    {SDL_SCANCODE_S, 'S', 'S', 0x1F, 0}, {SDL_SCANCODE_T, 'T', 'T', 0x14, 0}, {SDL_SCANCODE_U, 'U', 'U', 0x16, 0},
    {SDL_SCANCODE_V, 'V', 'V', 0x2F, 0}, {SDL_SCANCODE_W, 'W', 'W', 0x11, 0}, {SDL_SCANCODE_X, 'X', 'X', 0x2D, 0},
    {SDL_SCANCODE_Y, 'Y', 'Y', 0x15, 0}, {SDL_SCANCODE_Z, 'Z', 'Z', 0x2C, 0},
    {SDL_SCANCODE_1, '1', '1', 0x02, 0}, {SDL_SCANCODE_2, '2', '2', 0x03, 0}, {SDL_SCANCODE_3, '3', '3', 0x04, 0},
    {SDL_SCANCODE_4, '4', '4', 0x05, 0}, {SDL_SCANCODE_5, '5', '5', 0x06, 0}, {SDL_SCANCODE_6, '6', '6', 0x07, 0},
    {SDL_SCANCODE_7, '7', '7', 0x08, 0}, {SDL_SCANCODE_8, '8', '8', 0x09, 0}, {SDL_SCANCODE_9, '9', '9', 0x0A, 0},
    {SDL_SCANCODE_0, '0', '0', 0x0B, 0},
    {SDL_SCANCODE_RETURN, PLAT_VK_RETURN, PLAT_VK_RETURN, 0x1C, 0},
    {SDL_SCANCODE_ESCAPE, PLAT_VK_ESCAPE, PLAT_VK_ESCAPE, 0x01, 0},
    {SDL_SCANCODE_BACKSPACE, PLAT_VK_BACK, PLAT_VK_BACK, 0x0E, 0},
    {SDL_SCANCODE_TAB, PLAT_VK_TAB, PLAT_VK_TAB, 0x0F, 0},
    {SDL_SCANCODE_SPACE, PLAT_VK_SPACE, PLAT_VK_SPACE, 0x39, 0},
    {SDL_SCANCODE_MINUS, PLAT_VK_OEM_MINUS, PLAT_VK_OEM_MINUS, 0x0C, 0},
    {SDL_SCANCODE_EQUALS, PLAT_VK_OEM_PLUS, PLAT_VK_OEM_PLUS, 0x0D, 0},
    {SDL_SCANCODE_LEFTBRACKET, PLAT_VK_OEM_4, PLAT_VK_OEM_4, 0x1A, 0},
    {SDL_SCANCODE_RIGHTBRACKET, PLAT_VK_OEM_6, PLAT_VK_OEM_6, 0x1B, 0},
    {SDL_SCANCODE_BACKSLASH, PLAT_VK_OEM_5, PLAT_VK_OEM_5, 0x2B, 0},
    {SDL_SCANCODE_NONUSHASH, PLAT_VK_OEM_5, PLAT_VK_OEM_5, 0x2B, 0},
    {SDL_SCANCODE_SEMICOLON, PLAT_VK_OEM_1, PLAT_VK_OEM_1, 0x27, 0},
    {SDL_SCANCODE_APOSTROPHE, PLAT_VK_OEM_7, PLAT_VK_OEM_7, 0x28, 0},
    {SDL_SCANCODE_GRAVE, PLAT_VK_OEM_3, PLAT_VK_OEM_3, 0x29, 0},
    {SDL_SCANCODE_COMMA, PLAT_VK_OEM_COMMA, PLAT_VK_OEM_COMMA, 0x33, 0},
    {SDL_SCANCODE_PERIOD, PLAT_VK_OEM_PERIOD, PLAT_VK_OEM_PERIOD, 0x34, 0},
    {SDL_SCANCODE_SLASH, PLAT_VK_OEM_2, PLAT_VK_OEM_2, 0x35, 0},
    {SDL_SCANCODE_CAPSLOCK, PLAT_VK_CAPITAL, PLAT_VK_CAPITAL, 0x3A, 0},
    {SDL_SCANCODE_F1, PLAT_VK_F1, PLAT_VK_F1, 0x3B, 0}, {SDL_SCANCODE_F2, PLAT_VK_F1 + 1, PLAT_VK_F1 + 1, 0x3C, 0},
    {SDL_SCANCODE_F3, PLAT_VK_F1 + 2, PLAT_VK_F1 + 2, 0x3D, 0}, {SDL_SCANCODE_F4, PLAT_VK_F1 + 3, PLAT_VK_F1 + 3, 0x3E, 0},
    {SDL_SCANCODE_F5, PLAT_VK_F1 + 4, PLAT_VK_F1 + 4, 0x3F, 0}, {SDL_SCANCODE_F6, PLAT_VK_F1 + 5, PLAT_VK_F1 + 5, 0x40, 0},
    {SDL_SCANCODE_F7, PLAT_VK_F1 + 6, PLAT_VK_F1 + 6, 0x41, 0}, {SDL_SCANCODE_F8, PLAT_VK_F1 + 7, PLAT_VK_F1 + 7, 0x42, 0},
    {SDL_SCANCODE_F9, PLAT_VK_F1 + 8, PLAT_VK_F1 + 8, 0x43, 0}, {SDL_SCANCODE_F10, PLAT_VK_F1 + 9, PLAT_VK_F1 + 9, 0x44, 0},
    {SDL_SCANCODE_F11, PLAT_VK_F1 + 10, PLAT_VK_F1 + 10, 0x57, 0},
    {SDL_SCANCODE_F12, PLAT_VK_F1 + 11, PLAT_VK_F1 + 11, 0x58, 0},
    {SDL_SCANCODE_PRINTSCREEN, PLAT_VK_SNAPSHOT, PLAT_VK_SNAPSHOT, 0x37, 1},
    {SDL_SCANCODE_SCROLLLOCK, PLAT_VK_SCROLL, PLAT_VK_SCROLL, 0x46, 0},
    {SDL_SCANCODE_PAUSE, PLAT_VK_PAUSE, PLAT_VK_PAUSE, 0x45, 0},
    {SDL_SCANCODE_INSERT, PLAT_VK_INSERT, PLAT_VK_INSERT, 0x52, 1},
    {SDL_SCANCODE_HOME, PLAT_VK_HOME, PLAT_VK_HOME, 0x47, 1},
    {SDL_SCANCODE_PAGEUP, PLAT_VK_PRIOR, PLAT_VK_PRIOR, 0x49, 1},
    {SDL_SCANCODE_DELETE, PLAT_VK_DELETE, PLAT_VK_DELETE, 0x53, 1},
    {SDL_SCANCODE_END, PLAT_VK_END, PLAT_VK_END, 0x4F, 1},
    {SDL_SCANCODE_PAGEDOWN, PLAT_VK_NEXT, PLAT_VK_NEXT, 0x51, 1},
    {SDL_SCANCODE_RIGHT, PLAT_VK_RIGHT, PLAT_VK_RIGHT, 0x4D, 1},
    {SDL_SCANCODE_LEFT, PLAT_VK_LEFT, PLAT_VK_LEFT, 0x4B, 1},
    {SDL_SCANCODE_DOWN, PLAT_VK_DOWN, PLAT_VK_DOWN, 0x50, 1},
    {SDL_SCANCODE_UP, PLAT_VK_UP, PLAT_VK_UP, 0x48, 1},
    {SDL_SCANCODE_NUMLOCKCLEAR, PLAT_VK_NUMLOCK, PLAT_VK_NUMLOCK, 0x45, 1},
    {SDL_SCANCODE_KP_DIVIDE, PLAT_VK_DIVIDE, PLAT_VK_DIVIDE, 0x35, 1},
    {SDL_SCANCODE_KP_MULTIPLY, PLAT_VK_MULTIPLY, PLAT_VK_MULTIPLY, 0x37, 0},
    {SDL_SCANCODE_KP_MINUS, PLAT_VK_SUBTRACT, PLAT_VK_SUBTRACT, 0x4A, 0},
    {SDL_SCANCODE_KP_PLUS, PLAT_VK_ADD, PLAT_VK_ADD, 0x4E, 0},
    {SDL_SCANCODE_KP_ENTER, PLAT_VK_RETURN, PLAT_VK_RETURN, 0x1C, 1},
    {SDL_SCANCODE_KP_1, PLAT_VK_NUMPAD0 + 1, PLAT_VK_NUMPAD0 + 1, 0x4F, 0},
    {SDL_SCANCODE_KP_2, PLAT_VK_NUMPAD0 + 2, PLAT_VK_NUMPAD0 + 2, 0x50, 0},
    {SDL_SCANCODE_KP_3, PLAT_VK_NUMPAD0 + 3, PLAT_VK_NUMPAD0 + 3, 0x51, 0},
    {SDL_SCANCODE_KP_4, PLAT_VK_NUMPAD0 + 4, PLAT_VK_NUMPAD0 + 4, 0x4B, 0},
    {SDL_SCANCODE_KP_5, PLAT_VK_NUMPAD0 + 5, PLAT_VK_NUMPAD0 + 5, 0x4C, 0},
    {SDL_SCANCODE_KP_6, PLAT_VK_NUMPAD0 + 6, PLAT_VK_NUMPAD0 + 6, 0x4D, 0},
    {SDL_SCANCODE_KP_7, PLAT_VK_NUMPAD0 + 7, PLAT_VK_NUMPAD0 + 7, 0x47, 0},
    {SDL_SCANCODE_KP_8, PLAT_VK_NUMPAD0 + 8, PLAT_VK_NUMPAD0 + 8, 0x48, 0},
    {SDL_SCANCODE_KP_9, PLAT_VK_NUMPAD0 + 9, PLAT_VK_NUMPAD0 + 9, 0x49, 0},
    {SDL_SCANCODE_KP_0, PLAT_VK_NUMPAD0, PLAT_VK_NUMPAD0, 0x52, 0},
    {SDL_SCANCODE_KP_PERIOD, PLAT_VK_DECIMAL, PLAT_VK_DECIMAL, 0x53, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, PLAT_VK_OEM_102, PLAT_VK_OEM_102, 0x56, 0},
    {SDL_SCANCODE_APPLICATION, PLAT_VK_APPS, PLAT_VK_APPS, 0x5D, 1},
    {SDL_SCANCODE_LCTRL, PLAT_VK_CONTROL, PLAT_VK_LCONTROL, 0x1D, 0},
    {SDL_SCANCODE_LSHIFT, PLAT_VK_SHIFT, PLAT_VK_LSHIFT, 0x2A, 0},
    {SDL_SCANCODE_LALT, PLAT_VK_MENU, PLAT_VK_LMENU, 0x38, 0},
    {SDL_SCANCODE_LGUI, PLAT_VK_LWIN, PLAT_VK_LWIN, 0x5B, 1},
    {SDL_SCANCODE_RCTRL, PLAT_VK_CONTROL, PLAT_VK_RCONTROL, 0x1D, 1},
    {SDL_SCANCODE_RSHIFT, PLAT_VK_SHIFT, PLAT_VK_RSHIFT, 0x36, 0},
    {SDL_SCANCODE_RALT, PLAT_VK_MENU, PLAT_VK_RMENU, 0x38, 1},
    {SDL_SCANCODE_RGUI, PLAT_VK_RWIN, PLAT_VK_RWIN, 0x5C, 1},
};

static uint32_t plat_ks_bit(int32_t sided) {
    switch (sided) {
    case PLAT_VK_LSHIFT: return PLAT_KS_LSHIFT;
    case PLAT_VK_RSHIFT: return PLAT_KS_RSHIFT;
    case PLAT_VK_LCONTROL: return PLAT_KS_LCTRL;
    case PLAT_VK_RCONTROL: return PLAT_KS_RCTRL;
    case PLAT_VK_LMENU: return PLAT_KS_LALT;
    case PLAT_VK_RMENU: return PLAT_KS_RALT;
    default: return 0;
    }
}

// One key event from either backend: updates the held keys and queues the Windows message.
static void plat_key_event(PlatWindow *w, const PlatKeyRow &k, int32_t down) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    int32_t previous = plat.held[k.sided & 0xFF];
    plat.held[k.sided & 0xFF] = down ? 1 : 0;
    uint32_t bit = plat_ks_bit(k.sided);
    if (bit) plat.async_keys = down ? (plat.async_keys | bit) : (plat.async_keys & ~bit);
    bool alt = (plat.async_keys & (PLAT_KS_LALT | PLAT_KS_RALT)) != 0;
    bool ctrl = (plat.async_keys & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) != 0;
    // Windows makes system-key messages of keys pressed with Alt (and of Alt itself, and F10).
    bool sys = (alt && !ctrl) || k.vk == PLAT_VK_F1 + 9 || (!down && k.vk == PLAT_VK_MENU && !ctrl);
    uint32_t lp = 1u | ((uint32_t)(k.scan & 0xFF) << 16);
    if (k.ext) lp |= PLAT_KEY_LPARAM_EXTENDED;
    if (sys && alt) lp |= PLAT_KEY_LPARAM_ALT;
    if (!down || previous) lp |= PLAT_KEY_LPARAM_PREVIOUS;
    if (!down) lp |= PLAT_KEY_LPARAM_UP;
    uint32_t msg = down ? (sys ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN) : (sys ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    if (!down && !previous) return; // a release of a key never pressed here (focus came later)
    plat_enqueue(w, msg, (uintptr_t)k.vk, (intptr_t)(int32_t)lp);
}

void plat_headless_key(PlatWindow *w, int32_t vk, int32_t down) {
    const PlatKeyRow *row = nullptr;
    for (const auto &k : plat_keys)
        if (k.sided == vk) {
            row = &k;
            break;
        }
    if (!row)
        for (const auto &k : plat_keys)
            if (k.vk == vk) {
                row = &k;
                break;
            }
    PlatKeyRow other = {0, vk & 0xFF, vk & 0xFF, 0, 0};
    plat_key_event(w, row ? *row : other, down);
}

void plat_headless_char(PlatWindow *w, int32_t ch) { plat_post_message(w, PLAT_WM_CHAR, (uintptr_t)(ch & 0xFF), 1); }

int32_t plat_key_state(int32_t vk) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    uint32_t ks = plat.msg_keys;
    switch (vk) {
    case PLAT_VK_SHIFT: return (ks & (PLAT_KS_LSHIFT | PLAT_KS_RSHIFT)) != 0;
    case PLAT_VK_CONTROL: return (ks & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) != 0;
    case PLAT_VK_MENU: return (ks & (PLAT_KS_LALT | PLAT_KS_RALT)) != 0;
    case PLAT_VK_LBUTTON: return (ks & PLAT_KS_LBUTTON) != 0;
    case PLAT_VK_RBUTTON: return (ks & PLAT_KS_RBUTTON) != 0;
    case PLAT_VK_MBUTTON: return (ks & PLAT_KS_MBUTTON) != 0;
    default:
        if (plat_ks_bit(vk)) return (ks & plat_ks_bit(vk)) != 0;
        return vk >= 0 && vk < 256 ? plat.held[vk] : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

static uintptr_t plat_mouse_wparam() {
    uint32_t ks = plat.async_keys;
    uintptr_t wp = 0;
    if (ks & PLAT_KS_LBUTTON) wp |= PLAT_MK_LBUTTON;
    if (ks & PLAT_KS_RBUTTON) wp |= PLAT_MK_RBUTTON;
    if (ks & PLAT_KS_MBUTTON) wp |= PLAT_MK_MBUTTON;
    if (ks & (PLAT_KS_LSHIFT | PLAT_KS_RSHIFT)) wp |= PLAT_MK_SHIFT;
    if (ks & (PLAT_KS_LCTRL | PLAT_KS_RCTRL)) wp |= PLAT_MK_CONTROL;
    return wp;
}

static PlatWindow *plat_mouse_target(PlatWindow *w) {
    return plat.capture ? plat.capture : w;
}

static void plat_mouse_pos(PlatWindow *w, int32_t x, int32_t y) {
    plat.mouse_x = w->x + x;
    plat.mouse_y = w->y + y;
}

void plat_headless_mouse_move(PlatWindow *w, int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w)) return;
    plat_mouse_pos(w, x, y);
    PlatWindow *t = plat_mouse_target(w);
    plat_enqueue(t, PLAT_WM_MOUSEMOVE, plat_mouse_wparam(),
                 PLAT_MAKELPARAM(plat.mouse_x - t->x, plat.mouse_y - t->y));
}

void plat_headless_mouse_button(PlatWindow *w, int32_t button, int32_t down, int32_t x, int32_t y,
                                int32_t double_click) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w) || button < 0 || button > 2) return;
    plat_mouse_pos(w, x, y);
    static const uint32_t bits[3] = {PLAT_KS_LBUTTON, PLAT_KS_RBUTTON, PLAT_KS_MBUTTON};
    static const uint32_t downs[3] = {PLAT_WM_LBUTTONDOWN, PLAT_WM_RBUTTONDOWN, PLAT_WM_MBUTTONDOWN};
    plat.async_keys = down ? (plat.async_keys | bits[button]) : (plat.async_keys & ~bits[button]);
    uint32_t msg = downs[button] + (down ? (double_click ? 2 : 0) : 1);
    PlatWindow *t = plat_mouse_target(w);
    plat_enqueue(t, msg, plat_mouse_wparam(), PLAT_MAKELPARAM(plat.mouse_x - t->x, plat.mouse_y - t->y));
}

void plat_headless_wheel(PlatWindow *w, int32_t delta) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w)) return;
    plat_enqueue(plat_mouse_target(w), PLAT_WM_MOUSEWHEEL, PLAT_MAKEWPARAM(plat_mouse_wparam(), delta),
                 PLAT_MAKELPARAM(plat.mouse_x, plat.mouse_y));
}

int32_t plat_set_capture(PlatWindow *w) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w)) return 0;
    plat.capture = w;
    if (plat.backend == PLAT_SDL) SDL_CaptureMouse(SDL_TRUE);
    return 1;
}

int32_t plat_release_capture() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.capture = nullptr;
    if (plat.backend == PLAT_SDL) SDL_CaptureMouse(SDL_FALSE);
    return 1;
}

PlatWindow *plat_get_capture() { return plat.capture; }

// ---------------------------------------------------------------------------------------------
// Accelerators

struct PlatAccel {
    int32_t count;
    PlatAccelEntry *entries;
};

PlatAccel *plat_accel_create(const PlatAccelEntry *entries, int32_t count) {
    if (!entries || count < 1 || count > 65536) return nullptr;
    PlatAccel *a = (PlatAccel *)std::calloc(1, sizeof(PlatAccel));
    if (!a) return nullptr;
    a->entries = (PlatAccelEntry *)std::calloc((size_t)count, sizeof(PlatAccelEntry));
    if (!a->entries) {
        std::free(a);
        return nullptr;
    }
    std::memcpy(a->entries, entries, sizeof(PlatAccelEntry) * (size_t)count);
    a->count = count;
    return a;
}

void plat_accel_destroy(PlatAccel *a) {
    if (!a) return;
    std::free(a->entries);
    std::free(a);
}

int32_t plat_accel_lookup(const PlatAccel *a, int32_t vk, int32_t modifiers) {
    if (!a) return 0;
    const int32_t mods = modifiers & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT);
    for (int32_t i = 0; i < a->count; i++) {
        const PlatAccelEntry &e = a->entries[i];
        if (!(e.fVirt & PLAT_FVIRTKEY)) continue;
        if (e.key == (uint16_t)vk && (e.fVirt & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT)) == mods) return e.cmd;
    }
    return 0;
}

int32_t plat_translate_accelerator(PlatWindow *w, const PlatAccel *a, const PlatMsg *m) {
    if (!a || !m) return 0;
    if (m->message != PLAT_WM_KEYDOWN && m->message != PLAT_WM_SYSKEYDOWN) return 0;
    int32_t mods = 0;
    if (plat_key_state(PLAT_VK_SHIFT)) mods |= PLAT_FSHIFT;
    if (plat_key_state(PLAT_VK_CONTROL)) mods |= PLAT_FCONTROL;
    if (plat_key_state(PLAT_VK_MENU)) mods |= PLAT_FALT;
    const int32_t vk = (int32_t)(m->wparam & 0xFFFF);
    // The first entry in table order wins, as in Windows; a command id of 0 is still a match.
    for (int32_t i = 0; i < a->count; i++) {
        const PlatAccelEntry &e = a->entries[i];
        if (!(e.fVirt & PLAT_FVIRTKEY)) continue;
        if (e.key != (uint16_t)vk || (e.fVirt & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT)) != mods) continue;
        PlatWindow *target = w ? w : m->window;
        if (!target) return 0;
        plat_send_message(target, PLAT_WM_COMMAND, PLAT_MAKEWPARAM(e.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Message boxes

void plat_headless_answer(int32_t id) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.answer_count >= PLAT_MAX_ANSWERS) return;
    plat.answers[(plat.answer_head + plat.answer_count) % PLAT_MAX_ANSWERS] = id;
    plat.answer_count++;
}

void plat_headless_clear_answers() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.answer_head = plat.answer_count = 0;
}

int32_t plat_message_box_count() { return plat.box_count; }

int32_t plat_message_box(PlatWindow *owner, const char *text, const char *caption, uint32_t flags) {
    plat.box_count++;
    const bool yesno = (flags & 0x0F) == PLAT_MB_YESNO;
    if (!text) text = "";
    if (!caption) caption = "";
    std::printf("[%s] %s\n", caption, text);
    std::fflush(stdout);
    {
        // Scripted answers come first on both backends, so tests never wait for a person.
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (plat.answer_count > 0) {
            int32_t a = plat.answers[plat.answer_head];
            plat.answer_head = (plat.answer_head + 1) % PLAT_MAX_ANSWERS;
            plat.answer_count--;
            return a;
        }
    }
    if (plat.backend == PLAT_SDL) {
        SDL_MessageBoxButtonData ok[1] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                           PLAT_IDOK, "OK"}};
        SDL_MessageBoxButtonData yn[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDYES, "Yes"},
                                          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDNO, "No"}};
        uint32_t icon = flags & 0xF0;
        uint32_t sflags = icon == PLAT_MB_ICONSTOP ? SDL_MESSAGEBOX_ERROR
                          : icon == PLAT_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                        : SDL_MESSAGEBOX_INFORMATION;
        SDL_MessageBoxData d = {};
        d.flags = sflags;
        d.window = owner && plat_window_alive(owner) ? owner->sdl_window : nullptr;
        d.title = caption;
        d.message = text;
        d.numbuttons = yesno ? 2 : 1;
        d.buttons = yesno ? yn : ok;
        int button = -1;
        if (SDL_ShowMessageBox(&d, &button) == 0 && button >= 0) return button;
    }
    return yesno ? PLAT_IDNO : PLAT_IDOK;
}

void plat_fatal(PlatWindow *owner, const char *text, const char *caption) {
    plat_message_box(owner, text, caption, PLAT_MB_OK | PLAT_MB_ICONSTOP);
    std::fflush(nullptr);
    // The audio and redraw threads may still run: leave without running destructors under them.
    std::_Exit(0);
}

// ---------------------------------------------------------------------------------------------
// SDL events

static PlatWindow *plat_window_of(uint32_t sdl_id) {
    SDL_Window *sw = SDL_GetWindowFromID(sdl_id);
    for (PlatWindow *w : plat.windows)
        if (w && w->sdl_window == sw) return w;
    return nullptr;
}

static PlatWindow *plat_focus_window() {
    SDL_Window *f = SDL_GetKeyboardFocus();
    for (PlatWindow *w : plat.windows)
        if (w && w->sdl_window == f) return w;
    for (PlatWindow *w : plat.windows)
        if (w) return w;
    return nullptr;
}

void plat_sdl_pump() {
    plat_run_idle_hook();
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: {
            PlatWindow *w = plat_focus_window();
            if (w) plat_enqueue(w, PLAT_WM_CLOSE, 0, 0);
            else plat_post_quit(0);
            break;
        }
        case SDL_WINDOWEVENT: {
            PlatWindow *w = plat_window_of(e.window.windowID);
            if (!w) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_EXPOSED: plat_window_invalidate(w, nullptr, 0); break;
            case SDL_WINDOWEVENT_MOVED:
                w->x = e.window.data1;
                w->y = e.window.data2;
                break;
            case SDL_WINDOWEVENT_MINIMIZED: w->minimized = 1; break;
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
            PlatWindow *w = plat_window_of(e.key.windowID);
            if (!w) w = plat_focus_window();
            if (!w) break;
            for (const auto &k : plat_keys)
                if (k.sdl == (int32_t)e.key.keysym.scancode) {
                    plat_key_event(w, k, e.type == SDL_KEYDOWN);
                    break;
                }
            break;
        }
        case SDL_TEXTINPUT: {
            PlatWindow *w = plat_window_of(e.text.windowID);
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
            PlatWindow *w = plat_window_of(e.motion.windowID);
            if (!w) break;
            plat_mouse_pos(w, e.motion.x, e.motion.y);
            PlatWindow *t = plat_mouse_target(w);
            plat_enqueue(t, PLAT_WM_MOUSEMOVE, plat_mouse_wparam(),
                         PLAT_MAKELPARAM(plat.mouse_x - t->x, plat.mouse_y - t->y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PlatWindow *w = plat_window_of(e.button.windowID);
            if (!w) break;
            int32_t b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE                                       ? 2
                                                                                                     : -1;
            if (b < 0) break;
            plat_headless_mouse_button(w, b, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y,
                                       e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2);
            break;
        }
        case SDL_MOUSEWHEEL: {
            PlatWindow *w = plat_window_of(e.wheel.windowID);
            if (!w || e.wheel.y == 0) break;
            int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            plat_headless_wheel(w, y * PLAT_WHEEL_DELTA);
            break;
        }
        default: break;
        }
    }
}

static void plat_present_all() {
    PlatWindow *list[PLAT_MAX_WINDOWS];
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        std::memcpy(list, plat.windows, sizeof list);
    }
    for (PlatWindow *w : list)
        if (w) plat_present(w);
}
