// Windows and the message queue, shared by every backend: starting a backend, the queue and the
// message loop, window records, painting and blits, capture, accelerators and message boxes.
// What a backend does natively goes through its PlatBackend table (plat_internal.h).
//
// Sections: Backend start · Queue and message loop · Windows (with zoom and text input) ·
// Painting and blits · Overlays and presentation helpers · Capture · Accelerators ·
// Message boxes (the scripted answers; the boxes themselves are plat_box.cpp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "base/trace.h"
#include "platform/plat_internal.h"

// Carries events from a backend to window procedures and finished pictures back to the screen.
// Events are copied into a ring queue, the message loop takes them out one at a time, and dispatch
// calls the window's procedure on the looping thread. Invalid areas stay in the window record and
// become paint messages once the queue is empty. The thread that calls plat_init becomes the
// message thread: it pumps the backend and presents, while other threads may post and blit and
// leave a pending flag for it. plat.lock guards the queue and window list, and each window's own
// lock guards its surface. Code that needs both takes the window's lock first.
#define PLAT_QUEUE_SIZE 4096
#define PLAT_MAX_ANSWERS 64

struct PlatQueued {
    PlatMsg msg;
    uint32_t keys; // modifier and button state as of the event (see plat_key_state)
};

static struct {
    // Starts as the headless table and returns to it after shutdown, so calls through ops have a
    // table to go to even before plat_init.
    const PlatBackend *ops = &plat_headless_backend;
    int32_t started = 0;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    // A default id matches no running thread, so until plat_init runs plat_on_main_thread is false
    // everywhere and nothing is pumped.
    std::thread::id main_thread;
    // Recursive because holders call helpers that take it again: plat_post_message holds it while
    // plat_enqueue locks it.
    std::recursive_mutex lock; // queue, window list, key state
    PlatQueued queue[PLAT_QUEUE_SIZE];
    int32_t q_head = 0, q_count = 0;
    int32_t quit_posted = 0, quit_code = 0;
    PlatWindow *windows[PLAT_MAX_WINDOWS] = {};
    PlatWindow *capture = nullptr;
    int32_t screen_w = 1024, screen_h = 768;
    int32_t answers[PLAT_MAX_ANSWERS];
    int32_t answer_head = 0, answer_count = 0;
    std::atomic<int32_t> box_count{0};
    int32_t text_input = 0;
} plat;

// Counts from t0, which plat_init resets. The 32-bit value wraps after about 49.7 days, so compare
// two times by unsigned subtraction, not by which is larger.
uint32_t plat_now_ms() {
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plat.t0)
        .count();
}

std::recursive_mutex &plat_queue_lock() { return plat.lock; }

bool plat_on_main_thread() { return std::this_thread::get_id() == plat.main_thread; }

// ---------------------------------------------------------------------------------------------
// Backend start

// The backends this system has: a desktop backend that is not built here (or not linked: the
// lean platform has none) starts headless, and plat_init says it failed.
static const PlatBackend *plat_backend_table(int32_t backend) {
#ifdef _WIN32
    if (backend == PLAT_WIN32) return &plat_win32_backend;
#else
    if (backend == PLAT_SDL && plat_desktop.backend) return plat_desktop.backend;
#endif
    return &plat_headless_backend;
}

// Returns 1 if the requested backend started. On 0 the platform is still usable, but runs
// headless. Any earlier session is shut down first, so windows from before this call are gone.
int32_t plat_init(int32_t backend) {
    plat_shutdown();
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.t0 = std::chrono::steady_clock::now();
    plat.main_thread = std::this_thread::get_id();
    plat.q_head = plat.q_count = 0;
    plat.quit_posted = 0;
    plat_input_reset();
    plat.answer_head = plat.answer_count = 0;
    plat.box_count = 0;
    plat.capture = nullptr;
    plat.ops = plat_backend_table(backend);
    // Defaults only: start gets pointers to both fields and can replace them with the real screen
    // size.
    plat.screen_w = 1024;
    plat.screen_h = 768;
    plat.text_input = 0;
    plat.started = 1;
    // The first test catches a desktop backend that resolved to the headless table. It skips the
    // start call here, so headless is started once, in the fallback, and the caller still learns
    // of the failure.
    if ((backend != PLAT_HEADLESS && plat.ops == &plat_headless_backend) || !plat.ops->start(&plat.screen_w, &plat.screen_h)) {
        plat.ops = &plat_headless_backend;
        plat.ops->start(&plat.screen_w, &plat.screen_h);
        return 0;
    }
    return 1;
}

