// Threads, sleeping and the short mutex: the same standard-library code on every system (and
// the thread's id from the system, for a priority request that names it).
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/plat_internal.h"

// ---------------------------------------------------------------------------------------------
// Threads and time

// Never 0, which the record keeps for "not started yet".
static int32_t plat_thread_self_os_id() {
#ifdef _WIN32
    return (int32_t)GetCurrentThreadId();
#else
    const int32_t id = (int32_t)gettid();
    return id ? id : -1;
#endif
}

PlatThread *plat_thread_start(PlatThreadFn fn, void *arg) {
    if (!fn) return nullptr;
    PlatThread *t = new (std::nothrow) PlatThread();
    if (!t) return nullptr;
    try {
        t->t = std::thread([t, fn, arg] {
            t->os_id.store(plat_thread_self_os_id(), std::memory_order_release);
            fn(arg);
        });
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits for the function to end, then frees the record, so t must not be used again.
void plat_thread_join(PlatThread *t) {
    if (!t) return;
    if (t->t.joinable()) t->t.join();
    delete t;
}

void plat_thread_detach(PlatThread *t) {
    if (!t) return;
    // the thread writes its id into the record as it starts: the record outlives that
    while (t->t.joinable() && t->os_id.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    if (t->t.joinable()) t->t.detach();
    delete t;
}

void plat_sleep_ms(int32_t ms) {
    // Zero or a negative time only gives up the rest of the time slice.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else std::this_thread::yield();
}

uint32_t plat_ticks_ms() { return plat_now_ms(); }

int64_t plat_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wraps a plain std::mutex, which is not recursive: the thread that holds it must not lock it
// again.
struct PlatMutex {
    std::mutex m;
};
PlatMutex *plat_mutex_create() { return new (std::nothrow) PlatMutex(); }
void plat_mutex_destroy(PlatMutex *m) { delete m; }
void plat_mutex_lock(PlatMutex *m) {
    if (m) m->m.lock();
}
int32_t plat_mutex_trylock(PlatMutex *m) { return m && m->m.try_lock() ? 1 : 0; }
void plat_mutex_unlock(PlatMutex *m) {
    if (m) m->m.unlock();
}

// The idle work of the message loop (plug-in editors).
static std::atomic<PlatIdleHook> plat_idle_hook{nullptr};

void plat_set_idle_hook(PlatIdleHook hook) { plat_idle_hook.store(hook); }

void plat_run_idle_hook() {
    PlatIdleHook h = plat_idle_hook.load();
    if (h) h();
}
