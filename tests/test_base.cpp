// The base layer: the byte cursor's bounds, whole-file reading, trace and diagnostic output,
// the fatal hook and the audio-thread allocation check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/audio_thread.h"
#include "base/cursor.h"
#include "base/fatal.h"
#include "base/mem.h"
#include "base/readfile.h"
#include "base/trace.h"
#include "support.h"

// ---- the byte cursor ----

TEST(Cursor, ReadsLittleEndianWordsAndStopsAtTheEnd) {
    // Twelve of the thirteen bytes are consumed: 01 is the byte, 02 03 the word 0x0302, 04 is
    // skipped, FF FF FF FF is -1, and 00 00 80 3F is 0x3F800000, the bits of 1.0f. AA is left
    // over.
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xAA};
    char err[128];
    ByteCursor c = cur_make(b, sizeof b, err, sizeof err);
    int32_t v8 = 0, v16 = 0, i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    ASSERT_TRUE(cur_u8(c, v8, "a"));
    EXPECT_EQ(v8, 1);
    ASSERT_TRUE(cur_u16(c, v16, "b"));
    EXPECT_EQ(v16, 0x0302);
    ASSERT_TRUE(cur_skip(c, 1, "c"));
    ASSERT_TRUE(cur_i32(c, i32, "d"));
    EXPECT_EQ(i32, -1);
    ASSERT_TRUE(cur_f32(c, f, "e"));
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(cur_left(c), 1u);
    // Four bytes are wanted and one is left, so the read fails, and the message ends with the name
    // the caller gave the value.
    EXPECT_FALSE(cur_u32(c, u32, "the last word"));
    EXPECT_STREQ(err, "the file ends early, inside the last word");
    // A failed read moves nothing, and every later read fails without a new message.
    EXPECT_EQ(cur_left(c), 1u);
    EXPECT_FALSE(cur_u8(c, v8, "anything"));
    EXPECT_STREQ(err, "the file ends early, inside the last word");
}

TEST(Cursor, ShortAndHugeReadsAreRefused) {
    std::vector<uint8_t> data(16, 7);
    // The last row aims at overflow: 8 + (SIZE_MAX - 6) wraps round to 1, so a bound written as
    // start + n <= 16 would let it through. The count has to be held against what is left, here 16
    // - 8.
    struct Case {
        const char *what;
        size_t start, n;
        bool ok;
    } cases[] = {
        {"nothing at the end", 16, 0, true},    {"all of it", 0, 16, true},
        {"one past the end", 0, 17, false},     {"one byte at the end", 16, 1, false},
        {"half the size type", 8, SIZE_MAX / 2, false}, {"the whole size type", 1, SIZE_MAX, false},
        {"what wraps to small", 8, SIZE_MAX - 6, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        char err[128] = "";
        ByteCursor c = cur_make(data.data(), data.size(), err, sizeof err);
        ASSERT_TRUE(cur_seek(c, k.start, "the start"));
        const uint8_t *v = nullptr;
        EXPECT_EQ(cur_view(c, k.n, &v, "the block"), k.ok);
        // A view of zero bytes at the end still yields a pointer; a refused one leaves v null.
        EXPECT_EQ(v != nullptr, k.ok);
        EXPECT_EQ(c.pos, k.ok ? k.start + k.n : k.start);
        if (!k.ok) {
            EXPECT_STREQ(err, "the file ends early, inside the block");
        }
        uint8_t out[4];
        // This cursor has no message buffer, so refusals must work without one. Counts above four
        // pass a null destination, which the 16-byte row expects to be accepted.
        ByteCursor d = cur_make(data.data(), data.size());
        cur_seek(d, k.start, "the start");
        EXPECT_EQ(cur_bytes(d, k.n <= sizeof out ? out : nullptr, k.n, "bytes"), k.ok);
    }
}

TEST(Cursor, SeeksInsideOnlyAndNoDataIsEmpty) {
    uint8_t b[4] = {1, 2, 3, 4};
    ByteCursor c = cur_make(b, 4);
    EXPECT_TRUE(cur_seek(c, 4, "the end"));
    EXPECT_FALSE(cur_seek(c, 5, "past the end"));
    EXPECT_TRUE(c.failed);
    // Null data makes the size zero whatever length is claimed, so the read below stops at the
    // bound instead of following the pointer.
    ByteCursor none = cur_make(nullptr, 100);
    int32_t v;
    EXPECT_EQ(none.size, 0u);
    EXPECT_FALSE(cur_u8(none, v, "a byte"));
    // The first message is kept; a later failure does not replace it.
    char err[64];
    ByteCursor e = cur_make(b, 4, err, sizeof err);
    cur_fail(e, "first %d", 1);
    cur_fail(e, "second");
    EXPECT_STREQ(err, "first 1");
}

// ---- whole files ----

TEST(ReadFile, WholeFilesPipesAndMissingOnes) {
    std::string dir = test_temp_dir("readfile");
    std::string path = dir + "/bytes.bin";
    std::string bytes("ab\0cd", 5);
    std::ofstream(path, std::ios::binary) << bytes;
    int64_t size = -1;
    ReadFileStatus why = READFILE_CANNOT_READ;
    uint8_t *b = readfile_load(path.c_str(), &size, &why);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(why, READFILE_OK);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string((char *)b, 5), bytes);
    EXPECT_EQ(b[5], 0); // a zero after the last byte
    mem_free(b);

    std::ofstream(dir + "/empty.bin");
    b = readfile_load((dir + "/empty.bin").c_str(), &size, &why);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 0);
    mem_free(b);

    EXPECT_EQ(readfile_load((dir + "/none.bin").c_str(), &size, &why), nullptr);
    EXPECT_EQ(why, READFILE_CANNOT_OPEN);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(readfile_load(nullptr, &size, &why), nullptr);
    EXPECT_EQ(readfile_load(dir.c_str(), &size, &why), nullptr); // a folder
    EXPECT_NE(why, READFILE_OK);

}

