// Autosave and recovery. Each copy is two files in the recovery folder: song-PID.q4s, the song
// as the song file's writer makes it, and song-PID.txt, the file the song came from (one line,
// empty for a song never saved). Both are written whole and renamed into place.
#include "app/recover.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/cfg_settings.h"
#include "app/file_cmd.h"
#include "base/trace.h"
#include "song/song.h"
#include "songfile/file_song.h"
#include "vst/vst_proxy.h"

int32_t recover_seconds = 60;
uint32_t recover_longest_stall_ms;

static char recover_dir[4200];
static char recover_copy[4300];
static char recover_info[4300];
// The song's change count when the disk last held it whole (saved, loaded, or this copy).
static uint32_t recover_serial_kept;
static uint32_t recover_last_ms;
// When the tracker last took the state of the plug-ins running in host processes.
static uint32_t recover_state_ms;

// The copy being written by the worker; one at a time.
struct RecoverJob {
    std::string bytes;
    std::string info;
    std::string copy, info_path;
    std::atomic<int32_t> done{0};
    int32_t ok = 0;
};
static RecoverJob *recover_job;
static PlatThread *recover_thread;

const char *recover_folder() { return recover_dir; }
const char *recover_copy_path() { return recover_copy; }

void recover_start() {
    recover_dir[0] = recover_copy[0] = recover_info[0] = 0;
    char state[4096];
    if (plat_user_folder(PLAT_FOLDER_STATE, state, sizeof state)) {
        std::snprintf(recover_dir, sizeof recover_dir, "%s/recovery", state);
        std::snprintf(recover_copy, sizeof recover_copy, "%s/song-%d.q4s", recover_dir, plat_process_id());
        std::snprintf(recover_info, sizeof recover_info, "%s/song-%d.txt", recover_dir, plat_process_id());
    }
    recover_seconds = 60;
    char text[64] = "";
    if (cfg_handle) cfg_get_string(cfg_handle, "autosave_seconds", text, sizeof text);
    if (text[0]) {
        char *end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (end && *end == 0 && v >= 0 && v <= 86400) recover_seconds = (int32_t)v;
        else diag_printf("q4: the autosave_seconds setting \"%s\" is not a number of seconds; 60 are used\n", text);
    }
    recover_serial_kept = song_change_serial;
    recover_last_ms = recover_state_ms = plat_ticks_ms();
}

static void recover_worker(void *arg) {
    RecoverJob *j = (RecoverJob *)arg;
    plat_make_folders(recover_dir);
    // The name first: a copy is never found without the file it belongs to.
    j->ok = plat_write_file_whole(j->info_path.c_str(), j->info.data(), j->info.size()) &&
            plat_write_file_whole(j->copy.c_str(), j->bytes.data(), j->bytes.size());
    j->done.store(1, std::memory_order_release);
}

void recover_wait() {
    if (!recover_thread) return;
    plat_thread_join(recover_thread);
    recover_thread = nullptr;
    if (recover_job && !recover_job->ok) diag_printf("q4: the recovery copy %s cannot be written\n", recover_copy);
    delete recover_job;
    recover_job = nullptr;
}

// Makes the song's bytes and hands them to the worker. 0 when the song cannot be written.
static int32_t recover_begin() {
    if (!recover_copy[0]) return 0;
    recover_wait();
    RecoverJob *j = new RecoverJob;
    uint32_t serial = song_change_serial;
    if (!file_song_bytes(&j->bytes)) {
        delete j;
        return 0;
    }
    j->info = std::string(file_song_path) + "\n";
    j->copy = recover_copy;
    j->info_path = recover_info;
    recover_serial_kept = serial;
    recover_job = j;
    recover_thread = plat_thread_start(recover_worker, j);
    if (!recover_thread) recover_worker(j);
    return 1;
}

static bool recover_needed() { return song_changed && song_change_serial != recover_serial_kept; }

void recover_tick() {
    if (recover_job && recover_job->done.load(std::memory_order_acquire)) recover_wait();
    if (recover_seconds <= 0 || !recover_copy[0]) return;
    uint32_t now = plat_ticks_ms();
    const uint32_t interval = (uint32_t)recover_seconds * 1000u;
    if (now - recover_last_ms < interval) return;
    if (recover_needed() && !recover_job) {
        // Making the copy reads every plug-in's state (the hosted ones' too).
        recover_last_ms = recover_state_ms = now;
        recover_begin();
    } else if (now - recover_state_ms >= interval) {
        // The song is as its copy has it, but a plug-in in a host process may have changed
        // what only it knows (its editor, its notes): the tracker's copy of its state, which
        // a restart after a crash brings back, is made current at every autosave all the same.
        recover_state_ms = now;
        vst_proxy_snapshot_all();
    } else {
        return;
    }
    uint32_t took = plat_ticks_ms() - now;
    if (took > recover_longest_stall_ms) recover_longest_stall_ms = took;
}

