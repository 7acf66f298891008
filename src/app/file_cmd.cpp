// Load, Save and Add custom plugin. The dialogs start in the folders the settings keep for
// songs and plug-ins; the process's current folder is not changed for them.
#include "app/file_cmd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/app_pending.h"
#include "app/cfg_settings.h"
#include "app/recover.h"
#include "session/song_keep.h"
#include "base/trace.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "plugins/plug_panel.h"
#include "resources/res.h"
#include "songfile/file_song.h"

enum { FILE_CMD_PATH = 4096 };
// The File popup's own items (New, Load, Save, Save As, a separator, Help, Exit), as the menu
// resource has them; the recent songs follow.
#define FILE_MENU_FIXED (res_menu_main[0].count)

char file_song_path[FILE_SONG_PATH_BYTES];

void file_set_song_path(const char *path) {
    std::snprintf(file_song_path, sizeof file_song_path, "%s", path ? path : "");
}

// ---------------------------------------------------------------------------------------------
// Recent songs

static char file_recent_paths[FILE_RECENT_COUNT][FILE_CMD_PATH];
static int32_t file_recent_n;

int32_t file_recent_count() { return file_recent_n; }
const char *file_recent(int32_t i) { return i >= 0 && i < file_recent_n ? file_recent_paths[i] : nullptr; }

// The File popup: its own items, then a separator and the recent songs by file name.
static void file_recent_menu() {
    PlatMenu *m = app_popup_menus[0];
    if (!m || plat_menu_count(m) < FILE_MENU_FIXED) return;
    plat_menu_truncate(m, FILE_MENU_FIXED);
    if (file_recent_n) plat_menu_append(m, PLAT_MF_SEPARATOR, 0, nullptr);
    for (int32_t i = 0; i < file_recent_n; i++) {
        const char *name = std::strrchr(file_recent_paths[i], PLAT_PATH_SEP);
        name = name ? name + 1 : file_recent_paths[i];
        char text[600];
        std::string quoted;
        for (const char *p = name; *p && quoted.size() < 500; p++) {
            if (*p == '&') quoted += '&'; // a literal '&', not a shortcut mark
            quoted += *p;
        }
        std::snprintf(text, sizeof text, "&%d %s", i + 1, quoted.c_str());
        plat_menu_append(m, PLAT_MF_STRING, (uintptr_t)(FILE_CMD_RECENT + i), text);
    }
}

static void file_recent_store() {
    if (!cfg_handle) return;
    for (int32_t i = 0; i < FILE_RECENT_COUNT; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "recent%d", i);
        cfg_set_string(cfg_handle, name, i < file_recent_n ? file_recent_paths[i] : "");
    }
}

void file_recent_load() {
    file_recent_n = 0;
    for (int32_t i = 0; cfg_handle && i < FILE_RECENT_COUNT; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "recent%d", i);
        char *slot = file_recent_paths[file_recent_n];
        slot[0] = 0;
        cfg_get_string(cfg_handle, name, slot, FILE_CMD_PATH);
        if (slot[0]) file_recent_n++;
    }
    file_recent_menu();
}

void file_recent_add(const char *path) {
    if (!path || !*path || std::strlen(path) >= FILE_CMD_PATH) return;
    char keep[FILE_CMD_PATH];
    std::snprintf(keep, sizeof keep, "%s", path);
    // The song moves to the top; an older entry of it goes.
    int32_t n = 0;
    char rest[FILE_RECENT_COUNT][FILE_CMD_PATH];
    for (int32_t i = 0; i < file_recent_n && n < FILE_RECENT_COUNT - 1; i++)
        if (std::strcmp(file_recent_paths[i], keep) != 0) std::memcpy(rest[n++], file_recent_paths[i], FILE_CMD_PATH);
    std::memcpy(file_recent_paths[0], keep, sizeof keep);
    for (int32_t i = 0; i < n; i++) std::memcpy(file_recent_paths[i + 1], rest[i], FILE_CMD_PATH);
    file_recent_n = n + 1;
    file_recent_store();
    file_recent_menu();
}

int32_t file_cmd_recent(PlatWindow *owner, int32_t id) {
    const char *p = file_recent(id - FILE_CMD_RECENT);
    if (id < FILE_CMD_RECENT || !p) return 0;
    char path[FILE_CMD_PATH];
    std::snprintf(path, sizeof path, "%s", p);
    if (!file_cmd_ask_save_changes(owner, FILE_ASK_BEFORE_LOAD)) return 0;
    return file_cmd_load_path(owner, path);
}

void file_cmd_refresh() {
    song_pattern_dirty = 1;
    song_order_dirty = 1;
    song_automation_dirty = 1;
    // The panels are rebuilt between redraws, never under one.
    while (app_redrawing) plat_sleep_ms(1);
    plug_panels_refresh();
    // the song's ticks per row and the edit step New set, as the displays show them
    app_show_settings();
}

