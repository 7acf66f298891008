/*
 * Gives the test programs a headless engine, folders of their own, fake plug-ins, a recording
 * screen link, and helpers that run programs and read pictures and sound. A static object
 * redirects the user's folders when the program loads, so later temporary folders and started
 * programs inherit them. Each fake plug-in keeps its log slot in its instance field: the callbacks
 * write to that slot and tests read it through test_log. For sound, test_run starts a program,
 * test_render_left uses it to get samples, and test_cycles_per_sample measures their pitch.
 */
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/cfg_dialog.h"
#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "song/scr_link.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "vst/vst.h"

// The first call starts the engine and moves the home and cache folders, which stay moved for the
// whole process. Each call then makes a new song and sets the values below after it, so they hold
// whatever song_new left there.
void test_engine_reset() {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
        // The user's own folders are never read or written by a test: plug-ins are found in
        // the test's plugins folder only, and caches go to a folder of the test's.
        std::string home = test_temp_dir("home");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        unsetenv("VST_PATH");
        plug_set_system_folders("");
        started = true;
    }
    song_new();
    song_tpb = 6;
    play_tick_counter = 0;
    play_set_bpm(125);
    plug_master_volume = 1.0f;
    // A fixed seed gives every test the same starting state for dither, so its output can be
    // repeated.
    mix_dither_seed = 0x16BA2118u;
    plug_cur_cparam = 0;
    test_clear_logs();
}

// Entry i goes to order position i. A pattern listed twice keeps the row count of its last entry:
// {0, 64 rows}, {1, 32}, {0, 16} plays 0, 1, 0 with pattern 0 at 16 rows. The list must fit
// song_order.
void test_set_order(const std::vector<TestOrderEntry> &entries) {
    for (size_t i = 0; i < entries.size(); i++) song_order[i] = entries[i].pattern;
    song_order_length = (int32_t)entries.size();
    for (const TestOrderEntry &e : entries) song_set_rows(song_pattern(e.pattern), e.rows);
}

// The smaller start, for tests that need memory and the headless platform but not the engine;
// repeated calls do nothing.
void test_headless_start() {
    static bool started = false;
    if (started) return;
    mem_start();
    plat_init(PLAT_HEADLESS);
    started = true;
}

// Every test program, and every tracker it starts, keeps what the program makes for the user
// (recovery copies, songs, settings) in folders of its own, never in the real user's.
static struct TestUserFolders {
    std::string root;
    // Runs during static initialization, so the variables are in place before a test body reads
    // them. The process id in the name keeps programs running side by side apart, and the error
    // codes keep a failed file operation from throwing this early.
    TestUserFolders() {
        namespace fs = std::filesystem;
        std::error_code ec;
        root = (fs::temp_directory_path(ec) / ("q4test-user-" + std::to_string(::getpid()))).string();
        fs::remove_all(root, ec);
        fs::create_directories(root + "/home", ec);
        // the font cache stays where it was: rebuilding it for every program takes seconds
        const char *home = std::getenv("HOME");
        // Has to come before HOME is replaced, since the path is built from the old value. A cache
        // folder the caller has already chosen is kept.
        if (home && !std::getenv("XDG_CACHE_HOME")) setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
#ifdef _WIN32
        // the same folders where Windows names them
        setenv("USERPROFILE", (root + "\\home").c_str(), 1);
        setenv("LOCALAPPDATA", (root + "\\state").c_str(), 1);
#endif
        // and the temporary folder: what other programs leave there is not this test's
        fs::create_directories(root + "/tmp", ec);
        // Set last, because root itself was built from the old temporary folder. On POSIX systems
        // test_temp_dir creates its folders under root from here on, so they go away with it.
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    }
    ~TestUserFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
} test_user_folders;

std::string test_user_root() { return test_user_folders.root; }

// The path depends only on the name and the process id, so a second call with the same name
// empties the folder the first one returned. Use different names for folders needed at the same
// time.
std::string test_temp_dir(const std::string &name) {
    namespace fs = std::filesystem;
    fs::path p = fs::temp_directory_path() / ("q4test-" + name + "-" + std::to_string(::getpid()));
    // What cannot be removed stays (on Windows: a library the process still has loaded).
    std::error_code ec;
    fs::remove_all(p, ec);
    // Without an error code this throws when the folder cannot be made, so a test does not go on
    // with a missing folder.
    fs::create_directories(p);
    return p.string();
}

