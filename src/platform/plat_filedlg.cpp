// The file dialog, made of the layer's own dialog controls: the folder shown, its subfolders
// and matching files, and a name field that takes a file name, a pattern, a folder or a full
// path. The process's current folder is left alone: the dialog walks folders of its own.
#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "platform/plat_internal.h"

namespace fs = std::filesystem;

// Size of the buffers for typed text, resolved paths and the current folder. The terminator
// counts, so the longest path that plat_fd_ok accepts has 4095 bytes.
enum { PLAT_FD_PATH_MAX = 4096 };

static const PlatDlgItem plat_fd_items[] = {
    {PLAT_CTL_STATIC, 1100, "Look in:", 7, 8, 40, 9, 0},
    {PLAT_CTL_EDIT, PLAT_FD_FOLDER, "", 48, 6, 168, 12, PLAT_CS_READONLY | PLAT_CS_NOTAB},
    {PLAT_CTL_BUTTON, PLAT_FD_UP, "&Up", 220, 5, 33, 14, 0},
    {PLAT_CTL_LIST, PLAT_FD_LIST, "", 7, 23, 246, 118, 0},
    {PLAT_CTL_STATIC, 1106, "File &name:", 7, 149, 44, 9, 0},
    {PLAT_CTL_EDIT, PLAT_FD_NAME, "", 52, 147, 150, 12, 0},
    {PLAT_CTL_STATIC, 1107, "Files of type:", 7, 166, 44, 9, 0},
    {PLAT_CTL_STATIC, PLAT_FD_TYPE, "", 52, 166, 150, 9, 0},
    {PLAT_CTL_DEFBUTTON, PLAT_IDOK, "&Open", 208, 146, 45, 14, 0},
    {PLAT_CTL_BUTTON, PLAT_IDCANCEL, "Cancel", 208, 163, 45, 14, 0},
};

// State of one run of the dialog, handed to plat_fd_proc as the user pointer. The template t
// points into items of the same record, so the record must stay where it was allocated until
// plat_dialog_run returns.
struct PlatFd {
    PlatFileDialog *fd;
    PlatDlgTemplate t;
    PlatDlgItem items[sizeof plat_fd_items / sizeof plat_fd_items[0]];
    // Absolute and tidied, with no slash at the end except for the root itself; plat_fd_fill
    // relies on this when it compares it with "/".
    std::string folder;
    std::string pattern;
    std::vector<std::string> dirs, files; // as listed: dirs first ("..", then names), then files
    // Whether row 0 of the list is "[..]". That row is not stored in dirs, so plat_fd_entry has to
    // step over it.
    bool parent = false;
};

