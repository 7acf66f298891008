// The tracker itself in a real window under the virtual X server, for the tests that drive it
// through that server: q4 started from its runtime folder as make run starts it, its window
// found and focused, keys, typing and clicks sent with xdotool under a time limit (a stuck
// window fails the test instead of hanging it), pixels read back, and the Exit key with No at
// the save question at the end.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "support.h"

struct Screen;

// What a test of the real tracker needs and does not have ("" when all is there): the built
// tracker and the X tools.
std::string xvfb_tracker_missing();

// The main screen laid out headless in the same skin (so a test knows where the views and
// buttons are); nullptr when it cannot be. Leaves the headless platform running; the caller
// destroys the screen and shuts the platform down.
Screen *xvfb_tracker_layout();

// The Load dialog of songs in `folder`, as the tracker's Load command opens it, laid out
// headless over an 800 x 600 owner by the same layer: seen(dialog, owner) is called once it is
// open, then it is closed. The headless platform is started and shut down here.
void xvfb_layout_load_dialog(const std::string &folder, const std::function<void(PlatDialog *, PlatWindow *)> &seen);

// How many pixels of the rectangle r differ between two pictures.
int32_t xvfb_pixels_differ(const TestPicture &a, const TestPicture &b, PlatRect r);

// The picture as a PPM file, for looking at what a failed test saw.
bool xvfb_save_picture(const TestPicture &p, const std::string &path);

struct XvfbTrackerOptions {
    std::vector<std::string> args; // after the program's name, e.g. a song
    std::string cwd;               // started by its full path from here; "": from its runtime folder
    std::string config_dir;        // the settings folder (XDG_CONFIG_HOME) it starts with
    std::string audio = "dummy";   // SDL's audio driver
    std::string audio_file;        // where the disk driver writes, when audio is "disk"
    int32_t limit_ms = 90000;      // the tracker is ended after this
    std::string run_dir;           // the runtime folder it starts from ("": the build's own)
};

class XvfbTracker {
public:
    XvfbTracker() = default;
    XvfbTracker(const XvfbTracker &) = delete;
    XvfbTracker &operator=(const XvfbTracker &) = delete;
    // A tracker still running here is left to its time limit.
    ~XvfbTracker();

    // Starts the tracker and waits for its window (at most 30 s), focuses it and gives it time
    // to draw. false when no window came.
    bool start(const XvfbTrackerOptions &o);
    const std::string &window() const { return window_; }

    // xdotool with these arguments, under a time limit; true when it succeeded.
    static bool xdo(const std::string &args);
    bool key(const std::string &keys) const { return xdo("key " + keys); }
    bool type(const std::string &text) const;
    // A left click at (x, y) of the window.
    bool click(int32_t x, int32_t y) const;
    // A left click at (x, y) of the screen.
    static bool click_screen(int32_t x, int32_t y);
    bool focus() const;
    bool grab(TestPicture *p) const { return test_grab_window(window_, p); }
    // The whole screen, as the X server shows it (windows of their own included).
    static bool grab_screen(TestPicture *p);
    // Where the window's top left corner is on the screen.
    bool origin(PlatPoint *p) const;

    // Ctrl+Shift+S (Save As), the name typed into the Save dialog (without the extension), Enter; waits (at
    // most 5 s) for name.q4s to be written. false when the keys could not be sent.
    bool save_song_as(const std::string &name) const;

    // Sends the signal to the tracker (found by its window's process id); false when it
    // cannot be found.
    bool send_signal(int sig) const;

    bool ended() const;
    // The Exit key, then No at the save question (twice, in case the box came up late);
    // waits for the tracker to end. false when the Exit key could not be sent.
    bool quit_answering_no();
    // Waits for the tracker to end by itself (at most ms), then for its thread.
    bool wait(int32_t ms);
    // What the tracker printed (standard output and error) and how it ended, once ended.
    std::string output() const;
    const PlatProcessResult &result() const;

private:
    struct Run;
    std::shared_ptr<Run> run_;
    std::thread thread_;
    std::string window_;
};