// Points the cache variable at dir for the rest of the process and returns where the named cache
// file would lie. It creates neither folder nor file.
std::string test_cache_under(const std::string &dir, const std::string &file) {
#ifdef _WIN32
    setenv("LOCALAPPDATA", dir.c_str(), 1);
    return dir + "\\q4\\cache\\" + file;
#else
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    return dir + "/q4/" + file;
#endif
}

// The argument names a temporary folder, which is emptied first, so the tracker starts without
// saved settings. Any result of app_start other than 1 is reported as 0.
int32_t test_app_start(const std::string &settings) {
    setenv("XDG_CONFIG_HOME", test_temp_dir(settings).c_str(), 1);
    // the test binary's folder has no plug-in check helper; the tracker's has
    vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
    AppOptions o{};
    o.backend = PLAT_HEADLESS;
    o.start_folder = Q4_RUN_DIR;
    return app_start(&o) == 1 ? 1 : 0;
}

void test_app_shutdown() {
    // Must be given before app_shutdown, because the question comes up inside that call.
    plat_headless_answer(PLAT_IDNO); // the save question at the end
    app_shutdown();
}

// ---- test plugins ----

static TestPlugLog g_logs[Q4_MAX_PLUGINS * 4];
// Running number of plug-ins added; taken modulo the slot count, it picks the log. A slot is
// therefore reused only after Q4_MAX_PLUGINS * 4 further additions.
static std::atomic<int32_t> g_next_log{0};
// The constant a source writes to both channels, per slot. Setting a source's parameter 0 changes
// the value in its log but not this one.
static float g_level[Q4_MAX_PLUGINS * 4];
static char g_param_names[4][16] = {"Level", "Feedback", "Mix", "Other"};
// Two tables, because parameter 0 has a wider range for effects than for sources.
static PluginParam g_source_params[4];
static PluginParam g_effect_params[4];

static TestPlugLog &log_of(Plugin *p) { return g_logs[p->instance]; }

// The atomic increment gives each caller its own index, even from different threads. Work calls
// log their frame count and ticks log -1, so a tick followed by a 64-frame block reads -1, 64.
// Past 4096 entries the count still grows but nothing is stored, so readers must limit the index
// themselves.
static void log_event(TestPlugLog &l, int32_t e) {
    int32_t i = l.event_count.fetch_add(1);
    if (i < 4096) l.events[i] = e;
}

// Ends of block are only counted, so they do not use up the 4096 places kept for the other
// commands.
static int32_t tp_command(Plugin *p, int32_t code, int32_t value) {
    TestPlugLog &l = log_of(p);
    if (code == Q4_CMD_END_OF_BLOCK) {
        l.end_of_block++;
        return 1;
    }
    int32_t i = l.cmd_count.fetch_add(1);
    if (i < 4096) {
        l.cmd_code[i] = code;
        l.cmd_value[i] = value;
    }
    return 1;
}

static int32_t tp_source_work(Plugin *p, float *left, float *right, int32_t n) {
    TestPlugLog &l = log_of(p);
    l.work_calls++;
    log_event(l, n);
    float v = g_level[p->instance];
    for (int32_t i = 0; i < n; i++) left[i] = right[i] = v;
    p->rendered = 1;
    return 1;
}

// Mixes the inputs into the output buffers and scales them in place by parameter 0: at 1 they pass
// unchanged, at 0.5 they come out at half level.
static int32_t tp_effect_work(Plugin *p, float *left, float *right, int32_t n) {
    TestPlugLog &l = log_of(p);
    l.work_calls++;
    log_event(l, n);
    plug_mix_inputs(p, left, right, n);
    float g = l.params[0].load(std::memory_order_relaxed);
    mix_scale(left, left, n, g);
    mix_scale(right, right, n, g);
    p->rendered = 1;
    return 1;
}

