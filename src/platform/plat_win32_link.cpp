// Helper processes that serve the program while they run, on Windows: shared memory (a file
// mapping backed by the paging file), wake-ups on words of it through events, and the process
// itself, in a job that ends it with the program.
//
// A "descriptor" here is a handle's value (Windows keeps handle values within 32 bits so that
// 32- and 64-bit processes can share them). The helper inherits exactly the handles it is
// given, under the same values, and learns them from its environment: descriptor 3, 4, … in
// Q4_CHILD_HANDLES, the program's own process (to end with it) in Q4_CHILD_PARENT.
//
// WaitOnAddress does not reach across processes, so each block keeps a few auto-reset events
// of its own, one per word that is waited on: the first wait or wake on a word claims an event
// for its offset in a table at the end of the block, which both sides read. The events are
// made with the block and handed to the helper with it, so a wait or a wake never creates
// anything.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"

int32_t plat_child_supported() { return 1; }

// ---- shared blocks ----

#define PLAT_LINK_WORDS 8     // words of one block that can be waited on
#define PLAT_LINK_BLOCKS 512  // blocks open at once (the program's and those it was given)
#define PLAT_LINK_MAGIC 0x4B4E4C57u

// At the end of the mapping, after the caller's bytes. The helper writes here too: the
// program takes nothing from it but the claims, and a damaged claim costs only wake-ups of
// that block (the waits are bounded).
struct PlatLinkTrailer {
    uint32_t magic;
    uint32_t claims[PLAT_LINK_WORDS];   // a word's offset + 1; 0 while free
    uint64_t events[PLAT_LINK_WORDS];   // the events' handle values in the helper
};

struct PlatLinkBlock {
    std::atomic<char *> base;           // null: the slot is free
    std::atomic<int32_t> taken;         // the slot is being filled or emptied
    int64_t bytes;
    PlatLinkTrailer *trailer;
    HANDLE mapping;                     // the program's side only (the helper's is its descriptor)
    HANDLE events[PLAT_LINK_WORDS];
    std::atomic<uint32_t> claimed[PLAT_LINK_WORDS]; // this side's copy of the claims it uses
};

// Filled and emptied by the threads that create and release blocks; looked up, without a
// lock, by every wait and wake (a block is released only after its users have stopped).
static PlatLinkBlock plat_link_blocks[PLAT_LINK_BLOCKS];

static int64_t plat_link_trailer_at(int64_t bytes) { return (bytes + 63) & ~(int64_t)63; }
static int64_t plat_link_mapping_bytes(int64_t bytes) {
    return plat_link_trailer_at(bytes) + (int64_t)sizeof(PlatLinkTrailer);
}

static PlatLinkBlock *plat_link_take_slot() {
    for (PlatLinkBlock &b : plat_link_blocks) {
        int32_t free_slot = 0;
        if (b.base.load(std::memory_order_acquire) == nullptr && b.taken.compare_exchange_strong(free_slot, 1))
            return &b;
    }
    return nullptr;
}

static void plat_link_publish(PlatLinkBlock *b, char *base, int64_t bytes, HANDLE mapping, const HANDLE *events) {
    b->bytes = bytes;
    b->trailer = (PlatLinkTrailer *)(base + plat_link_trailer_at(bytes));
    b->mapping = mapping;
    for (int32_t i = 0; i < PLAT_LINK_WORDS; i++) {
        b->events[i] = events[i];
        b->claimed[i].store(0, std::memory_order_relaxed);
    }
    b->base.store(base, std::memory_order_release);
}

static PlatLinkBlock *plat_link_find_base(const void *addr) {
    for (PlatLinkBlock &b : plat_link_blocks)
        if (b.base.load(std::memory_order_acquire) == (char *)addr) return &b;
    return nullptr;
}

// The block holding the word; none when it is in no shared block of ours.
static PlatLinkBlock *plat_link_find_word(const uint32_t *word) {
    const char *w = (const char *)word;
    for (PlatLinkBlock &b : plat_link_blocks) {
        char *base = b.base.load(std::memory_order_acquire);
        if (base && w >= base && w + 4 <= base + b.bytes) return &b;
    }
    return nullptr;
}

