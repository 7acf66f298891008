// Helper processes: a program run with its standard output read back through a pipe, within
// a time limit, and the folder of the running program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/plat.h"

extern char **environ;

static int64_t plat_now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int32_t plat_process_run(const char *const *argv, char *out, int32_t size, int32_t timeout_ms,
                         PlatProcessResult *r) {
    r->how = PLAT_PROC_FAILED;
    r->code = 0;
    if (size > 0) out[0] = 0;
    if (!argv || !argv[0]) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid = 0;
    // posix_spawn does not go through the parent's atfork handlers and copies nothing of its
    // threads: safe while the audio thread runs.
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        return 0;
    }
    int32_t used = 0;
    int64_t deadline = plat_now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    bool timed_out = false;
    for (;;) {
        int64_t left = deadline - plat_now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        struct pollfd pfd = {fds[0], POLLIN, 0};
        int n = poll(&pfd, 1, (int)(left > 1000 ? 1000 : left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[512];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the child closed its end: it is ending
        for (ssize_t i = 0; i < got && used < size - 1; i++) out[used++] = buf[i];
        if (size > 0) out[used] = 0;
    }
    close(fds[0]);
    int status = 0;
    if (timed_out) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r->how = PLAT_PROC_TIMEOUT;
        return 1;
    }
    // The output ended; the child may still be on its way out. Give it the rest of the time.
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return 0;
        if (plat_now_ms() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            r->how = PLAT_PROC_TIMEOUT;
            return 1;
        }
        struct timespec ts = {0, 2 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    if (WIFSIGNALED(status)) {
        r->how = PLAT_PROC_SIGNALED;
        r->code = WTERMSIG(status);
    } else {
        r->how = PLAT_PROC_EXITED;
        r->code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return 1;
}

const char *plat_signal_name(int32_t sig) {
    const char *s = strsignal(sig);
    return s ? s : "unknown signal";
}

int32_t plat_executable_folder(char *buf, int32_t size) {
    if (size <= 0) return 0;
    buf[0] = 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    char *slash = std::strrchr(path, '/');
    if (!slash) return 0;
    *slash = 0;
    if ((int32_t)std::strlen(path) >= size) return 0;
    std::memcpy(buf, path, std::strlen(path) + 1);
    return 1;
}

int32_t plat_file_executable(const char *path) { return path && access(path, X_OK) == 0; }

void plat_fd_binary(int) {}