static int32_t tp_tick(Plugin *p) {
    TestPlugLog &l = log_of(p);
    l.ticks++;
    log_event(l, -1);
    return 1;
}

// An index outside 0 to 3 is ignored but still answered with 1. Relaxed order is enough because
// each value stands alone and announces no other data.
static int32_t tp_set(Plugin *p, int32_t k, float v) {
    if (k >= 0 && k < 4) log_of(p).params[k].store(v, std::memory_order_relaxed);
    return 1;
}
static float tp_get(Plugin *p, int32_t k) { return (k >= 0 && k < 4) ? log_of(p).params[k].load() : 0.0f; }
static const char *tp_text(Plugin *, int32_t) { return "x"; }

static int32_t tp_tick(Plugin *p);
// Hand the type and the tick choice from test_add_plugin to tp_init, whose only argument is the
// record. Plug-ins must therefore be added one at a time.
static int32_t g_pending_type;
static bool g_pending_tick;
static int32_t tp_init(Plugin *p) {
    if (g_pending_tick) p->tick = tp_tick;
    static char names[3][8] = {"Source", "Effect", "Sampler"};
    p->type = g_pending_type;
    // Type 2 is named Effect, type 3 Sampler and any other type Source; each instance gets its own
    // copy of the name.
    p->name = mem_strdup(p->type == 2 ? names[1] : (p->type == 3 ? names[2] : names[0]));
    p->active = 1;
    // The descriptors are shared by every instance and written once.
    static bool described = [] {
        for (int32_t k = 0; k < 4; k++) {
            for (PluginParam *t : {g_source_params, g_effect_params}) {
                t[k].name = t[k].label = g_param_names[k];
                t[k].min = 0.0f;
                // Only an effect's parameter 0 goes up to 2, which doubles its input; the others
                // end at 1.
                t[k].max = (t == g_effect_params && k == 0) ? 2.0f : 1.0f;
                t[k].kind = 1;
            }
        }
        return true;
    }();
    (void)described;
    // The record only points into the shared table, so changing a descriptor would change it for
    // every test plug-in using that table.
    PluginParam *table = p->type == 2 ? g_effect_params : g_source_params;
    for (int32_t k = 0; k < 4; k++) p->params[k] = &table[k];
    p->param_count = 4;
    p->set_param = tp_set;
    p->get_param = tp_get;
    p->param_text = tp_text;
    return 1;
}

// Clears the counters only. Old entries stay in the arrays, so those at or beyond a counter are
// stale, and parameter values are kept.
static void reset_log(TestPlugLog &l) {
    l.work_calls = 0;
    l.ticks = 0;
    l.end_of_block = 0;
    l.cmd_count = 0;
    l.event_count = 0;
}

// Returns the index of the new plug-in, taken to be the last in the list, or -1 when no record
// could be made or the engine refused it. The log, callbacks and pending values are all set before
// plug_add_prepared, since tp_init and the callbacks depend on them.
int32_t test_add_plugin(int32_t type, float level, bool with_tick) {
    Plugin *p = plug_new_record();
    if (!p) return -1;
    int32_t slot = g_next_log.fetch_add(1) % (Q4_MAX_PLUGINS * 4);
    TestPlugLog &l = g_logs[slot];
    reset_log(l);
    // An effect starts with a gain of 1 whatever the level passed; for a source the parameter
    // starts at that level.
    l.params[0] = type == 2 ? 1.0f : level;
    for (int k = 1; k < 4; k++) l.params[k] = 0.0f;
    g_level[slot] = level;
    p->instance = slot;
    p->path = mem_strdup("test:plugin");
    p->init = tp_init;
    p->command = tp_command;
    p->work = type == 2 ? tp_effect_work : tp_source_work;
    g_pending_type = type;
    g_pending_tick = with_tick;
    if (!plug_add_prepared(p)) return -1;
    return plug_get_count() - 1;
}

// The init pointer tells a test plug-in from others, whose instance field is no log slot; for
// those, and for an empty index, the result is null.
TestPlugLog *test_log(int32_t index) {
    Plugin *p = plug_at(index);
    if (!p || p->init != tp_init) return nullptr;
    return &g_logs[p->instance];
}

