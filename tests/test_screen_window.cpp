// The main screen in a real SDL window under a virtual X server (run through xvfb-run): the
// tracker started with a demo song, its window's pixels read back and checked against the
// headless rendering of the same start-up and song, made in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "audio/drv.h"
#include "platform/plat.h"
#include "support.h"

namespace {

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// Starts the tracker on a backend with the song, lets the loop draw, and reads the window.
std::vector<uint32_t> screenshot(int32_t backend, const std::string &run, const std::string &song) {
    std::vector<uint32_t> pixels;
    AppOptions o{};
    o.backend = backend;
    o.start_folder = run.c_str();
    if (!app_start(&o)) return pixels;
    if (!app_load_song_argument(song.c_str())) return pixels;
    // long enough for the loop to draw everything and the window system to show it
    uint32_t start = plat_ticks_ms();
    while (plat_ticks_ms() - start < 700) app_loop_once();
    PlatSurface *s = plat_surface_create(800, 600);
    if (plat_window_read_pixels(app_window, s))
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) pixels.push_back(plat_get_pixel(s, x, y) & 0xFFFFFF);
    plat_surface_destroy(s);
    return pixels;
}

TEST(ScreenWindow, MainScreenWithASongMatchesTheHeadlessRendering) {
    const std::string run = Q4_RUN_DIR, song = run + "/songs/demo1.q4s";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
    ASSERT_TRUE(exists(song)) << song;
    setenv("XDG_CONFIG_HOME", test_temp_dir("screen-window").c_str(), 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::vector<uint32_t> p = screenshot(PLAT_HEADLESS, run, song);
        size_t n = p.size() * sizeof(uint32_t), done = 0;
        while (done < n) {
            ssize_t w = write(fds[1], (const char *)p.data() + done, n - done);
            if (w <= 0) break;
            done += (size_t)w;
        }
        _exit(done == 800u * 600u * 4u ? 0 : 1);
    }
    close(fds[1]);
    std::vector<uint32_t> headless(800 * 600);
    size_t n = headless.size() * sizeof(uint32_t), got = 0;
    while (got < n) {
        ssize_t r = read(fds[0], (char *)headless.data() + got, n - got);
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the headless rendering failed";
    ASSERT_EQ(got, n);

    std::vector<uint32_t> window = screenshot(PLAT_SDL, run, song);
    ASSERT_EQ(window.size(), headless.size()) << "the window could not be read";
    int32_t differ = 0, first = -1;
    for (size_t i = 0; i < window.size(); i++)
        if (window[i] != headless[i]) {
            if (first < 0) first = (int32_t)i;
            differ++;
        }
    EXPECT_EQ(differ, 0) << "first difference at " << first % 800 << "," << first / 800;
    // no shutdown: its save question would wait for a person; the threads stop and the
    // process ends with the test
    app_quit = 1;
    drv_stop();
    plat_sleep_ms(50);
}

} // namespace
