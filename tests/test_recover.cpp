// Autosave and recovery, headless: the tracker started from its runtime folder, the recovery
// folder in this test program's own state folder, copies written while the song has changes,
// removed when it is saved and on a clean quit, and copies of runs that did not end offered back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/file_cmd.h"
#include "app/recover.h"
#include "edit/edit.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "song/song.h"
#include "songfile/file_song.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes read(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The id of a process that has ended.
int32_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return (int32_t)pid;
}

void type_note(int32_t track, int32_t row, int32_t note) {
    Pattern *w = edit_begin(0);
    ASSERT_NE(w, nullptr);
    song_cell_set(w, track, row, PatternCell{note, 0, 0, SONG_NO_COMMAND});
    edit_commit(w);
}

// Runs the loop's idle passes until the autosave had its chance, then waits for its write.
void idle_for(int32_t ms) {
    uint32_t start = plat_ticks_ms();
    while (plat_ticks_ms() - start < (uint32_t)ms) app_loop_once();
    recover_wait();
}

struct Recover : ::testing::Test {
    static inline bool started = false;
    std::string dir;
    static void SetUpTestSuite() {
        if (!started) started = test_app_start("recover-config") == 1;
    }
    static void TearDownTestSuite() {
        if (started) test_app_shutdown();
        started = false;
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        dir = test_temp_dir("recover");
        plat_headless_clear_answers();
        plat_headless_answer(PLAT_IDYES);
        app_command(app_window, APP_CMD_NEW);
        plat_headless_clear_answers();
        std::error_code ec;
        fs::remove_all(recover_folder(), ec);
        recover_seconds = 1;
    }
};

TEST_F(Recover, TheFolderIsTheUsersStateFolder) {
    EXPECT_EQ(std::string(recover_folder()), test_user_root() + "/state/q4/recovery");
    EXPECT_EQ(std::string(recover_copy_path()),
              std::string(recover_folder()) + "/song-" + std::to_string(getpid()) + ".q4s");
}

TEST_F(Recover, ACopyIsWrittenWhileTheSongHasChangesAndGoesWhenItIsSaved) {
    idle_for(1200);
    EXPECT_FALSE(fs::exists(recover_copy_path())) << "an unchanged song needs no copy";
    type_note(3, 4, 50);
    idle_for(1300);
    ASSERT_TRUE(fs::exists(recover_copy_path()));
    // the copy is the song as Save writes it, and no part file is left
    const std::string saved = dir + "/now.q4s";
    ASSERT_EQ(file_save_song(saved.c_str()), 1);
    EXPECT_TRUE(read(saved) == read(recover_copy_path()));
    EXPECT_FALSE(fs::exists(std::string(recover_copy_path()) + ".part"));
    // nothing new since the copy: the file is not written again
    const auto when = fs::last_write_time(recover_copy_path());
    idle_for(1300);
    EXPECT_TRUE(fs::last_write_time(recover_copy_path()) == when);
    // Save: the disk has the song, the copy goes
    ASSERT_EQ(file_cmd_save_path(app_window, (dir + "/mine.q4s").c_str()), 1);
    EXPECT_FALSE(fs::exists(recover_copy_path()));
    // 0 turns it off
    recover_seconds = 0;
    type_note(3, 5, 51);
    idle_for(1300);
    EXPECT_FALSE(fs::exists(recover_copy_path()));
}

TEST_F(Recover, ACopyLeftByARunThatEndedIsOfferedAndYesLoadsItUnderItsOwnName) {
    // A run of the song mine.q4s, which had an edit its file lacks, was killed.
    const std::string mine = dir + "/mine.q4s";
    ASSERT_EQ(file_cmd_save_path(app_window, mine.c_str()), 1);
    type_note(7, 9, 62);
    const int32_t pid = dead_pid();
    fs::create_directories(recover_folder());
    const std::string copy = std::string(recover_folder()) + "/song-" + std::to_string(pid) + ".q4s";
    ASSERT_EQ(file_save_song(copy.c_str()), 1);
    std::ofstream(std::string(recover_folder()) + "/song-" + std::to_string(pid) + ".txt") << mine << "\n";
    // and another tracker runs now: its copy is its own
    const std::string running = std::string(recover_folder()) + "/song-" + std::to_string(getppid()) + ".q4s";
    ASSERT_EQ(file_save_song(running.c_str()), 1);
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    ASSERT_EQ(song_cell_get(song_pattern(0), 7, 9).note, 0);

    int32_t boxes = plat_message_box_count();
    plat_headless_answer(PLAT_IDYES);
    ASSERT_EQ(recover_offer(app_window), 1);
    EXPECT_EQ(plat_message_box_count(), boxes + 1) << "one box: the running tracker's copy is not offered";
    EXPECT_EQ(song_cell_get(song_pattern(0), 7, 9).note, 62) << "the edit is back";
    EXPECT_EQ(std::string(file_song_path), mine) << "Save writes to the song's own file";
    EXPECT_EQ(song_changed, 1) << "its file lacks the edit";
    // the copy is this run's own now, until the song is saved
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(recover_copy_path()));
    EXPECT_TRUE(fs::exists(running));
    app_command(app_window, APP_CMD_SAVE);
    EXPECT_FALSE(fs::exists(recover_copy_path()));
    EXPECT_EQ(song_changed, 0);
}