void test_clear_logs() {
    int32_t n = plug_get_count();
    // Starts at 1, leaving out index 0; plug-ins not made by test_add_plugin are skipped.
    for (int32_t i = 1; i < n; i++)
        if (TestPlugLog *l = test_log(i)) reset_log(*l);
}

// ---- envelope changes and the redraw ----

static std::atomic<int32_t> g_env_changes{0}, g_env_unheld{0};

// Changes to the clipboard's envelope are not counted. The second counter takes only changes made
// while the redraw was not held, so a test can demand that it stays 0.
static void test_note_env_change(const AutomationEnvelope *e) {
    if (e == plug_env_clipboard) return;
    g_env_changes++;
    if (!app_redraw_held()) g_env_unheld++;
}

TestEnvelopeWatch::TestEnvelopeWatch() {
    reset();
    auto_changed_hook = test_note_env_change;
}
// Clears the hook instead of restoring an earlier one, so only one watch may exist at a time.
TestEnvelopeWatch::~TestEnvelopeWatch() { auto_changed_hook = nullptr; }
void TestEnvelopeWatch::reset() {
    g_env_changes = 0;
    g_env_unheld = 0;
}
int32_t TestEnvelopeWatch::changes() const { return g_env_changes.load(); }
int32_t TestEnvelopeWatch::unheld() const { return g_env_unheld.load(); }

// ---- recording screen link ----

static std::vector<ScrRecord> g_scr;
static void rec_text(const char *name, int32_t nth, const char *text, int32_t mark) {
    g_scr.push_back({name, nth, text, mark, 0.0f});
}
// From here on the third field holds a fixed word for the kind of call, where rec_text stores the
// text itself.
static void rec_switch(const char *name, int32_t on) { g_scr.push_back({name, 0, "switch", on, (float)on}); }
static void rec_wheel(const char *name, int32_t nth, float v) { g_scr.push_back({name, nth, "wheel", 0, v}); }
static void rec_all() { g_scr.push_back({"*", 0, "all dirty", 1, 0.0f}); }
static void rec_clean(const char *name) { g_scr.push_back({name, 0, "clean", 0, 0.0f}); }
static void rec_env() { g_scr.push_back({"env", 0, "invalidate", 1, 0.0f}); }
static void rec_plen() { g_scr.push_back({"plenv", 0, "refresh", 1, 0.0f}); }
static void rec_values() { g_scr.push_back({"panel", 0, "values", 1, 0.0f}); }
static void rec_panels() { g_scr.push_back({"panel", 0, "refresh", 1, 0.0f}); }
// Filled by position, so the order must follow the fields of ScrLink.
static const ScrLink g_rec_link = {rec_text, rec_switch, rec_wheel, rec_all, rec_clean,
                                   rec_env, rec_plen, rec_values, rec_panels};

void test_scr_install() {
    g_scr.clear();
    scr_link_install(&g_rec_link);
}
// The records stay readable after the link is removed; the next install clears them.
void test_scr_remove() { scr_link_install(nullptr); }
std::vector<ScrRecord> &test_scr_log() { return g_scr; }

// ---- real windows and recorded sound ----