void plat_shutdown() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat.started) return;
    // Windows go before stop, because freeing each one calls the backend's window_close, which
    // needs a backend that is still running.
    plat_windows_release_all();
    plat_ui_release();
    plat_sound_reset();
    plat.ops->stop();
    plat.ops = &plat_headless_backend;
    plat.started = 0;
}

int32_t plat_backend() { return plat.ops->id; }

void plat_headless_set_screen_size(int32_t width, int32_t height) {
    plat.screen_w = width;
    plat.screen_h = height;
}

void plat_screen_size(int32_t *width, int32_t *height) {
    if (width) *width = plat.screen_w;
    if (height) *height = plat.screen_h;
}

// ---------------------------------------------------------------------------------------------
// Queue and message loop

void plat_enqueue(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.q_count >= PLAT_QUEUE_SIZE) return; // a full queue drops, as Windows' does
    // The free slot lies count places after the head, wrapped: with head 4094 and count 3 the slot
    // is 4097 % 4096 = 1.
    PlatQueued &q = plat.queue[(plat.q_head + plat.q_count) % PLAT_QUEUE_SIZE];
    q.msg.window = w;
    q.msg.message = msg;
    q.msg.wparam = wp;
    q.msg.lparam = lp;
    q.msg.time = plat_now_ms();
    q.msg.pt = PlatPoint{plat_input_mouse_x(), plat_input_mouse_y()};
    // Key state is stored with the message because the user may have let go of a key by the time
    // the loop takes it out. plat_peek_message restores this snapshot on removal.
    q.keys = plat_input_take_keys();
    plat.q_count++;
}

// Compares pointers without following them, so a pointer to a freed window may be passed. It takes
// no lock: a caller that acts on the answer must hold plat.lock, or the window may go in between.
bool plat_window_alive(PlatWindow *w) {
    if (!w) return false;
    for (auto *x : plat.windows)
        if (x == w) return true;
    return false;
}

// The out array must have room for PLAT_MAX_WINDOWS pointers. Free slots come through as nulls,
// which the caller has to skip.
void plat_window_list(PlatWindow **out) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    std::memcpy(out, plat.windows, sizeof plat.windows);
}

// A null window is allowed and queues a message for no window, which plat_dispatch_message
// ignores. A window that is no longer listed gives 0.
int32_t plat_post_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (w && !plat_window_alive(w)) return 0;
    plat_enqueue(w, msg, wparam, lparam);
    return 1;
}

// Quit is a flag and not a queue entry, so a full queue can't drop it and messages already waiting
// are delivered first. Posting twice before it is read keeps the later code.
void plat_post_quit(int32_t code) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.quit_posted = 1;
    plat.quit_code = code;
}

// Calls the procedure directly on the calling thread, past the queue, and returns its result. A
// null window or one without a procedure gives 0.
intptr_t plat_send_message(PlatWindow *w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (!w || !w->proc) return 0;
    return w->proc(w, msg, wparam, lparam);
}

intptr_t plat_dispatch_message(const PlatMsg *m) {
    if (!m || !m->window) return 0;
    {
        // The lock covers only the check and is released before the procedure runs, so a slow
        // handler doesn't stop other threads from posting.
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(m->window)) return 0;
    }
    return plat_send_message(m->window, m->message, m->wparam, m->lparam);
}

