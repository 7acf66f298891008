#include "base/mem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/audio_thread.h"
#include "base/trace.h"

// Each block carries a 16-byte header with its size so that releasing it can be counted.
namespace {
constexpr size_t kHeader = 16;
constexpr size_t kSlack = 16;
std::atomic<int64_t> g_allocated{0};
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_calls{0};
} // namespace

void mem_start() {
#if defined(__GLIBC__)
    // Big blocks (patterns, buffers) straight from the system, always: its pages are zero and
    // are only counted once written, so a pattern nobody writes costs nothing. Left to itself
    // the C library raises this bound after the first big block is freed, and big blocks then
    // come from its heap and are cleared page by page.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    g_allocated.store(0, std::memory_order_relaxed);
    g_held.store(0, std::memory_order_relaxed);
    g_calls.store(0, std::memory_order_relaxed);
}

// The call that is refused once, as memory running out would (tests); 0 for none.
static std::atomic<int64_t> g_fail_at{0};

void mem_fail_once_at(int64_t call) { g_fail_at.store(call, std::memory_order_relaxed); }

void *mem_alloc(int32_t size) {
    if (audio_thread_current()) audio_thread_note_alloc("mem_alloc", size);
    if (size < 0) return nullptr;
    int64_t fail = g_fail_at.load(std::memory_order_relaxed);
    if (fail != 0 && g_calls.load(std::memory_order_relaxed) + 1 == fail) {
        g_fail_at.store(0, std::memory_order_relaxed);
        g_calls.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    size_t total = (size_t)size + kSlack;
    unsigned char *raw = (unsigned char *)std::calloc(1, kHeader + total);
    if (!raw) return nullptr;
    std::memcpy(raw, &total, sizeof total);
    g_allocated.fetch_add((int64_t)total, std::memory_order_relaxed);
    g_held.fetch_add((int64_t)total, std::memory_order_relaxed);
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return raw + kHeader;
}

void mem_free(void *block) {
    if (!block) return;
    if (audio_thread_current()) audio_thread_note_alloc("mem_free", 0);
    unsigned char *raw = (unsigned char *)block - kHeader;
    size_t total;
    std::memcpy(&total, raw, sizeof total);
    g_held.fetch_sub((int64_t)total, std::memory_order_relaxed);
    std::free(raw);
}

void mem_report() {
    trace_printf("%c Allocated mem = %d kb\n", 0xFE, (int)(mem_allocated_bytes() / 1024));
    trace_printf("%c Memory not freed = %d kb\n", 0xFE, (int)(mem_not_freed_bytes() / 1024));
    trace_flush();
}

int64_t mem_allocated_bytes() { return g_allocated.load(std::memory_order_relaxed); }
int64_t mem_not_freed_bytes() { return g_held.load(std::memory_order_relaxed); }
int64_t mem_alloc_calls() { return g_calls.load(std::memory_order_relaxed); }

char *mem_strdup(const char *s) {
    if (!s) s = "";
    size_t n = std::strlen(s);
    char *d = (char *)mem_alloc((int32_t)n + 1);
    // The closing zero needs no copy because the block comes zero-filled.
    if (d) std::memcpy(d, s, n);
    return d;
}
