// Helper processes that serve the program while they run: shared memory (memfd), futex
// wake-ups on words of it, and the process with a pipe that tells when it has gone.
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

int32_t plat_child_supported() { return 1; }

extern char **environ;

void *plat_shared_create(int64_t bytes, int32_t *fd) {
    *fd = -1;
    int f = memfd_create("q4-link", MFD_CLOEXEC);
    if (f < 0) return nullptr;
    if (ftruncate(f, (off_t)bytes) != 0) {
        close(f);
        return nullptr;
    }
    void *a = mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
    if (a == MAP_FAILED) {
        close(f);
        return nullptr;
    }
    *fd = f;
    return a;
}

void *plat_shared_map(int32_t fd, int64_t bytes) {
    struct stat st;
    // A descriptor that is not a block of that size is refused rather than faulted on.
    if (fstat(fd, &st) != 0 || st.st_size < bytes) return nullptr;
    void *a = mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return a == MAP_FAILED ? nullptr : a;
}

void plat_shared_release(void *addr, int64_t bytes, int32_t fd) {
    if (addr) munmap(addr, (size_t)bytes);
    if (fd >= 0) close(fd);
}

int64_t plat_now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int32_t plat_word_wait(uint32_t *word, uint32_t expected, int64_t timeout_ns) {
    int64_t end = timeout_ns >= 0 ? plat_now_ns() + timeout_ns : 0;
    for (;;) {
        if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != expected) return 1;
        struct timespec ts, *tp = nullptr;
        if (timeout_ns >= 0) {
            int64_t left = end - plat_now_ns();
            if (left <= 0) return 0;
            ts.tv_sec = (time_t)(left / 1000000000);
            ts.tv_nsec = (long)(left % 1000000000);
            tp = &ts;
        }
        // Not the private form: the word is shared with another process.
        long r = syscall(SYS_futex, word, FUTEX_WAIT, expected, tp, nullptr, 0);
        if (r == 0) continue; // woken, perhaps spuriously: look again
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno == ETIMEDOUT) return __atomic_load_n(word, __ATOMIC_ACQUIRE) != expected;
        return 0;
    }
}

void plat_word_wake(uint32_t *word) { syscall(SYS_futex, word, FUTEX_WAKE, 1 << 30, nullptr, nullptr, 0); }

struct PlatChild {
    pid_t pid;
    int death;        // read end of a pipe whose only write end the helper holds
    int ended; // set by the thread that collects the child, read by any (__atomic)
    PlatProcessResult how;
};

PlatChild *plat_child_start(const char *const *argv, const int32_t *fds, int32_t fd_count) {
    if (!argv || !argv[0] || fd_count < 0 || fd_count > 8) return nullptr;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    // Descriptors given in the order asked: first out of the way, then into 3, 4, …
    int base = 100;
    for (int32_t i = 0; i < fd_count; i++) posix_spawn_file_actions_adddup2(&fa, fds[i], base + i);
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], base + fd_count);
    for (int32_t i = 0; i <= fd_count; i++) {
        posix_spawn_file_actions_adddup2(&fa, base + i, 3 + i);
        posix_spawn_file_actions_addclose(&fa, base + i);
    }
    pid_t pid = 0;
    // posix_spawn copies none of the parent's threads and runs no fork handlers: safe while
    // the audio thread runs.
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipe_fds[1]);
    if (err != 0) {
        close(pipe_fds[0]);
        return nullptr;
    }
    PlatChild *c = (PlatChild *)std::calloc(1, sizeof(PlatChild));
    if (!c) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(pipe_fds[0]);
        return nullptr;
    }
    c->pid = pid;
    c->death = pipe_fds[0];
    return c;
}

int32_t plat_child_alive(PlatChild *c) {
    if (!c || __atomic_load_n(&c->ended, __ATOMIC_ACQUIRE)) return 0;
    struct pollfd p = {c->death, POLLIN, 0};
    int n = poll(&p, 1, 0);
    return n == 0 ? 1 : 0;
}

int32_t plat_child_ended(PlatChild *c, PlatProcessResult *r) {
    if (!c) return 0;
    if (!__atomic_load_n(&c->ended, __ATOMIC_ACQUIRE)) {
        int status = 0;
        pid_t w = waitpid(c->pid, &status, WNOHANG);
        if (w != c->pid) return 0;
        if (WIFSIGNALED(status)) {
            c->how.how = PLAT_PROC_SIGNALED;
            c->how.code = WTERMSIG(status);
        } else {
            c->how.how = PLAT_PROC_EXITED;
            c->how.code = WEXITSTATUS(status);
        }
        __atomic_store_n(&c->ended, 1, __ATOMIC_RELEASE);
    }
    if (r) *r = c->how;
    return 1;
}

void plat_child_kill(PlatChild *c) {
    if (c && !__atomic_load_n(&c->ended, __ATOMIC_ACQUIRE)) kill(c->pid, SIGKILL);
}

void plat_child_release(PlatChild *c, int32_t timeout_ms) {
    if (!c) return;
    int64_t end = plat_now_ns() + (int64_t)timeout_ms * 1000000;
    while (!plat_child_ended(c, nullptr)) {
        if (plat_now_ns() >= end) {
            kill(c->pid, SIGKILL);
            int status;
            while (waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
            }
            __atomic_store_n(&c->ended, 1, __ATOMIC_RELEASE);
            break;
        }
        struct pollfd p = {c->death, POLLIN, 0};
        poll(&p, 1, 5);
    }
    close(c->death);
    std::free(c);
}

void plat_child_setup(const int32_t *fds, int32_t fd_count) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before the line above: then this helper is an orphan.
    if (getppid() == 1) _exit(1);
    for (int32_t i = 0; i < fd_count; i++) fcntl(fds[i], F_SETFD, FD_CLOEXEC);
}

int32_t plat_child_pid(const PlatChild *c) { return c ? (int32_t)c->pid : 0; }

const char *plat_signal_abbrev(int32_t sig) {
    const char *s = sigabbrev_np(sig);
    return s ? s : "";
}

const char *plat_crash_name(int32_t sig) {
    static thread_local char text[32];
    const char *s = sigabbrev_np(sig);
    if (s) std::snprintf(text, sizeof text, "SIG%s", s);
    else std::snprintf(text, sizeof text, "signal %d", (int)sig);
    return text;
}

int32_t plat_thread_audio_priority() {
    struct sched_param sp;
    std::memset(&sp, 0, sizeof sp);
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0) return 1;
    // Without the right to real time, the nicest place among ordinary threads it may take.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -10);
    return 0;
}