// The event of the word: the claim this side made before, or the word's claim in the table,
// or a free place claimed for it (both sides may race for one: the compare-exchange decides).
static HANDLE plat_link_event(const uint32_t *word) {
    PlatLinkBlock *b = plat_link_find_word(word);
    if (!b) return nullptr;
    uint32_t key = (uint32_t)((const char *)word - b->base.load(std::memory_order_relaxed)) + 1;
    for (int32_t i = 0; i < PLAT_LINK_WORDS; i++)
        if (b->claimed[i].load(std::memory_order_relaxed) == key) return b->events[i];
    for (int32_t i = 0; i < PLAT_LINK_WORDS; i++) {
        uint32_t seen = __atomic_load_n(&b->trailer->claims[i], __ATOMIC_ACQUIRE);
        if (seen == 0) {
            uint32_t none = 0;
            if (__atomic_compare_exchange_n(&b->trailer->claims[i], &none, key, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                seen = key;
            else
                seen = none;
        }
        if (seen == key) {
            b->claimed[i].store(key, std::memory_order_relaxed);
            return b->events[i];
        }
    }
    return nullptr;
}

void *plat_shared_create(int64_t bytes, int32_t *fd) {
    *fd = -1;
    if (bytes <= 0) return nullptr;
    PlatLinkBlock *slot = plat_link_take_slot();
    if (!slot) return nullptr;
    int64_t total = plat_link_mapping_bytes(bytes);
    // Committed in the paging file's account, but the pages are given only when touched.
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, (DWORD)((uint64_t)total >> 32),
                                  (DWORD)((uint64_t)total & 0xFFFFFFFFu), nullptr);
    char *base = m ? (char *)MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, (SIZE_T)total) : nullptr;
    HANDLE events[PLAT_LINK_WORDS] = {};
    bool ok = base != nullptr;
    for (int32_t i = 0; ok && i < PLAT_LINK_WORDS; i++) ok = (events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr)) != nullptr;
    if (!ok) {
        for (HANDLE e : events)
            if (e) CloseHandle(e);
        if (base) UnmapViewOfFile(base);
        if (m) CloseHandle(m);
        slot->taken.store(0);
        return nullptr;
    }
    PlatLinkTrailer *t = (PlatLinkTrailer *)(base + plat_link_trailer_at(bytes));
    t->magic = PLAT_LINK_MAGIC;
    plat_link_publish(slot, base, bytes, m, events);
    *fd = (int32_t)(intptr_t)m;
    return base;
}

// The helper's descriptors, from its environment (plat_child_setup reads it).
static HANDLE plat_child_given[8];
static int32_t plat_child_given_count = -1;
static HANDLE plat_child_parent;

static void plat_child_read_handles() {
    if (plat_child_given_count >= 0) return;
    plat_child_given_count = 0;
    char text[512];
    DWORD n = GetEnvironmentVariableA("Q4_CHILD_HANDLES", text, sizeof text);
    if (n > 0 && n < sizeof text) {
        char *at = text;
        while (*at && plat_child_given_count < 8) {
            char *end = nullptr;
            unsigned long long v = std::strtoull(at, &end, 10);
            if (end == at) break;
            plat_child_given[plat_child_given_count++] = (HANDLE)(uintptr_t)v;
            at = *end == ',' ? end + 1 : end;
        }
    }
    n = GetEnvironmentVariableA("Q4_CHILD_PARENT", text, sizeof text);
    if (n > 0 && n < sizeof text) plat_child_parent = (HANDLE)(uintptr_t)std::strtoull(text, nullptr, 10);
    // Not for the processes this one starts.
    SetEnvironmentVariableA("Q4_CHILD_HANDLES", nullptr);
    SetEnvironmentVariableA("Q4_CHILD_PARENT", nullptr);
}

static HANDLE plat_child_descriptor(int32_t fd) {
    plat_child_read_handles();
    if (fd < 3 || fd >= 3 + plat_child_given_count) return nullptr;
    return plat_child_given[fd - 3];
}