// Looks in a fixed order: queued messages, then quit, then paint. With remove at 0 the message
// stays and the current key state is left alone. Returns 0 when nothing waits.
int32_t plat_peek_message(PlatMsg *m, int32_t remove) {
    if (plat_on_main_thread()) {
        // Pumping first lets fresh native events into the queue for this very look. Presenting
        // next shows what other threads have blitted. Both run before the lock is taken, since a
        // present needs window locks.
        plat.ops->pump();
        plat_present_all();
    }
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.q_count > 0) {
        PlatQueued &q = plat.queue[plat.q_head];
        if (m) *m = q.msg;
        if (remove) {
            plat_input_set_message_keys(q.keys);
            plat.q_head = (plat.q_head + 1) % PLAT_QUEUE_SIZE;
            plat.q_count--;
        }
        return 1;
    }
    const PlatPoint pt{plat_input_mouse_x(), plat_input_mouse_y()};
    if (plat.quit_posted) {
        // The cast through intptr_t keeps the sign, so an exit code of -1 reads back as -1 when
        // wparam is narrowed to 32 bits.
        if (m) *m = PlatMsg{nullptr, PLAT_WM_QUIT, (uintptr_t)(intptr_t)plat.quit_code, 0, plat_now_ms(), pt};
        if (remove) plat.quit_posted = 0;
        return 1;
    }
    // Paint comes last, when nothing else waits; it stays until the window is painted.
    for (PlatWindow *w : plat.windows) {
        // Nothing is cleared here, whatever remove says: plat_begin_paint clears has_invalid. A
        // handler that ignores the paint message gets it again at each look and keeps the loop
        // busy. Minimized windows keep their invalid area for later.
        if (w && w->has_invalid && !w->minimized) {
            if (m) *m = PlatMsg{w, PLAT_WM_PAINT, 0, 0, plat_now_ms(), pt};
            return 1;
        }
    }
    return 0;
}

// Blocks until a message comes. Returns 0 for quit and 1 for anything else, so it can drive a
// while loop. A null m still takes the message off the queue.
int32_t plat_get_message(PlatMsg *m) {
    PlatMsg tmp;
    if (!m) m = &tmp;
    for (;;) {
        if (plat_peek_message(m, 1)) return m->message == PLAT_WM_QUIT ? 0 : 1;
        plat_wait_events(5);
    }
}

// The message loop's sleep between looks at an empty queue: ms in full, as a plain sleep would,
// but on the desktop spent waiting on the window system, which tells the next look whether
// anything came.
void plat_loop_sleep(int32_t ms) {
    if (!plat_on_main_thread() || plat_backend() != PLAT_SDL) {
        plat_sleep_ms(ms);
        return;
    }
    // The backend's wait may return early when an event comes, so the rest is slept off. With ms
    // at 10 and an event after 3 ms, about 7 ms remain.
    const int64_t end = plat_now_us() + (int64_t)ms * 1000;
    plat.ops->wait(ms);
    const int64_t left = end - plat_now_us();
    if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
}

