// Dynamic libraries, thread priority, the current folder, whole-file writes, the settings file,
// the user's folders, the process and the quit signals on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/trace.h"
#include "platform/plat_internal.h"

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

struct PlatLib {
    void *handle;
};

static thread_local char plat_lib_err[512];

static void plat_lib_set_error(const char *text) {
    std::snprintf(plat_lib_err, sizeof plat_lib_err, "%s", text ? text : "");
}

PlatLib *plat_lib_open(const char *path) {
    plat_lib_set_error("");
    if (!path || !path[0]) {
        plat_lib_set_error("no library name");
        return nullptr;
    }
    // A name without a folder would make dlopen search the system's library path; the program
    // only loads files it names, so such a name means the current folder.
    std::string p = path;
    if (p.find('/') == std::string::npos) p = "./" + p;
    dlerror();
    void *h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        plat_lib_set_error(dlerror());
        return nullptr;
    }
    PlatLib *l = new (std::nothrow) PlatLib{h};
    if (!l) dlclose(h);
    return l;
}

void plat_lib_close(PlatLib *l) {
    if (!l) return;
    dlclose(l->handle);
    delete l;
}

void *plat_lib_symbol(PlatLib *l, const char *name) {
    if (!l || !name) return nullptr;
    dlerror();
    void *p = dlsym(l->handle, name);
    if (!p) plat_lib_set_error(dlerror());
    return p;
}

