/*
 * Keeps a nesting depth for each thread, above zero while that thread is inside marked audio work,
 * and one count of noted allocations shared by all threads.
 */
#include "base/audio_thread.h"

#include <atomic>
#include <cstdlib>

#include "base/trace.h"

#if defined(Q4_AUDIO_ALLOC_ABORT)
#include <sanitizer/common_interface_defs.h>
#endif

static thread_local int32_t audio_depth;
static std::atomic<int64_t> audio_allocs{0};

void audio_thread_enter() { audio_depth++; }
void audio_thread_leave() {
    // A leave without a matching enter is ignored: a depth of -1 would make the next enter give 0
    // and go unseen.
    if (audio_depth > 0) audio_depth--;
}
bool audio_thread_current() { return audio_depth > 0; }

void audio_thread_note_alloc(const char *what, int64_t bytes) {
    audio_allocs.fetch_add(1, std::memory_order_relaxed);
#if defined(Q4_AUDIO_ALLOC_ABORT)
    // Leave the audio thread first: the report itself must not land here again.
    audio_depth = 0;
    diag_printf("%s of %lld bytes on the audio thread\n", what, (long long)bytes);
    __sanitizer_print_stack_trace();
    std::abort();
#else
    (void)what;
    (void)bytes;
#endif
}

int64_t audio_thread_alloc_count() { return audio_allocs.load(std::memory_order_relaxed); }