void plat_wait_events(int32_t ms) {
    // Other threads ignore ms and sleep 1 ms, as waiting on the window system belongs to the
    // message thread.
    if (plat_on_main_thread()) plat.ops->wait(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

intptr_t plat_def_window_proc(PlatWindow *w, uint32_t msg, uintptr_t, intptr_t) {
    switch (msg) {
    case PLAT_WM_PAINT:
        // The empty begin and end pair marks the area as painted. Without it the same paint
        // message would come back forever.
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

static PlatWindow *plat_window_make(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                                    PlatWndProc proc, void *user, int32_t popup, int32_t zoom) {
    if (width < 1 || height < 1) return nullptr;
    PlatWindow *w = new (std::nothrow) PlatWindow();
    if (!w) return nullptr;
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    w->proc = proc;
    w->user = user;
    w->width = width;
    w->height = height;
    w->x = x;
    w->y = y;
    w->popup = popup;
    w->zoom = zoom < 1 ? 1 : zoom;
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
    if (!plat.ops->window_open(w)) {
        // The window is already listed, so the full destroy path is needed to unlist it. The
        // procedure therefore gets a destroy message without having had a create message.
        plat_window_destroy(w);
        return nullptr;
    }
    plat_send_message(w, PLAT_WM_CREATE, 0, 0);
    // The erase flag makes the first paint send an erase message before drawing.
    plat_window_invalidate(w, nullptr, 1);
    return w;
}

PlatWindow *plat_window_create(const char *title, int32_t width, int32_t height, PlatWndProc proc, void *user) {
    // Centred on the screen: 800 by 600 on 1024 by 768 lands at 112, 84.
    return plat_window_make(title, (plat.screen_w - width) / 2, (plat.screen_h - height) / 2, width, height, proc,
                            user, 0, 1);
}

PlatWindow *plat_window_create_popup(int32_t x, int32_t y, int32_t width, int32_t height, int32_t zoom) {
    return plat_window_make("", x, y, width, height, plat_def_window_proc, nullptr, 1, zoom);
}

// The window must already be off the list with no blit under way, since nothing here waits or
// locks. The native side closes first, while the surfaces still exist.
static void plat_window_free(PlatWindow *w) {
    plat.ops->window_close(w);
    plat_surface_destroy(w->client);
    plat_surface_destroy(w->frame);
    plat_surface_destroy(w->shown);
    delete w;
}

int32_t plat_window_destroy(PlatWindow *w) {
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return 0;
    }
    // Sent without the lock and while the window is still listed, so the handler can still use
    // calls that check for a live window.
    plat_send_message(w, PLAT_WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        for (auto &x : plat.windows)
            if (x == w) x = nullptr;
        if (plat.capture == w) plat.capture = nullptr;
        // Messages still queued for it go nowhere.
        for (int32_t i = 0; i < plat.q_count; i++) {
            PlatQueued &q = plat.queue[(plat.q_head + i) % PLAT_QUEUE_SIZE];
            // Entries are blanked, not removed, which keeps the ring in order. The loop still
            // receives them, and dispatch drops them for having no window.
            if (q.msg.window == w) q.msg.window = nullptr;
        }
    }
    // No longer listed, so no new copy can start; wait for those already under way.
    while (w->blits.load() > 0) std::this_thread::yield();
    {
        // An empty lock and unlock waits for another thread that still holds the surface, such as
        // one between begin and end paint. The guard must be gone before the window's memory is
        // freed.
        std::lock_guard<std::recursive_mutex> g(w->lock);
    }
    plat_window_free(w);
    return 1;
}

// Unlike plat_window_destroy it sends no destroy messages, so procedures don't run during
// shutdown. The whole queue is emptied, including messages for no window.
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

void plat_window_set_title(PlatWindow *w, const char *title) {
    if (!w) return;
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    plat.ops->window_set_title(w);
}

const char *plat_window_title(PlatWindow *w) { return w ? w->title : ""; }

int32_t plat_window_set_icon(PlatWindow *w, const PlatSurface *icon) {
    if (!w || !icon) return 0;
    return plat.ops->window_set_icon(w, icon);
}

int32_t plat_window_rect(PlatWindow *w, PlatRect *r) {
    if (!w || !r) return 0;
    // Gives the backend the chance to update x and y before they are read, as the user may have
    // dragged the window. The rectangle is in screen pixels, so the size is multiplied by the
    // zoom.
    plat.ops->window_position(w);
    *r = PlatRect{w->x, w->y, w->x + w->width * w->zoom, w->y + w->height * w->zoom};
    return 1;
}

// Only the position changes: the size arguments are ignored. The move message is queued, not sent,
// so the procedure sees it later.
int32_t plat_window_move(PlatWindow *w, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint) {
    if (!w) return 0;
    (void)width;
    (void)height;
    w->x = x;
    w->y = y;
    plat.ops->window_move(w, x, y);
    plat_post_message(w, PLAT_WM_MOVE, 0, PLAT_MAKELPARAM(x, y));
    if (repaint) plat_window_invalidate(w, nullptr, 1);
    return 1;
}

int32_t plat_window_minimize(PlatWindow *w) {
    if (!w) return 0;
    w->minimized = 1;
    plat.ops->window_minimize(w);
    return 1;
}

int32_t plat_window_is_minimized(PlatWindow *w) { return w ? w->minimized : 0; }

int32_t plat_display_zoom_auto() {
    if (plat.ops->id == PLAT_HEADLESS) return 1;
    int32_t dpi = plat.ops->display_dpi();
    // Rounds to the nearest multiple of 96 dpi: 144 gives 192 / 96 = 2, while 143 gives 1. With no
    // dpi known, a screen at least 2000 pixels high counts as 2.
    int32_t z = dpi > 0 ? (dpi + 48) / 96 : (plat.screen_h >= 2000 ? 2 : 1);
    if (z > 3) z = 3;
    while (z > 1 && (800 * z > plat.screen_w || 600 * z > plat.screen_h)) z--;
    return z < 1 ? 1 : z;
}

int32_t plat_window_set_zoom(PlatWindow *w, int32_t zoom) {
    if (zoom < 1 || zoom > 3) return 0;
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return 0;
    }
    if (zoom == w->zoom) return 1;
    plat.ops->window_position(w);
    // About the centre, kept on the screen.
    const int32_t cx = w->x + w->width * w->zoom / 2, cy = w->y + w->height * w->zoom / 2;
    int32_t x = cx - w->width * zoom / 2, y = cy - w->height * zoom / 2;
    // Right and bottom are corrected before left and top, so a window larger than the screen keeps
    // its top left corner visible. For example, 800 by 600 at 100, 100 has its centre at 500, 400.
    // Zoom 2 would put it at -300, -200, which becomes 0, 0.
    if (x + w->width * zoom > plat.screen_w) x = plat.screen_w - w->width * zoom;
    if (y + w->height * zoom > plat.screen_h) y = plat.screen_h - w->height * zoom;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        w->zoom = zoom;
        w->x = x;
        w->y = y;
    }
    plat.ops->window_zoom(w);
    w->present_full = 1;
    w->present_pending = 1;
    if (plat_on_main_thread()) plat.ops->present(w);
    return 1;
}

int32_t plat_window_zoom(PlatWindow *w) { return w ? w->zoom : 1; }

void plat_text_input(PlatWindow *w, int32_t on) {
    plat.text_input = on ? 1 : 0;
    plat.ops->text_input(w, plat.text_input);
}

int32_t plat_text_input_active() { return plat.text_input; }

// Adds a client area to what must be repainted; null means the whole window. The area is clipped
// first, and one that ends up empty changes nothing but still returns 1.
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
        // One rectangle covers all invalid areas, so it can take in clean pixels: 0, 0, 10, 10
        // joined with 90, 90, 100, 100 becomes 0, 0, 100, 100.
        PlatRect &u = w->invalid;
        if (a.left < u.left) u.left = a.left;
        if (a.top < u.top) u.top = a.top;
        if (a.right > u.right) u.right = a.right;
        if (a.bottom > u.bottom) u.bottom = a.bottom;
    }
    if (erase) w->erase = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Painting and blits

