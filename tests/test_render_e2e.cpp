// End to end: the real q4-render binary renders a demo song into a WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "song/song.h"
#include "songfile/file_song.h"
#include "support.h"

// Drives the real q4-render program through the shell and judges it from outside, by exit code,
// printed text and the bytes of the WAV it writes. Two runners build the command lines: one works
// from the runtime folder and merges the program's two output streams, the other takes any working
// folder and keeps them apart. The WAV is then read back whole and split by a strict parser into
// header fields and samples, which the tests compare with lengths worked out at 44100 frames a
// second. The last test also builds a song in this process and saves it for the program to render.
typedef std::vector<uint8_t> Bytes;

// A file that cannot be opened gives an empty vector, just like an empty file. Two missing files
// would therefore compare equal, so check the exit code before comparing outputs.
static Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Does no bounds check: the caller must make sure that at + 3 lies inside b. Each byte is widened
// before its shift, so a top byte of 0x80 or more does not overflow a signed int.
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

// Runs q4-render (the binary in the runtime folder, by its full path) from the folder `cwd`,
// with its standard output and error kept apart.
struct RenderRun {
    int rc = -1;
    std::string out, err;
};
// Relative paths in args resolve in cwd, because the shell changes folder before it starts the
// program. The log paths are quoted separately, so each stream lands in its own file and a test
// can demand that one of them is empty.
static RenderRun run_from(const std::string &cwd, const std::string &args) {
    std::string logs = test_temp_dir("render-run");
    std::string cmd = "cd '" + cwd + "' && '" + Q4_RUN_DIR + "/q4-render' " + args + " > '" + logs + "/stdout' 2> '" +
                      logs + "/stderr'";
    int rc = std::system(cmd.c_str());
    RenderRun r;
    r.rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    Bytes o = read_file(logs + "/stdout"), e = read_file(logs + "/stderr");
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    // Interleaved, so a stereo file holds two entries for each frame.
    std::vector<int16_t> samples;
};

// Accepts only the plain layout with a 44-byte header and the data chunk last. Both size fields
// must agree with the real length: a file of 582164 bytes has to say 582156 at offset 4 and 582120
// at offset 40. The checks are EXPECT because gtest's ASSERT cannot be used in a function that
// returns a value.
static Wav parse_wav(const Bytes &b) {
    Wav w;
    EXPECT_GE(b.size(), 44u);
    // Stops before the fixed offsets are read, which would run past the end of a short or missing
    // file.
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
    // The cast brings back the sign: bytes 00 80 read as 0x8000 and become -32768.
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
        // Root mean square over both channels of that second.
        EXPECT_GT(std::sqrt(sum / second), 300.0) << "second " << s / second;
    }
    // Runs are counted over the interleaved samples, so left and right at full scale in one frame
    // count as two. Three in a row pass, four fail.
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
    // The order of the redirections matters: descriptor 3 takes the pipe first, and only then are
    // standard output and error sent to /dev/null. Only what is written to /dev/fd/3 reaches cat.
    std::string cmd = std::string("cd '") + Q4_RUN_DIR + "' && ./q4-render --seconds 3.3 songs/demo2.q4s /dev/fd/3 " +
                      "3>&1 >/dev/null 2>&1 | cat > '" + dir + "/p.wav'";
    // The shell reports the status of cat, the last command of the pipe, so a failed render shows
    // only in the byte comparison below.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes f = read_file(dir + "/f.wav"), p = read_file(dir + "/p.wav");
    // 3.3 seconds are 145530 frames of 4 bytes each, after the 44-byte header.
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
    // All the cases that name an output share x.wav, so one check shows that no refused run left a
    // file behind.
    EXPECT_FALSE(std::ifstream(dir + "/x.wav").good());
}

TEST(RenderE2E, WorksFromAnyFolderWithThePlugInsBesideTheProgram) {
    // The README's example, from the repository's root and from a folder of its own.
    std::string dir = test_temp_dir("render-anywhere");
    std::string song = std::string(Q4_RUN_DIR) + "/songs/demo2.q4s";
    for (const std::string &cwd : {std::string(Q4_SOURCE_DIR), dir}) {
        RenderRun r = run_from(cwd, "--seconds 0.5 '" + song + "' '" + dir + "/a.wav'");
        EXPECT_EQ(r.rc, 0) << cwd << ": " << r.err;
        // Both rounds write the same a.wav, so the exit code above is what tells a fresh file from
        // one left by the first round.
        EXPECT_EQ(parse_wav(read_file(dir + "/a.wav")).samples.size(), 2u * 22050) << cwd;
    }
    // --start-folder still decides, and a missing module's message names the folder searched.
    RenderRun r = run_from(dir, "--start-folder '" + dir + "' '" + song + "' '" + dir + "/b.wav'");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("synth.so"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir + "/plugins"), std::string::npos) << r.err;
}