void *plat_lib_own_symbol(PlatLib *l, const char *name) {
    void *p = plat_lib_symbol(l, name);
    if (!p) return nullptr;
    // dlsym also searches the library's dependencies: keep the symbol only when it lies in the
    // object whose dynamic section is the library's own.
    struct link_map *lm = nullptr;
    if (dlinfo(l->handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
    Dl_info own, found;
    if (!dladdr((void *)lm->l_ld, &own) || !dladdr(p, &found)) return nullptr;
    if (own.dli_fbase != found.dli_fbase) {
        plat_lib_set_error("symbol belongs to another library");
        return nullptr;
    }
    return p;
}

const char *plat_lib_error() { return plat_lib_err; }

// ---------------------------------------------------------------------------------------------
// Thread priority

// Q4_REFUSE_REALTIME=1: SCHED_FIFO answers as for a user without the right (tests run as root).
static int32_t plat_rt_refuse_for_tests() {
    const char *v = std::getenv("Q4_REFUSE_REALTIME");
    return v && v[0] == '1';
}

int32_t plat_thread_realtime(PlatThread *t, int32_t priority, char *why, int32_t why_size) {
    int32_t lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    if (priority < lo) priority = lo;
    if (priority > hi) priority = hi;
    sched_param p = {};
    p.sched_priority = priority;
    int r = plat_rt_refuse_for_tests() ? EPERM
                                       : pthread_setschedparam(t ? t->t.native_handle() : pthread_self(), SCHED_FIFO, &p);
    if (r == 0) return 1;
    if (r != EPERM) {
        if (why && why_size > 0) std::snprintf(why, (size_t)why_size, "%s", std::strerror(r));
        return 0;
    }
    // A desktop user is refused; RealtimeKit may grant it (a blocking call on the bus: not from
    // the audio thread, which asks with no reason to give and stays at its priority).
    if (!why) return 0;
    char rt[256] = "";
    // a thread just started may not have written its id yet
    for (int32_t i = 0; t && i < 1000 && t->os_id.load(std::memory_order_acquire) == 0; i++) usleep(1000);
    const int32_t tid = t ? t->os_id.load(std::memory_order_acquire) : (int32_t)gettid();
    if (plat_rtkit_make_realtime(tid, priority, rt, sizeof rt)) return 1;
    if (why_size > 0) std::snprintf(why, (size_t)why_size, "not permitted for this user, and RealtimeKit is %s", rt);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Current folder

int32_t plat_get_cwd(char *buf, int32_t size) {
    if (!buf || size < 2) return 0;
    if (!getcwd(buf, (size_t)size)) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

int32_t plat_set_cwd(const char *path) {
    if (!path || !path[0]) return 0;
    return chdir(path) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Files replaced whole

static int32_t plat_replace_fail(char *why, int32_t why_size, const char *text) {
    if (why && why_size > 0) std::snprintf(why, (size_t)why_size, "%s", text);
    return 0;
}

// What a name finally stands for: through every symlink, also one whose target does not
// exist yet (a save through a dangling link creates the target, as an editor does).
static std::string plat_final_target(const std::string &path) {
    std::string cur = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        char buf[4096];
        ssize_t n = readlink(cur.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return cur;
        buf[n] = 0;
        if (buf[0] == '/') {
            cur = buf;
        } else {
            size_t slash = cur.rfind('/');
            cur = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + buf;
        }
    }
    return cur;
}

void plat_file_remove_stale_part(const char *path) {
    if (!path || !path[0]) return;
    std::string part = plat_final_target(path) + ".part";
    struct stat st;
    if (lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(part.c_str());
}

int32_t plat_file_replace(const char *path, const void *bytes, size_t size, char *why, int32_t why_size) {
    if (why && why_size > 0) why[0] = 0;
    if (!path || !path[0]) return plat_replace_fail(why, why_size, "no file name given");
    std::string target = plat_final_target(path);
    struct stat old;
    bool existed = stat(target.c_str(), &old) == 0;
    mode_t mode = 0666;
    if (existed) {
        if (S_ISDIR(old.st_mode)) return plat_replace_fail(why, why_size, "is a folder");
        if (!S_ISREG(old.st_mode)) return plat_replace_fail(why, why_size, "is not a regular file");
        // Its mode says read-only even to root, who may write anything: the owner's wish holds.
        if ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
            return plat_replace_fail(why, why_size, errno == EROFS ? "is on a read-only file system" : "is read-only");
        mode = old.st_mode & 07777;
    }
    std::string part = target + ".part";
    // What a killed save left is no file of anyone's.
    struct stat pst;
    if (lstat(part.c_str(), &pst) == 0 && !S_ISDIR(pst.st_mode)) unlink(part.c_str());
    errno = 0;
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0) return plat_replace_fail(why, why_size, std::strerror(errno ? errno : EIO));
    if (existed) {
        // The group first: changing it may clear set-id bits, which the mode then restores.
        if (fchown(fd, (uid_t)-1, old.st_gid) != 0) {
            // Not a member of the old group: the new file keeps ours.
        }
        fchmod(fd, mode);
    }
    const char *p = (const char *)bytes;
    size_t left = size;
    int err = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    // The data is on the disk before the name points at it: a power cut after the rename must
    // not leave an empty song.
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(part.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        unlink(part.c_str());
        return plat_replace_fail(why, why_size, std::strerror(err));
    }
    // The rename itself is made lasting with the folder.
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Settings store. The file holds sections "[key]" followed by "name=value" lines; values escape
// backslash, newline and carriage return so that any text survives.

struct PlatSettings {
    char key[128];
};

struct PlatSettingsSection {
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
};

static std::mutex plat_settings_lock;

static bool plat_settings_dir(std::string &dir) {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        dir = std::string(xdg) + "/q4";
        return true;
    }
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) return false;
    dir = std::string(home) + "/.config/q4";
    return true;
}

int32_t plat_settings_path(char *buf, int32_t size) {
    std::string dir;
    if (!buf || size < 1 || !plat_settings_dir(dir)) return 0;
    std::string p = dir + "/settings";
    if ((int32_t)p.size() >= size) return 0;
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return 1;
}

static bool plat_mkdirs(const std::string &dir) {
    std::string cur;
    size_t i = 0;
    while (i <= dir.size()) {
        size_t j = dir.find('/', i);
        if (j == std::string::npos) j = dir.size();
        cur = dir.substr(0, j);
        if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        i = j + 1;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t plat_cache_path(const char *file, int32_t make, char *buf, int32_t size) {
    if (!buf || size < 1 || !file) return 0;
    std::string dir;
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        dir = std::string(xdg) + "/q4";
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !home[0]) return 0;
        dir = std::string(home) + "/.cache/q4";
    }
    if (make && !plat_mkdirs(dir)) return 0;
    std::string p = dir + "/" + file;
    if ((int32_t)p.size() >= size) return 0;
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return 1;
}

static std::string plat_unescape(const std::string &v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char c = v[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

static std::string plat_escape(const std::string &v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

static bool plat_settings_name_ok(const char *s, bool key);

// The store is read once and kept: a reader asks the file again only when it changed under
// it (another copy of the program wrote it). Guarded by plat_settings_lock.
static std::vector<PlatSettingsSection> plat_settings_cache;
static std::string plat_settings_cache_path;
static struct stat plat_settings_cache_stat;
static bool plat_settings_cached;
static int64_t plat_settings_file_reads;

static bool plat_settings_same_file(const struct stat &a, const struct stat &b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

static std::vector<PlatSettingsSection> plat_settings_parse(FILE *f) {
    std::vector<PlatSettingsSection> secs;
    // A line longer than any of ours is no setting: it is skipped, not kept.
    const size_t longest = PLAT_SETTINGS_VALUE_MAX * 2 + 256;
    std::string line;
    bool too_long = false;
    auto take = [&]() {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (too_long) {
        } else if (line.size() >= 2 && line[0] == '[' && line.back() == ']') {
            std::string key = line.substr(1, line.size() - 2);
            // Only the keys this store could have written; what follows another is dropped.
            if (plat_settings_name_ok(key.c_str(), true)) secs.push_back(PlatSettingsSection{key, {}});
            else secs.push_back(PlatSettingsSection{"", {}});
        } else if (!secs.empty() && !secs.back().key.empty()) {
            size_t eq = line.find('=');
            if (eq != std::string::npos && eq > 0) {
                std::string name = line.substr(0, eq), value = plat_unescape(line.substr(eq + 1));
                bool known = false;
                for (const auto &v : secs.back().values)
                    if (v.first == name) known = true;
                // A name is set once; the first stands, as a reader always took it.
                if (!known && value.size() <= PLAT_SETTINGS_VALUE_MAX && plat_settings_name_ok(name.c_str(), false))
                    secs.back().values.emplace_back(name, value);
            }
        }
        line.clear();
        too_long = false;
    };
    char buf[65536];
    size_t got;
    int64_t total = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < got; i++) {
            if (buf[i] == '\n') take();
            else if (line.size() < longest) line += buf[i];
            else too_long = true;
        }
        total += (int64_t)got;
        if (total >= PLAT_SETTINGS_FILE_MAX) break;
    }
    // A line cut by the bound is not taken: its value would be cut too.
    if (!line.empty() && total < PLAT_SETTINGS_FILE_MAX) take();
    std::vector<PlatSettingsSection> kept;
    for (auto &sec : secs)
        if (!sec.key.empty()) kept.push_back(std::move(sec));
    return kept;
}

static std::vector<PlatSettingsSection> plat_settings_read() {
    char path[4096];
    if (!plat_settings_path(path, sizeof path)) return {};
    struct stat st;
    bool there = stat(path, &st) == 0;
    if (plat_settings_cached && plat_settings_cache_path == path &&
        (there ? plat_settings_same_file(st, plat_settings_cache_stat) : plat_settings_cache_stat.st_ino == 0))
        return plat_settings_cache;
    plat_settings_cached = true;
    plat_settings_cache_path = path;
    plat_settings_cache.clear();
    std::memset(&plat_settings_cache_stat, 0, sizeof plat_settings_cache_stat);
    if (!there) return plat_settings_cache;
    plat_settings_cache_stat = st;
    // Only a regular file: a pipe there would hold the program at start-up.
    if (!S_ISREG(st.st_mode)) return plat_settings_cache;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return plat_settings_cache;
    }
    plat_settings_file_reads++;
    if (st.st_size > PLAT_SETTINGS_FILE_MAX)
        diag_printf("settings file %s is %lld MB: only its first %d KB are read, the rest is dropped\n", path,
                    (long long)(st.st_size >> 20), PLAT_SETTINGS_FILE_MAX >> 10);
    plat_settings_cache = plat_settings_parse(f);
    std::fclose(f);
    return plat_settings_cache;
}

int64_t plat_settings_reads() { return plat_settings_file_reads; }

// Writes the whole store to a temporary file beside it and renames it over the old one, so a
// crash leaves either the old settings or the new ones.
static bool plat_settings_write(const std::vector<PlatSettingsSection> &secs) {
    std::string dir;
    if (!plat_settings_dir(dir) || !plat_mkdirs(dir)) return false;
    std::string path = dir + "/settings";
    std::string tmp = path + ".tmp." + std::to_string((long)getpid());
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    std::string out;
    for (const auto &s : secs) {
        out += "[" + s.key + "]\n";
        for (const auto &v : s.values) out += v.first + "=" + plat_escape(v.second) + "\n";
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    // What was written is what the next reader would read.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        plat_settings_cache = secs;
        plat_settings_cache_path = path;
        plat_settings_cache_stat = st;
        plat_settings_cached = true;
    }
    return true;
}

static bool plat_settings_name_ok(const char *s, bool key) {
    if (!s || !s[0] || std::strlen(s) >= 128) return false;
    for (const char *p = s; *p; p++) {
        if (*p == '\n' || *p == '\r') return false;
        if (key ? (*p == ']' || *p == '[') : *p == '=') return false;
    }
    return !(!key && s[0] == '[');
}

PlatSettings *plat_settings_open(const char *key, int32_t create) {
    if (!plat_settings_name_ok(key, true)) return nullptr;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    auto secs = plat_settings_read();
    bool found = false;
    for (const auto &s : secs)
        if (s.key == key) found = true;
    if (!found) {
        if (!create) return nullptr;
        secs.push_back(PlatSettingsSection{key, {}});
        if (!plat_settings_write(secs)) return nullptr;
    }
    PlatSettings *h = new (std::nothrow) PlatSettings();
    if (h) std::snprintf(h->key, sizeof h->key, "%s", key);
    return h;
}

void plat_settings_close(PlatSettings *s) { delete s; }

int32_t plat_settings_get(PlatSettings *s, const char *name, char *buf, int32_t size) {
    if (!s || !name || !buf || size < 1) return 0;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    for (const auto &sec : plat_settings_read()) {
        if (sec.key != s->key) continue;
        for (const auto &v : sec.values) {
            if (v.first != name) continue;
            size_t n = v.second.size() < (size_t)size - 1 ? v.second.size() : (size_t)size - 1;
            std::memcpy(buf, v.second.data(), n);
            buf[n] = 0;
            return 1;
        }
    }
    return 0;
}

int32_t plat_settings_set(PlatSettings *s, const char *name, const char *value) {
    if (!s || !plat_settings_name_ok(name, false) || !value) return 0;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    auto secs = plat_settings_read();
    PlatSettingsSection *sec = nullptr;
    for (auto &x : secs)
        if (x.key == s->key) sec = &x;
    if (!sec) {
        secs.push_back(PlatSettingsSection{s->key, {}});
        sec = &secs.back();
    }
    bool done = false;
    for (auto &v : sec->values)
        if (v.first == name) {
            v.second = value;
            done = true;
        }
    if (!done) sec->values.emplace_back(name, value);
    return plat_settings_write(secs) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The user's own folders, whole-file writes, the process and the quit signals

int32_t plat_user_folder(int32_t which, char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    buf[0] = 0;
    std::string dir;
    const char *home = std::getenv("HOME");
    if (which == PLAT_FOLDER_STATE) {
        const char *xdg = std::getenv("XDG_STATE_HOME");
        if (xdg && xdg[0] == '/') dir = std::string(xdg) + "/q4";
        else if (home && home[0] == '/') dir = std::string(home) + "/.local/state/q4";
    } else if (which == PLAT_FOLDER_HOME) {
        if (home && home[0] == '/') dir = home;
    }
    if (dir.empty() || (int32_t)dir.size() >= size) return 0;
    std::memcpy(buf, dir.c_str(), dir.size() + 1);
    return 1;
}

int32_t plat_make_folders(const char *path) { return path && path[0] && plat_mkdirs(path) ? 1 : 0; }

int32_t plat_write_file_whole(const char *path, const void *data, size_t size) {
    if (!path || !path[0]) return 0;
    // Beside the old file, flushed to the disk, then renamed over it: whoever reads the file
    // finds the old one or the new one, never half of one.
    std::string tmp = std::string(path) + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 0;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    return 1;
}

int32_t plat_process_id() { return (int32_t)getpid(); }

int32_t plat_process_alive(int32_t pid) {
    if (pid <= 0) return 0;
    return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

static volatile sig_atomic_t plat_quit_signal_seen = 0;

static void plat_on_quit_signal(int sig) { plat_quit_signal_seen = sig; }

void plat_catch_quit_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = plat_on_quit_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int32_t plat_quit_signal() { return (int32_t)plat_quit_signal_seen; }
void plat_quit_signal_clear() { plat_quit_signal_seen = 0; }