PlatSurface *plat_begin_paint(PlatWindow *w, PlatRect *update) {
    int32_t erase;
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return nullptr;
        erase = w->erase;
        w->erase = 0;
        if (update) *update = w->has_invalid ? w->invalid : PlatRect{0, 0, 0, 0};
        // Cleared before drawing, not after, so an area invalidated while the handler paints leads
        // to another paint message.
        w->has_invalid = 0;
    }
    // Sent before the window's lock is taken, so the erase handler runs without holding up blits
    // from other threads.
    if (erase) plat_send_message(w, PLAT_WM_ERASEBKGND, 0, 0);
    w->lock.lock();
    return w->client;
}

// Presents at once on the message thread. On another thread the pending flag waits for the next
// plat_peek_message there.
void plat_end_paint(PlatWindow *w) {
    if (!w) return;
    w->present_full = 1;
    w->present_pending = 1;
    w->lock.unlock();
    if (plat_on_main_thread()) plat.ops->present(w);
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
    {
        // Grows the changed area by this copy, clipped to the client: in a window 100 wide, dx 90
        // with width 20 covers 90 to 100, and dx -5 covers 0 to 15. An empty present_part is
        // replaced, not joined, or its zeros would stretch the area to the corner.
        PlatRect &u = w->present_part;
        const int32_t l = dx < 0 ? 0 : dx, t = dy < 0 ? 0 : dy;
        const int32_t r = dx + width > w->width ? w->width : dx + width, b = dy + height > w->height ? w->height : dy + height;
        if (r > l && b > t) {
            if (u.right <= u.left || u.bottom <= u.top) u = {l, t, r, b};
            else u = {l < u.left ? l : u.left, t < u.top ? t : u.top, r > u.right ? r : u.right, b > u.bottom ? b : u.bottom};
        }
    }
    w->present_pending = 1;
    w->lock.unlock();
    // Other threads' copies are shown by the message thread at its next message check.
    if (plat_on_main_thread() && w->present_held.load() == 0) plat.ops->present(w);
    // Must be the last use of w: once the count drops to 0, a waiting destroy may free the window.
    w->blits.fetch_sub(1);
    return 1;
}

// Holds nest, and a blit on the message thread skips its present while the count is above 0.
// Several blits can so appear in one step.
void plat_window_hold_present(PlatWindow *w, int32_t hold) {
    {
        std::lock_guard<std::recursive_mutex> g(plat.lock);
        if (!plat_window_alive(w)) return;
        if (hold) {
            w->present_held.fetch_add(1);
            return;
        }
        // The order of the tests matters. A release without a hold stops before the count could go
        // negative, the decrement happens on any thread, and only the last release on the message
        // thread goes on to present.
        if (w->present_held.load() <= 0 || w->present_held.fetch_sub(1) != 1 || !plat_on_main_thread()) return;
        // Counted while still listed, as a blit is: a destroy waits for this present.
        w->blits.fetch_add(1);
    }
    // Not under the queue lock: the present takes the window's, which a paint handler holds
    // while it takes the queue's.
    plat.ops->present(w);
    w->blits.fetch_sub(1);
}

