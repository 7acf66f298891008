// Helper processes on Windows: not there yet. Plug-ins run inside the program instead
// (plat_child_supported says so, and the VST host takes that as "in process"); the calls
// below refuse, and the timing and priority calls do their own work.
#include <windows.h>

#include "platform/plat.h"

int32_t plat_child_supported() { return 0; }

void *plat_shared_create(int64_t, int32_t *fd) {
    if (fd) *fd = -1;
    return nullptr;
}
void *plat_shared_map(int32_t, int64_t) { return nullptr; }
void plat_shared_release(void *, int64_t, int32_t) {}

int32_t plat_word_wait(uint32_t *word, uint32_t expected, int64_t) {
    // Nobody else shares the word here: it changes only under the caller.
    return *(volatile uint32_t *)word != expected;
}
void plat_word_wake(uint32_t *) {}

int64_t plat_now_ns() {
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (int64_t)((double)now.QuadPart * (1e9 / (double)freq.QuadPart));
}

PlatChild *plat_child_start(const char *const *, const int32_t *, int32_t) { return nullptr; }
int32_t plat_child_alive(PlatChild *) { return 0; }
int32_t plat_child_ended(PlatChild *, PlatProcessResult *) { return 1; }
void plat_child_kill(PlatChild *) {}
void plat_child_release(PlatChild *, int32_t) {}
void plat_child_setup(const int32_t *, int32_t) {}
int32_t plat_child_pid(const PlatChild *) { return 0; }

const char *plat_signal_abbrev(int32_t sig) {
    switch (sig) {
    case 2: return "INT";
    case 4: return "ILL";
    case 8: return "FPE";
    case 11: return "SEGV";
    case 15: return "TERM";
    case 22: return "ABRT";
    default: return "";
    }
}

int32_t plat_thread_audio_priority() {
    // Windows has no real-time class for one thread short of the whole process: the highest
    // ordinary priority.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return 0;
}