// What is not a regular file is refused before it is opened: opening a pipe would wait for a
// writer, and the program with it.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithTheReason) {
    std::string dir = test_temp_dir("readfile-kinds");
    std::string fifo = dir + "/pipe.q4s";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), (dir + "/link-to-pipe.q4s").c_str()), 0);
    std::filesystem::create_directory(dir + "/folder.q4s");
    struct Case {
        std::string path;
        ReadFileStatus status;
        const char *reason;
    } cases[] = {
        {fifo, READFILE_NOT_REGULAR, "is not a regular file"},
        {dir + "/link-to-pipe.q4s", READFILE_NOT_REGULAR, "is not a regular file"},
        {"/dev/null", READFILE_NOT_REGULAR, "is not a regular file"},
        {dir + "/folder.q4s", READFILE_IS_FOLDER, "is a folder"},
        {dir + "/none.q4s", READFILE_CANNOT_OPEN, "cannot be opened: No such file or directory"},
    };
    for (const Case &c : cases) {
        // A reader that blocked would hang here: the test runs it on a thread and gives up.
        std::promise<std::pair<ReadFileStatus, std::string>> done;
        auto result = done.get_future();
        std::thread t([&] {
            int64_t size = -1;
            ReadFileStatus why = READFILE_OK;
            uint8_t *b = readfile_load(c.path.c_str(), &size, &why);
            mem_free(b);
            done.set_value({b ? READFILE_OK : why, readfile_reason()});
        });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            t.detach();
            FAIL() << c.path << " blocked the reader";
        }
        t.join();
        auto r = result.get();
        EXPECT_EQ(r.first, c.status) << c.path;
        EXPECT_EQ(r.second, c.reason) << c.path;
    }
}

