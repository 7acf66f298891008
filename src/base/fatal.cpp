#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/trace.h"

static std::atomic<FatalHook> g_hook{nullptr};

void fatal_set_hook(FatalHook hook) { g_hook.store(hook, std::memory_order_release); }

void fatal_error(const char *text) {
    FatalHook hook = g_hook.load(std::memory_order_acquire);
    if (hook) hook(text);
    diag_printf("%s\n", text ? text : "");
    std::fflush(nullptr);
    // Other threads (audio, redraw) may still run: leave without running destructors under them.
    std::_Exit(1);
}