void *plat_shared_map(int32_t fd, int64_t bytes) {
    HANDLE m = plat_child_descriptor(fd);
    if (!m || bytes <= 0) return nullptr;
    PlatLinkBlock *slot = plat_link_take_slot();
    if (!slot) return nullptr;
    int64_t total = plat_link_mapping_bytes(bytes);
    // A handle that is not a block of that size is refused rather than faulted on.
    char *base = (char *)MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, (SIZE_T)total);
    PlatLinkTrailer *t = base ? (PlatLinkTrailer *)(base + plat_link_trailer_at(bytes)) : nullptr;
    HANDLE events[PLAT_LINK_WORDS] = {};
    bool ok = t && t->magic == PLAT_LINK_MAGIC;
    for (int32_t i = 0; ok && i < PLAT_LINK_WORDS; i++) {
        events[i] = (HANDLE)(uintptr_t)t->events[i];
        DWORD flags = 0;
        ok = events[i] && GetHandleInformation(events[i], &flags);
        if (ok) SetHandleInformation(events[i], HANDLE_FLAG_INHERIT, 0);
    }
    if (!ok) {
        if (base) UnmapViewOfFile(base);
        slot->taken.store(0);
        return nullptr;
    }
    plat_link_publish(slot, base, bytes, nullptr, events);
    return base;
}

void plat_shared_release(void *addr, int64_t bytes, int32_t fd) {
    (void)bytes;
    PlatLinkBlock *b = addr ? plat_link_find_base(addr) : nullptr;
    if (b) {
        b->base.store(nullptr, std::memory_order_release);
        UnmapViewOfFile(addr);
        for (HANDLE &e : b->events) {
            if (e) CloseHandle(e);
            e = nullptr;
        }
        if (b->mapping && (int32_t)(intptr_t)b->mapping != fd) CloseHandle(b->mapping);
        b->mapping = nullptr;
        b->taken.store(0, std::memory_order_release);
    } else if (addr) {
        UnmapViewOfFile(addr);
    }
    if (fd < 0) return;
    HANDLE given = plat_child_descriptor(fd);
    CloseHandle(given ? given : (HANDLE)(intptr_t)fd);
}

// ---- wake-ups ----

int64_t plat_now_ns() {
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (int64_t)((double)now.QuadPart * (1e9 / (double)freq.QuadPart));
}

int32_t plat_word_wait(uint32_t *word, uint32_t expected, int64_t timeout_ns) {
    if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != expected) return 1;
    int64_t end = timeout_ns >= 0 ? plat_now_ns() + timeout_ns : 0;
    HANDLE e = plat_link_event(word);
    for (;;) {
        if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != expected) return 1;
        DWORD ms = INFINITE;
        if (timeout_ns >= 0) {
            int64_t left = end - plat_now_ns();
            if (left <= 0) return 0;
            // The system's waits count whole milliseconds: the last part of one is waited out
            // by yielding, so a short deadline is kept.
            ms = (DWORD)(left / 1000000);
        }
        if (!e || ms == 0) {
            if (ms == 0) SwitchToThread();
            else Sleep(1); // no event for the word (not one of our blocks, or its table is full)
            continue;
        }
        // A wake since the last wait leaves the event set: a stale one only makes the loop
        // look at the word once more.
        DWORD r = WaitForSingleObject(e, ms);
        if (r == WAIT_FAILED) Sleep(1);
    }
}

void plat_word_wake(uint32_t *word) {
    if (HANDLE e = plat_link_event(word)) SetEvent(e);
}

// ---- the helper process ----

struct PlatChild {
    HANDLE process;
    DWORD pid;
    int32_t ended;
    PlatProcessResult how;
};

// Every helper is in this job, which ends them when the program ends: its handle is closed
// only by the system, with the program.
static HANDLE plat_child_job() {
    static HANDLE job = nullptr;
    static bool tried = false;
    if (tried) return job;
    tried = true;
    job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    // And a helper's crash ends it at once, without the system's error box.
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(job);
        job = nullptr;
    }
    return job;
}

// An inheritable copy of a handle of this process; null when it cannot be made.
static HANDLE plat_child_inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
    return copy;
}

