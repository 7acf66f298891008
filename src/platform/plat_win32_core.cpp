// Windows: dynamic libraries, helper processes, the program's folder, thread priority, the
// current folder, whole-file writes, the settings store in the registry, the user's folders, the
// process and the console's quit events.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/plat_internal.h"

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

struct PlatLib {
    HMODULE handle;
};

static thread_local char plat_lib_err[512];

static void plat_lib_set_error(const char *text) {
    std::snprintf(plat_lib_err, sizeof plat_lib_err, "%s", text ? text : "");
}

// The system's text for an error code, without its line end.
static void plat_win32_error_text(DWORD code, char *buf, int32_t size) {
    if (size < 1) return;
    buf[0] = 0;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             (DWORD)size, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = 0;
    if (n == 0) std::snprintf(buf, (size_t)size, "error %lu", (unsigned long)code);
}

PlatLib *plat_lib_open(const char *path) {
    plat_lib_set_error("");
    if (!path || !path[0]) {
        plat_lib_set_error("no library name");
        return nullptr;
    }
    // A name without a folder would make the loader search the system's folders; the program
    // only loads files it names, so such a name means the current folder. With the altered
    // search path, the library's own dependencies are looked for beside it.
    std::string p = path;
    if (p.find_first_of("/\\:") == std::string::npos) p = ".\\" + p;
    for (char &c : p)
        if (c == '/') c = '\\';
    // No "cannot find" boxes from the system for a library that is missing a dependency.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = LoadLibraryExA(p.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD err = GetLastError();
    SetErrorMode(old_mode);
    if (!h) {
        char text[400];
        plat_win32_error_text(err, text, sizeof text);
        char msg[512];
        std::snprintf(msg, sizeof msg, "%s: %s", path, text);
        plat_lib_set_error(msg);
        return nullptr;
    }
    PlatLib *l = new (std::nothrow) PlatLib{h};
    if (!l) FreeLibrary(h);
    return l;
}

void plat_lib_close(PlatLib *l) {
    if (!l) return;
    FreeLibrary(l->handle);
    delete l;
}

void *plat_lib_symbol(PlatLib *l, const char *name) {
    if (!l || !name) return nullptr;
    FARPROC p = GetProcAddress(l->handle, name);
    if (!p) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "no entry point %s", name);
        plat_lib_set_error(msg);
    }
    return (void *)p;
}

// GetProcAddress searches only the module's own export table, so every symbol it finds is the
// library's own.
void *plat_lib_own_symbol(PlatLib *l, const char *name) { return plat_lib_symbol(l, name); }

const char *plat_lib_error() { return plat_lib_err; }

// ---------------------------------------------------------------------------------------------
// Helper processes

// A command line that the C runtime of the child splits back into the same arguments.
void plat_win32_quote(std::string &cmd, const char *arg) {
    if (!cmd.empty()) cmd += ' ';
    if (arg[0] && !std::strpbrk(arg, " \t\n\v\"")) {
        cmd += arg;
        return;
    }
    cmd += '"';
    for (const char *p = arg;; p++) {
        int32_t slashes = 0;
        while (*p == '\\') {
            p++;
            slashes++;
        }
        if (!*p) {
            cmd.append((size_t)slashes * 2, '\\');
            break;
        }
        if (*p == '"') {
            cmd.append((size_t)slashes * 2 + 1, '\\');
            cmd += '"';
        } else {
            cmd.append((size_t)slashes, '\\');
            cmd += *p;
        }
    }
    cmd += '"';
}

void plat_win32_command(const char *const *argv, std::string &exe, std::string &cmd) {
    exe = argv[0];
    for (char &c : exe)
        if (c == '/') c = '\\';
    // Programs are named as on Linux by the callers: the file has the system's extension.
    if (GetFileAttributesA(exe.c_str()) == INVALID_FILE_ATTRIBUTES) exe += ".exe";
    cmd.clear();
    for (int32_t i = 0; argv[i]; i++) plat_win32_quote(cmd, argv[i]);
}

// Exit codes of a process that ended through an exception (NTSTATUS values of the error class).
bool plat_win32_is_exception(uint32_t code) { return (code & 0xF0000000u) == 0xC0000000u; }

