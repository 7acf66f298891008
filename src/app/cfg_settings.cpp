#include "app/cfg_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/mem.h"
#include "base/trace.h"
#include "platform/plat.h"
#include "plugins/plug_module.h"

char cfg_start_folder[CFG_START_FOLDER_SIZE];
char cfg_rootdir[CFG_FOLDER_SIZE];
char cfg_skindir[CFG_FOLDER_SIZE];
char cfg_plugdir[CFG_FOLDER_SIZE];
char cfg_songdir[CFG_FOLDER_SIZE];
char cfg_sampdir[CFG_FOLDER_SIZE];
CfgHandle *cfg_handle;

static const char cfg_root_key[] = "SOFTWARE";

static const struct {
    const char *name;
    char *text;
    const char *default_format; // with the start folder and the folder separator
} cfg_folders[] = {
    {"rootdir", cfg_rootdir, "%s"},
    {"skindir", cfg_skindir, "%s%cskins"},
    {"plugdir", cfg_plugdir, "%s%cplugins"},
    {"songdir", cfg_songdir, "%s%csongs"},
    {"sampdir", cfg_sampdir, "%s%csamples"},
};

CfgHandle *cfg_open_root() {
    CfgHandle *h = mem_new<CfgHandle>();
    if (h) h->root = plat_settings_open(cfg_root_key, 1);
    return h;
}

void cfg_close(CfgHandle *h) {
    if (!h) return;
    if (h->sub) plat_settings_close(h->sub);
    if (h->root) plat_settings_close(h->root);
    mem_free(h);
}

// The store's name of a key under the root, as a path of key names.
static void cfg_sub_key_name(char *buf, size_t size, const char *name) {
    std::snprintf(buf, size, "%s\\%s", cfg_root_key, name ? name : "");
}

static int32_t cfg_open_sub_key(CfgHandle *h, const char *name, int32_t create) {
    if (!h || !h->root) return 0;
    char key[256];
    cfg_sub_key_name(key, sizeof key, name);
    PlatSettings *s = plat_settings_open(key, create);
    if (!s) return 0;
    if (h->sub) plat_settings_close(h->sub);
    h->sub = s;
    return 1;
}

int32_t cfg_open_sub(CfgHandle *h, const char *name) { return cfg_open_sub_key(h, name, 0); }

int32_t cfg_create_sub(CfgHandle *h, const char *name) {
    if (!h) return 0;
    if (!cfg_open_sub(h, name)) cfg_open_sub_key(h, name, 1);
    return 1;
}

int32_t cfg_get_string(CfgHandle *h, const char *name, char *buf, int32_t size) {
    if (h && h->sub && buf && size > 0) plat_settings_get(h->sub, name, buf, size);
    return 1;
}

int32_t cfg_set_string(CfgHandle *h, const char *name, const char *text) {
    if (h && h->sub && text) plat_settings_set(h->sub, name, text);
    return 1;
}

void cfg_read_folders() {
    // CFG_FOLDER_SIZE with the NUL: values of at most 4095 bytes.
    for (const auto &f : cfg_folders) cfg_get_string(cfg_handle, f.name, f.text, CFG_FOLDER_SIZE);
}

void cfg_write_folders() {
    for (const auto &f : cfg_folders) cfg_set_string(cfg_handle, f.name, f.text);
}

// Where the musician's own songs and samples go by default: ~/q4/songs and ~/q4/samples, out of
// the runtime folder, which the build may regenerate or clean. "" without a home folder.
static bool cfg_user_default(const char *name, char *out, size_t size) {
    char home[CFG_FOLDER_SIZE];
    if (!plat_user_folder(PLAT_FOLDER_HOME, home, sizeof home)) return false;
    const char *leaf = std::strcmp(name, "songdir") == 0 ? "songs" : std::strcmp(name, "sampdir") == 0 ? "samples" : nullptr;
    if (!leaf) return false;
    return std::snprintf(out, size, "%s%cq4%c%s", home, PLAT_PATH_SEP, PLAT_PATH_SEP, leaf) < (int)size;
}

// Sets the five folders to their defaults (the program's under the start folder, the songs and
// samples in the user's own space) and stores them. The texts take the defaults themselves too,
// so a store that cannot be written still leaves the program with usable folders (the skin is
// found under the start folder) rather than empty ones.
static void cfg_store_defaults() {
    for (const auto &f : cfg_folders) {
        if (!cfg_user_default(f.name, f.text, CFG_FOLDER_SIZE))
            std::snprintf(f.text, CFG_FOLDER_SIZE, f.default_format, cfg_start_folder, PLAT_PATH_SEP);
        cfg_set_string(cfg_handle, f.name, f.text);
    }
}