// The environment of this process with the helper's handles added (a block of NUL-ended
// "NAME=value" strings, ended by an empty one).
static std::string plat_child_environment(const std::string &handles, const std::string &parent) {
    std::string env;
    char *all = GetEnvironmentStringsA();
    if (all) {
        for (const char *s = all; *s; s += std::strlen(s) + 1) {
            if (!_strnicmp(s, "Q4_CHILD_HANDLES=", 17) || !_strnicmp(s, "Q4_CHILD_PARENT=", 16)) continue;
            env.append(s);
            env.push_back('\0');
        }
        FreeEnvironmentStringsA(all);
    }
    env += "Q4_CHILD_HANDLES=" + handles;
    env.push_back('\0');
    env += "Q4_CHILD_PARENT=" + parent;
    env.push_back('\0');
    env.push_back('\0');
    return env;
}

PlatChild *plat_child_start(const char *const *argv, const int32_t *fds, int32_t fd_count) {
    if (!argv || !argv[0] || fd_count < 0 || fd_count > 7) return nullptr;
    std::string exe, cmd;
    plat_win32_command(argv, exe, cmd);

    // What the helper inherits: copies made for it alone, closed here once it has them.
    std::vector<HANDLE> copies;
    std::string handles, parent;
    bool ok = true;
    // The helpers' waits count milliseconds: the system's timer is asked to keep them.
    static bool timer = (timeBeginPeriod(1), true);
    (void)timer;
    for (int32_t i = 0; ok && i < fd_count; i++) {
        HANDLE h = (HANDLE)(intptr_t)fds[i];
        HANDLE c = plat_child_inheritable(h);
        ok = c != nullptr;
        if (!ok) break;
        copies.push_back(c);
        char v[32];
        std::snprintf(v, sizeof v, "%s%llu", i ? "," : "", (unsigned long long)(uintptr_t)c);
        handles += v;
        // A block of ours goes with its events; the helper finds their values in its table.
        for (PlatLinkBlock &b : plat_link_blocks) {
            if (!b.base.load(std::memory_order_acquire) || b.mapping != h) continue;
            for (int32_t k = 0; ok && k < PLAT_LINK_WORDS; k++) {
                HANDLE e = plat_child_inheritable(b.events[k]);
                ok = e != nullptr;
                if (ok) copies.push_back(e);
                b.trailer->events[k] = (uint64_t)(uintptr_t)e;
            }
        }
    }
    HANDLE self = nullptr;
    if (ok && DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
        copies.push_back(self);
        parent = std::to_string((unsigned long long)(uintptr_t)self);
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) nul = nullptr;
    HANDLE err = plat_child_inheritable(GetStdHandle(STD_ERROR_HANDLE));
    if (nul) copies.push_back(nul);
    if (err) copies.push_back(err);
    PlatChild *child = ok ? (PlatChild *)std::calloc(1, sizeof(PlatChild)) : nullptr;
    if (child) {
        std::string env = plat_child_environment(handles, parent);
        STARTUPINFOEXA si;
        std::memset(&si, 0, sizeof si);
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = nul;
        si.StartupInfo.hStdOutput = err;
        si.StartupInfo.hStdError = err;
        // Only these handles, not every inheritable one of the program (another helper's).
        SIZE_T list_bytes = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &list_bytes);
        std::vector<char> list(list_bytes ? list_bytes : 1);
        si.lpAttributeList = (LPPROC_THREAD_ATTRIBUTE_LIST)list.data();
        bool listed = list_bytes && InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &list_bytes) &&
                      UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, copies.data(),
                                                copies.size() * sizeof(HANDLE), nullptr, nullptr);
        PROCESS_INFORMATION pi;
        std::memset(&pi, 0, sizeof pi);
        // A crash must not bring up the system's error box: the helper inherits this mode.
        UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        BOOL started = FALSE;
        // Where the list is not taken, the helper inherits every inheritable handle: the
        // program makes none but these copies, which live only while it starts.
        for (int32_t with_list = listed ? 1 : 0; !started && with_list >= 0; with_list--) {
            si.StartupInfo.cb = with_list ? sizeof si : sizeof si.StartupInfo;
            DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | (with_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
            std::string line = cmd;
            started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE, flags, &env[0], nullptr,
                                     &si.StartupInfo, &pi);
        }
        SetErrorMode(old_mode);
        if (listed) DeleteProcThreadAttributeList(si.lpAttributeList);
        if (started) {
            // In the job before it runs a single instruction; where the system refuses (a job
            // of the program's own that allows none inside), the helper's own watch on the
            // program ends it.
            if (HANDLE job = plat_child_job()) AssignProcessToJobObject(job, pi.hProcess);
            ResumeThread(pi.hThread);
            CloseHandle(pi.hThread);
            child->process = pi.hProcess;
            child->pid = pi.dwProcessId;
        } else {
            std::free(child);
            child = nullptr;
        }
    }
    for (HANDLE h : copies) CloseHandle(h);
    return child;
}

