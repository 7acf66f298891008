// Folder settings: first run, keeping changes, the reset rule, limits and an unusable store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/cfg_settings.h"
#include "song/song.h"
#include "platform/plat.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    std::string base, saved_cwd;
    void SetUp() override {
        plat_init(PLAT_HEADLESS);
        base = test_temp_dir(std::string("settings-") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(base + "/config");
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        char cwd[4096];
        ASSERT_EQ(plat_get_cwd(cwd, sizeof cwd), 1);
        saved_cwd = cwd;
        clear_globals();
    }
    void TearDown() override {
        if (cfg_handle) cfg_shutdown();
        plat_set_cwd(saved_cwd.c_str());
    }
    static void clear_globals() {
        cfg_start_folder[0] = 0;
        cfg_rootdir[0] = cfg_skindir[0] = cfg_plugdir[0] = cfg_songdir[0] = cfg_sampdir[0] = 0;
    }
    // Starts the program's settings from a folder, as start-up does.
    void run_from(const std::string &folder) {
        fs::create_directories(folder);
        ASSERT_EQ(plat_set_cwd(folder.c_str()), 1);
        clear_globals();
        cfg_start(song_format_version);
    }
    void end_run() {
        cfg_shutdown();
        ASSERT_EQ(cfg_handle, nullptr);
    }
    // A stored value as a fresh reader of the store sees it; "<none>" when not set.
    static std::string stored(const char *name) {
        PlatSettings *s = plat_settings_open("SOFTWARE\\q4", 0);
        if (!s) return "<no key>";
        char buf[8192] = "<none>";
        plat_settings_get(s, name, buf, sizeof buf);
        plat_settings_close(s);
        return buf;
    }
    static void expect_defaults(const std::string &root) {
        EXPECT_EQ(std::string(cfg_rootdir), root);
        EXPECT_EQ(std::string(cfg_skindir), root + "/skins");
        EXPECT_EQ(std::string(cfg_plugdir), root + "/plugins");
        // the musician's own folders are outside the program's
        EXPECT_EQ(std::string(cfg_songdir), user_songs());
        EXPECT_EQ(std::string(cfg_sampdir), user_samples());
    }
    static std::string user_songs() { return test_user_root() + "/home/q4/songs"; }
    static std::string user_samples() { return test_user_root() + "/home/q4/samples"; }
};

} // namespace

TEST_F(Settings, FirstRunStoresDefaults) {
    std::string prog = base + "/prog";
    run_from(prog);
    EXPECT_EQ(std::string(cfg_start_folder), prog);
    expect_defaults(prog);
    EXPECT_EQ(stored("rootdir"), prog);
    EXPECT_EQ(stored("skindir"), prog + "/skins");
    EXPECT_EQ(stored("plugdir"), prog + "/plugins");
    EXPECT_EQ(stored("songdir"), user_songs());
    EXPECT_EQ(stored("sampdir"), user_samples());
    EXPECT_EQ(stored("version"), std::to_string(song_format_version));
    EXPECT_EQ(stored("version"), "65");
    // the store is the per-user file under XDG_CONFIG_HOME
    char path[4096];
    ASSERT_EQ(plat_settings_path(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), base + "/config/q4/settings");
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("[SOFTWARE\\q4]"), std::string::npos);
    EXPECT_NE(bytes.find("sampdir=" + user_samples()), std::string::npos);
    end_run();
}

TEST_F(Settings, SameFolderKeepsChangedFolders) {
    std::string prog = base + "/prog";
    run_from(prog);
    // an instrument import moves the sample folder and writes at once
    std::snprintf(cfg_sampdir, sizeof cfg_sampdir, "%s", (base + "/my samples").c_str());
    cfg_write_folders();
    std::snprintf(cfg_songdir, sizeof cfg_songdir, "%s", (base + "/tunes").c_str());
    end_run(); // shutdown writes the folders too

    run_from(prog);
    EXPECT_EQ(std::string(cfg_rootdir), prog);
    EXPECT_EQ(std::string(cfg_sampdir), base + "/my samples");
    EXPECT_EQ(std::string(cfg_songdir), base + "/tunes");
    EXPECT_EQ(std::string(cfg_skindir), prog + "/skins");
    end_run();
}

TEST_F(Settings, OtherFolderResetsAllFive) {
    struct Case {
        const char *name;
        std::string second;
    };
    // a folder that differs only in letter case counts as another folder
    const Case cases[] = {{"other", base + "/other"}, {"case", base + "/Prog"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base + "/config");
        fs::create_directories(base + "/config");
        std::string prog = base + "/prog";
        run_from(prog);
        std::snprintf(cfg_sampdir, sizeof cfg_sampdir, "%s", "/somewhere/else");
        cfg_set_string(cfg_handle, "version", "62"); // must be left as it is by the reset
        end_run();

        run_from(c.second);
        expect_defaults(c.second);
        EXPECT_EQ(stored("rootdir"), c.second);
        EXPECT_EQ(stored("sampdir"), user_samples());
        EXPECT_EQ(stored("version"), "62");
        end_run();
    }
}