void plat_present_all() {
    PlatWindow *list[PLAT_MAX_WINDOWS];
    // Works on a copy of the list so that plat.lock is free during the presents, which take window
    // locks.
    plat_window_list(list);
    for (PlatWindow *w : list)
        if (w) plat.ops->present(w);
}

int32_t plat_window_read_pixels(PlatWindow *w, PlatSurface *dst) {
    if (!w || !dst || dst->width < w->width || dst->height < w->height) return 0;
    return plat.ops->read_pixels(w, dst);
}

int32_t plat_window_read_presented(PlatWindow *w, PlatSurface *dst) {
    // This reads the zoomed picture, so dst must be that large: 1600 by 1200 for an 800 by 600
    // window at zoom 2. plat_window_read_pixels needs only the client size.
    if (!w || !dst || dst->width < w->width * w->zoom || dst->height < w->height * w->zoom) return 0;
    return plat.ops->read_presented(w, dst);
}

// ---------------------------------------------------------------------------------------------
// Overlays and presentation helpers

const PlatSurface *plat_window_compose(PlatWindow *w) {
    if (w->overlay_count == 0) return w->client;
    if (!w->frame) w->frame = plat_surface_create(w->width, w->height);
    if (!w->frame) return w->client;
    plat_blit(w->frame, 0, 0, w->client, 0, 0, w->width, w->height);
    // Drawn in the order they were added, so later overlays cover earlier ones.
    for (int32_t i = 0; i < w->overlay_count; i++) {
        const PlatWindow::Overlay &o = w->overlays[i];
        plat_blit(w->frame, o.x, o.y, o.s, 0, 0, o.s->width, o.s->height);
    }
    return w->frame;
}

int32_t plat_window_add_overlay(PlatWindow *w, const PlatSurface *s, int32_t x, int32_t y) {
    if (!w || !s || w->overlay_count >= (int32_t)(sizeof w->overlays / sizeof w->overlays[0])) return 0;
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        // Only the pointer is kept, so the surface must live until it is removed from the window.
        w->overlays[w->overlay_count++] = PlatWindow::Overlay{s, x, y};
    }
    plat_window_overlay_changed(w);
    return 1;
}

void plat_window_remove_overlay(PlatWindow *w, const PlatSurface *s) {
    if (!w) return;
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        for (int32_t i = 0; i < w->overlay_count; i++)
            if (w->overlays[i].s == s) {
                // Closing the gap keeps the drawing order of the rest. Only the first match goes,
                // so a surface added twice must be removed twice.
                for (int32_t j = i + 1; j < w->overlay_count; j++) w->overlays[j - 1] = w->overlays[j];
                w->overlay_count--;
                break;
            }
    }
    plat_window_overlay_changed(w);
}

int32_t plat_window_move_overlay(PlatWindow *w, const PlatSurface *s, int32_t x, int32_t y) {
    if (!w) return 0;
    int32_t found = 0;
    {
        std::lock_guard<std::recursive_mutex> g(w->lock);
        for (int32_t i = 0; i < w->overlay_count; i++)
            if (w->overlays[i].s == s) {
                w->overlays[i].x = x;
                w->overlays[i].y = y;
                found = 1;
                break;
            }
    }
    if (found) plat_window_overlay_changed(w);
    return found;
}

PlatPoint plat_pointer_screen() {
    PlatPoint p{plat_input_mouse_x(), plat_input_mouse_y()};
    int32_t x, y;
    // The pointer entry is optional. If it is absent or fails, the last position known to the
    // input code stands.
    if (plat.ops->pointer && plat.ops->pointer(&x, &y)) p = PlatPoint{x, y};
    return p;
}

int32_t plat_layout_letter(int32_t vk) { return plat_key_letter(vk); }

int32_t plat_key_letter(int32_t vk) {
    if (vk >= '0' && vk <= '9') return vk; // some layouts put the digits on Shift
    if (plat.ops->key_letter) return plat.ops->key_letter(vk);
    // Without a layout from the backend, a letter key stands for itself and any other key gives 0.
    return vk >= 'A' && vk <= 'Z' ? vk : 0;
}

