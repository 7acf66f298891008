// The plug-in browser's scan: the libraries of the plug-in folders, each tried once by the
// check helper, and the results kept in the user's cache folder so a later scan of the same
// files (by path, size and modification time) runs nothing.
//
// The cache file "vst-scan" holds one line per library, fields separated by tabs:
//   path, size, mtime, kind, synth, name, vendor, message
// It is ours, but it sits in the user's folder: it is read through the bounded cursor and a
// line that does not parse is dropped (that library is tried again).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/cursor.h"
#include "base/mem.h"
#include "base/readfile.h"
#include "platform/plat.h"
#include "plugins/plug_module.h"
#include "vst/vst.h"

#define VST_SCAN_FILE "vst-scan"

struct VstScanItem {
    VstScanEntry entry;
    int64_t size, mtime;
    int32_t known;
};

static std::vector<VstScanItem> vst_scan_items;
static int32_t vst_scan_next;
static int32_t vst_scan_ran;
static bool vst_scan_dirty;

int32_t vst_scan_total() { return (int32_t)vst_scan_items.size(); }
int32_t vst_scan_probed() { return vst_scan_ran; }
const VstScanEntry *vst_scan_entry(int32_t i) {
    return i >= 0 && i < (int32_t)vst_scan_items.size() ? &vst_scan_items[(size_t)i].entry : nullptr;
}
int32_t vst_scan_known() {
    int32_t n = 0;
    for (const VstScanItem &it : vst_scan_items) n += it.known;
    return n;
}

static void vst_scan_stamp(const std::filesystem::path &p, int64_t *size, int64_t *mtime) {
    std::error_code ec;
    auto s = std::filesystem::file_size(p, ec);
    *size = ec ? -1 : (int64_t)s;
    auto t = std::filesystem::last_write_time(p, ec);
    *mtime = ec ? -1 : (int64_t)t.time_since_epoch().count();
}

// A field of the cache: tabs and line ends would break the line.
static void vst_scan_clean(char *s) {
    for (; *s; s++)
        if (*s == '\t' || *s == '\n' || *s == '\r') *s = ' ';
}

