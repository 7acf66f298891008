// End to end: the real q4-render binary renders a demo song into a WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/song.h"
#include "songfile/file_song.h"
#include "support.h"

typedef std::vector<uint8_t> Bytes;

static Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

static uint32_t le32(const Bytes &b, size_t at) {
    return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
static uint16_t le16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }

// Runs q4-render from the runtime folder; returns its exit code and what it printed.
static int render(const std::string &args, std::string *output = nullptr) {
    std::string log = test_temp_dir("render-log") + "/out.txt";
    std::string cmd = std::string("cd '") + Q4_RUN_DIR + "' && ./q4-render " + args + " > '" + log + "' 2>&1";
    int rc = std::system(cmd.c_str());
    if (output) {
        Bytes b = read_file(log);
        output->assign(b.begin(), b.end());
    }
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

static Wav parse_wav(const Bytes &b) {
    Wav w;
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return w;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le16(b, 20), 1);
    w.channels = le16(b, 22);
    w.rate = le32(b, 24);
    w.bits = le16(b, 34);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    uint32_t data = le32(b, 40);
    EXPECT_EQ(data, b.size() - 44);
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back((int16_t)le16(b, i));
    return w;
}

TEST(RenderE2E, DemoSongRendersOnePassDeterministically) {
    std::string dir = test_temp_dir("render");
    ASSERT_EQ(render("songs/demo1.q4s '" + dir + "/a.wav'"), 0);
    ASSERT_EQ(render("--start-folder . songs/demo1.q4s '" + dir + "/b.wav'"), 0);
    Bytes a = read_file(dir + "/a.wav"), b = read_file(dir + "/b.wav");
    EXPECT_EQ(a, b) << "the same song renders to the same bytes";
    Wav w = parse_wav(a);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    // One pass of demo1: four patterns of 64 rows at tpb 6, about 30 seconds; rendered in
    // 512-frame calls.
    size_t frames = w.samples.size() / 2;
    EXPECT_EQ(frames % 512, 0u);
    EXPECT_GT(frames, 25u * 44100);
    EXPECT_LT(frames, 35u * 44100);

    // Not silent in any second, and no run of clipped samples.
    size_t second = 44100 * 2;
    for (size_t s = 0; s + second <= w.samples.size(); s += second) {
        double sum = 0.0;
        for (size_t i = s; i < s + second; i++) sum += (double)w.samples[i] * w.samples[i];
        EXPECT_GT(std::sqrt(sum / second), 300.0) << "second " << s / second;
    }
    int run = 0, longest = 0;
    for (int16_t v : w.samples) {
        run = (v >= 32767 || v <= -32767) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 4);
}

TEST(RenderE2E, SecondsGiveAnExactLength) {
    std::string dir = test_temp_dir("render-seconds");
    struct Case {
        const char *seconds;
        size_t frames;
    } cases[] = {{"2.5", 110250}, {"0.00001", 0}, {"1", 44100}};
    for (const Case &c : cases) {
        ASSERT_EQ(render(std::string("--seconds ") + c.seconds + " songs/demo2.q4s '" + dir + "/c.wav'"), 0);
        Wav w = parse_wav(read_file(dir + "/c.wav"));
        EXPECT_EQ(w.samples.size(), 2u * c.frames) << c.seconds;
    }
}

TEST(RenderE2E, APipeGetsTheSameBytesAsAFile) {
    // A file gets its sizes filled in after the frames; a pipe cannot seek, so its header
    // must come out right the first time.
    std::string dir = test_temp_dir("render-pipe");
    ASSERT_EQ(render("--seconds 3.3 songs/demo2.q4s '" + dir + "/f.wav'"), 0);
    std::string cmd = std::string("cd '") + Q4_RUN_DIR + "' && ./q4-render --seconds 3.3 songs/demo2.q4s /dev/fd/3 " +
                      "3>&1 >/dev/null 2>&1 | cat > '" + dir + "/p.wav'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes f = read_file(dir + "/f.wav"), p = read_file(dir + "/p.wav");
    EXPECT_EQ(f.size(), 44u + 4u * 145530u);
    EXPECT_EQ(parse_wav(f).samples.size(), 2u * 145530u);
    EXPECT_EQ(f, p);
}

TEST(RenderE2E, BadInputGivesAClearErrorAndExit1) {
    std::string dir = test_temp_dir("render-bad");
    std::ofstream(dir + "/bad.q4s") << "q4tr this is not a song";
    struct Case {
        std::string args, says;
    } cases[] = {
        {"'" + dir + "/missing.q4s' '" + dir + "/x.wav'", "cannot be opened"},
        {"'" + dir + "/bad.q4s' '" + dir + "/x.wav'", "version"},
        {"--start-folder '" + dir + "' songs/demo1.q4s '" + dir + "/x.wav'", "synth.so"},
        {"--seconds abc songs/demo1.q4s '" + dir + "/x.wav'", "not a number of seconds"},
        {"songs/demo1.q4s", "usage"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(render(c.args, &out), 1) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
    EXPECT_FALSE(std::ifstream(dir + "/x.wav").good());
}

TEST(RenderE2E, OnePassOfShortPatternsEndsAtTheFirstReturn) {
    // Two entries of one-row patterns at the fastest tempo: several order steps fall inside
    // one 512-frame call, and the pass still ends at the first return to entry 0.
    test_engine_reset();
    song_order[0] = 0;
    song_order[1] = 1;
    song_order_length = 2;
    song_set_rows(song_pattern(0), 1);
    song_set_rows(song_pattern(1), 1);
    song_tpb = 1;
    song_bpm = 255;
    std::string dir = test_temp_dir("render-short");
    ASSERT_EQ(file_save_song((dir + "/short.q4s").c_str()), 1) << file_error();
    ASSERT_EQ(render("'" + dir + "/short.q4s' '" + dir + "/short.wav'"), 0);
    Wav w = parse_wav(read_file(dir + "/short.wav"));
    EXPECT_GE(w.samples.size(), 2u * 512);
    EXPECT_LE(w.samples.size(), 2u * 2048);
}