std::string test_shell_output(const std::string &cmd) {
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    // The exit status is dropped, so a failing command looks the same as one that printed nothing.
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A program stopped in another way, such as by the time limit, does not count as exited, whatever
// its code.
bool TestRun::exited(int32_t want) const { return started && how == PLAT_PROC_EXITED && code == want; }

// Changes the environment and descriptor 2 of the whole process while the program runs, then
// restores both, so other threads should not depend on them meanwhile. Names in env must differ,
// because old values are put back in list order.
TestRun test_run(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env,
                 int32_t timeout_ms) {
    TestRun r;
    // The variables for the program alone: set here, where it inherits them, and put back.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset;
    for (const auto &e : env) {
        // Variables that did not exist are listed apart, so they are removed afterwards instead of
        // being left behind empty.
        if (const char *old = std::getenv(e.first.c_str())) saved.emplace_back(e.first, old);
        else unset.push_back(e.first);
        setenv(e.first.c_str(), e.second.c_str(), 1);
    }
    std::vector<const char *> args;
    // Only pointers are kept, into the caller's strings; the null added after them ends the list.
    for (const std::string &a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    // Its standard error (shared with ours by the process call) goes to a file while it runs.
    const std::string err_file = test_temp_dir("run-stderr") + "/stderr";
    // Flushed before the switch so that our own buffered text does not land in the program's file;
    // the flush after the run keeps the opposite from happening.
    std::fflush(stderr);
    const int kept = dup(2);
#ifdef _WIN32
    const int into = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
#else
    const int into = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
    // Redirects only when the old descriptor could be kept as well, since otherwise it could not
    // be restored. In that case the program writes to our standard error and err stays empty.
    if (kept >= 0 && into >= 0) dup2(into, 2);
    if (into >= 0) close(into);
    std::vector<char> out(1 << 20);
    PlatProcessResult how{};
    r.started = plat_process_run(args.data(), out.data(), (int32_t)out.size(), timeout_ms, &how) == 1;
    std::fflush(stderr);
    if (kept >= 0) {
        dup2(kept, 2);
        close(kept);
    }
    r.how = how.how;
    r.code = how.code;
    // Copied as a C string, so the output ends at the first zero byte.
    r.out = out.data();
    std::ifstream f(err_file, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    for (const auto &e : saved) setenv(e.first.c_str(), e.second.c_str(), 1);
    for (const std::string &n : unset) unsetenv(n.c_str());
    return r;
}

void test_kill_process(int32_t pid) {
#ifdef _WIN32
    // The full path makes the call independent of PATH.
    const char *root = std::getenv("SystemRoot");
    std::string taskkill = std::string(root ? root : "C:\\windows") + "\\system32\\taskkill.exe";
    std::string id = std::to_string(pid);
    const char *argv[] = {taskkill.c_str(), "/F", "/PID", id.c_str(), nullptr};
    char out[256];
    PlatProcessResult r;
    plat_process_run(argv, out, sizeof out, 10000, &r);
#else
    // SIGKILL cannot be caught, so the process gets no chance to tidy up, as in a real crash.
    kill(pid, SIGKILL);
#endif
}

// Each byte goes through uint8_t because char may be signed: 0x80 would otherwise widen to
// 0xFFFFFF80 and spoil the higher bytes. The caller makes sure that four bytes exist at the
// offset.
static uint32_t be32(const std::string &s, size_t at) {
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
           (uint32_t)(uint8_t)s[at + 3];
}

// An X window dump: 32 bits per pixel, or 24 packed (the whole screen's dump when windows of
// other visuals are on it), either byte order.
bool test_grab_window(const std::string &window, TestPicture *p) {
    const std::string file = test_temp_dir("xwd-grab") + "/w.xwd";
    if (std::system(("timeout 10 xwd -silent -id " + window + " -out " + file).c_str()) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fixed part of the header is 25 fields of 4 bytes, so the reads below, the last at offset
    // 76, stay inside it.
    if (s.size() < 100) return false;
    // Header fields are read most significant byte first, whatever the byte order of the pixels;
    // an order of 0 means the pixels are least significant byte first.
    uint32_t header = be32(s, 0), width = be32(s, 16), height = be32(s, 20), order = be32(s, 28);
    uint32_t bpp = be32(s, 44), line = be32(s, 48), ncolors = be32(s, 76);
    // The size limit also keeps the 32-bit products small: a row has at most 4096 * 4 = 16384
    // bytes of pixels.
    if ((bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 4096 || height > 4096) return false;
    const uint32_t bytes = bpp / 8;
    if (line < width * bytes) return false;
    // The pixels follow the header and a colour table of 12 bytes per entry: a header of 107 bytes
    // and 256 colours put them at 107 + 3072 = 3179.
    size_t data = (size_t)header + (size_t)ncolors * 12;
    if (s.size() < data + (size_t)line * height) return false;
    // Written only once all checks have passed, so a failed grab leaves the caller's picture as it
    // was.
    p->width = (int32_t)width;
    p->height = (int32_t)height;
    p->pixels.assign((size_t)width * height, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // Rows are line bytes apart, which may include padding. With the most significant byte
            // first, the unused byte of a 32-bit pixel leads, so 4 - 3 = 1 byte is skipped; a
            // packed pixel skips 0.
            size_t o = data + (size_t)y * line + (size_t)x * bytes + (order == 0 ? 0 : bytes - 3);
            uint32_t v = order == 0 ? ((uint32_t)(uint8_t)s[o] | (uint32_t)(uint8_t)s[o + 1] << 8 |
                                       (uint32_t)(uint8_t)s[o + 2] << 16)
                                    : ((uint32_t)(uint8_t)s[o] << 16 | (uint32_t)(uint8_t)s[o + 1] << 8 |
                                       (uint32_t)(uint8_t)s[o + 2]);
            p->pixels[(size_t)y * width + x] = v & 0xFFFFFF;
        }
    return true;
}

// Counts rising zero crossings and divides the whole cycles between the first and the last by
// their distance. Five crossings spread over 400 samples give 4 / 400 = 0.01, which is 441 Hz at a
// rate of 44100. Fewer than two crossings give 0.
double test_cycles_per_sample(const std::vector<int16_t> &x, size_t from, size_t n) {
    double first = -1, last = -1;
    int32_t crossings = 0;
    for (size_t i = from + 1; i < from + n && i < x.size(); i++)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between the samples by a straight line: -100 at index 10 and 300
            // at 11 give 10 + 100 / 400 = 10.25. The divisor is never 0, as one sample is negative
            // and the next is not.
            double at = (double)(i - 1) + (double)-x[i - 1] / ((double)x[i] - (double)x[i - 1]);
            if (first < 0) first = at;
            last = at;
            crossings++;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) / (last - first);
}

// Builds a 16-bit mono file in memory: a 44-byte header, then the samples, low byte first. The
// magic needs at least four characters; passing another one makes a file with a different opening
// mark.
std::vector<uint8_t> test_wav_bytes(const std::vector<int16_t> &pcm, int32_t rate, const char *magic) {
    const uint32_t data = (uint32_t)pcm.size() * 2;
    std::vector<uint8_t> b(44 + (size_t)data, 0);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
    };
    auto u16 = [&](size_t at, uint32_t v) {
        b[at] = (uint8_t)v;
        b[at + 1] = (uint8_t)(v >> 8);
    };
    std::memcpy(&b[0], magic, 4);
    // This size leaves out the first 8 bytes of the file: two samples are 4 bytes of data, so the
    // field holds 40 and the file has 48 bytes.
    u32(4, 36 + data);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, (uint32_t)rate);
    // Bytes per second: one channel of 2 bytes, so 44100 gives 88200.
    u32(28, (uint32_t)rate * 2);
    u16(32, 2);
    u16(34, 16);
    std::memcpy(&b[36], "data", 4);
    u32(40, data);
    for (size_t i = 0; i < pcm.size(); i++) u16(44 + i * 2, (uint16_t)pcm[i]);
    return b;
}

std::string test_sine_wav(const std::string &dir, double hz, int32_t frames) {
    const int32_t rate = 44100;
    std::vector<int16_t> pcm(frames);
    for (int32_t i = 0; i < frames; i++) pcm[i] = (int16_t)(12000.0 * std::sin(2.0 * M_PI * hz * i / rate));
    std::vector<uint8_t> b = test_wav_bytes(pcm, rate);
    std::string path = dir + "/sine.wav";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // The file is closed even after a short write, and a failure while closing also gives the
    // empty path.
    return std::fclose(f) == 0 && ok ? path : "";
}

std::vector<int16_t> test_render_left(const std::string &song, double seconds) {
    // The renderer writes nothing of the user's: its home and settings folders are ours.
    const std::string home = test_temp_dir("render-home"), out = song + ".render.wav";
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", seconds);
    const TestRun run = test_run({Q4_RUN_DIR "/q4-render", "-q", "--seconds", secs, song, out},
                                 {{"HOME", home},
                                  {"XDG_CONFIG_HOME", home + "/config"},
                                  {"XDG_DATA_HOME", home + "/data"},
#ifdef _WIN32
                                  {"USERPROFILE", home},
                                  {"LOCALAPPDATA", home + "\\local"},
#endif
                                  {"XDG_STATE_HOME", home + "/state"}});
    std::vector<int16_t> left;
    // An empty result stands for a render that failed, did not start or ran out of time.
    if (!run.exited(0)) return left;
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // the data chunk, wherever it lies
    size_t at = 12;
    // Starts after the 12 bytes of file header and walks the chunks. A 16-byte format chunk at 12
    // leads to 12 + 8 + 16 = 36; a chunk of odd length is followed by one padding byte.
    while (at + 8 <= b.size()) {
        const uint32_t len = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | ((uint32_t)b[at + 7] << 24);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            // Takes the first 16 bits of every 4-byte stereo frame. Both the chunk's length and
            // the file's real size limit the loop, so a cut file gives only its whole frames.
            for (size_t i = at + 8; i + 4 <= b.size() && i + 4 <= at + 8 + len; i += 4)
                left.push_back((int16_t)(b[i] | (b[i + 1] << 8)));
            break;
        }
        at += 8 + len + (len & 1);
    }
    return left;
}

// ---------------------------------------------------------------------------------------------
// Scripted answers to modal dialogs

static PlatWindow *test_dialog_window() { return plat_dialog_window(plat_dialog_active()); }

// Called while a dialog runs, it does one step per call, and only when the queue is empty, so the
// dialog has handled the earlier input. The call after the last step removes the hook.
static void test_dialog_keys_hook(void *u) {
    TestDialogKeys *k = (TestDialogKeys *)u;
    PlatMsg m;
    if (plat_peek_message(&m, 0)) return;
    if (k->next < k->steps.size()) k->steps[k->next++]();
    else plat_headless_set_modal_hook(nullptr, nullptr);
}

// The text is copied into the step, which runs later, and the window is looked up only then, so
// the input goes to the dialog active at that moment. The whole text is one step.
TestDialogKeys &TestDialogKeys::type(const std::string &text) {
    steps.push_back([text] {
        for (char c : text) plat_headless_char(test_dialog_window(), (unsigned char)c);
    });
    return *this;
}

TestDialogKeys &TestDialogKeys::key(int32_t vk) {
    steps.push_back([vk] {
        plat_headless_key(test_dialog_window(), vk, 1);
        plat_headless_key(test_dialog_window(), vk, 0);
    });
    return *this;
}

// The hook keeps a pointer to this object, which must stay alive until the last step has run and
// the hook is gone.
void TestDialogKeys::arm() { plat_headless_set_modal_hook(&test_dialog_keys_hook, this); }

void test_install_app_shell() {
    static const AppShellOps shell = {app_command, text_dialog_run};
    app_install_shell(&shell);
}

#ifdef _WIN32
// Gives Windows the POSIX call the tests use. Setting XDG_CONFIG_HOME also selects a settings key
// made from the folder, so the same folder leads to the same key within one process.
int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    if (std::strcmp(name, "XDG_CONFIG_HOME") == 0) {
        // FNV-1a of the folder and of this process's start: a short key name that differs for
        // every folder, and for every test program (Windows reuses process ids, so a folder
        // named after the id can be an earlier test's, whose settings the prefix still holds).
        static const uint64_t started = (uint64_t)plat_now_ns() ^ ((uint64_t)::getpid() << 40);
        uint64_t h = 1469598103934665603ull;
        for (int32_t b = 0; b < 8; b++) h = (h ^ (uint8_t)(started >> (8 * b))) * 1099511628211ull;
        for (const char *p = value; *p; p++) h = (h ^ (uint8_t)*p) * 1099511628211ull;
        char key[64];
        std::snprintf(key, sizeof key, "q4-tests\\%016llx", (unsigned long long)h);
        plat_settings_set_test_root(key);
    }
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

int unsetenv(const char *name) {
    if (std::strcmp(name, "XDG_CONFIG_HOME") == 0) plat_settings_set_test_root("");
    // An empty value makes _putenv_s remove the variable.
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
#endif
