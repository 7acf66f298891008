// Keyboard configuration: value words, names, rejection, limits, key releases, the bundled file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/app_commands.h"
#include "keyboard/kbd.h"
#include "platform/plat.h"
#include "support.h"

namespace {

struct Entry {
    int key, cmd, fvirt;
};

std::string write_cfg(const std::string &name, const std::string &text) {
    std::string path = test_temp_dir("kbd-" + name) + "/keyft2.cfg";
    std::ofstream f(path, std::ios::binary);
    f << text;
    return path;
}

class Keyboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat_init(PLAT_HEADLESS); }
    void SetUp() override {
        std::memset(kbd_table, 0, sizeof kbd_table);
        kbd_table_count = 0;
    }
};

} // namespace

TEST_F(Keyboard, EntriesFromValueWords) {
    struct Case {
        const char *name;
        const char *text;
        bool table;                 // an accelerator table comes back
        std::vector<Entry> entries; // kbd_table_count and the entries
    };
    const Case cases[] = {
        {"plain", "BEGIN_CFG 81 4001 note 16 END_CFG", true, {{81, 4001, 19}}},
        {"named key", "KEYQ 81 BEGIN_CFG KEYQ 4001 n 4 END_CFG", true, {{81, 4001, 7}}},
        // an undefined flags name takes the word after it: the next entry's key
        {"undefined flags", "BEGIN_CFG 81 4001 n FOO 82 4002 n 8", true, {{81, 4001, 83}, {82, 4002, 11}}},
        // -1 written rejects from that entry on, keeping the entries before it
        {"flags -1", "BEGIN_CFG 81 4001 n 4 82 4002 n -1 83 4003 n 4", false, {{81, 4001, 7}}},
        // -1 reached through a name
        {"named -1", "K -1 BEGIN_CFG 81 4001 n 4 K 4002 n 4", false, {{81, 4001, 7}}},
        {"twelve words", "BEGIN_CFG 81 4001 n 4 82 4002 n 8 83 4003 n 16", true,
         {{81, 4001, 7}, {82, 4002, 11}, {83, 4003, 19}}},
        {"no begin", "81 4001 n 4 END_CFG", false, {}},
        // a tag whose name is no text word is rejected; one that is resolves through it
        {"unknown tag", "BEGIN_CFG <x> 4001 n 4", false, {}},
        {"known tag", "X 65 BEGIN_CFG <x> 4001 n 4", true, {{65, 4001, 7}}},
        // END_CFG counts only where an entry begins
        {"end as command", "BEGIN_CFG 81 END_CFG n 4 END_CFG 82 4002 n 4", true, {{81, 0, 7}}},
        // a literal 0 is looked up as the name "0"
        {"literal zero", "0 77 BEGIN_CFG 81 4001 n 0", true, {{81, 4001, 79}}},
        // only the low 8 bits of the flags count; digits end at the first other character
        {"number forms", "BEGIN_CFG +81x 4001abc n 260", true, {{81, 4001, 7}}},
        {"empty table", "BEGIN_CFG END_CFG", false, {}},
        // the first occurrence of a word is its definition
        {"first wins", "A 65 A 66 BEGIN_CFG A 4001 n 4", true, {{65, 4001, 7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PlatAccel *a = kbd_load_config(write_cfg("cases", c.text).c_str());
        EXPECT_EQ(a != nullptr, c.table);
        ASSERT_EQ(kbd_table_count, (int32_t)c.entries.size());
        for (size_t i = 0; i < c.entries.size(); i++) {
            EXPECT_EQ(kbd_table[i].key, c.entries[i].key) << i;
            EXPECT_EQ(kbd_table[i].cmd, c.entries[i].cmd) << i;
            EXPECT_EQ(kbd_table[i].fVirt, c.entries[i].fvirt) << i;
        }
        if (a) {
            EXPECT_EQ(plat_accel_lookup(a, c.entries[0].key, c.entries[0].fvirt & 28), c.entries[0].cmd);
        }
        plat_accel_destroy(a);
    }
}

TEST_F(Keyboard, EntryCutShortKeepsOldFields) {
    kbd_table[0] = PlatAccelEntry{99, 7, 8};
    kbd_table[1] = PlatAccelEntry{99, 7, 8};
    PlatAccel *a = kbd_load_config(write_cfg("short", "BEGIN_CFG 81 4001 n 4 82").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(kbd_table_count, 2);
    EXPECT_EQ(kbd_table[1].key, 82);
    EXPECT_EQ(kbd_table[1].cmd, 8);
    EXPECT_EQ(kbd_table[1].fVirt, 99);
    plat_accel_destroy(a);
}

TEST_F(Keyboard, TableStopsAt512Entries) {
    std::ostringstream s;
    s << "BEGIN_CFG";
    for (int i = 0; i < 600; i++) s << " " << (1000 + i) << " " << (5000 + i) << " k 4";
    s << " END_CFG";
    kbd_table[511].fVirt = 0; // the place after the table must never be written
    PlatAccel *a = kbd_load_config(write_cfg("many", s.str()).c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kbd_table_count, KBD_TABLE_SIZE);
    EXPECT_EQ(kbd_table[0].key, 1000);
    EXPECT_EQ(kbd_table[511].key, 1511);
    EXPECT_EQ(kbd_table[511].cmd, 5511);
    EXPECT_EQ(plat_accel_lookup(a, 1511, PLAT_FSHIFT), 5511);
    EXPECT_EQ(plat_accel_lookup(a, 1512, PLAT_FSHIFT), 0);
    plat_accel_destroy(a);
}

TEST_F(Keyboard, KeyReleaseIgnoresModifiedEntries) {
    PlatAccel *a = kbd_load_config(
        write_cfg("release", "NONE 0 BEGIN_CFG 81 4001 n 8 82 4002 n NONE 82 4003 n NONE 83 4004 n 4 "
                             "83 4005 n NONE 84 4006 n 16")
            .c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(kbd_table_count, 6);
    EXPECT_EQ(kbd_table[1].fVirt, 3);
    const int expect[][2] = {{81, 0}, {82, 4002}, {83, 4005}, {84, 0}, {85, 0}};
    for (auto &e : expect) EXPECT_EQ(kbd_key_command(e[0]), e[1]) << e[0];
    plat_accel_destroy(a);
}

TEST_F(Keyboard, RejectedFileStillAnswersKeyReleases) {
    PlatAccel *a = kbd_load_config(write_cfg("reject", "NONE 0 BEGIN_CFG 81 4001 n NONE 82 -1 n 4").c_str());
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(kbd_table_count, 1);
    EXPECT_EQ(kbd_key_command(81), 4001);
    EXPECT_EQ(kbd_key_command(82), 0);
}

TEST_F(Keyboard, FindWordAndNamedValue) {
    const char text[] = "A 5 <B> B 7 <C> C";
    MarkupDocument *doc = mk_new_document("m");
    ASSERT_EQ(mk_read_memory(doc, text, sizeof text - 1), 1);
    MarkupElement *b = kbd_find_word(doc, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, MK_KIND_TEXT);
    EXPECT_EQ(kbd_named_value(doc, "A"), 5);
    EXPECT_EQ(kbd_named_value(doc, "B"), 7);
    EXPECT_EQ(kbd_named_value(doc, "C"), 0); // last element
    EXPECT_EQ(kbd_named_value(doc, "Z"), -1);
    EXPECT_EQ(kbd_named_value(doc, "5"), 0); // followed by a tag, which is no number
    EXPECT_EQ(kbd_find_word(doc, "b"), nullptr);
    mk_free_document(doc);
}

// A keyft2.cfg that is there but cannot serve as bindings is named with the reason, and the
// program's own bindings take its place: Ctrl+Q still quits. Without this no key worked.
TEST_F(Keyboard, AFileThatCannotServeFallsBackToTheBuiltInBindings) {
    // What the bundled file binds, for comparison.
    PlatAccel *bundled = kbd_load_config(Q4_SOURCE_DIR "/data/keyft2.cfg");
    ASSERT_NE(bundled, nullptr);
    const int32_t bundled_count = kbd_table_count;
    const int32_t quit = plat_accel_lookup(bundled, 'Q', PLAT_FCONTROL);
    ASSERT_NE(quit, 0);
    plat_accel_destroy(bundled);

    std::string dir = test_temp_dir("kbd-fallback");
    ASSERT_EQ(mkfifo((dir + "/pipe.cfg").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder.cfg");
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {write_cfg("binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)), "it has no BEGIN_CFG"},
        {write_cfg("empty-table", "BEGIN_CFG END_CFG"), "it binds no key"},
        {write_cfg("rejected", "BEGIN_CFG 81 4001 n 4 82 -1 n 4"), "the word \"-1\" in entry 2 is no value"},
        {write_cfg("empty", ""), "it has no BEGIN_CFG"},
        {dir + "/pipe.cfg", "is not a regular file"},
        {dir + "/folder.cfg", "is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        SetUp();
        int32_t boxes = plat_message_box_count();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PlatAccel *a = kbd_load_bindings(c.path.c_str());
        std::string box = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(kbd_table_count, bundled_count);
        EXPECT_EQ(plat_accel_lookup(a, 'Q', PLAT_FCONTROL), quit);
        EXPECT_EQ(plat_message_box_count() - boxes, 1);
        std::string want = "The key bindings in \"" + c.path + "\" cannot be used: " + c.reason + ".";
        EXPECT_NE(box.find(want), std::string::npos) << box;
        EXPECT_NE(err.find(want), std::string::npos) << err;
        plat_accel_destroy(a);
    }
    // A good file is used as it is, without a word.
    SetUp();
    int32_t boxes = plat_message_box_count();
    PlatAccel *a = kbd_load_bindings(write_cfg("good", "BEGIN_CFG 81 4001 n 4").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kbd_table_count, 1);
    EXPECT_EQ(plat_message_box_count(), boxes);
    plat_accel_destroy(a);
}

using KeyboardDeathTest = Keyboard;

TEST_F(KeyboardDeathTest, MissingFileEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // a fixed name: the death test's child is a new process and must see the same one
    std::string missing = "/nonexistent-q4-folder/nothing.cfg";
    // the headless message box writes to standard output: send it where the check looks
    EXPECT_EXIT(
        {
            dup2(2, 1);
            kbd_load_config(missing.c_str());
        },
        ::testing::ExitedWithCode(1),
        ::testing::HasSubstr("Can't load keyboard config ! [" + missing + "] - file not found"));
    // the message is cut at 127 characters
    std::string long_name = "/" + std::string(200, 'k');
    const std::string prefix = "Can't load keyboard config ! [/";
    const size_t ks = 127 - prefix.size();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            kbd_load_config(long_name.c_str());
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(::testing::HasSubstr(prefix + std::string(ks, 'k')),
                         ::testing::Not(::testing::HasSubstr(std::string(ks + 1, 'k'))),
                         ::testing::Not(::testing::HasSubstr("file not found"))));
}

TEST_F(Keyboard, BundledFileLoadsAndBindsTheKeys) {
    std::string path = std::string(Q4_SOURCE_DIR) + "/data/keyft2.cfg";
    // every line between BEGIN_CFG and END_CFG is one entry
    int lines = 0;
    {
        std::ifstream f(path);
        ASSERT_TRUE(f.good());
        std::string line;
        bool in_table = false;
        while (std::getline(f, line)) {
            if (line == "BEGIN_CFG") in_table = true;
            else if (line == "END_CFG") in_table = false;
            else if (in_table && line.find_first_not_of(" \r") != std::string::npos) lines++;
        }
    }
    PlatAccel *a = kbd_load_config(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_GT(lines, 100);
    EXPECT_EQ(kbd_table_count, lines); // nothing rejected, nothing lost

    // lower row from Z and upper row from Q, two octaves apart by twelve
    const char *lower = "ZSXDCVGBHNJM";
    const char *upper = "Q2W3ER5T6Y7UI9O0P";
    for (int i = 0; lower[i]; i++) EXPECT_EQ(kbd_key_command(lower[i]), APP_CMD_NOTE_FIRST + i) << lower[i];
    for (int i = 0; upper[i]; i++) EXPECT_EQ(kbd_key_command(upper[i]), APP_CMD_NOTE_FIRST + 12 + i) << upper[i];

    // all 36 note commands and note off have an unmodified key (so releases stop them)
    std::set<int> unmodified_cmds, keys_mods;
    for (int i = 0; i < kbd_table_count; i++) {
        const PlatAccelEntry &e = kbd_table[i];
        EXPECT_EQ(e.fVirt & 3, 3);
        EXPECT_TRUE(keys_mods.insert(e.key * 256 + e.fVirt).second) << "key " << e.key << " bound twice";
        if (e.fVirt == 3) unmodified_cmds.insert(e.cmd);
        EXPECT_GT(e.cmd, 0) << i;
    }
    for (int c = APP_CMD_NOTE_FIRST; c <= APP_CMD_NOTE_LAST; c++) EXPECT_TRUE(unmodified_cmds.count(c)) << c;
    EXPECT_TRUE(unmodified_cmds.count(APP_CMD_NOTE_OFF));

    // the sixteen hex digit keys each have a command of their own
    std::set<int> digit_cmds;
    for (const char *d = "0123456789ABCDEF"; *d; d++) {
        int c = kbd_key_command(*d);
        EXPECT_NE(c, 0) << *d;
        EXPECT_TRUE(digit_cmds.insert(c).second) << *d;
    }
    // the hex columns take a digit by command, so no other key may send a digit key's command
    const std::string hex_keys = "0123456789ABCDEF";
    for (int i = 0; i < kbd_table_count; i++) {
        const PlatAccelEntry &e = kbd_table[i];
        if (e.fVirt != 3 || !digit_cmds.count(e.cmd)) continue;
        EXPECT_NE(hex_keys.find((char)e.key), std::string::npos)
            << "key " << e.key << " would type a digit with command " << e.cmd;
    }

    // a few bindings through the accelerator table itself
    EXPECT_EQ(plat_accel_lookup(a, 'Z', 0), APP_CMD_NOTE_FIRST);
    EXPECT_EQ(plat_accel_lookup(a, 0x09, 0), APP_CMD_NEXT_TRACK);
    EXPECT_EQ(plat_accel_lookup(a, 0x09, PLAT_FSHIFT), APP_CMD_PREV_TRACK);
    EXPECT_EQ(plat_accel_lookup(a, 0x28, PLAT_FSHIFT), APP_CMD_SELECT_DOWN);
    EXPECT_EQ(plat_accel_lookup(a, 'C', PLAT_FCONTROL), APP_CMD_COPY_BLOCK);
    EXPECT_EQ(plat_accel_lookup(a, 0x70, 0), APP_CMD_OCTAVE_0);
    EXPECT_EQ(plat_accel_lookup(a, 0x20, 0), APP_CMD_RECORD);
    plat_accel_destroy(a);
}