int32_t plat_process_run(const char *const *argv, char *out, int32_t size, int32_t timeout_ms,
                         PlatProcessResult *r) {
    r->how = PLAT_PROC_FAILED;
    r->code = 0;
    if (size > 0) out[0] = 0;
    if (!argv || !argv[0]) return 0;
    std::string exe, cmd;
    plat_win32_command(argv, exe, cmd);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE rd = nullptr, wr = nullptr;
    if (!CreatePipe(&rd, &wr, &sa, 0)) return 0;
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = wr;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    std::string line = cmd;
    // The child's crash must not bring up the system's error box: it inherits this mode.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    BOOL ok = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    SetErrorMode(old_mode);
    CloseHandle(wr);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        CloseHandle(rd);
        return 0;
    }
    CloseHandle(pi.hThread);
    int32_t used = 0;
    ULONGLONG deadline = GetTickCount64() + (ULONGLONG)(timeout_ms > 0 ? timeout_ms : 0);
    bool timed_out = false;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        DWORD avail = 0;
        if (!PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr)) break; // the child closed its end
        if (avail == 0) {
            if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) {
                // Ended: take what is left in the pipe, then stop.
                if (!PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
            } else {
                continue;
            }
        }
        char buf[512];
        DWORD got = 0;
        if (!ReadFile(rd, buf, avail < sizeof buf ? avail : (DWORD)sizeof buf, &got, nullptr) || got == 0) break;
        for (DWORD i = 0; i < got && used < size - 1; i++) out[used++] = buf[i];
        if (size > 0) out[used] = 0;
    }
    CloseHandle(rd);
    if (!timed_out) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now >= deadline ? 0 : (DWORD)(deadline - now);
        if (WaitForSingleObject(pi.hProcess, left) != WAIT_OBJECT_0) timed_out = true;
    }
    if (timed_out) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        r->how = PLAT_PROC_TIMEOUT;
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (plat_win32_is_exception(code)) {
        r->how = PLAT_PROC_SIGNALED;
        r->code = (int32_t)code;
    } else {
        r->how = PLAT_PROC_EXITED;
        r->code = (int32_t)code;
    }
    return 1;
}

// The names of the exceptions that end a crashing plug-in's process.
const char *plat_signal_name(int32_t sig) {
    switch ((uint32_t)sig) {
    case 0xC0000005u: return "access violation";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000094u: return "integer division by zero";
    case 0xC00000FDu: return "stack overflow";
    case 0xC0000409u: return "stack buffer overrun";
    case 0xC0000374u: return "heap corruption";
    case 0xC000008Eu: return "floating-point division by zero";
    case 0x80000003u: return "breakpoint";
    default: return "exception";
    }
}

void plat_fd_binary(int fd) {
    if (fd >= 0) _setmode(fd, _O_BINARY);
}

int32_t plat_executable_folder(char *buf, int32_t size) {
    if (size <= 0) return 0;
    buf[0] = 0;
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, (DWORD)sizeof path);
    if (n == 0 || n >= sizeof path) return 0;
    char *slash = std::strrchr(path, '\\');
    char *fwd = std::strrchr(path, '/');
    if (fwd > slash) slash = fwd;
    if (!slash) return 0;
    *slash = 0;
    if ((int32_t)std::strlen(path) >= size) return 0;
    std::memcpy(buf, path, std::strlen(path) + 1);
    return 1;
}

