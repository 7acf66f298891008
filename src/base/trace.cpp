#include "base/trace.h"

#include <atomic>
#include <cstdarg>

namespace {
// stdout is not a constant, so "not set" stands for it until trace_set_output is called.
std::atomic<bool> g_set{false};
std::atomic<FILE *> g_out{nullptr};

FILE *trace_out() { return g_set.load(std::memory_order_acquire) ? g_out.load(std::memory_order_relaxed) : stdout; }
} // namespace

void trace_printf(const char *fmt, ...) {
    FILE *f = trace_out();
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
}

void trace_set_output(FILE *f) {
    g_out.store(f, std::memory_order_relaxed);
    g_set.store(true, std::memory_order_release);
}

void trace_flush() {
    FILE *f = trace_out();
    if (f) std::fflush(f);
}

void diag_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
