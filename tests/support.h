// Shared test helpers: a fresh engine, test plugins and a screen link that records.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "q4/plugin.h"

#ifdef _WIN32
// The POSIX environment calls the tests use. A settings folder that a test points
// XDG_CONFIG_HOME at becomes a registry key of its own, so each test has fresh settings there
// too.
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);
#endif

// Starts the engine once per process (memory, song, Master, control parameters) and resets
// it to a New song, with tpb 6, 125 BPM and a fresh tick, before each use.
void test_engine_reset();
// What the application installs for the screen at its start (its command dispatcher and
// text dialog), for a test that builds a screen by hand.
void test_install_app_shell();

// Starts the memory manager and the headless platform, once per process.
void test_headless_start();

// The order list made of these entries, each one's pattern cut to its rows.
struct TestOrderEntry {
    int32_t pattern, rows;
};
void test_set_order(const std::vector<TestOrderEntry> &entries);

// The folder under which HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR of this
// test program lie (set before main, removed at its end): no test writes the real user's folders.
std::string test_user_root();

// A folder under the system's temp folder, created fresh for the calling test.
std::string test_temp_dir(const std::string &name);

// Moves the user's cache folder of this process under dir, where the system keeps it
// ($XDG_CACHE_HOME/q4/ on Linux; %LOCALAPPDATA%\q4\cache\ on Windows, LOCALAPPDATA set to dir),
// and gives the path the file of that name has there.
std::string test_cache_under(const std::string &dir, const std::string &file);

// Starts the whole program on the headless backend from the run folder, as a musician's start
// does, with settings of its own in a fresh folder named `settings`; 1 when it started.
int32_t test_app_start(const std::string &settings);
// Ends it, answering No to the question whether to save the song.
void test_app_shutdown();

// What a test plugin saw. Fixed-size logs, so that recording allocates nothing.
struct TestPlugLog {
    std::atomic<int32_t> work_calls{0};
    std::atomic<int32_t> ticks{0};
    std::atomic<int32_t> end_of_block{0};
    // Commands other than end of block, in order (code, value).
    std::atomic<int32_t> cmd_count{0};
    int32_t cmd_code[4096];
    int32_t cmd_value[4096];
    // Frames of each work call and the work-call number at each tick, in order.
    std::atomic<int32_t> event_count{0};
    int32_t events[4096]; // > 0: frames rendered; -1: a tick
    std::atomic<float> params[4];
};

// Adds a test plugin through the common adding steps and returns its index (or -1).
// type 1 (generator) or 3 (sampler-like) sources output `level` on both channels (left and
// right scaled by left_gain/right_gain); type 2 effects mix their inputs like the Master and
// multiply by parameter 0 ("Gain", 0..2, default 1). Each has 4 parameters 0..1 except the
// effect's gain. with_tick installs a tick hook that logs ticks.
int32_t test_add_plugin(int32_t type, float level, bool with_tick = false);
TestPlugLog *test_log(int32_t plugin_index);
void test_clear_logs();

// Watches, while it lives, every change of the points of an envelope the view can draw (the
// clipboard never is) and counts those made while the idle redraw could run: each change is
// seen at its end, the resample that follows it, on the thread that made it.
struct TestEnvelopeWatch {
    TestEnvelopeWatch();
    ~TestEnvelopeWatch();
    void reset();
    int32_t changes() const;
    int32_t unheld() const;
};

// Records what the engine asks of the screen.
struct ScrRecord {
    std::string name;
    int32_t nth;
    std::string text;
    int32_t mark;
    float value;
};
void test_scr_install();
void test_scr_remove();
std::vector<ScrRecord> &test_scr_log();

// What a shell command printed, without its trailing newline.
std::string test_shell_output(const std::string &cmd);
// Ends the process at once, as the system's own kill does (SIGKILL; on Windows taskkill /F).
void test_kill_process(int32_t pid);

// A program run through the platform's process call (no shell, so the same on every system):
// argv[0] is its path, named without the system's program suffix; env holds variables set for
// it alone (name, value). Its standard output and standard error are collected apart.
struct TestRun {
    bool started = false;
    int32_t how = 0;   // PLAT_PROC_*
    int32_t code = -1; // the exit code, or the signal that ended it
    std::string out, err;
    bool exited(int32_t want) const; // it ended by itself with that exit code
};
TestRun test_run(const std::vector<std::string> &argv,
                 const std::vector<std::pair<std::string, std::string>> &env = {}, int32_t timeout_ms = 120000);

// A window's pixels (0xRRGGBB), read from the X server with xwd.
struct TestPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[(size_t)y * width + x] : 0;
    }
};
bool test_grab_window(const std::string &window, TestPicture *p);

// The fundamental of a periodic signal over samples [from, from + n), in cycles per sample:
// the span between the first and the last rising zero crossing (each placed between its two
// samples) over the cycles between them. 0 when fewer than two crossings.
double test_cycles_per_sample(const std::vector<int16_t> &x, size_t from, size_t n);

// A canonical 16-bit mono WAV file of these samples at `rate`, in memory; `magic` stands in its
// first four bytes.
std::vector<uint8_t> test_wav_bytes(const std::vector<int16_t> &pcm, int32_t rate, const char *magic = "RIFF");

// A 16-bit mono 44100 Hz WAV file of a sine at `hz`, `frames` long, as dir/sine.wav; its path
// ("" when it cannot be written).
std::string test_sine_wav(const std::string &dir, double hz, int32_t frames);

// Renders a song with the real q4-render of the runtime folder for `seconds` (with home and
// settings folders of its own); the left channel of what it wrote, empty when it failed.
std::vector<int16_t> test_render_left(const std::string &song, double seconds);

// Answers whatever modal dialog is open with scripted input, one step per turn of its loop
// once the last step's input has been taken. Arm it, then open the dialog.
struct TestDialogKeys {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    TestDialogKeys &type(const std::string &text);
    TestDialogKeys &key(int32_t vk);
    void arm();
};