// The magic is looked at before the file is read: a huge file of another kind costs a few
// bytes, and a file over the limit is told with its size.
TEST(ReadFile, MagicFirstThenTheLimitWithTheSize) {
    std::string dir = test_temp_dir("readfile-magic");
    // Sparse files: the sizes cost no disk.
    std::string other = dir + "/movie.q4s", huge = dir + "/huge.q4s";
    { std::ofstream(other, std::ios::binary) << "RIFF...."; }
    std::filesystem::resize_file(other, 1900ll << 20);
    { std::ofstream(huge, std::ios::binary) << "q4tr"; }
    std::filesystem::resize_file(huge, 3000ll << 20);
    int64_t size = -1;
    ReadFileStatus why = READFILE_CANNOT_READ;
    uint8_t *b = readfile_load(other.c_str(), &size, &why, "q4tr");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(why, READFILE_OK);
    EXPECT_EQ(size, READFILE_HEAD); // only the head, for the reader to refuse
    EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
    mem_free(b);

    EXPECT_EQ(readfile_load(huge.c_str(), &size, &why, "q4tr"), nullptr);
    EXPECT_EQ(why, READFILE_TOO_LARGE);
    EXPECT_STREQ(readfile_reason(), "too large (3000 MB, at most 2047)");

    // A matching magic reads the whole file; a short file is given whole.
    std::string small = dir + "/small.bin";
    { std::ofstream(small, std::ios::binary) << "q4trXYZ"; }
    b = readfile_load(small.c_str(), &size, &why, "q4tr");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 7);
    mem_free(b);
    b = readfile_load(small.c_str(), &size, &why, "q4trXYZ and more");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 7);
    mem_free(b);
}

// ---- trace and diagnostics ----

TEST(Trace, StandardOutputByDefaultElsewhereWhenSetSilentForNone) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    trace_printf("maxpat: %d\n", 3);
    diag_printf("no sound device (%s), playing silently\n", "x");
    trace_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "maxpat: 3\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no sound device (x), playing silently\n");

    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    trace_set_output(f);
    testing::internal::CaptureStdout();
    trace_printf("%s %d\n", "nsamples:", 2);
    trace_set_output(nullptr);
    trace_printf("lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // C requires a repositioning call between writing to a stream and reading from it; this one
    // also goes back to the first line.
    std::rewind(f);
    char line[64] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "nsamples: 2\n");
    EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    // The output is a process-wide setting, so it is put back for the tests that run after this
    // one.
    trace_set_output(stdout);
}

// ---- the fatal hook ----

static void test_fatal_hook(const char *text) {
    std::fprintf(stderr, "hook saw: %s\n", text);
    // std::_Exit flushes no streams, so the text is pushed out first for the parent process to
    // match.
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(FatalDeathTest, TheHookShowsTheTextWithoutAHookStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatal_error("Exception!"), ::testing::ExitedWithCode(1), "Exception!");
    EXPECT_EXIT(
        {
            fatal_set_hook(test_fatal_hook);
            fatal_error("Exception!");
        },
        ::testing::ExitedWithCode(0), "hook saw: Exception!"); // the hook's own exit
}

// ---- the audio thread ----

TEST(AudioThread, MarksNestAndAllocationsThereAreCounted) {
    EXPECT_FALSE(audio_thread_current());
    audio_thread_enter();
    audio_thread_enter();
    // Two marks and one leave: the thread must still count as marked, so a nested scope cannot end
    // the outer one.
    audio_thread_leave();
    EXPECT_TRUE(audio_thread_current());
    audio_thread_leave();
    EXPECT_FALSE(audio_thread_current());
    audio_thread_leave(); // one too many changes nothing
    EXPECT_FALSE(audio_thread_current());

    // Another thread is not the audio thread because this one is.
    audio_thread_enter();
    // Starts true so that the false expected below can come only from the other thread.
    bool other = true;
    std::thread([&] { other = audio_thread_current(); }).join();
    audio_thread_leave();
    EXPECT_FALSE(other);

    int64_t before = audio_thread_alloc_count();
    mem_free(mem_alloc(16));
    EXPECT_EQ(audio_thread_alloc_count(), before);
}

#if !defined(Q4_AUDIO_ALLOC_ABORT)
// In this build a marked allocation is counted and carries on, so both calls can be measured by
// the difference from before.
TEST(AudioThread, AnAllocationInsideTheMarkIsCounted) {
    int64_t before = audio_thread_alloc_count();
    audio_thread_enter();
    void *p = mem_alloc(16);
    mem_free(p);
    audio_thread_leave();
    EXPECT_EQ(audio_thread_alloc_count(), before + 2); // the block and its release
}
#else
TEST(AudioThreadDeathTest, AnAllocationInsideTheMarkEndsTheProgramWithItsStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The mark is set in the child process, which ends inside mem_alloc, so the test's own thread
    // needs no matching leave.
    EXPECT_DEATH(
        {
            audio_thread_enter();
            mem_alloc(16);
        },
        "mem_alloc of 16 bytes on the audio thread");
}
#endif