int32_t plat_child_alive(PlatChild *c) {
    if (!c || c->ended) return 0;
    return WaitForSingleObject(c->process, 0) == WAIT_TIMEOUT ? 1 : 0;
}

int32_t plat_child_ended(PlatChild *c, PlatProcessResult *r) {
    if (!c) return 0;
    if (!c->ended) {
        if (WaitForSingleObject(c->process, 0) != WAIT_OBJECT_0) return 0;
        DWORD code = 0;
        GetExitCodeProcess(c->process, &code);
        c->ended = 1;
        // An exception's code is what "ended by a signal" is on POSIX.
        c->how.how = plat_win32_is_exception(code) ? PLAT_PROC_SIGNALED : PLAT_PROC_EXITED;
        c->how.code = (int32_t)code;
    }
    if (r) *r = c->how;
    return 1;
}

void plat_child_kill(PlatChild *c) {
    if (c && !c->ended) TerminateProcess(c->process, 1);
}

void plat_child_release(PlatChild *c, int32_t timeout_ms) {
    if (!c) return;
    if (WaitForSingleObject(c->process, timeout_ms > 0 ? (DWORD)timeout_ms : 0) != WAIT_OBJECT_0) {
        TerminateProcess(c->process, 1);
        WaitForSingleObject(c->process, 5000);
    }
    CloseHandle(c->process);
    std::free(c);
}

// A crash nobody handled ends the helper at once with the exception's code, which the program
// reports: no error box, no debugger (Wine starts one otherwise, whatever the error mode says).
static LONG WINAPI plat_child_crashed(EXCEPTION_POINTERS *e) {
    DWORD code = e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 0xC0000005u;
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Waits for the program and ends this helper with it.
static DWORD WINAPI plat_child_watch(void *parent) {
    WaitForSingleObject((HANDLE)parent, INFINITE);
    TerminateProcess(GetCurrentProcess(), 1);
    return 0;
}

void plat_child_setup(const int32_t *fds, int32_t fd_count) {
    (void)fds;
    (void)fd_count;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(plat_child_crashed);
    timeBeginPeriod(1);
    plat_child_read_handles();
    for (int32_t i = 0; i < plat_child_given_count; i++) SetHandleInformation(plat_child_given[i], HANDLE_FLAG_INHERIT, 0);
    if (plat_child_parent) {
        SetHandleInformation(plat_child_parent, HANDLE_FLAG_INHERIT, 0);
        // The job ends this process with the program; this watch does where there is no job.
        // The program may have ended already: then this ends at once.
        if (WaitForSingleObject(plat_child_parent, 0) == WAIT_OBJECT_0) TerminateProcess(GetCurrentProcess(), 1);
        HANDLE t = CreateThread(nullptr, 64 * 1024, plat_child_watch, plat_child_parent, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (t) CloseHandle(t);
    }
}

int32_t plat_child_pid(const PlatChild *c) { return c ? (int32_t)c->pid : 0; }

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

const char *plat_crash_name(int32_t code) {
    if (plat_win32_is_exception((uint32_t)code)) {
        const char *name = plat_signal_name(code);
        if (std::strcmp(name, "exception") != 0) return name;
    }
    static thread_local char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08X", (unsigned)code);
    return text;
}

int32_t plat_thread_audio_priority() {
    // Windows has no real-time class for one thread short of the whole process: the highest
    // ordinary priority.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return 0;
}