TEST(RenderE2E, HelpOptionsAndMessagesSayWhatIsAccepted) {
    std::string dir = test_temp_dir("render-options");
    RenderRun help = run_from(dir, "--help");
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(help.err, "");
    for (const char *word : {"usage: q4-render", "--start-folder", "--seconds", "-q", "--help", "\"-\""})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " in " << help.out;
    EXPECT_EQ(run_from(dir, "-h").out, help.out);

    std::string song = std::string(Q4_RUN_DIR) + "/songs/demo2.q4s";
    RenderRun eq = run_from(dir, "--seconds=0.25 '" + song + "' '" + dir + "/eq.wav'");
    EXPECT_EQ(eq.rc, 0) << eq.err;
    EXPECT_EQ(parse_wav(read_file(dir + "/eq.wav")).samples.size(), 2u * 11025);

    struct Case {
        std::string args, says;
    } cases[] = {
        {"--seconds 0 '" + song + "' x.wav", "above 0 and at most 1200"},
        {"--seconds 1200.5 '" + song + "' x.wav", "above 0 and at most 1200"},
        {"--seconds= '" + song + "' x.wav", "not a number of seconds"},
        {"--seconds", "--seconds needs a value"},
        {"--frobnicate '" + song + "' x.wav", "unknown option --frobnicate"},
        {"'" + song + "'", "no output given"},
        {"a b c", "third"},
        // Cannot be written: refused before rendering, with the system's reason.
        {"'" + song + "' '" + dir + "/no/such/folder/x.wav'", "cannot write " + dir + "/no/such/folder/x.wav: No such file or directory"},
        {"'" + song + "' '" + dir + "'", "cannot write " + dir + ": Is a directory"},
        {"'" + dir + "/missing.q4s' x.wav", "cannot be opened: No such file or directory"},
    };
    for (const Case &c : cases) {
        RenderRun r = run_from(dir, c.args);
        EXPECT_EQ(r.rc, 1) << c.args;
        // Errors must stay off standard output, since that stream can carry the WAV itself.
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(std::ifstream(dir + "/x.wav").good());
}

TEST(RenderE2E, TraceLinesGoToStandardErrorAndDashWritesTheWavToStandardOutput) {
    std::string dir = test_temp_dir("render-streams");
    std::string song = std::string(Q4_RUN_DIR) + "/songs/demo2.q4s";
    RenderRun file = run_from(dir, "--seconds 1 '" + song + "' f.wav");
    ASSERT_EQ(file.rc, 0) << file.err;
    EXPECT_EQ(file.out, "");
    EXPECT_NE(file.err.find("jestem! [4]\n"), std::string::npos) << file.err;
    EXPECT_NE(file.err.find("liczba instrumentow: "), std::string::npos) << file.err;
    EXPECT_NE(file.err.find("written to f.wav"), std::string::npos) << file.err;

    RenderRun quiet = run_from(dir, "-q --seconds 1 '" + song + "' q.wav");
    ASSERT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "") << "-q silences the trace and the summary";
    Bytes f = read_file(dir + "/f.wav");
    EXPECT_EQ(read_file(dir + "/q.wav"), f);

    // To a pipe and to a redirected file: nothing but the WAV, the same bytes as the file.
    RenderRun dash = run_from(dir, "--seconds 1 '" + song + "' -");
    ASSERT_EQ(dash.rc, 0) << dash.err;
    EXPECT_TRUE(Bytes(dash.out.begin(), dash.out.end()) == f) << dash.out.size() << " bytes";
    EXPECT_NE(dash.err.find("jestem! [4]"), std::string::npos);
    std::string cmd = "cd '" + dir + "' && '" + Q4_RUN_DIR + "/q4-render' -q --seconds 1 '" + song +
                      "' - 2>/dev/null | cat > piped.wav";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/piped.wav"), f);
}

TEST(RenderE2E, OnePassOfShortPatternsEndsAtTheFirstReturn) {
    // Two entries of one-row patterns at the fastest tempo: several order steps fall inside
    // one 512-frame call, and the pass still ends at the first return to entry 0.
    test_engine_reset();
    test_set_order({{0, 1}, {1, 1}});
    song_tpb = 1;
    song_bpm = 255;
    std::string dir = test_temp_dir("render-short");
    ASSERT_EQ(file_save_song((dir + "/short.q4s").c_str()), 1) << file_error();
    ASSERT_EQ(render("'" + dir + "/short.q4s' '" + dir + "/short.wav'"), 0);
    Wav w = parse_wav(read_file(dir + "/short.wav"));
    // Between one and four calls of 512 frames, two samples to a frame. A pass that missed the
    // return to entry 0 and played on would break the upper bound.
    EXPECT_GE(w.samples.size(), 2u * 512);
    EXPECT_LE(w.samples.size(), 2u * 2048);
}