static void vst_scan_copy(char *dst, size_t size, const uint8_t *src, size_t n) {
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// One cache line into its fields; false when it does not have all eight.
static bool vst_scan_parse(const uint8_t *line, size_t len, VstScanItem *it) {
    const uint8_t *field[8];
    size_t flen[8];
    size_t start = 0;
    int32_t n = 0;
    for (size_t i = 0; i <= len && n < 8; i++)
        if (i == len || line[i] == '\t') {
            field[n] = line + start;
            flen[n] = i - start;
            n++;
            start = i + 1;
        }
    if (n != 8 || start <= len) return false;
    char num[4][32];
    for (int32_t k = 0; k < 4; k++) vst_scan_copy(num[k], sizeof num[k], field[k + 1], flen[k + 1]);
    long long size = 0, mtime = 0;
    int kind = 0, synth = 0;
    if (std::sscanf(num[0], "%lld", &size) != 1 || std::sscanf(num[1], "%lld", &mtime) != 1 ||
        std::sscanf(num[2], "%d", &kind) != 1 || std::sscanf(num[3], "%d", &synth) != 1)
        return false;
    if (kind < VST_CHECK_REFUSED || kind > VST_CHECK_UNLOADABLE) return false;
    std::memset(it, 0, sizeof *it);
    vst_scan_copy(it->entry.path, sizeof it->entry.path, field[0], flen[0]);
    it->size = size;
    it->mtime = mtime;
    it->entry.kind = kind;
    it->entry.synth = synth ? 1 : 0;
    vst_scan_copy(it->entry.name, sizeof it->entry.name, field[5], flen[5]);
    vst_scan_copy(it->entry.vendor, sizeof it->entry.vendor, field[6], flen[6]);
    vst_scan_copy(it->entry.message, sizeof it->entry.message, field[7], flen[7]);
    return true;
}

int32_t vst_scan_parse_cache(const uint8_t *data, size_t size, VstScanEntry *out, int64_t *sizes, int64_t *mtimes,
                             int32_t max) {
    int32_t n = 0;
    ByteCursor c = cur_make(data, size);
    while (cur_left(c) > 0 && n < max) {
        const uint8_t *line = c.data + c.pos;
        size_t len = 0;
        while (len < cur_left(c) && line[len] != '\n') len++;
        VstScanItem it;
        if (vst_scan_parse(line, len, &it)) {
            out[n] = it.entry;
            if (sizes) sizes[n] = it.size;
            if (mtimes) mtimes[n] = it.mtime;
            n++;
        }
        cur_skip(c, len < cur_left(c) ? len + 1 : len, "the plug-in cache");
    }
    return n;
}

static std::vector<VstScanItem> vst_scan_read_cache() {
    std::vector<VstScanItem> cached;
    char path[1024];
    if (!plat_cache_path(VST_SCAN_FILE, 0, path, sizeof path)) return cached;
    int64_t size = 0;
    uint8_t *data = readfile_load(path, &size);
    if (!data) return cached;
    std::vector<VstScanEntry> entries(VST_SCAN_MAX);
    std::vector<int64_t> sizes(VST_SCAN_MAX), mtimes(VST_SCAN_MAX);
    int32_t n = vst_scan_parse_cache(data, (size_t)size, entries.data(), sizes.data(), mtimes.data(), VST_SCAN_MAX);
    mem_free(data);
    for (int32_t i = 0; i < n; i++) {
        VstScanItem it;
        std::memset(&it, 0, sizeof it);
        it.entry = entries[(size_t)i];
        it.size = sizes[(size_t)i];
        it.mtime = mtimes[(size_t)i];
        cached.push_back(it);
    }
    return cached;
}

static void vst_scan_write_cache() {
    char path[1024];
    if (!plat_cache_path(VST_SCAN_FILE, 1, path, sizeof path)) return;
    std::string text;
    for (VstScanItem &it : vst_scan_items) {
        if (!it.known) continue;
        VstScanEntry &e = it.entry;
        vst_scan_clean(e.name);
        vst_scan_clean(e.vendor);
        vst_scan_clean(e.message);
        char line[2600];
        std::snprintf(line, sizeof line, "%s\t%lld\t%lld\t%d\t%d\t%s\t%s\t%s\n", e.path, (long long)it.size,
                      (long long)it.mtime, (int)e.kind, (int)e.synth, e.name, e.vendor, e.message);
        text += line;
    }
    // Written beside the old one and put in its place, so a crash never leaves half a cache.
    std::string part = std::string(path) + ".part";
    FILE *f = std::fopen(part.c_str(), "wb");
    if (!f) return;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(part, path, ec);
    if (!ok || ec) std::filesystem::remove(part, ec);
    vst_scan_dirty = false;
}

int32_t vst_scan_begin() {
    vst_scan_items.clear();
    vst_scan_next = 0;
    vst_scan_ran = 0;
    vst_scan_dirty = false;
    std::vector<VstScanItem> cached = vst_scan_read_cache();
    static char folders[PLUG_MAX_FOLDERS][PLUG_PATH_BYTES];
    int32_t count = plug_module_folders(folders, PLUG_MAX_FOLDERS);
    std::vector<std::string> seen; // file names: a song names a library by its name alone
    for (int32_t f = 0; f < count; f++) {
        std::error_code ec;
        std::vector<std::filesystem::path> found;
        auto it = std::filesystem::recursive_directory_iterator(folders[f], ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it.depth() >= 3) it.disable_recursion_pending();
            if (it->path().extension() == ".so" && std::filesystem::is_regular_file(it->path(), ec))
                found.push_back(it->path());
        }
        // Directly in the folder first, as the loader looks there first; then by name.
        std::sort(found.begin(), found.end(), [&](const std::filesystem::path &a, const std::filesystem::path &b) {
            bool da = a.parent_path() == folders[f], db = b.parent_path() == folders[f];
            return da != db ? da : a < b;
        });
        for (const auto &p : found) {
            std::string file = p.filename().string();
            if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
            if ((int32_t)vst_scan_items.size() >= VST_SCAN_MAX) break;
            seen.push_back(file);
            VstScanItem item;
            std::memset(&item, 0, sizeof item);
            std::snprintf(item.entry.path, sizeof item.entry.path, "%s", p.string().c_str());
            std::snprintf(item.entry.file, sizeof item.entry.file, "%s", file.c_str());
            vst_scan_stamp(p, &item.size, &item.mtime);
            for (const VstScanItem &c : cached)
                if (c.size == item.size && c.mtime == item.mtime && std::strcmp(c.entry.path, item.entry.path) == 0) {
                    VstScanEntry keep = c.entry;
                    std::memcpy(keep.file, item.entry.file, sizeof keep.file);
                    item.entry = keep;
                    item.known = 1;
                    break;
                }
            vst_scan_items.push_back(item);
        }
    }
    // Entries of files that are gone or changed are dropped from the cache at the next write.
    if (cached.size() != (size_t)vst_scan_known()) vst_scan_dirty = true;
    return (int32_t)vst_scan_items.size();
}

int32_t vst_scan_step() {
    while (vst_scan_next < (int32_t)vst_scan_items.size() && vst_scan_items[(size_t)vst_scan_next].known)
        vst_scan_next++;
    if (vst_scan_next >= (int32_t)vst_scan_items.size()) {
        if (vst_scan_dirty) vst_scan_write_cache();
        return 0;
    }
    VstScanItem &it = vst_scan_items[(size_t)vst_scan_next++];
    VstScanEntry &e = it.entry;
    if (!vst_probe_helper_available()) {
        // Trying every library of the system inside the tracker could take it down: not here.
        e.kind = VST_CHECK_REFUSED;
        std::snprintf(e.message, sizeof e.message, "%s", "not tried: the plug-in check helper q4-vst-probe is missing");
        it.known = 0;
        return 1;
    }
    VstCheck check;
    vst_check_library(e.path, e.file, &check);
    vst_scan_ran++;
    e.kind = check.kind;
    e.synth = (check.flags & effFlagsIsSynth) ? 1 : 0;
    std::snprintf(e.name, sizeof e.name, "%s", check.name);
    std::snprintf(e.vendor, sizeof e.vendor, "%s", check.vendor);
    std::snprintf(e.message, sizeof e.message, "%s", check.message);
    it.known = 1;
    vst_scan_dirty = true;
    return 1;
}
