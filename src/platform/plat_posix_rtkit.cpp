// Real-time priority through RealtimeKit, for a desktop user whom the system refuses
// SCHED_FIFO: one method call on the system bus. libdbus is opened when the call is first
// needed, so that a program granted the priority (or never asking) loads nothing; the few
// entry points used are declared here by their documented signatures.
//
// RealtimeKit only raises a thread of a process whose RLIMIT_RTTIME is at most its own limit
// (200 ms by default): the process's limit is set to that first. Running past the soft limit
// without blocking brings SIGXCPU, and past the hard one the process is killed, so the soft
// limit is half the hard one and its signal puts every thread raised here back to normal
// priority: a plug-in stuck in its processing on the audio thread costs the sound, not the
// song.
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/plat_internal.h"

namespace {

// libdbus's error record, as its header lays it out.
struct PlatDbusError {
    const char *name;
    const char *message;
    unsigned int dummy;
    void *padding;
};

typedef void (*PlatDbusErrorInit)(PlatDbusError *);
typedef void (*PlatDbusErrorFree)(PlatDbusError *);
typedef void *(*PlatDbusBusGet)(int type, PlatDbusError *);
typedef void (*PlatDbusSetExit)(void *conn, unsigned int exit);
typedef void *(*PlatDbusNewCall)(const char *dest, const char *path, const char *iface, const char *method);
typedef unsigned int (*PlatDbusAppend)(void *msg, int first, ...);
typedef void *(*PlatDbusSendBlock)(void *conn, void *msg, int timeout_ms, PlatDbusError *);
typedef void (*PlatDbusUnref)(void *);

const int plat_dbus_bus_system = 1;
const int plat_dbus_type_invalid = 0;
const int plat_dbus_type_uint32 = 'u';
const int plat_dbus_type_uint64 = 't';

// RealtimeKit's own defaults: what it grants at most, and the limit it asks of the process.
const int32_t plat_rtkit_max_priority = 20;
const rlim_t plat_rtkit_rttime_us = 200000;
const int plat_rtkit_timeout_ms = 1000;

} // namespace

// The threads raised here, for the SIGXCPU handler (which may only make system calls).
static std::atomic<int32_t> plat_rtkit_tids[8];

static void plat_rtkit_on_xcpu(int) {
    sched_param p = {};
    for (std::atomic<int32_t> &t : plat_rtkit_tids) {
        const int32_t tid = t.load(std::memory_order_relaxed);
        if (tid > 0) sched_setscheduler(tid, SCHED_OTHER, &p);
    }
}

static int32_t plat_rtkit_fail(char *why, int32_t why_size, const char *text, const char *detail) {
    if (why && why_size > 0) std::snprintf(why, (size_t)why_size, "%s%s%s", text, detail ? ": " : "", detail ? detail : "");
    return 0;
}

int32_t plat_rtkit_make_realtime(int32_t tid, int32_t priority, char *why, int32_t why_size) {
    if (tid <= 0) return plat_rtkit_fail(why, why_size, "no thread to name", nullptr);
    if (priority > plat_rtkit_max_priority) priority = plat_rtkit_max_priority;
    if (priority < 1) priority = 1;
    static void *lib = nullptr;
    if (!lib) lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat_rtkit_fail(why, why_size, "not reachable (no libdbus-1)", nullptr);
    PlatDbusErrorInit error_init = (PlatDbusErrorInit)dlsym(lib, "dbus_error_init");
    PlatDbusErrorFree error_free = (PlatDbusErrorFree)dlsym(lib, "dbus_error_free");
    PlatDbusBusGet bus_get = (PlatDbusBusGet)dlsym(lib, "dbus_bus_get_private");
    PlatDbusSetExit set_exit = (PlatDbusSetExit)dlsym(lib, "dbus_connection_set_exit_on_disconnect");
    PlatDbusNewCall new_call = (PlatDbusNewCall)dlsym(lib, "dbus_message_new_method_call");
    PlatDbusAppend append = (PlatDbusAppend)dlsym(lib, "dbus_message_append_args");
    PlatDbusSendBlock send = (PlatDbusSendBlock)dlsym(lib, "dbus_connection_send_with_reply_and_block");
    PlatDbusUnref msg_unref = (PlatDbusUnref)dlsym(lib, "dbus_message_unref");
    PlatDbusUnref conn_close = (PlatDbusUnref)dlsym(lib, "dbus_connection_close");
    PlatDbusUnref conn_unref = (PlatDbusUnref)dlsym(lib, "dbus_connection_unref");
    if (!error_init || !error_free || !bus_get || !set_exit || !new_call || !append || !send || !msg_unref ||
        !conn_close || !conn_unref)
        return plat_rtkit_fail(why, why_size, "not reachable (libdbus-1 lacks its calls)", nullptr);

    // The limit RealtimeKit insists on, with room below it for the signal that lowers the
    // threads again.
    rlimit rl;
    if (getrlimit(RLIMIT_RTTIME, &rl) != 0 || rl.rlim_max == RLIM_INFINITY || rl.rlim_max > plat_rtkit_rttime_us) {
        rl.rlim_max = plat_rtkit_rttime_us;
        rl.rlim_cur = plat_rtkit_rttime_us / 2;
        if (setrlimit(RLIMIT_RTTIME, &rl) != 0) return plat_rtkit_fail(why, why_size, "not asked (RLIMIT_RTTIME)", std::strerror(errno));
    }
    struct sigaction sa = {};
    sa.sa_handler = plat_rtkit_on_xcpu;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXCPU, &sa, nullptr);

    PlatDbusError err;
    error_init(&err);
    void *conn = bus_get(plat_dbus_bus_system, &err);
    if (!conn) {
        char detail[200];
        std::snprintf(detail, sizeof detail, "%s", err.message ? err.message : "no system bus");
        error_free(&err);
        return plat_rtkit_fail(why, why_size, "not reachable", detail);
    }
    // a private connection ends the process when the bus goes away, unless told otherwise
    set_exit(conn, 0);
    int32_t ok = 0;
    char detail[200] = "";
    void *msg = new_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1",
                         "MakeThreadRealtime");
    if (msg) {
        uint64_t thread = (uint64_t)tid;
        uint32_t prio = (uint32_t)priority;
        if (append(msg, plat_dbus_type_uint64, &thread, plat_dbus_type_uint32, &prio, plat_dbus_type_invalid)) {
            void *reply = send(conn, msg, plat_rtkit_timeout_ms, &err);
            if (reply) {
                ok = 1;
                msg_unref(reply);
            } else {
                std::snprintf(detail, sizeof detail, "%s", err.message ? err.message : "no answer");
                error_free(&err);
            }
        }
        msg_unref(msg);
    }
    conn_close(conn);
    conn_unref(conn);
    if (!ok) return plat_rtkit_fail(why, why_size, "refused", detail[0] ? detail : nullptr);
    for (std::atomic<int32_t> &t : plat_rtkit_tids) {
        int32_t none = 0;
        if (t.load() == tid || t.compare_exchange_strong(none, tid)) break;
    }
    return 1;
}