void plat_window_overlay_changed(PlatWindow *w) {
    if (!w) return;
    // A full present is needed because the place an overlay has left must be shown again too, and
    // present_part only tracks blits.
    w->present_full = 1;
    w->present_pending = 1;
    if (plat_on_main_thread()) plat.ops->present(w);
}

void plat_scale_blit(PlatSurface *dst, const PlatSurface *src, int32_t zoom) {
    if (zoom <= 1) {
        plat_blit(dst, 0, 0, src, 0, 0, src->width, src->height);
        return;
    }
    // Clipped to dst, so a target smaller than the zoomed picture cuts off the right and bottom
    // edges.
    int32_t h = src->height * zoom < dst->height ? src->height * zoom : dst->height;
    int32_t w = src->width * zoom < dst->width ? src->width * zoom : dst->width;
    for (int32_t y = 0; y < h; y++) {
        const uint32_t *in = src->pixels + (size_t)(y / zoom) * src->pitch;
        uint32_t *out = dst->pixels + (size_t)y * dst->pitch;
        // Repeats each source pixel zoom times: at zoom 2, x 4 and 5 both read source pixel 2.
        // Rows repeat in the same way through y / zoom.
        for (int32_t x = 0; x < w; x++) out[x] = in[x / zoom];
    }
}

// ---------------------------------------------------------------------------------------------
// Capture

int32_t plat_set_capture(PlatWindow *w) {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (!plat_window_alive(w)) return 0;
    plat.capture = w;
    plat.ops->capture(1);
    return 1;
}

int32_t plat_release_capture() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    plat.capture = nullptr;
    plat.ops->capture(0);
    return 1;
}

PlatWindow *plat_get_capture() { return plat.capture; }

// ---------------------------------------------------------------------------------------------
// Accelerators

struct PlatAccel {
    int32_t count;
    PlatAccelEntry *entries;
};

// Copies the entries, so the caller's table may go afterwards. The result is freed with
// plat_accel_destroy. An empty table or one above 65536 entries gives null.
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

// Returns the command id, or 0 for no match, so a command with id 0 can't be told from a miss.
// plat_translate_accelerator runs its own loop for that reason.
int32_t plat_accel_lookup(const PlatAccel *a, int32_t vk, int32_t modifiers) {
    if (!a) return 0;
    const int32_t mods = modifiers & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT);
    for (int32_t i = 0; i < a->count; i++) {
        const PlatAccelEntry &e = a->entries[i];
        if (!(e.fVirt & PLAT_FVIRTKEY)) continue;
        // Modifiers must match exactly: an entry for Control and S is not found when Shift is down
        // as well.
        if (e.key == (uint16_t)vk && (e.fVirt & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT)) == mods) return e.cmd;
    }
    return 0;
}

// Call it after taking m from the queue and before taking the next message, because the removal
// sets the key state for m. On 1 the command has already been handled, so the caller should not
// dispatch m too.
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
        // The 1 in the high word marks the command as coming from an accelerator, as in Windows.
        // It is sent, not queued, so the handler has finished before this returns.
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

void plat_message_box_counted() { plat.box_count++; }

// Returns 0 when no answer is waiting, so 0 is of no use as a scripted answer.
int32_t plat_headless_take_answer() {
    std::lock_guard<std::recursive_mutex> g(plat.lock);
    if (plat.answer_count <= 0) return 0;
    int32_t a = plat.answers[plat.answer_head];
    plat.answer_head = (plat.answer_head + 1) % PLAT_MAX_ANSWERS;
    plat.answer_count--;
    return a;
}

int32_t plat_backend_ask(PlatWindow *owner, const char *text, const char *caption, uint32_t flags) {
    return plat.ops->ask(owner, text, caption, flags);
}

// plat_message_box itself is drawn and run in plat_box.cpp.

void plat_fatal(PlatWindow *owner, const char *text, const char *caption) {
    plat_message_box(owner, text, caption, PLAT_MB_OK | PLAT_MB_ICONSTOP);
    // _Exit does not flush stdio buffers, so without this the last trace or log output could be
    // lost.
    std::fflush(nullptr);
    // The audio and redraw threads may still run: leave without running destructors under them.
    std::_Exit(1);
}
