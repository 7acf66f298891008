/*
 * Runs the tracker as a separate process under a shell and plays the user: a worker thread waits
 * for the program while the test's thread sends keys, text and clicks through xdotool and reads
 * pixels back. Both sides share one Run record, and its ended flag is the gate: output and result
 * are handed out only once it is set. A successful start has to come first, because it finds the
 * window id that the later commands are built with. Two helpers work inside the test's own process
 * instead, on the headless platform, to build the screen layout or show a load dialog to a
 * callback.
 */
#include "xvfb_tracker.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "screen/scr.h"
#include "skin/spr.h"

namespace {

// Single quotes for the shell, for paths and typed text.
std::string quoted(const std::string &s) {
    std::string q = "'";
    // A single quote can't stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

std::string xvfb_tracker_missing() {
    const std::string run = Q4_RUN_DIR;
    if (access((run + "/q4").c_str(), X_OK) != 0) return "the tracker is not built";
    if (std::system("command -v xdotool >/dev/null && command -v xwd >/dev/null && command -v timeout >/dev/null") != 0)
        return "xdotool and xwd (x11-apps) drive and read the window";
    return "";
}

Screen *xvfb_tracker_layout() {
    const std::string run = Q4_RUN_DIR;
    if (!plat_init(PLAT_HEADLESS)) return nullptr;
    PlatWindow *hw = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    if (!hw) return nullptr;
    spr_init();
    char old[4096];
    // The skin is loaded with its folder as the working directory, which belongs to the whole
    // process, so the old one is put back afterwards.
    if (!plat_get_cwd(old, sizeof old) || !plat_set_cwd((run + "/skins").c_str())) return nullptr;
    Screen *layout = spr_create_screen(hw, 800, 600, "screen.sdl");
    if (layout) scr_build(layout);
    plat_set_cwd(old);
    return layout;
}

void xvfb_layout_load_dialog(const std::string &folder, const std::function<void(PlatDialog *, PlatWindow *)> &seen) {
    // The hook takes one untyped pointer, so the callback and the owner window travel together.
    // The record lives on this stack frame, which is why the hook is cleared before returning.
    struct Seen {
        const std::function<void(PlatDialog *, PlatWindow *)> *seen;
        PlatWindow *owner;
    } at{&seen, nullptr};
    if (!plat_init(PLAT_HEADLESS)) return;
    at.owner = plat_window_create("layout", 800, 600, plat_def_window_proc, nullptr);
    plat_headless_set_modal_hook(
        [](void *u) {
            Seen *s = (Seen *)u;
            PlatDialog *d = plat_dialog_active();
            if (!d) return;
            (*s->seen)(d, s->owner);
            plat_dialog_end(d, 0);
        },
        &at);
    char path[4096];
    PlatFileDialog fd{};
    fd.title = "Load q4 song";
    fd.pattern = "*.q4s";
    fd.initial_name = "*.q4s";
    fd.folder = folder.c_str();
    fd.must_exist = 1;
    fd.path = path;
    fd.path_size = sizeof path;
    plat_file_dialog(at.owner, &fd);
    plat_headless_set_modal_hook(nullptr, nullptr);
    plat_shutdown();
}

// Right and bottom are exclusive: a rectangle from 10 to 12 across and 0 to 3 down compares 6
// pixels.
int32_t xvfb_pixels_differ(const TestPicture &a, const TestPicture &b, PlatRect r) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

bool xvfb_save_picture(const TestPicture &p, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    for (uint32_t v : p.pixels) {
        // Red sits in bits 16 to 23, so 0xFF8040 is written as 255, 128, 64; the top byte is
        // dropped.
        const unsigned char c[3] = {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
        std::fwrite(c, 1, 3, f);
    }
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failing close.
    return std::fclose(f) == 0;
}

struct XvfbTracker::Run {
    std::string cmd;
    int32_t limit_ms = 0;
    std::vector<char> out = std::vector<char>(1 << 20);
    PlatProcessResult result{};
    std::atomic<int32_t> ended{0};
};

XvfbTracker::~XvfbTracker() {
    // Destroying a std::thread that is still joinable terminates the program, so it must be joined
    // or detached.
    if (!thread_.joinable()) return;
    // A test that stopped half-way: the tracker's time limit ends it, and the thread keeps
    // what it writes alive until then.
    if (ended()) thread_.join();
    else thread_.detach();
}

bool XvfbTracker::start(const XvfbTrackerOptions &o) {
    const std::string run = o.run_dir.empty() ? std::string(Q4_RUN_DIR) : o.run_dir;
    // These settings go into the test's own environment, which the child inherits, so they must be
    // made before the thread starts it.
    if (!o.config_dir.empty()) setenv("XDG_CONFIG_HOME", o.config_dir.c_str(), 1);
    setenv("SDL_AUDIODRIVER", o.audio.c_str(), 1);
    if (!o.audio_file.empty()) setenv("SDL_DISKAUDIOFILE", o.audio_file.c_str(), 1);
    run_ = std::make_shared<Run>();
    // From its runtime folder, as make run starts it; the diagnostics (the underrun count, the
    // memory report) go to standard error.
    run_->cmd = o.cwd.empty() ? "cd " + quoted(run) + " && exec ./q4" : "cd " + quoted(o.cwd) + " && exec " + quoted(run + "/q4");
    for (const std::string &a : o.args) {
        run_->cmd += ' ';
        run_->cmd += quoted(a);
    }
    run_->cmd += " 2>&1";
    run_->limit_ms = o.limit_ms;
    // The thread holds its own reference to the record and never touches this object, which may be
    // gone before the tracker ends.
    thread_ = std::thread([r = run_] {
        const char *argv[] = {"/bin/sh", "-c", r->cmd.c_str(), nullptr};
        plat_process_run(argv, r->out.data(), (int32_t)r->out.size(), r->limit_ms, &r->result);
        // Stored last, with release order: whoever sees it through ended() also sees the finished
        // output and result.
        r->ended.store(1, std::memory_order_release);
    });
    // Waits up to 30 seconds for a window whose title starts with this exact text; a changed title
    // makes start fail.
    window_ = test_shell_output("timeout 30 xdotool search --sync --name '^q4 0\\.1\\.90' | head -1");
    if (window_.empty()) return false;
    focus();
    plat_sleep_ms(1500);
    return true;
}

// The arguments reach the shell unquoted, so free text has to pass through quoted() first, as type
// does.
bool XvfbTracker::xdo(const std::string &args) {
    return std::system(("timeout 20 xdotool " + args).c_str()) == 0;
}

bool XvfbTracker::type(const std::string &text) const { return xdo("type --delay 20 " + quoted(text)); }

bool XvfbTracker::click(int32_t x, int32_t y) const {
    return xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool XvfbTracker::click_screen(int32_t x, int32_t y) {
    return xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool XvfbTracker::focus() const {
    return std::system(("timeout 20 xdotool windowfocus --sync " + window_ + " 2>/dev/null").c_str()) == 0;
}

bool XvfbTracker::grab_screen(TestPicture *p) {
    const std::string root = test_shell_output("timeout 10 xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    if (root.empty() || !test_grab_window(root, p)) {
        std::printf("cannot read the screen (root window '%s')\n", root.c_str());
        return false;
    }
    return true;
}

bool XvfbTracker::origin(PlatPoint *p) const {
    // The lines X=10 and Y=20 come out of the pipe as "10 20 ".
    const std::string g = test_shell_output("timeout 10 xdotool getwindowgeometry --shell " + window_ +
                                            " | sed -n 's/^[XY]=//p' | tr '\\n' ' '");
    int x = 0, y = 0;
    if (std::sscanf(g.c_str(), "%d %d", &x, &y) != 2) return false;
    *p = PlatPoint{x, y};
    return true;
}

bool XvfbTracker::save_song_as(const std::string &name) const {
    if (!key("ctrl+shift+s")) return false;
    plat_sleep_ms(1000);
    if (!type(name)) return false;
    plat_sleep_ms(300);
    if (!key("Return")) return false;
    // Polls for up to 5 seconds; true means the keys were sent, not that the file exists.
    for (int i = 0; i < 50 && access((name + ".q4s").c_str(), R_OK) != 0; i++) plat_sleep_ms(100);
    return true;
}

bool XvfbTracker::send_signal(int sig) const {
    const std::string pid = test_shell_output("timeout 10 xdotool getwindowpid " + window_);
    const int n = std::atoi(pid.c_str());
    // An empty answer gives 0, and kill with 0 would signal the test's own process group.
    return n > 1 && kill(n, sig) == 0;
}

bool XvfbTracker::ended() const { return run_ && run_->ended.load(std::memory_order_acquire); }

bool XvfbTracker::wait(int32_t ms) {
    for (int32_t waited = 0; waited < ms && !ended(); waited += 100) plat_sleep_ms(100);
    if (!ended()) return false;
    if (thread_.joinable()) thread_.join();
    return true;
}

// The result tells only whether ctrl+q was sent; ended() tells whether the tracker is gone.
bool XvfbTracker::quit_answering_no() {
    if (!run_) return false;
    const bool sent = key("ctrl+q");
    plat_sleep_ms(1500);
    key("n");
    if (!wait(30000)) {
        // a second try, in case the box came up late
        key("n");
        wait(30000);
    }
    return sent;
}

std::string XvfbTracker::output() const {
    return ended() ? std::string(run_->out.data()) : std::string("(the tracker has not ended)");
}

const PlatProcessResult &XvfbTracker::result() const {
    static const PlatProcessResult none{};
    return ended() ? run_->result : none;
}
