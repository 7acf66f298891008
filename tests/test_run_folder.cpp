// Where the tracker and the renderer find their runtime folder and the files named on their
// command lines: the current folder first, then the runtime folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/run_folder.h"
#include "platform/plat.h"
#include "support.h"

namespace {

struct InFolder {
    char old[RUN_FOLDER_BYTES];
    explicit InFolder(const std::string &dir) {
        plat_get_cwd(old, sizeof old);
        plat_set_cwd(dir.c_str());
    }
    ~InFolder() { plat_set_cwd(old); }
};

void touch(const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

TEST(AppFolder, TheCurrentFolderWinsWhenItHoldsTheKeyBindings) {
    std::string here = test_temp_dir("folder-here");
    std::string none = test_temp_dir("folder-none");
    touch(here + "/keyft2.cfg");
    // a folder named keyft2.cfg is no key bindings
    std::filesystem::create_directories(none + "/keyft2.cfg");
    EXPECT_TRUE(run_is_runtime_folder(here.c_str()));
    EXPECT_FALSE(run_is_runtime_folder(none.c_str()));
    EXPECT_FALSE(run_is_runtime_folder(""));
    char buf[RUN_FOLDER_BYTES];
    {
        InFolder in(here);
        ASSERT_TRUE(run_find_runtime_folder(buf, sizeof buf));
        EXPECT_EQ(std::filesystem::canonical(buf), std::filesystem::canonical(here));
        EXPECT_FALSE(run_runtime_folder_elsewhere(buf, sizeof buf)) << "nothing to change from a runtime folder";
        EXPECT_STREQ(buf, "");
    }
    {
        // This test program's folder (build/tests) is none, nor is build/share/q4.
        InFolder in(none);
        EXPECT_FALSE(run_find_runtime_folder(buf, sizeof buf));
        EXPECT_FALSE(run_runtime_folder_elsewhere(buf, sizeof buf));
    }
}

TEST(AppFolder, ArgumentsAreTakenFromTheCurrentFolderFirst) {
    std::string here = test_temp_dir("folder-args");
    std::string run = test_temp_dir("folder-args-run");
    touch(here + "/mine.q4s");
    touch(here + "/songs/both.q4s");
    touch(run + "/songs/both.q4s");
    touch(run + "/songs/demo1.q4s");
    InFolder in(here);
    char cwd[RUN_FOLDER_BYTES];
    ASSERT_TRUE(plat_get_cwd(cwd, sizeof cwd));
    const std::string h = cwd;
    struct Case {
        const char *name, *runtime;
        std::string expect;
    } cases[] = {
        {"mine.q4s", run.c_str(), h + "/mine.q4s"},
        {"songs/both.q4s", run.c_str(), h + "/songs/both.q4s"},   // the current folder first
        {"songs/demo1.q4s", run.c_str(), run + "/songs/demo1.q4s"}, // not here: the runtime folder's
        {"songs/demo1.q4s", "", h + "/songs/demo1.q4s"},            // no runtime folder: as named
        {"nowhere.q4s", run.c_str(), h + "/nowhere.q4s"},           // nowhere: the error names it here
        {"/abs/song.q4s", run.c_str(), "/abs/song.q4s"},
    };
    for (const Case &c : cases) {
        char buf[RUN_FOLDER_BYTES];
        ASSERT_TRUE(run_resolve_argument(c.name, c.runtime, buf, sizeof buf)) << c.name;
        EXPECT_EQ(std::string(buf), c.expect) << c.name << " with runtime '" << c.runtime << "'";
    }
    char tiny[8];
    EXPECT_FALSE(run_resolve_argument("mine.q4s", run.c_str(), tiny, sizeof tiny)) << "a path that does not fit";
    EXPECT_FALSE(run_resolve_argument("", run.c_str(), tiny, sizeof tiny));
}

} // namespace
