// External plugin modules: resolving a module path to a library in the plugins folder,
// loading it and registering the plugin.
#include "plugins/plug_module.h"

#include <algorithm>
#include <string>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/mem.h"
#include "base/text.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"

static char plug_folder[PLUG_PATH_BYTES];
static char plug_program_folder[PLUG_PATH_BYTES];
static const PlugKind *plug_kinds[PLUG_MAX_KINDS];
static int32_t plug_kind_count;
static char plug_error[PLUG_PATH_BYTES + 128];
static PlugForeign plug_foreign;

void plug_register_foreign(const PlugForeign *foreign) {
    if (foreign) plug_foreign = *foreign;
    else plug_foreign = PlugForeign{};
}

// The check of a library before it is loaded; without a checker none is loaded.
static int32_t plug_check_library(const char *file, const char *name, PlugLibraryCheck *out) {
    if (plug_foreign.check) return plug_foreign.check(file, name, out);
    *out = PlugLibraryCheck{};
    std::snprintf(out->message, sizeof out->message, "the plug-in \"%.600s\" cannot be tried: no plug-in check is installed", name);
    return 0;
}

// Copies a text, cut to what the destination holds.
static void plug_copy(char *dst, int32_t size, const char *src) {
    if (size <= 0) return;
    size_t n = src ? std::strlen(src) : 0;
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

void plug_set_start_folder(const char *folder) { plug_copy(plug_folder, sizeof plug_folder, folder); }
void plug_set_program_folder(const char *folder) { plug_copy(plug_program_folder, sizeof plug_program_folder, folder); }

const char *plug_start_folder() {
    // A folder given explicitly (the offline renderer, tests) wins over the settings' one.
    if (plug_folder[0]) return plug_folder;
    if (plug_program_folder[0]) return plug_program_folder;
    static char cwd[PLUG_PATH_BYTES];
    if (!plat_get_cwd(cwd, sizeof cwd)) cwd[0] = 0;
    return cwd;
}

// Names in the message may come from a damaged song file: it is handed out fit to print.
const char *plug_module_error() {
    static char shown[sizeof plug_error * 4];
    return text_printable(plug_error, shown, sizeof shown);
}

int32_t plug_register_kind(const PlugKind *kind) {
    if (!kind || !kind->path) return 0;
    for (int32_t i = 0; i < plug_kind_count; i++)
        if (std::strcmp(plug_kinds[i]->path, kind->path) == 0) {
            plug_kinds[i] = kind;
            return 1;
        }
    if (plug_kind_count >= PLUG_MAX_KINDS) return 0;
    plug_kinds[plug_kind_count++] = kind;
    return 1;
}

const PlugKind *plug_find_kind(const char *path) {
    if (!path) return nullptr;
    for (int32_t i = 0; i < plug_kind_count; i++)
        if (std::strcmp(plug_kinds[i]->path, path) == 0) return plug_kinds[i];
    return nullptr;
}

static int32_t plug_fail(const char *fmt, const char *what) {
    std::snprintf(plug_error, sizeof plug_error, fmt, what);
    return 0;
}

int32_t plug_module_file_part(const char *path, char *out, int32_t size) {
    if (size > 0) out[0] = 0;
    if (!path) return 0;
    const char *name = path;
    for (const char *c = path; *c; c++)
        if (*c == '/' || *c == '\\') name = c + 1;
    size_t n = std::strlen(name);
    // Nothing after the last separator can climb out of the folder, but these name none.
    if (n == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    if ((int32_t)n >= size) return 0;
    std::memcpy(out, name, n + 1);
    return 1;
}

static bool plug_is_file(const char *path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Windows has no system plug-in folders of a fixed name: there VST_PATH names them.
#ifdef _WIN32
#define PLUG_SYSTEM_FOLDERS ""
#define PLUG_LIST_SEP ';'
#else
#define PLUG_SYSTEM_FOLDERS "/usr/lib/vst:/usr/lib/lxvst:/usr/local/lib/vst"
#define PLUG_LIST_SEP ':'
#endif
static char plug_system_folders[PLUG_PATH_BYTES] = PLUG_SYSTEM_FOLDERS;

void plug_set_system_folders(const char *list) {
    plug_copy(plug_system_folders, sizeof plug_system_folders, list ? list : PLUG_SYSTEM_FOLDERS);
}

// Appends the folders of a list separated as the system's PATH is (':', on Windows ';'), empty
// entries and relative ones skipped: a relative folder would depend on where the program was
// started.
static void plug_add_folders(const char *list, char (*out)[PLUG_PATH_BYTES], int32_t max, int32_t *n) {
    if (!list) return;
    const char *c = list;
    while (*c && *n < max) {
        const char *end = std::strchr(c, PLUG_LIST_SEP);
        size_t len = end ? (size_t)(end - c) : std::strlen(c);
        if (len > 0 && len < PLUG_PATH_BYTES && std::filesystem::path(std::string(c, len)).is_absolute()) {
            std::memcpy(out[*n], c, len);
            out[*n][len] = 0;
            (*n)++;
        }
        if (!end) break;
        c = end + 1;
    }
}

int32_t plug_module_folders(char (*out)[PLUG_PATH_BYTES], int32_t max) {
    int32_t n = 0;
    if (max <= 0) return 0;
    // a start folder too long for a path of its own leaves a cut name, which finds nothing
    if (std::snprintf(out[n++], PLUG_PATH_BYTES, "%s/plugins", plug_start_folder()) < 0) out[n - 1][0] = 0;
    plug_add_folders(std::getenv("VST_PATH"), out, max, &n);
#ifndef _WIN32
    // The Linux hosts' folders in the home folder; Windows keeps no plug-ins there.
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        for (const char *sub : {"/.vst", "/.lxvst"}) {
            if (n >= max) break;
            int k = std::snprintf(out[n], PLUG_PATH_BYTES, "%s%s", home, sub);
            if (k > 0 && k < PLUG_PATH_BYTES) n++;
        }
    }
#endif
    plug_add_folders(plug_system_folders, out, max, &n);
    return n;
}

// The first file of that name (or the .so one) in the folders below a folder, three deep,
// in name order so the same one is always found.
static bool plug_find_below(const char *folder, const char *name, const char *so, std::string *found) {
    std::error_code ec;
    std::vector<std::string> hits;
    auto it = std::filesystem::recursive_directory_iterator(folder, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= 3) it.disable_recursion_pending();
        if (it.depth() == 0) continue; // the folder itself was looked at already
        std::string leaf = it->path().filename().string();
        if ((leaf == name || (so[0] && leaf == so)) && std::filesystem::is_regular_file(it->path(), ec))
            hits.push_back(it->path().string());
    }
    if (hits.empty()) return false;
    std::sort(hits.begin(), hits.end());
    *found = hits[0];
    return true;
}

int32_t plug_module_resolve(const char *path, char *out, int32_t size) {
    char name[PLUG_PATH_BYTES];
    if (size > 0) out[0] = 0;
    if (!plug_module_file_part(path, name, sizeof name)) return plug_fail("\"%s\" names no plug-in library", path);
    static char folders[PLUG_MAX_FOLDERS][PLUG_PATH_BYTES];
    int32_t count = plug_module_folders(folders, PLUG_MAX_FOLDERS);
    // A song names the module's library as the system it was made on calls it: a .dll from
    // Windows, a .so from Linux. The same module here has this system's extension.
#ifdef _WIN32
    const char *foreign = ".so", *own = ".dll";
#else
    const char *foreign = ".dll", *own = ".so";
#endif
    char so[PLUG_PATH_BYTES];
    so[0] = 0;
    size_t len = std::strlen(name), flen = std::strlen(foreign);
    if (len > flen && len < sizeof so && strcasecmp(name + len - flen, foreign) == 0)
        std::snprintf(so, sizeof so, "%.*s%s", (int)(len - flen), name, own);
    for (int32_t f = 0; f < count; f++) {
        int n = std::snprintf(out, (size_t)size, "%s/%s", folders[f], name);
        if (n < 0 || n >= size) return plug_fail("the plug-in path of \"%s\" is too long", name);
        if (plug_is_file(out)) return 1;
        if (so[0]) {
            n = std::snprintf(out, (size_t)size, "%s/%s", folders[f], so);
            if (n > 0 && n < size && plug_is_file(out)) return 1;
        }
    }
    // Packages keep plug-ins in folders of their own below these (lsp-plugins/, X.vst/).
    for (int32_t f = 0; f < count; f++) {
        std::string found;
        if (plug_find_below(folders[f], name, so, &found) && (int32_t)found.size() < size) {
            std::memcpy(out, found.c_str(), found.size() + 1);
            return 1;
        }
    }
    out[0] = 0;
    // Say where it was looked for: the folder is the first thing a user needs to check.
    std::snprintf(plug_error, sizeof plug_error,
                  "the plug-in \"%.200s\" is not in the plugins folder %.800s nor in the VST folders", name,
                  folders[0]);
    return 0;
}

// The three exports of a module, taken only from the library itself (not from a library
// it depends on, which could export the same names).
struct PlugExports {
    Q4InitFn init;
    Q4CommandFn command;
    Q4WorkFn work;
};

static void plug_find_exports(PlatLib *lib, PlugExports *e) {
    e->init = (Q4InitFn)plat_lib_own_symbol(lib, Q4_EXPORT_INIT);
    e->command = (Q4CommandFn)plat_lib_own_symbol(lib, Q4_EXPORT_COMMAND);
    e->work = (Q4WorkFn)plat_lib_own_symbol(lib, Q4_EXPORT_WORK);
    // 64-bit Windows decorates nothing: a module built there exports the plain C names.
    if (!e->init) e->init = (Q4InitFn)plat_lib_own_symbol(lib, Q4_EXPORT_INIT_PLAIN);
    if (!e->command) e->command = (Q4CommandFn)plat_lib_own_symbol(lib, Q4_EXPORT_COMMAND_PLAIN);
    if (!e->work) e->work = (Q4WorkFn)plat_lib_own_symbol(lib, Q4_EXPORT_WORK_PLAIN);
}

// A library stays loaded once a plugin uses it (deleting the plugin does not unload it), so
// each file is opened once and its handle kept here for every later plugin of it.
#define PLUG_LIBRARIES (2 * Q4_MAX_PLUGINS)
struct PlugLibrary {
    char file[PLUG_PATH_BYTES];
    PlatLib *lib;
};
static PlugLibrary plug_libraries[PLUG_LIBRARIES];
static int32_t plug_library_count;

static PlatLib *plug_open_library(const char *path, char *file, int32_t size) {
    if (!plug_module_resolve(path, file, size)) return nullptr;
    for (int32_t i = 0; i < plug_library_count; i++)
        if (std::strcmp(plug_libraries[i].file, file) == 0) return plug_libraries[i].lib;
    // A library is first tried in a helper process: one that crashes or hangs while it is
    // loaded, opened or played is refused there, and the tracker and its song go on.
    char name[PLUG_PATH_BYTES];
    if (!plug_module_file_part(file, name, sizeof name)) plug_copy(name, sizeof name, file);
    PlugLibraryCheck check;
    if (!plug_check_library(file, name, &check)) {
        plug_copy(plug_error, sizeof plug_error, check.message);
        return nullptr;
    }
    PlatLib *lib = plat_lib_open(file);
    if (!lib) {
        std::snprintf(plug_error, sizeof plug_error, "the plug-in library \"%s\" cannot be loaded (%s)", file,
                      plat_lib_error());
        return nullptr;
    }
    if (plug_library_count < PLUG_LIBRARIES) {
        PlugLibrary &l = plug_libraries[plug_library_count++];
        plug_copy(l.file, sizeof l.file, file);
        l.lib = lib;
    }
    return lib;
}

// Gives back a library that no plugin took; a kept one stays loaded for the others.
static void plug_release_library(PlatLib *lib) {
    for (int32_t i = 0; i < plug_library_count; i++)
        if (plug_libraries[i].lib == lib) return;
    plat_lib_close(lib);
}

// A VST plug-in made a plugin of the graph: in the tracker by the VST wrapper (lib loaded
// here), or in a host process of its own (lib none: the tracker never loads the library).
static int32_t plug_add_foreign(Plugin *p, PlatLib *lib, const char *file) {
    char name[PLUG_PATH_BYTES];
    if (!plug_module_file_part(file, name, sizeof name)) plug_copy(name, sizeof name, file);
    const bool hosted = lib == nullptr;
    auto give_back = [&]() {
        plug_discard_record(p);
        if (lib) plug_release_library(lib);
    };
    if (!hosted && !plug_foreign.open) {
        give_back();
        return plug_fail("the plug-in \"%s\" is not a plug-in module", name);
    }
    p->init = hosted ? plug_foreign.host_init : plug_foreign.init;
    p->command = hosted ? plug_foreign.host_command : plug_foreign.command;
    p->work = hosted ? plug_foreign.host_work : plug_foreign.work;
    if (!plug_obtain_buffers(p)) {
        give_back();
        return plug_fail("there is no memory for the plug-in \"%s\"", name);
    }
    p->init(p);
    char why[sizeof plug_error];
    if (!(hosted ? plug_foreign.host_open(p, file, why, sizeof why) : plug_foreign.open(p, lib, why, sizeof why))) {
        if (hosted) plug_foreign.host_release(p);
        else plug_foreign.release(p);
        give_back();
        std::snprintf(plug_error, sizeof plug_error, "the VST plug-in \"%.200s\" cannot be opened: %.800s", name, why);
        return 0;
    }
    if (!plug_publish(p)) {
        p->command(p, Q4_CMD_DELETE, 0);
        plug_release_envelopes(p);
        plug_discard_record(p);
        return plug_fail("%s", "the song has the most plug-ins it can hold");
    }
    return 1;
}

// With hosting on, a library the check found to be a VST plug-in goes to a host process.
// 1 it is one (checked; *refused set when the check failed), 0 it is not.
static int32_t plug_hosted_vst(const char *path, char *file, int32_t size, PlugLibraryCheck *check, int32_t *refused) {
    *refused = 0;
    if (!plug_foreign.hosted || !plug_foreign.hosted() || !plug_foreign.host_open) return 0;
    if (!plug_module_resolve(path, file, size)) {
        *refused = 1;
        return 1;
    }
    char name[PLUG_PATH_BYTES];
    if (!plug_module_file_part(file, name, sizeof name)) plug_copy(name, sizeof name, file);
    if (!plug_check_library(file, name, check)) {
        plug_copy(plug_error, sizeof plug_error, check->message);
        *refused = 1;
        return 1;
    }
    return check->kind == PLUG_CHECK_FOREIGN;
}

int32_t plug_add_from_file(const char *path) {
    plug_error[0] = 0;
    if (!path) return plug_fail("%s", "no plug-in path given");
    if (const PlugKind *kind = plug_find_kind(path)) return kind->add();

    char file[PLUG_PATH_BYTES];
    Plugin *p = plug_new_record();
    if (!p) return plug_fail("%s", "the song has the most plug-ins it can hold");
    PlugLibraryCheck check;
    int32_t refused = 0;
    if (plug_hosted_vst(path, file, sizeof file, &check, &refused)) {
        if (refused) {
            plug_discard_record(p);
            return 0;
        }
        plug_copy(p->folder, sizeof p->folder, plug_start_folder());
        p->path = mem_strdup(path);
        return plug_add_foreign(p, nullptr, file);
    }
    PlatLib *lib = plug_open_library(path, file, sizeof file);
    if (!lib) {
        plug_discard_record(p);
        return 0;
    }
    plug_copy(p->folder, sizeof p->folder, plug_start_folder());
    p->module = lib;
    p->path = mem_strdup(path);

    PlugExports e;
    plug_find_exports(lib, &e);
    if (!e.init) return plug_add_foreign(p, lib, file);
    if (!e.command || !e.work) {
        plug_discard_record(p);
        plug_release_library(lib);
        return plug_fail("the plug-in module \"%s\" lacks its command or work entry point", file);
    }
    p->init = e.init;
    p->command = e.command;
    p->work = e.work;
    if (!plug_add_prepared(p)) {
        plug_release_library(lib);
        return plug_fail("there is no memory for the plug-in \"%s\"", file);
    }
    if (p->active != 1) return plug_fail("the plug-in module \"%s\" failed to start", file);
    return 1;
}

int32_t plug_module_probe(const char *path, int32_t *param_count, int32_t *has_chunk, int32_t *is_vst) {
    plug_error[0] = 0;
    *param_count = -1;
    *has_chunk = 0;
    if (is_vst) *is_vst = 0;
    if (!path) return plug_fail("%s", "no plug-in path given");
    if (const PlugKind *kind = plug_find_kind(path)) return kind->probe(param_count, has_chunk);
    char file[PLUG_PATH_BYTES];
    PlugLibraryCheck hosted;
    int32_t refused = 0;
    if (plug_hosted_vst(path, file, sizeof file, &hosted, &refused)) {
        if (refused) return 0;
        *param_count = hosted.param_count;
        // Hosted or not, a VST plugin's chunk goes into the extension block.
        *has_chunk = 0;
        if (is_vst) *is_vst = 1;
        return 1;
    }
    PlatLib *lib = plug_open_library(path, file, sizeof file);
    if (!lib) return 0;
    PlugExports e;
    plug_find_exports(lib, &e);
    if (!e.init) {
        // A VST plug-in: what the song file needs to know was learnt when it was tried.
        plug_release_library(lib);
        char name[PLUG_PATH_BYTES];
        if (!plug_module_file_part(file, name, sizeof name)) plug_copy(name, sizeof name, file);
        PlugLibraryCheck check;
        if (!plug_check_library(file, name, &check)) return plug_fail("%s", check.message);
        if (check.kind != PLUG_CHECK_FOREIGN) return plug_fail("the plug-in \"%s\" is not a VST plug-in", name);
        *param_count = check.param_count;
        // The song file's chunk block holds nothing for a VST plugin (its chunk goes into the
        // extension block).
        *has_chunk = 0;
        if (is_vst) *is_vst = 1;
        return 1;
    }
    if (!e.command || !e.work) {
        plug_release_library(lib);
        return plug_fail("the plug-in module \"%s\" lacks its command or work entry point", file);
    }
    // A scratch record that never enters the list: init tells whether the module starts and
    // how many parameters it has; deletion lets it release what init took.
    Plugin *p = (Plugin *)mem_alloc((int32_t)Q4_PLUGIN_ALLOC_BYTES);
    if (p) {
        p->path = mem_strdup(path);
        plug_copy(p->folder, sizeof p->folder, plug_start_folder());
        p->module = lib;
        p->init = e.init;
        p->command = e.command;
        p->work = e.work;
    }
    if (!p || !plug_obtain_buffers(p)) {
        plug_discard_record(p);
        plug_release_library(lib);
        return plug_fail("there is no memory to try the plug-in \"%s\"", file);
    }
    p->init(p);
    int32_t ok = p->active == 1;
    int32_t count = p->param_count;
    int32_t chunk = p->has_chunk;
    p->command(p, Q4_CMD_DELETE, 0);
    plug_discard_record(p);
    plug_release_library(lib);
    if (!ok) return plug_fail("the plug-in module \"%s\" failed to start", file);
    if (count < 0 || count > Q4_MAX_PARAMS) return plug_fail("the plug-in module \"%s\" reports a bad parameter count", file);
    *param_count = count;
    *has_chunk = chunk == 1;
    return 1;
}