// Loads path; a recovered copy (song_path not none) becomes the song of song_path, with
// changes its file lacks.
static int32_t file_cmd_load_file(PlatWindow *owner, const char *path, const char *song_path) {
    if (!path || !*path) return 0;
    char error[FILE_ERROR_BYTES];
    // Everything the load needs is checked before the open song is touched, so a bad file
    // costs the user nothing.
    if (!file_check_song(path, error, sizeof error)) {
        char text[FILE_ERROR_BYTES + 4200];
        std::snprintf(text, sizeof text, "The song \"%s\" cannot be loaded:\n%s\n\nThe open song is left as it was.",
                      path, error);
        plat_message_box(owner, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
        return 0;
    }
    // What can still fail while the song is built (memory) must not cost the open song: it is
    // kept aside whole, in memory, and put back exactly as it was then.
    play_suspended = 0;
    // the idle redraw reads the patterns and envelope points that New and the load free and
    // make (the load clears the Master's envelopes, which New leaves)
    app_redraw_pause();
    SongKept *kept = song_keep_aside();
    int32_t ok = 0;
    if (!kept) {
        std::snprintf(error, sizeof error, "%s", "there is no memory to keep the open song while the song loads");
    } else {
        play_suspended = 1;
        ok = file_load_song(path);
        if (!ok) std::snprintf(error, sizeof error, "%s", file_error());
        play_suspended = 0;
        if (ok) song_keep_drop(kept);
        else song_keep_restore(kept);
    }
    app_redraw_resume();
    play_suspended = 0;
    file_cmd_refresh();
    if (ok && song_path) {
        file_set_song_path(song_path);
        song_mark_changed();
    } else if (ok) {
        file_recent_add(path);
        file_set_song_path(path);
        song_mark_unchanged();
        recover_song_is_on_disk();
    }
    if (!ok) {
        char text[FILE_ERROR_BYTES + 4200];
        std::snprintf(text, sizeof text, "The song \"%s\" cannot be loaded:\n%s\n\nThe open song is left as it was.", path,
                      error);
        plat_message_box(owner, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    }
    return ok;
}

int32_t file_cmd_load_path(PlatWindow *owner, const char *path) { return file_cmd_load_file(owner, path, nullptr); }

int32_t file_cmd_load_recovered(PlatWindow *owner, const char *copy, const char *song_path) {
    return file_cmd_load_file(owner, copy, song_path ? song_path : "");
}

int32_t file_cmd_save_path(PlatWindow *owner, const char *path) {
    if (!path || !*path) return 0;
    if (file_save_song(path)) {
        file_recent_add(path);
        file_set_song_path(path);
        song_mark_unchanged();
        recover_song_is_on_disk();
        return 1;
    }
    char text[FILE_ERROR_BYTES + 4200];
    std::snprintf(text, sizeof text, "The song cannot be saved:\n%s", file_error());
    plat_message_box(owner, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    return 0;
}

int32_t file_cmd_add_vst_path(PlatWindow *owner, const char *path) {
    if (!path || !*path) return 0;
    const int32_t before = plug_get_count();
    int32_t ok = plug_add_from_file(path);
    if (ok && plug_get_count() > before) plug_place_added(plug_get_count() - 1);
    file_cmd_refresh();
    if (!ok) {
        char text[4096 + 1024];
        std::snprintf(text, sizeof text, "The plug-in \"%s\" cannot be added:\n%s", path, plug_module_error());
        plat_message_box(owner, text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
    }
    return ok;
}

int32_t file_cmd_choose(PlatWindow *owner, int32_t save, const char *title, const char *filter, const char *pattern,
                        const char *initial, const char *ext, const char *folder, char *buf, int32_t size) {
    PlatFileDialog fd{};
    fd.save = save;
    fd.title = title;
    fd.filter_name = filter;
    fd.pattern = pattern;
    fd.initial_name = initial;
    fd.default_ext = ext;
    fd.folder = folder;
    fd.must_exist = !save;
    fd.path = buf;
    fd.path_size = size;
    buf[0] = 0;
    return plat_file_dialog(owner, &fd);
}

int32_t file_cmd_ask_save_changes(PlatWindow *owner, const char *question) {
    if (!song_changed) return 1;
    if (plat_message_box(owner, question, APP_CAPTION, PLAT_MB_YESNO | PLAT_MB_ICONQUESTION) != PLAT_IDYES) return 1;
    // Yes and then no file written: going on would lose the song.
    return file_cmd_save_song(owner);
}

int32_t file_cmd_load_song(PlatWindow *owner) {
    if (!file_cmd_ask_save_changes(owner, FILE_ASK_BEFORE_LOAD)) return 0;
    char path[FILE_CMD_PATH];
    if (!file_cmd_choose(owner, 0, "Load q4 song", "q4 song (*.q4s)", "*.q4s", "*.q4s", ".q4s", cfg_songdir, path,
                         sizeof path))
        return 0;
    return file_cmd_load_path(owner, path);
}

int32_t file_cmd_save_as(PlatWindow *owner) {
    char path[FILE_CMD_PATH];
    // The song's own folder and name when it has a file; the songs folder otherwise.
    std::string folder = cfg_songdir, name = "*.q4s";
    if (file_song_path[0]) {
        std::filesystem::path p(file_song_path);
        if (p.has_parent_path()) folder = p.parent_path().string();
        name = p.filename().string();
    }
    if (!file_cmd_choose(owner, 1, "Save q4 song", "q4 song (*.q4s)", "*.q4s", name.c_str(), ".q4s", folder.c_str(),
                         path, sizeof path))
        return 0;
    return file_cmd_save_path(owner, path);
}

int32_t file_cmd_save_song(PlatWindow *owner) {
    if (!file_song_path[0]) return file_cmd_save_as(owner);
    char path[FILE_CMD_PATH];
    std::snprintf(path, sizeof path, "%s", file_song_path);
    return file_cmd_save_path(owner, path);
}

int32_t file_cmd_add_vst(PlatWindow *owner) {
    char path[FILE_CMD_PATH];
    // Linux plug-ins are shared objects; the Windows name stays beside it.
    if (!file_cmd_choose(owner, 0, "Add VST plugin", "VST plug-in (*.dll, *.so)", "*.dll;*.so", "*.dll", ".q4p",
                         cfg_plugdir, path, sizeof path))
        return 0;
    return file_cmd_add_vst_path(owner, path);
}