int32_t plat_file_executable(const char *path) {
    if (!path || !path[0]) return 0;
    std::string p = path;
    DWORD a = GetFileAttributesA(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) a = GetFileAttributesA((p + ".exe").c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// ---------------------------------------------------------------------------------------------
// Thread priority. Windows has no priority levels to ask for within the real-time class: a
// thread asked for is raised to the highest of its process's class, whatever the number.

int32_t plat_thread_realtime(PlatThread *t, int32_t priority, char *why, int32_t why_size) {
    (void)priority;
    HANDLE h = t ? (HANDLE)pthread_gethandle(t->t.native_handle()) : GetCurrentThread();
    if (h && SetThreadPriority(h, THREAD_PRIORITY_TIME_CRITICAL)) return 1;
    if (why && why_size > 0) plat_win32_error_text(GetLastError(), why, why_size);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Current folder

int32_t plat_get_cwd(char *buf, int32_t size) {
    if (!buf || size < 2) return 0;
    DWORD n = GetCurrentDirectoryA((DWORD)size, buf);
    if (n == 0 || n >= (DWORD)size) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

int32_t plat_set_cwd(const char *path) {
    if (!path || !path[0]) return 0;
    return SetCurrentDirectoryA(path) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Settings store: each key is a registry key of that path under the current user's hive (the
// program's own is HKEY_CURRENT_USER\SOFTWARE\q4), each value a REG_SZ. The current user's hive
// is the one a normal user may write.

struct PlatSettings {
    HKEY key;
};

static std::mutex plat_settings_lock;
static std::string plat_settings_base; // tests: a key of their own under the hive

void plat_settings_set_test_root(const char *key) { plat_settings_base = key ? key : ""; }

static bool plat_settings_name_ok(const char *s) {
    if (!s || !s[0] || std::strlen(s) >= 128) return false;
    for (const char *p = s; *p; p++)
        if (*p == '\n' || *p == '\r' || *p == '=' || *p == '[' || *p == ']') return false;
    return true;
}

static std::string plat_settings_key_path(const char *key) {
    std::string k = key;
    for (char &c : k)
        if (c == '/') c = '\\';
    return plat_settings_base.empty() ? k : plat_settings_base + "\\" + k;
}

int32_t plat_settings_path(char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    std::string p = "HKEY_CURRENT_USER";
    if (!plat_settings_base.empty()) p += "\\" + plat_settings_base;
    if ((int32_t)p.size() >= size) return 0;
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return 1;
}

PlatSettings *plat_settings_open(const char *key, int32_t create) {
    if (!key || !key[0] || std::strlen(key) >= 128) return nullptr;
    for (const char *p = key; *p; p++)
        if (*p == '\n' || *p == '\r' || *p == '[' || *p == ']') return nullptr;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    std::string path = plat_settings_key_path(key);
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &h);
    if (rc != ERROR_SUCCESS) {
        if (!create) return nullptr;
        rc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &h, nullptr);
        if (rc != ERROR_SUCCESS) return nullptr;
    }
    PlatSettings *s = new (std::nothrow) PlatSettings{h};
    if (!s) RegCloseKey(h);
    return s;
}

void plat_settings_close(PlatSettings *s) {
    if (!s) return;
    RegCloseKey(s->key);
    delete s;
}

int32_t plat_settings_get(PlatSettings *s, const char *name, char *buf, int32_t size) {
    if (!s || !name || !buf || size < 1) return 0;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExA(s->key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return 0;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 0;
    // Larger than any value this store writes: not ours, so not read.
    if (bytes > PLAT_SETTINGS_VALUE_MAX + 1) return 0;
    std::string v((size_t)bytes + 1, '\0');
    DWORD got = bytes;
    if (RegQueryValueExA(s->key, name, nullptr, &type, (BYTE *)&v[0], &got) != ERROR_SUCCESS) return 0;
    // A stored value need not end in NUL: take what is there, up to its first NUL.
    size_t n = strnlen(v.c_str(), got);
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    std::memcpy(buf, v.data(), n);
    buf[n] = 0;
    return 1;
}

int32_t plat_settings_set(PlatSettings *s, const char *name, const char *value) {
    if (!s || !plat_settings_name_ok(name) || !value) return 0;
    std::lock_guard<std::mutex> g(plat_settings_lock);
    LONG rc = RegSetValueExA(s->key, name, 0, REG_SZ, (const BYTE *)value, (DWORD)std::strlen(value) + 1);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// The registry is asked on every get, so there is no file read to count.
int64_t plat_settings_reads() { return 0; }

// ---------------------------------------------------------------------------------------------
// Whole-file writes: the bytes go to path + ".part", are flushed to the disk and the part is
// moved over the old file in one step (MoveFileEx), so the file is the old one or the new one.
// A symbolic link in the way is replaced, not followed: Windows songs are not kept behind links.

static int32_t plat_replace_fail(char *why, int32_t why_size, const char *text) {
    if (why && why_size > 0) std::snprintf(why, (size_t)why_size, "%s", text);
    return 0;
}

// 0 when written, else the system's error code (the part file is gone again).
static DWORD plat_win32_write_through_part(const std::string &path, const void *data, size_t size) {
    std::string part = path + ".part";
    // What a killed save left is no file of anyone's, read-only or not.
    SetFileAttributesA(part.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(part.c_str());
    HANDLE f = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    const char *p = (const char *)data;
    size_t left = size;
    DWORD err = 0;
    while (left > 0 && !err) {
        DWORD chunk = left > (1u << 30) ? (1u << 30) : (DWORD)left, wrote = 0;
        if (!WriteFile(f, p, chunk, &wrote, nullptr) || wrote == 0) err = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        p += wrote;
        left -= wrote;
    }
    // The data is on the disk before the name points at it.
    if (!err && !FlushFileBuffers(f)) err = GetLastError();
    if (!CloseHandle(f) && !err) err = GetLastError();
    if (!err && !MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err) DeleteFileA(part.c_str());
    return err;
}

void plat_file_remove_stale_part(const char *path) {
    if (!path || !path[0]) return;
    std::string part = std::string(path) + ".part";
    DWORD a = GetFileAttributesA(part.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        SetFileAttributesA(part.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(part.c_str());
    }
}

int32_t plat_file_replace(const char *path, const void *bytes, size_t size, char *why, int32_t why_size) {
    if (why && why_size > 0) why[0] = 0;
    if (!path || !path[0]) return plat_replace_fail(why, why_size, "no file name given");
    DWORD a = GetFileAttributesA(path);
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) return plat_replace_fail(why, why_size, "is a folder");
        if (a & FILE_ATTRIBUTE_READONLY) return plat_replace_fail(why, why_size, "is read-only");
    }
    DWORD err = plat_win32_write_through_part(path, bytes, size);
    if (!err) return 1;
    // The common reasons in the C runtime's words, the same a save on Linux gives.
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND)
        return plat_replace_fail(why, why_size, std::strerror(ENOENT));
    if (err == ERROR_ACCESS_DENIED) return plat_replace_fail(why, why_size, std::strerror(EACCES));
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return plat_replace_fail(why, why_size, std::strerror(ENOSPC));
    char text[256];
    plat_win32_error_text(err, text, sizeof text);
    return plat_replace_fail(why, why_size, text);
}

int32_t plat_write_file_whole(const char *path, const void *data, size_t size) {
    if (!path || !path[0]) return 0;
    return plat_win32_write_through_part(path, data, size) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The user's folders, from the environment every Windows session sets: the program's own state
// and cache under %LOCALAPPDATA%\q4, the home folder %USERPROFILE%.

static bool plat_win32_env_folder(const char *name, std::string &out) {
    const char *v = std::getenv(name);
    // Only an absolute path (a drive and a slash, or a UNC path): a relative one would follow
    // the current folder.
    if (!v || !((std::strlen(v) >= 3 && v[1] == ':' && (v[2] == '\\' || v[2] == '/')) ||
                (v[0] == '\\' && v[1] == '\\')))
        return false;
    out = v;
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    return true;
}

static bool plat_win32_mkdirs(const std::string &dir) {
    if (dir.empty()) return false;
    DWORD a = GetFileAttributesA(dir.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = dir.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && !(cut == 2 && dir[1] == ':')) {
        if (!plat_win32_mkdirs(dir.substr(0, cut))) return false;
    }
    if (CreateDirectoryA(dir.c_str(), nullptr)) return true;
    a = GetFileAttributesA(dir.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

static int32_t plat_win32_copy_out(const std::string &p, char *buf, int32_t size) {
    if ((int32_t)p.size() >= size) return 0;
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return 1;
}

int32_t plat_cache_path(const char *file, int32_t make, char *buf, int32_t size) {
    if (!buf || size < 1 || !file) return 0;
    std::string dir;
    if (!plat_win32_env_folder("LOCALAPPDATA", dir)) return 0;
    dir += "\\q4\\cache";
    if (make && !plat_win32_mkdirs(dir)) return 0;
    return plat_win32_copy_out(dir + "\\" + file, buf, size);
}

int32_t plat_user_folder(int32_t which, char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    buf[0] = 0;
    std::string dir;
    if (which == PLAT_FOLDER_STATE) {
        if (!plat_win32_env_folder("LOCALAPPDATA", dir)) return 0;
        dir += "\\q4";
    } else if (which == PLAT_FOLDER_HOME) {
        if (!plat_win32_env_folder("USERPROFILE", dir)) return 0;
    } else {
        return 0;
    }
    return plat_win32_copy_out(dir, buf, size);
}

int32_t plat_make_folders(const char *path) { return path && path[0] && plat_win32_mkdirs(path) ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// The process and the console's quit events

int32_t plat_process_id() { return (int32_t)GetCurrentProcessId(); }

int32_t plat_process_alive(int32_t pid) {
    if (pid <= 0) return 0;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    // Someone else's process: it runs, we may only not look at it.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 0;
    DWORD code = 0;
    bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return alive ? 1 : 0;
}

// Ctrl+C, Ctrl+Break and the console window's close are noted as SIGINT, SIGBREAK and SIGTERM;
// the program asks and ends by itself. (After a close Windows ends the process within seconds
// of the handler returning, so the handler gives the program a few of them.)
static std::atomic<int32_t> plat_quit_signal_seen{0};

static BOOL WINAPI plat_on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: plat_quit_signal_seen = SIGINT; return TRUE;
    case CTRL_BREAK_EVENT: plat_quit_signal_seen = SIGBREAK; return TRUE;
    case CTRL_CLOSE_EVENT:
        plat_quit_signal_seen = SIGTERM;
        for (int i = 0; i < 40 && plat_quit_signal_seen.load(); i++) Sleep(100);
        return TRUE;
    default: return FALSE;
    }
}

void plat_catch_quit_signals() { SetConsoleCtrlHandler(plat_on_console_event, TRUE); }

int32_t plat_quit_signal() { return plat_quit_signal_seen.load(); }
void plat_quit_signal_clear() { plat_quit_signal_seen = 0; }
