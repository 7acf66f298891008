// The tracker program started where it cannot show a window: it says so and fails, instead of
// running invisibly on one of SDL's drivers that draw into nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.h"

TEST(Start, WithoutADisplayTheTrackerSaysSoAndEndsWithOne) {
    const std::string q4 = std::string(Q4_RUN_DIR) + "/q4";
    ASSERT_TRUE(std::filesystem::exists(q4)) << q4;
    std::string home = test_temp_dir("start-no-display");
    // Each way of having no window system: none named, or SDL told to use a driver that
    // shows nothing. A tracker that started anyway is ended by the time limit (status 124).
    const char *ways[] = {
        "env -u DISPLAY -u WAYLAND_DISPLAY",
        "env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen",
        "env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy",
    };
    for (const char *way : ways) {
        std::string cmd = "cd '" + std::string(Q4_RUN_DIR) + "' && HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                          "/config' XDG_STATE_HOME='" + home + "/state' SDL_AUDIODRIVER=dummy " + way +
                          " timeout -s KILL 20 ./q4 2>&1 >/dev/null; echo \"status=$?\"";
        std::string out = test_shell_output(cmd);
        EXPECT_NE(out.find("q4: no display: set DISPLAY or run it under a desktop\n"), std::string::npos)
            << way << ": " << out;
        EXPECT_NE(out.find("status=1"), std::string::npos) << way << ": " << out;
    }
}