// Only * and ? make a pattern here. A name with brackets, such as "take[1].wav", is still taken as
// a file name.
static bool plat_fd_has_wild(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// Tries each pattern of a list split at semicolons, ignoring case and the spaces around a pattern.
// With "*.wav; *.mid" the name "Song.MID" fails the first and matches the second.
static bool plat_fd_match(const std::string &patterns, const std::string &name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(start, end - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (!p.empty() && fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        // After the last pattern this is size + 1, which ends the loop. For "*.a;*.b" (size 7)
        // start goes 0, 4, 8.
        start = end + 1;
    }
    return false;
}

// Joined and tidied ("." and ".." taken out), without asking the disk about links.
static std::string plat_fd_join(const std::string &folder, const std::string &typed) {
    // A typed path that begins with a slash replaces the folder; anything else is taken relative
    // to it.
    fs::path p = typed.size() && typed[0] == '/' ? fs::path(typed) : fs::path(folder) / typed;
    // Normalising can leave a slash at the end: "/home/a" with ".." becomes "/home/", which is
    // then cut to "/home". The root keeps its only slash, so ".." from "/" stays at "/".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? std::string("/") : s;
}

int32_t plat_file_dialog_resolve(const char *folder, const char *typed, const char *default_ext, char *out,
                                 int32_t size) {
    if (!out || size < 1) return 0;
    out[0] = 0;
    std::string t = typed ? typed : "";
    while (!t.empty() && (t.front() == ' ' || t.front() == '"')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '"')) t.pop_back();
    if (t.empty()) return 0;
    // Only "~" alone or before a slash means the home folder; "~name" stays an ordinary name. The
    // slash is kept from the typed text, so HOME "/home/a" and "~/x" give "/home/a/x".
    if (t == "~" || t.rfind("~/", 0) == 0) {
        const char *home = std::getenv("HOME");
        if (home && *home) t = std::string(home) + t.substr(1);
    }
    std::string full = plat_fd_join(folder && *folder ? folder : "/", t);
    int32_t kind;
    std::error_code ec;
    // Only the last part may hold wildcards, and they are looked for before the disk is asked, so
    // "*.wav" is a pattern even if a folder has that very name.
    std::string last = fs::path(full).filename().string();
    if (plat_fd_has_wild(last)) kind = 3;
    else if (fs::is_directory(full, ec)) kind = 2;
    else {
        kind = 1;
        // The default extension only for a name typed without one.
        if (default_ext && *default_ext && last.find('.') == std::string::npos) {
            // The extension may come with or without its dot: "take" becomes "take.wav" for both
            // "wav" and ".wav".
            if (default_ext[0] != '.') full += '.';
            full += default_ext;
        }
    }
    // A path that does not fit with its terminator is refused rather than cut, as a cut path would
    // name something else.
    if ((int32_t)full.size() >= size) return 0;
    std::snprintf(out, (size_t)size, "%s", full.c_str());
    return kind;
}

// Reads the folder anew and rebuilds the vectors and the list rows together. Both must keep the
// same order, because plat_fd_entry finds an entry by its row number alone.
static void plat_fd_fill(PlatDialog *d, PlatFd *f) {
    f->dirs.clear();
    f->files.clear();
    std::error_code ec;
    // Errors go to ec instead of being thrown: a folder that cannot be opened lists no entries,
    // and an error midway keeps the names read so far.
    for (fs::directory_iterator it(f->folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A separate error code, so that one entry that cannot be examined does not end the loop.
        // Such an entry counts as not being a folder and goes through the pattern like a file.
        std::error_code e2;
        if (it->is_directory(e2)) f->dirs.push_back(name);
        else if (plat_fd_match(f->pattern, name)) f->files.push_back(name);
    }
    auto nocase = [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    std::sort(f->dirs.begin(), f->dirs.end(), nocase);
    std::sort(f->files.begin(), f->files.end(), nocase);
    f->parent = f->folder != "/";
    plat_dialog_list_clear(d, PLAT_FD_LIST);
    if (f->parent) plat_dialog_list_add(d, PLAT_FD_LIST, "[..]");
    // The brackets are only for show; dirs keeps the bare name, which plat_fd_entry joins to the
    // folder.
    for (auto &n : f->dirs) plat_dialog_list_add(d, PLAT_FD_LIST, ("[" + n + "]").c_str());
    for (auto &n : f->files) plat_dialog_list_add(d, PLAT_FD_LIST, n.c_str());
    plat_dialog_set_text(d, PLAT_FD_FOLDER, f->folder.c_str());
    // Written at each listing, so the caller learns the last folder shown even when the dialog is
    // cancelled.
    std::snprintf(f->fd->folder_out, sizeof f->fd->folder_out, "%s", f->folder.c_str());
}

// Entry i of the list: 1 a folder (path in out), 2 a file (name in out), 0 none.
static int32_t plat_fd_entry(PlatFd *f, int32_t i, std::string *out) {
    if (i < 0) return 0;
    if (f->parent) {
        if (i == 0) {
            *out = plat_fd_join(f->folder, "..");
            return 1;
        }
        i--;
    }
    if (i < (int32_t)f->dirs.size()) {
        *out = plat_fd_join(f->folder, f->dirs[(size_t)i]);
        return 1;
    }
    // With "[..]" and two folders listed, row 3 becomes 2 above and 0 here, the first file.
    i -= (int32_t)f->dirs.size();
    if (i < (int32_t)f->files.size()) {
        *out = f->files[(size_t)i];
        return 2;
    }
    return 0;
}

static void plat_fd_focus_name(PlatDialog *d) {
    plat_dialog_set_focus(d, PLAT_FD_NAME);
    plat_dialog_edit_select(d, PLAT_FD_NAME, 0, -1);
}

static void plat_fd_walk(PlatDialog *d, PlatFd *f, const std::string &to) {
    std::error_code ec;
    // Checked before anything changes, so a folder that has vanished leaves the current listing as
    // it was.
    if (!fs::is_directory(to, ec)) return;
    f->folder = to;
    plat_fd_fill(d, f);
    plat_dialog_list_select(d, PLAT_FD_LIST, -1);
}

// Acts on the name field, for the OK button and for a double click on a file. The dialog ends only
// at the bottom of case 1, when every check has passed; otherwise it stays open for another try.
static void plat_fd_ok(PlatDialog *d, PlatFd *f) {
    PlatWindow *owner = plat_dialog_window(d);
    char typed[PLAT_FD_PATH_MAX];
    plat_dialog_get_text(d, PLAT_FD_NAME, typed, sizeof typed);
    char full[PLAT_FD_PATH_MAX];
    int32_t kind = plat_file_dialog_resolve(f->folder.c_str(), typed, f->fd->default_ext, full, sizeof full);
    std::error_code ec;
    switch (kind) {
    case 2: // a folder: walk into it, the pattern back in the field
        plat_fd_walk(d, f, full);
        plat_dialog_set_text(d, PLAT_FD_NAME, f->pattern.c_str());
        plat_fd_focus_name(d);
        return;
    case 3: { // a pattern, perhaps with a folder before it
        fs::path p(full);
        std::string dir = p.parent_path().string();
        if (!fs::is_directory(dir, ec)) break;
        f->pattern = p.filename().string();
        f->folder = dir.empty() ? "/" : dir;
        plat_fd_fill(d, f);
        plat_dialog_set_text(d, PLAT_FD_NAME, f->pattern.c_str());
        plat_fd_focus_name(d);
        return;
    }
    case 1: {
        const bool exists = fs::exists(full, ec);
        std::string dir = fs::path(full).parent_path().string();
        // Room for the longest path plus the words of the messages around it.
        char text[PLAT_FD_PATH_MAX + 200];
        if (!f->fd->save && f->fd->must_exist && !exists) {
            std::snprintf(text, sizeof text, "%s\nFile not found.\nCheck the file name and try again.", full);
            plat_message_box(owner, text, f->fd->title, PLAT_MB_OK | PLAT_MB_ICONWARNING);
            plat_fd_focus_name(d);
            return;
        }
        if (!fs::is_directory(dir.empty() ? "/" : dir, ec)) {
            std::snprintf(text, sizeof text, "%s\nThe folder does not exist.", dir.c_str());
            plat_message_box(owner, text, f->fd->title, PLAT_MB_OK | PLAT_MB_ICONWARNING);
            plat_fd_focus_name(d);
            return;
        }
        // Asked only when saving, and after the folder check. Any answer but Yes goes back to the
        // name field.
        if (f->fd->save && exists) {
            std::snprintf(text, sizeof text, "%s already exists.\nDo you want to replace it?", full);
            if (plat_message_box(owner, text, f->fd->title, PLAT_MB_YESNO | PLAT_MB_ICONWARNING) != PLAT_IDYES) {
                plat_fd_focus_name(d);
                return;
            }
        }
        // The caller's buffer may be smaller than full. A path that does not fit leaves fd->path
        // untouched and the dialog open.
        if ((int32_t)std::strlen(full) >= f->fd->path_size) return;
        std::snprintf(f->fd->path, (size_t)f->fd->path_size, "%s", full);
        // The folder of the chosen file, which differs from the one shown if a full path was
        // typed.
        std::snprintf(f->fd->folder_out, sizeof f->fd->folder_out, "%s", dir.c_str());
        plat_dialog_end(d, 1);
        return;
    }
    default: break;
    }
    plat_fd_focus_name(d);
}

static intptr_t plat_fd_proc(PlatDialog *d, uint32_t msg, uintptr_t wp, intptr_t) {
    PlatFd *f = (PlatFd *)plat_dialog_user(d);
    switch (msg) {
    case PLAT_WM_INITDIALOG: {
        std::string type = f->fd->filter_name ? f->fd->filter_name : "";
        if (type.empty()) type = f->pattern;
        plat_dialog_set_text(d, PLAT_FD_TYPE, type.c_str());
        plat_fd_fill(d, f);
        plat_dialog_set_text(d, PLAT_FD_NAME, f->fd->initial_name ? f->fd->initial_name : "");
        plat_fd_focus_name(d);
        return 1;
    }
    case PLAT_WM_COMMAND: {
        const int32_t id = PLAT_LOWORD(wp), code = PLAT_HIWORD(wp);
        if (id == PLAT_FD_LIST) {
            std::string e;
            int32_t k = plat_fd_entry(f, plat_dialog_list_selection(d, PLAT_FD_LIST), &e);
            if (code == PLAT_LBN_SELCHANGE && k == 2) plat_dialog_set_text(d, PLAT_FD_NAME, e.c_str());
            // For a file, plat_fd_ok reads the name field and not e, so it counts on the selection
            // change having put the name there first.
            if (code == PLAT_LBN_DBLCLK) {
                if (k == 1) plat_fd_walk(d, f, e);
                else if (k == 2) plat_fd_ok(d, f);
                return k != 0;
            }
            return 1;
        }
        if (id == PLAT_FD_UP && code == PLAT_BN_CLICKED) {
            plat_fd_walk(d, f, plat_fd_join(f->folder, ".."));
            return 1;
        }
        if (id == PLAT_IDOK) {
            plat_fd_ok(d, f);
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

// Runs the dialog until it ends; gives 1 with the full path in fd->path, or 0 with fd->path
// unchanged.
int32_t plat_file_dialog(PlatWindow *owner, PlatFileDialog *fd) {
    if (!fd || !fd->path || fd->path_size < 2) return 0;
    PlatFd *f = new PlatFd();
    f->fd = fd;
    // The shared table is const, so the button's text is changed in a copy.
    std::memcpy(f->items, plat_fd_items, sizeof f->items);
    for (auto &it : f->items)
        if (it.id == PLAT_IDOK) it.text = fd->save ? "&Save" : "&Open";
    f->t = PlatDlgTemplate{fd->title ? fd->title : (fd->save ? "Save as" : "Open"), "Helv", 8, 260, 184, f->items,
                           (int32_t)(sizeof f->items / sizeof f->items[0])};
    char cwd[PLAT_FD_PATH_MAX];
    std::string start = fd->folder && *fd->folder ? fd->folder : (plat_get_cwd(cwd, sizeof cwd) ? cwd : "/");
    std::error_code ec;
    // A relative start folder is taken from the process's current folder; one that does not exist
    // is replaced by the current folder, or by "/".
    if (start[0] != '/') start = plat_fd_join(plat_get_cwd(cwd, sizeof cwd) ? cwd : "/", start);
    if (!fs::is_directory(start, ec)) start = plat_get_cwd(cwd, sizeof cwd) ? cwd : "/";
    // Joining with "." only tidies the path: "/music/" becomes "/music".
    f->folder = plat_fd_join(start, ".");
    // The caller's pattern comes first, then a starting name that is itself a pattern, then "*"
    // for all names.
    if (fd->pattern && *fd->pattern) f->pattern = fd->pattern;
    else if (fd->initial_name && plat_fd_has_wild(fd->initial_name)) f->pattern = fd->initial_name;
    else f->pattern.assign(1, '*');
    fd->folder_out[0] = 0;
    intptr_t r = plat_dialog_run(owner, &f->t, plat_fd_proc, f);
    delete f;
    return r == 1 ? 1 : 0;
}