int32_t recover_write_now() {
    recover_wait();
    if (!recover_needed()) return 1;
    if (!recover_begin()) return 0;
    int32_t ok = recover_job ? recover_job->ok : 0;
    if (recover_thread) {
        plat_thread_join(recover_thread);
        recover_thread = nullptr;
        ok = recover_job->ok;
    }
    delete recover_job;
    recover_job = nullptr;
    return ok;
}

static void recover_remove_own() {
    recover_wait();
    if (!recover_copy[0]) return;
    std::error_code ec;
    std::filesystem::remove(recover_copy, ec);
    std::filesystem::remove(recover_info, ec);
}

void recover_song_is_on_disk() {
    recover_remove_own();
    recover_serial_kept = song_change_serial;
}

void recover_clean_quit() { recover_remove_own(); }

// ---------------------------------------------------------------------------------------------
// Start-up: the copies of runs that ended without a clean quit

struct RecoverFound {
    std::string copy, info;
    int32_t pid;
    std::filesystem::file_time_type when;
};

static std::vector<RecoverFound> recover_left_over() {
    std::vector<RecoverFound> found;
    std::error_code ec;
    if (!recover_dir[0]) return found;
    for (std::filesystem::directory_iterator it(recover_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        char tail[8] = "";
        if (std::sscanf(name.c_str(), "song-%d.%4s", &pid, tail) != 2 || std::strcmp(tail, "q4s") != 0) continue;
        if (name != "song-" + std::to_string(pid) + ".q4s") continue;
        // A tracker still running keeps its own copy; this run's id may be a dead run's too.
        if (pid != plat_process_id() && plat_process_alive(pid)) continue;
        if (!it->is_regular_file(ec)) continue;
        RecoverFound f;
        f.copy = it->path().string();
        f.info = (it->path().parent_path() / ("song-" + std::to_string(pid) + ".txt")).string();
        f.pid = pid;
        f.when = std::filesystem::last_write_time(it->path(), ec);
        found.push_back(f);
    }
    // Copies of the open song that earlier versions left in the temporary folder when a load
    // failed: offered the same way (they name no file).
    std::error_code tec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(tec);
    for (std::filesystem::directory_iterator it(tmp, tec), end; !tec && it != end; it.increment(tec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("q4-open-song-", 0) != 0 || it->path().extension() != ".q4s") continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        RecoverFound f;
        f.copy = it->path().string();
        f.pid = 0;
        f.when = std::filesystem::last_write_time(it->path(), e2);
        found.push_back(f);
    }
    // newest first
    for (size_t i = 1; i < found.size(); i++)
        for (size_t k = i; k > 0 && found[k].when > found[k - 1].when; k--) std::swap(found[k], found[k - 1]);
    return found;
}

static std::string recover_read_line(const std::string &path) {
    std::string line;
    if (path.empty()) return line;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n' && line.size() < 4000) line += (char)c;
        std::fclose(f);
    }
    return line;
}

static std::string recover_clock(const std::filesystem::file_time_type &when, const char *format) {
    auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        when - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
    std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t); // the C runtime's reentrant form, its arguments the other way round
#else
    localtime_r(&t, &tm);
#endif
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// A rename, or (another file system: the temporary folder) a copy and a removal.
static void recover_move(const std::string &from, const std::string &to) {
    std::error_code ec;
    plat_make_folders(recover_dir);
    std::filesystem::rename(from, to, ec);
    if (!ec) return;
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::remove(from, ec);
}

static void recover_write_info(const std::string &song) {
    const std::string line = song + "\n";
    plat_write_file_whole(recover_info, line.data(), line.size());
}

int32_t recover_offer(PlatWindow *owner) {
    for (const RecoverFound &f : recover_left_over()) {
        const std::string song = recover_read_line(f.info);
        std::string name = std::filesystem::path(song).filename().string();
        if (name.empty()) name = "untitled";
        const std::string text = "Recover the song " + name + " from " + recover_clock(f.when, "%H:%M") + "?";
        std::error_code ec;
        if (plat_message_box(owner, text.c_str(), APP_CAPTION, PLAT_MB_YESNO | PLAT_MB_ICONQUESTION) != PLAT_IDYES) {
            // Aside, under a name that is not offered again; nothing of it is lost.
            const std::string kept = recover_dir + std::string("/kept-") + std::to_string(f.pid) + "-" +
                                     recover_clock(f.when, "%Y%m%d-%H%M%S");
            recover_move(f.copy, kept + ".q4s");
            if (!f.info.empty()) recover_move(f.info, kept + ".txt");
            diag_printf("q4: the recovery copy is kept as %s.q4s\n", kept.c_str());
            continue;
        }
        if (!file_cmd_load_recovered(owner, f.copy.c_str(), song.c_str())) continue;
        // The copy becomes this run's own until the song is saved or the tracker quits.
        if (f.copy != recover_copy) {
            recover_move(f.copy, recover_copy);
            if (!f.info.empty()) recover_move(f.info, recover_info);
            else recover_write_info(song);
        }
        recover_serial_kept = song_change_serial;
        return 1;
    }
    return 0;
}