TEST_F(Settings, ValuesAreCutAt4095Bytes) {
    std::string prog = base + "/prog";
    run_from(prog);
    std::string big(5000, 'x');
    PlatSettings *s = plat_settings_open("SOFTWARE\\q4", 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(plat_settings_set(s, "sampdir", big.c_str()), 1);
    plat_settings_close(s);
    cfg_read_folders();
    EXPECT_EQ(std::strlen(cfg_sampdir), 4095u);
    EXPECT_EQ(std::string(cfg_sampdir), big.substr(0, 4095));
    end_run();
}

TEST_F(Settings, HandleOperations) {
    CfgHandle *h = cfg_open_root();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cfg_open_sub(h, "missing"), 0);
    EXPECT_EQ(cfg_create_sub(h, "made"), 1);
    EXPECT_EQ(cfg_open_sub(h, "made"), 1);
    char buf[16] = "keep";
    EXPECT_EQ(cfg_get_string(h, "nothing", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(cfg_set_string(h, "v", "12345678901234567890"), 1);
    EXPECT_EQ(cfg_get_string(h, "v", buf, 8), 1);
    EXPECT_STREQ(buf, "1234567");
    cfg_close(h);
    // a missing handle fails where the result says so and changes nothing
    EXPECT_EQ(cfg_open_sub(nullptr, "made"), 0);
    EXPECT_EQ(cfg_create_sub(nullptr, "made"), 0);
    std::strcpy(buf, "keep");
    EXPECT_EQ(cfg_get_string(nullptr, "v", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(cfg_set_string(nullptr, "v", "x"), 1);
}

TEST_F(Settings, UnusableStoreStillGivesDefaultFolders) {
    // the settings folder cannot be made: XDG_CONFIG_HOME names a plain file
    std::string file = base + "/not-a-folder";
    std::ofstream(file) << "x";
    setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    std::string prog = base + "/prog";
    run_from(prog);
    ASSERT_NE(cfg_handle, nullptr);
    EXPECT_EQ(cfg_handle->root, nullptr);
    expect_defaults(prog);
    end_run();
    EXPECT_FALSE(fs::exists(file + "/q4"));
}

TEST_F(Settings, AStoreThatCanBeReadButNotWrittenKeepsTheNewDefaults) {
    std::string prog = base + "/prog";
    run_from(prog);
    std::snprintf(cfg_sampdir, sizeof cfg_sampdir, "%s", "/old/samples");
    end_run();
    // The store's file stays readable; writing it fails (its replacement cannot be created:
    // that name is a folder, which holds even for a user whom permissions do not stop).
    std::string blocker = base + "/config/q4/settings.tmp." + std::to_string((long)getpid());
    fs::create_directories(blocker);
    std::string other = base + "/other";
    run_from(other);
    expect_defaults(other);
    EXPECT_EQ(stored("rootdir"), prog) << "the store was not written";
    EXPECT_EQ(stored("sampdir"), "/old/samples");
    end_run();
    fs::remove_all(blocker);
}

// The songs and samples folders are the user's: made on the first start with the program's
// demo songs and samples copied in, and never written again by a later start, whatever the
// runtime folder then holds.
TEST_F(Settings, TheUsersFoldersAreMadeOnceWithTheDemoSongsAndKeptFromThenOn) {
    std::error_code ec;
    fs::remove_all(test_user_root() + "/home/q4", ec);
    std::string prog = base + "/prog";
    fs::create_directories(prog + "/songs");
    fs::create_directories(prog + "/samples");
    std::ofstream(prog + "/songs/demo1.q4s") << "demo one";
    std::ofstream(prog + "/samples/kick.wav") << "kick";
    run_from(prog);
    end_run();
    auto text = [](const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(user_songs() + "/demo1.q4s"), "demo one");
    EXPECT_EQ(text(user_samples() + "/kick.wav"), "kick");
    // the musician edits the demo and saves a song; the build regenerates its demo
    std::ofstream(user_songs() + "/demo1.q4s") << "my edit";
    std::ofstream(user_songs() + "/mine.q4s") << "mine";
    std::ofstream(prog + "/songs/demo1.q4s") << "demo one, rebuilt";
    run_from(prog);
    end_run();
    EXPECT_EQ(text(user_songs() + "/demo1.q4s"), "my edit");
    EXPECT_EQ(text(user_songs() + "/mine.q4s"), "mine");
    // a clean of the runtime folder, and a start from another one
    fs::remove_all(prog);
    run_from(base + "/other");
    end_run();
    EXPECT_EQ(text(user_songs() + "/demo1.q4s"), "my edit");
    EXPECT_EQ(text(user_songs() + "/mine.q4s"), "mine");
}