TEST_F(Recover, NoKeepsTheCopyAsideAndItIsNotOfferedAgain) {
    type_note(1, 1, 40);
    const int32_t pid = dead_pid();
    fs::create_directories(recover_folder());
    const std::string copy = std::string(recover_folder()) + "/song-" + std::to_string(pid) + ".q4s";
    ASSERT_EQ(file_save_song(copy.c_str()), 1);
    std::ofstream(std::string(recover_folder()) + "/song-" + std::to_string(pid) + ".txt") << "\n";
    const Bytes kept = read(copy);
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);

    plat_headless_answer(PLAT_IDNO);
    EXPECT_EQ(recover_offer(app_window), 0);
    EXPECT_EQ(song_cell_get(song_pattern(0), 1, 1).note, 0);
    EXPECT_FALSE(fs::exists(copy));
    int32_t aside = 0;
    for (const auto &e : fs::directory_iterator(recover_folder()))
        if (e.path().filename().string().rfind("kept-", 0) == 0 && e.path().extension() == ".q4s") {
            aside++;
            EXPECT_TRUE(read(e.path().string()) == kept);
        }
    EXPECT_EQ(aside, 1);
    const int32_t boxes = plat_message_box_count();
    EXPECT_EQ(recover_offer(app_window), 0);
    EXPECT_EQ(plat_message_box_count(), boxes) << "nothing left to offer";
}

TEST_F(Recover, ACleanQuitRemovesTheCopy) {
    type_note(2, 2, 45);
    idle_for(1300);
    ASSERT_TRUE(fs::exists(recover_copy_path()));
    plat_headless_answer(PLAT_IDNO); // the quit's question: the song is let go
    app_shutdown();
    started = false;
    EXPECT_FALSE(fs::exists(recover_copy_path()));
}

// SIGTERM, SIGINT and SIGHUP: the loop ends by itself, nothing is asked, the copy has the
// latest edit, and the exit code is 0.
void quit_by_signal(int sig, bool &started, const std::string &dir) {
    type_note(2, 2, 45);
    idle_for(1300);
    ASSERT_TRUE(fs::exists(recover_copy_path()));
    type_note(2, 3, 46); // not in the copy yet
    const std::string saved = dir + "/now.q4s";
    ASSERT_EQ(file_save_song(saved.c_str()), 1);
    plat_catch_quit_signals();
    raise(sig);
    EXPECT_EQ(app_loop_once(), 0) << "the loop ends by itself";
    const int32_t boxes = plat_message_box_count();
    app_run_until_quit();
    EXPECT_EQ(app_shutdown(), 0);
    started = false;
    EXPECT_EQ(plat_message_box_count(), boxes) << "no question";
    EXPECT_TRUE(read(saved) == read(recover_copy_path())) << "the copy holds the last edit";
    signal(sig, SIG_DFL);
}

TEST_F(Recover, SigtermEndsWithoutAQuestionAndKeepsTheLatestEdit) { quit_by_signal(SIGTERM, started, dir); }
TEST_F(Recover, SigintEndsWithoutAQuestionAndKeepsTheLatestEdit) { quit_by_signal(SIGINT, started, dir); }
TEST_F(Recover, SighupEndsWithoutAQuestionAndKeepsTheLatestEdit) { quit_by_signal(SIGHUP, started, dir); }

// A signal while a box waits for an answer: the box ends as if refused, and the tracker ends.
TEST_F(Recover, ASignalWhileABoxIsOpenEndsTheBoxAndTheTracker) {
    type_note(2, 2, 45);
    plat_catch_quit_signals();
    static int32_t turns;
    turns = 0;
    plat_headless_set_modal_hook([](void *) {
        if (++turns == 3) raise(SIGTERM);
    }, nullptr);
    app_command(app_window, APP_CMD_NEW); // "Are you sure?"
    plat_headless_set_modal_hook(nullptr, nullptr);
    EXPECT_GE(turns, 3);
    EXPECT_EQ(song_cell_get(song_pattern(0), 2, 2).note, 45) << "the box ended unanswered: nothing was done";
    EXPECT_EQ(app_loop_once(), 0);
    app_run_until_quit();
    EXPECT_EQ(app_shutdown(), 0);
    started = false;
    ASSERT_TRUE(fs::exists(recover_copy_path()));
    signal(SIGTERM, SIG_DFL);
}

TEST_F(Recover, ACopyAnEarlierLoadLeftInTheTemporaryFolderIsOfferedToo) {
    type_note(6, 6, 55);
    const std::string tmp = fs::temp_directory_path().string();
    ASSERT_EQ(tmp, test_user_root() + "/tmp");
    const std::string left = tmp + "/q4-open-song-123456.q4s";
    ASSERT_EQ(file_save_song(left.c_str()), 1);
    const Bytes kept = read(left);
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);

    plat_headless_answer(PLAT_IDNO);
    EXPECT_EQ(recover_offer(app_window), 0);
    EXPECT_FALSE(fs::exists(left));
    std::string aside;
    for (const auto &e : fs::directory_iterator(recover_folder()))
        if (e.path().filename().string().rfind("kept-", 0) == 0 && e.path().extension() == ".q4s") aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    EXPECT_TRUE(read(aside) == kept);

    fs::rename(aside, left);
    plat_headless_answer(PLAT_IDYES);
    ASSERT_EQ(recover_offer(app_window), 1);
    EXPECT_EQ(song_cell_get(song_pattern(0), 6, 6).note, 55);
    EXPECT_EQ(file_song_path[0], 0) << "it names no file: Save asks for one";
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(recover_copy_path()));
}

} // namespace