// The user's songs and samples folders are made the first time they are used, with the
// program's demo songs and samples copied in once; what the user keeps there is never touched.
static void cfg_make_user_folder(const char *name, const char *folder, const char *from) {
    char def[CFG_FOLDER_SIZE];
    if (!cfg_user_default(name, def, sizeof def) || std::strcmp(def, folder) != 0) return;
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) return;
    if (!plat_make_folders(folder)) {
        diag_printf("q4: the folder %s cannot be made\n", folder);
        return;
    }
    const std::filesystem::path source = std::filesystem::path(cfg_start_folder) / from;
    for (std::filesystem::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code copy;
        if (it->is_regular_file(copy))
            std::filesystem::copy_file(it->path(), std::filesystem::path(folder) / it->path().filename(), copy);
    }
}

void cfg_start(int32_t format_version) {
    cfg_handle = cfg_open_root();
    if (!plat_get_cwd(cfg_start_folder, CFG_START_FOLDER_SIZE)) cfg_start_folder[0] = 0;
    plug_set_program_folder(cfg_start_folder);
    if (!cfg_open_sub(cfg_handle, "q4")) {
        cfg_create_sub(cfg_handle, "q4");
        cfg_store_defaults();
        char version[16];
        std::snprintf(version, sizeof version, "%d", (int)format_version);
        cfg_set_string(cfg_handle, "version", version);
    }
    cfg_read_folders();
    if (std::strcmp(cfg_rootdir, cfg_start_folder) != 0) {
        cfg_store_defaults();
        // Read back only from a store that took the defaults: one that can be read but not
        // written still holds the old folders, and they would replace the defaults again.
        char root[CFG_FOLDER_SIZE] = "";
        cfg_get_string(cfg_handle, "rootdir", root, CFG_FOLDER_SIZE);
        if (std::strcmp(root, cfg_start_folder) == 0) cfg_read_folders();
    }
    cfg_make_user_folder("songdir", cfg_songdir, "songs");
    cfg_make_user_folder("sampdir", cfg_sampdir, "samples");
}

void cfg_remember_samples_folder(const char *path) {
    if (!path) return;
    const char *slash = nullptr;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') slash = p;
    char folder[CFG_FOLDER_SIZE];
    if (slash) {
        size_t n = (size_t)(slash - path);
        if (n == 0) n = 1; // the root folder keeps its separator
        if (n > (size_t)CFG_FOLDER_SIZE - 1) n = (size_t)CFG_FOLDER_SIZE - 1;
        std::memcpy(folder, path, n);
        folder[n] = 0;
    } else if (!plat_get_cwd(folder, (int32_t)sizeof folder)) {
        return;
    }
    std::memcpy(cfg_sampdir, folder, std::strlen(folder) + 1);
    cfg_write_folders();
}

void cfg_shutdown() {
    cfg_write_folders();
    cfg_close(cfg_handle);
    cfg_handle = nullptr;
}

static void cfg_read_number(const char *name, int32_t *value) {
    char text[32] = "";
    cfg_get_string(cfg_handle, name, text, sizeof text);
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (text[0] && end && *end == 0 && v > 0 && v <= INT32_MAX) *value = (int32_t)v;
}

void cfg_read_audio(char *device, int32_t size, int32_t *segments, int32_t *segment_bytes) {
    if (!cfg_handle) return;
    cfg_get_string(cfg_handle, "audio_device", device, size);
    cfg_read_number("audio_segments", segments);
    cfg_read_number("audio_segment_bytes", segment_bytes);
}

int32_t cfg_write_audio(const char *device, int32_t segments, int32_t segment_bytes) {
    if (!cfg_handle || !cfg_handle->sub || !device) return 0;
    char text[32];
    int32_t ok = plat_settings_set(cfg_handle->sub, "audio_device", device);
    std::snprintf(text, sizeof text, "%d", segments);
    ok = plat_settings_set(cfg_handle->sub, "audio_segments", text) && ok;
    std::snprintf(text, sizeof text, "%d", segment_bytes);
    ok = plat_settings_set(cfg_handle->sub, "audio_segment_bytes", text) && ok;
    return ok ? 1 : 0;
}
