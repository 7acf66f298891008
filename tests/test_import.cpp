// XI and WAV import: fields, delta and PCM decoding, chunk walking, damaged files, "Load
// instrument", real files from alsa-utils and files written by sox in every supported format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_instrument.h"
#include "app/cfg_settings.h"
#include "base/mem.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "support.h"

namespace {

// XI and WAV files are built in memory as byte vectors, so a test can bend a single field or cut
// the file at any length.
typedef std::vector<uint8_t> Bytes;

// Writes over bytes that are already there, low byte first. The vector must reach at least to at +
// 1, since operator[] does not grow it; add16 and add32 append instead.
void put16(Bytes &b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void add16(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void add32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
// Takes exactly four characters, so a shorter chunk name has to bring its own padding, as "fmt "
// does with its trailing space.
void add_tag(Bytes &b, const char *t) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)t[i]);
}

// ---- XI files ----

struct XiSample {
    // The length written to the header, in bytes. It is kept apart from data.size() so that a
    // header can claim more than the file delivers.
    uint32_t bytes, loop_start, loop_len;
    uint8_t volume;
    int8_t finetune;
    // The low bits of type pick the loop (1 forward, 2 ping-pong) and 0x10 marks 16-bit data, so
    // 0x12 is a 16-bit ping-pong sample. A panning of 128 is the centre.
    uint8_t type, panning;
    int8_t rnote;
    const char *name;
    Bytes data; // delta-coded, as stored
};

// Lays out a 298-byte instrument header, then a 40-byte header per sample, then the data of all
// samples in the same order. A value of zero or more in announced replaces the real sample count
// in the header.
Bytes xi_file(const char *name, const std::vector<XiSample> &samples, int32_t announced = -1) {
    Bytes b(298, 0);
    std::memcpy(b.data(), "Extended Instrument: ", 21);
    // The zeros already in the buffer end the name. It has bytes 21 to 42, so at most 22
    // characters fit before the 0x1A at byte 43.
    std::memcpy(b.data() + 21, name, std::strlen(name));
    b[43] = 0x1A;
    // The repeating 0, 1, 2 makes a keymap read from a shifted offset show up. The entries may
    // name samples the file does not have, and the reader is expected to store them unchanged.
    for (int k = 0; k < 96; k++) b[66 + k] = (uint8_t)(k % 3);
    for (int i = 0; i < 12; i++) {
        // Twelve points of four bytes put the volume envelope at 162 to 209 and the panning
        // envelope at 210 to 257. The two get different slopes, so swapping them would be noticed.
        put16(b, 162 + 4 * i, (uint32_t)(10 * i));     // volume tick
        put16(b, 162 + 4 * i + 2, (uint32_t)(64 - i)); // volume value
        put16(b, 210 + 4 * i, (uint32_t)(5 * i));
        put16(b, 210 + 4 * i + 2, (uint32_t)(2 * i));
    }
    // Bytes 258 to 271 in order: point counts (volume 6, panning 3), volume sustain and loop
    // points 2, 1, 4, panning sustain and loop points 1, 0, 2, the two flag bytes, then vibrato
    // type, sweep, depth and rate. Flag 0x07 means on, sustain and loop; 0x02 means sustain alone.
    const uint8_t tail[] = {6, 3, 2, 1, 4, 1, 0, 2, 0x07, 0x02, 1, 2, 3, 4};
    std::memcpy(b.data() + 258, tail, sizeof tail);
    // The volume fadeout. Its two bytes differ, so reading them in the wrong order gives another
    // number.
    put16(b, 272, 0x1234);
    put16(b, 296, announced >= 0 ? (uint32_t)announced : (uint32_t)samples.size());
    for (const XiSample &s : samples) {
        // Byte 17 stays zero, and the name fills bytes 18 to 39, which leaves room for 22
        // characters.
        Bytes h(40, 0);
        put32(h, 0, s.bytes);
        put32(h, 4, s.loop_start);
        put32(h, 8, s.loop_len);
        h[12] = s.volume;
        h[13] = (uint8_t)s.finetune;
        h[14] = s.type;
        h[15] = s.panning;
        h[16] = (uint8_t)s.rnote;
        std::memcpy(h.data() + 18, s.name, std::strlen(s.name));
        b.insert(b.end(), h.begin(), h.end());
    }
    // A second pass is needed because the data starts only after the last sample header; it does
    // not alternate with the headers.
    for (const XiSample &s : samples) b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// An 8-bit sample without a loop, at full volume and centred. Every stored delta is the same, so
// it decodes to a ramp: a delta of 3 gives 3, 6, 9 and so on, wrapping at 8 bits.
XiSample xi8(uint32_t n, uint8_t delta, const char *name = "s8") {
    return XiSample{n, 0, 0, 64, 0, 0, 128, 0, name, Bytes(n, delta)};
}

// ---- WAV files ----

Bytes fmt_chunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int fmt_len = 16, uint16_t subtag = 1) {
    // The body of a format chunk. A fmt_len of 16 gives the plain fields, 18 adds the extension
    // size, and 40 adds the extensible part, where subtag carries the real format.
    Bytes f;
    add16(f, tag);
    add16(f, channels);
    add32(f, rate);
    // Bits are divided down to whole bytes, so 12 bits count as 1 byte and 4 bits as 0 in this
    // field and in the frame size after it.
    add32(f, rate * channels * (bits / 8));
    add16(f, (uint16_t)(channels * (bits / 8)));
    add16(f, bits);
    if (fmt_len >= 18) add16(f, (uint16_t)(fmt_len - 18));
    if (fmt_len >= 40) {
        add16(f, bits);
        // The speaker mask: 3 is front left and right, 4 is front centre.
        add32(f, channels == 2 ? 3 : 4);
        // The format tag forms the first two bytes of the subformat GUID, and the 14 bytes below
        // complete the standard one. Together they bring the body to 40 bytes.
        add16(f, subtag);
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 14);
    }
    return f;
}

// Appends a tag, a size and the body. A claimed size of zero or more is written instead of the
// true one.
void add_chunk(Bytes &b, const char *tag, const Bytes &body, int64_t claimed = -1) {
    add_tag(b, tag);
    add32(b, claimed >= 0 ? (uint32_t)claimed : (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    // RIFF chunks start on even offsets. The padding byte is not counted in the size field, so a
    // reader has to skip it on its own.
    if (body.size() & 1) b.push_back(0);
}

Bytes riff(const std::vector<std::pair<const char *, Bytes>> &chunks) {
    Bytes b;
    add_tag(b, "RIFF");
    // A placeholder: the size is known only after the chunks are in, and is then patched at offset
    // 4 as the total minus the 8 bytes of tag and size.
    add32(b, 0);
    add_tag(b, "WAVE");
    for (auto &c : chunks) add_chunk(b, c.first, c.second);
    put32(b, 4, (uint32_t)(b.size() - 8));
    return b;
}

// Takes the words in file order, so a stereo file passes left and right in turn.
Bytes pcm16(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) add16(b, (uint16_t)(int16_t)x);
    return b;
}

std::string write_file(const std::string &dir, const std::string &name, const Bytes &b) {
    std::string path = dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed back.
    std::ofstream(path, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
    return path;
}

// Compares the frames exactly, without a tolerance, and also demands the one zero frame that the
// readers leave behind the last real one. A missing sample or a different length is a mismatch.
bool sample_eq(const Sample *s, std::vector<float> frames) {
    if (!s || !s->data || s->length != (int32_t)frames.size()) return false;
    for (size_t i = 0; i < frames.size(); i++)
        if (s->data[i] != frames[i]) return false;
    return s->data[frames.size()] == 0.0f;
}

struct Import : ::testing::Test {
    // Starts with every slot null and stands apart from the global smp_instruments table. Tests
    // that need the sampler or the "Load instrument" path use the table instead.
    Instrument inst{};
    std::string dir;
    void SetUp() override {
        test_engine_reset();
        dir = test_temp_dir("import");
        smp_current_instrument = 0;
    }
    void TearDown() override { smp_release_samples(&inst); }
    // The default name carries a folder because the reader names the sample after the last part of
    // the path.
    int32_t wav(const Bytes &b, int32_t slot = 0, const char *name = "dir/test.wav") {
        return wav_load_memory(b.data(), (int64_t)b.size(), name, &inst, slot);
    }
    int32_t xi(const Bytes &b) { return xi_load_memory(b.data(), (int64_t)b.size(), &inst); }
};

} // namespace

// ---- XI ----

TEST_F(Import, XiHeaderFields) {
    Bytes f = xi_file("Lead synth", {xi8(4, 1)});
    testing::internal::CaptureStdout();
    // Goes through a real file, so that xi_load is covered as well; most other XI tests hand the
    // bytes straight to the memory reader.
    std::string path = write_file(dir, "lead.xi", f);
    ASSERT_EQ(xi_load(path.c_str(), &inst), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(inst.name, "Lead synth");
    for (int k = 0; k < 96; k++) ASSERT_EQ(inst.keymap[k], k % 3);
    const Envelope &v = inst.envelopes[SMP_ENV_VOLUME], &p = inst.envelopes[SMP_ENV_PANNING];
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(v.points[i].tick, 10 * i);
        // Stored values run from 0 to 64 and are scaled to 1.0, so point 11 of the volume envelope
        // is 53 / 64. All twelve points are loaded, even those beyond the announced counts of 6
        // and 3.
        EXPECT_EQ(v.points[i].value, (float)((64 - i) / 64.0));
        EXPECT_EQ(p.points[i].tick, 5 * i);
        EXPECT_EQ(p.points[i].value, (float)(2 * i / 64.0));
    }
    EXPECT_EQ(v.point_count, 6);
    EXPECT_EQ(p.point_count, 3);
    EXPECT_EQ(v.sustain_point, 2);
    EXPECT_EQ(v.loop_start, 1);
    EXPECT_EQ(v.loop_end, 4);
    EXPECT_EQ(p.sustain_point, 1);
    EXPECT_EQ(p.loop_start, 0);
    EXPECT_EQ(p.loop_end, 2);
    EXPECT_EQ(v.enabled, 1);
    EXPECT_EQ(v.sustain, 1);
    EXPECT_EQ(v.looped, 1);
    EXPECT_EQ(p.enabled, 0);
    EXPECT_EQ(p.sustain, 1);
    EXPECT_EQ(p.looped, 0);
    EXPECT_EQ(inst.vibrato_type, 1);
    EXPECT_EQ(inst.vibrato_sweep, 2);
    EXPECT_EQ(inst.vibrato_depth, 3);
    EXPECT_EQ(inst.vibrato_rate, 4);
    EXPECT_EQ(inst.volume_fadeout, 0x1234);
    EXPECT_EQ(inst.sample_count, 1);
    EXPECT_EQ(inst.reserved[0], 0);
    // The whole trace is compared, so any extra print in the reader breaks this test. It lists the
    // ticks of all 12 volume points, x: 0 to x: 110, and none of the panning points.
    std::string want = "jest plik!\nExtended Instrument:\nok!\n|Lead synth|\n";
    for (int i = 0; i < 12; i++) want += "x: " + std::to_string(10 * i) + "\n";
    want += "loop type0\nrnote: 0\n";
    EXPECT_EQ(out, want);
}

TEST_F(Import, XiSampleHeadersAndDeltaDecoding) {
    XiSample a{5, 0, 0, 32, -16, 0x01, 0, -12, "deltas", {10, 20, (uint8_t)-40, 100, 100}};
    // 16 bits, ping-pong (type 0x12); lengths are in bytes and halve.
    XiSample w{2000, 200, 1000, 64, 5, 0x12, 255, 7, "wide", {}};
    // Deltas rather than sample values; the fourth needs the cast because int does not narrow to
    // int16_t silently inside braces.
    int16_t d16[] = {30000, 10000, -1, (int16_t)-30000};
    for (int j = 0; j < 1000; j++) {
        // Beyond the first four the delta is 1, so the decoded wave climbs by one per frame. The
        // index is held at 3 only to stay inside the array.
        int16_t x = d16[j < 4 ? j : 3] ;
        if (j >= 4) x = 1;
        w.data.push_back((uint8_t)x);
        w.data.push_back((uint8_t)((uint16_t)x >> 8));
    }
    XiSample c = xi8(500, 3, "third");
    c.panning = 128;
    ASSERT_EQ(xi(xi_file("x", {a, w, c})), 1);
    ASSERT_EQ(inst.sample_count, 3);
    const Sample *s = inst.samples[0];
    EXPECT_STREQ(s->name, "deltas");
    // Volume 32 of 64 becomes 0.5, and panning is (stored - 128) / 128, so 0 is -1.0 and the 255
    // of the next sample is 127 / 128.
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->finetune, -16.0f);
    EXPECT_EQ(s->relative_note, -12);
    EXPECT_EQ(s->panning, -1.0f);
    EXPECT_EQ(s->loop_type, 1);
    EXPECT_EQ(s->stereo, 0);
    // A mono sample has one buffer that serves both channels, so the right pointer must never be
    // freed on its own.
    EXPECT_EQ(s->data_right, s->data);
    // The deltas 10, 20, -40, 100, 100 sum to 10, 30, -10, 90 and 190, and the last wraps at 8
    // bits to -66.
    EXPECT_TRUE(sample_eq(s, {10 / 128.0f, 30 / 128.0f, -10 / 128.0f, 90 / 128.0f, -66 / 128.0f}));

    s = inst.samples[1];
    EXPECT_EQ(s->length, 1000);
    // The loop start of 200 bytes is frame 100, and the end is start plus length, (200 + 1000) / 2
    // = 600.
    EXPECT_EQ(s->loop_start, 100);
    EXPECT_EQ(s->loop_end, 600);
    EXPECT_EQ(s->loop_type, 2);
    EXPECT_EQ(s->panning, 127 / 128.0f);
    ASSERT_NE(s->data, nullptr);
    // Running sum wraps at 16 bits: 30000, 40000 -> -25536, -25537, 9999.
    EXPECT_EQ(s->data[0], 30000 / 32768.0f);
    EXPECT_EQ(s->data[1], -25536 / 32768.0f);
    EXPECT_EQ(s->data[2], -25537 / 32768.0f);
    EXPECT_EQ(s->data[3], 9999 / 32768.0f);
    EXPECT_EQ(s->data[4], 10000 / 32768.0f);
    EXPECT_EQ(s->data[1000], 0.0f);

    // The third sample's data starts after 5 + 2000 bytes of the first two.
    s = inst.samples[2];
    EXPECT_EQ(s->panning, 0.0f);
    ASSERT_EQ(s->length, 500);
    EXPECT_EQ(s->data[0], 3 / 128.0f);
    EXPECT_EQ(s->data[1], 6 / 128.0f);
}

TEST_F(Import, XiNamesAreTracedFitToPrint) {
    Bytes b = xi_file("bad\x1b[31mname", {xi8(4, 1)});
    testing::internal::CaptureStdout();
    ASSERT_EQ(xi(b), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The trace shows the escape byte as the four visible characters \x1B, so a name from a file
    // cannot send commands to the terminal.
    EXPECT_NE(out.find("|bad\\x1B[31mname|\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_STREQ(inst.name, "bad\x1b[31mname") << "the instrument keeps its name as stored";
}

TEST_F(Import, XiSecondSampleDataOffset) {
    Bytes f = xi_file("two", {xi8(1000, 0), xi8(500, 0)});
    ASSERT_EQ(f.size(), 298u + 80 + 1500);
    // Sample data starts at 298 + 2 * 40 = 378, so sample 1 begins at 378 + 1000 = 1378. All other
    // deltas are zero, so an offset wrong by one byte moves these two values visibly.
    f[1378] = 7; // the first delta of sample 1
    f[1377] = 1; // the last delta of sample 0
    ASSERT_EQ(xi(f), 1);
    EXPECT_EQ(inst.samples[0]->data[999], 1 / 128.0f);
    // The running sum starts again at zero for each sample; carried over from sample 0 it would
    // give 8 / 128 here.
    EXPECT_EQ(inst.samples[1]->data[0], 7 / 128.0f);
    EXPECT_EQ(inst.samples[1]->data[499], 7 / 128.0f);
}

TEST_F(Import, XiRefusalsLeaveTheInstrumentAlone) {
    std::strcpy(inst.name, "mine");
    // Puts an empty sample in slot 0 so that a refused load can be seen to leave the pointer, the
    // count and the keymap as they were.
    Sample *kept = smp_new_sample(&inst, 0);
    kept->length = 3;
    inst.sample_count = 1;
    inst.keymap[5] = 9;
    Bytes full = xi_file("broken", {xi8(100, 1), xi8(100, 1)});
    Bytes not_xi = full;
    not_xi[0] = 'e';
    Bytes short_header(full.begin(), full.begin() + 250);
    Bytes short_sample_headers(full.begin(), full.begin() + 298 + 60);
    // The file announces two samples, so 298 + 60 bytes hold one sample header and half of the
    // next.
    struct {
        const char *what;
        Bytes file;
        // Nonzero when the reader must leave the "damaged" error text; no box is expected in
        // either case.
        int boxes;
    } cases[] = {{"not an XI file", not_xi, 0},
                 {"empty", Bytes(), 0},
                 {"signature only", Bytes(full.begin(), full.begin() + 20), 1},
                 {"shorter than the header", short_header, 1},
                 {"shorter than its sample headers", short_sample_headers, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t boxes = plat_message_box_count();
        testing::internal::CaptureStdout();
        EXPECT_EQ(xi(c.file), 0);
        std::string out = testing::internal::GetCapturedStdout();
        // The reader says what it refused; the command that called it shows the box.
        EXPECT_EQ(plat_message_box_count(), boxes);
        // A file with a wrong signature, or an empty one, gives no error text. The first 20 bytes
        // of the 21-byte signature do count as a damaged instrument.
        EXPECT_STREQ(smp_import_error(), c.boxes ? "damaged instrument file!" : "");
        EXPECT_STREQ(inst.name, "mine");
        EXPECT_EQ(inst.samples[0], kept);
        EXPECT_EQ(inst.sample_count, 1);
        EXPECT_EQ(inst.keymap[5], 9);
    }
    EXPECT_EQ(xi_load((dir + "/missing.xi").c_str(), &inst), 0);
    // Without an instrument to fill, even a complete file is refused.
    EXPECT_EQ(xi_load_memory(full.data(), (int64_t)full.size(), nullptr), 0);
}

TEST_F(Import, XiClampsCountsAndLengthsToTheFile) {
    // Sample 0 claims more bytes than the file holds; sample 1 then starts past the end.
    XiSample big = xi8(1 << 30, 1);
    // The header keeps its claim of 1 << 30 bytes while only 40 follow, so the length has to come
    // from what is left in the file.
    big.data = Bytes(40, 1);
    // The loop length is the largest signed 32-bit value, so adding a start to it in 32 bits would
    // overflow as soon as the start is above zero.
    XiSample wide{4000, 0, 0x7FFFFFFF, 64, 0, 0x11, 128, 0, "w", {}};
    Bytes f = xi_file("cut", {big, wide});
    ASSERT_EQ(xi(f), 1);
    EXPECT_EQ(inst.samples[0]->length, 40);
    EXPECT_EQ(inst.samples[0]->data[39], 40 / 128.0f);
    EXPECT_EQ(inst.samples[1]->length, 0);
    // A sample of length 0 still owns a buffer with the closing zero frame, so code that reads one
    // frame past the end has something to read.
    EXPECT_EQ(inst.samples[1]->data[0], 0.0f);

    // 300 samples announced: the first 256 are read, the rest have no slot.
    std::vector<XiSample> many(300, xi8(2, 1));
    ASSERT_EQ(xi(xi_file("many", many)), 1);
    EXPECT_EQ(inst.sample_count, 256);
    for (int i = 0; i < 256; i++) ASSERT_NE(inst.samples[i], nullptr);
    // Data follows all 300 announced headers.
    EXPECT_TRUE(sample_eq(inst.samples[0], {1 / 128.0f, 2 / 128.0f}));
    // The data begins at 298 + 300 * 40 = 12298, so sample 255 lies at 12298 + 510. Counting only
    // the 256 headers kept would land inside the remaining headers.
    EXPECT_TRUE(sample_eq(inst.samples[255], {1 / 128.0f, 2 / 128.0f}));

    // Every prefix of a valid file is refused or read within bounds.
    Bytes g = xi_file("prefix", {xi8(30, 2), XiSample{20, 2, 8, 64, 0, 0x11, 128, 0, "p", Bytes(20, 1)}});
    // The prefixes grow in steps of 7 bytes, from 0 to 427 of 428. Results are ignored: this loop
    // fails only when the reader crashes or a memory checker stops it.
    for (size_t n = 0; n <= g.size(); n += 7) {
        Bytes part(g.begin(), g.begin() + (long)n);
        xi(part);
    }
}

TEST_F(Import, XiFewerSamplesKeepLaterSlots) {
    ASSERT_EQ(xi(xi_file("three", {xi8(2, 1), xi8(2, 1), xi8(2, 1)})), 1);
    Sample *third = inst.samples[2];
    ASSERT_EQ(xi(xi_file("one", {xi8(3, 2)})), 1);
    EXPECT_EQ(inst.sample_count, 1);
    // Loading a smaller instrument lowers sample_count but does not clear the slots above it, so a
    // filled slot may lie beyond the count.
    EXPECT_EQ(inst.samples[2], third);
    EXPECT_EQ(inst.samples[0]->length, 3);
}

// ---- WAV ----

TEST_F(Import, WavCanonicalFilesDecode) {
    // The frames are the expected mono result. Stereo integers are summed and divided as integers,
    // rounding toward zero: -3 and 0 give -1, not -1.5, and the 8-bit pair 0, 1 is -128 and -127,
    // which gives -127.
    struct Case {
        const char *what;
        Bytes file;
        std::vector<float> frames;
    } cases[] = {
        {"16-bit mono", riff({{"fmt ", fmt_chunk(1, 1, 44100, 16)}, {"data", pcm16({0, 16384, -32768, 32767})}}),
         {0.0f, 0.5f, -1.0f, 32767 / 32768.0f}},
        {"16-bit stereo", riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", pcm16({20000, 20000, -3, 0, 32767, 32767, -32768, -32768})}}),
         {20000 / 32768.0f, -1 / 32768.0f, 32767 / 32768.0f, -1.0f}},
        {"8-bit mono", riff({{"fmt ", fmt_chunk(1, 1, 8000, 8)}, {"data", Bytes{128, 255, 0}}}), {0.0f, 127 / 128.0f, -1.0f}},
        {"8-bit stereo", riff({{"fmt ", fmt_chunk(1, 2, 8000, 8)}, {"data", Bytes{255, 128, 0, 1}}}),
         {63 / 128.0f, -127 / 128.0f}},
        {"24-bit mono", riff({{"fmt ", fmt_chunk(1, 1, 8000, 24)}, {"data", Bytes{0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0, 0}}}),
         {-1.0f, (float)(8388607 / 8388608.0), (float)(1 / 8388608.0)}},
        {"18-byte format chunk", riff({{"fmt ", fmt_chunk(1, 1, 22050, 16, 18)}, {"data", pcm16({100, -100})}}),
         {100 / 32768.0f, -100 / 32768.0f}},
        {"extensible 16-bit", riff({{"fmt ", fmt_chunk(0xFFFE, 1, 8000, 16, 40, 1)}, {"data", pcm16({-5})}}),
         {-5 / 32768.0f}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(wav(c.file), 1);
        EXPECT_TRUE(sample_eq(inst.samples[0], c.frames));
    }
    // 32-bit integers and floats.
    Bytes i32, f32;
    // As signed numbers these are -2^31 and 2^30, so dividing by 2^31 gives -1.0 and 0.5.
    add32(i32, 0x80000000u);
    add32(i32, 0x40000000u);
    float fv[] = {0.25f, -0.75f, NAN, 1.5f};
    for (float x : fv) {
        uint32_t u;
        // Copies the bit pattern of the float; a cast would convert its value instead.
        std::memcpy(&u, &x, 4);
        add32(f32, u);
    }
    ASSERT_EQ(wav(riff({{"fmt ", fmt_chunk(1, 1, 8000, 32)}, {"data", i32}})), 1);
    EXPECT_TRUE(sample_eq(inst.samples[0], {-1.0f, 0.5f}));
    ASSERT_EQ(wav(riff({{"fmt ", fmt_chunk(3, 1, 8000, 32)}, {"data", f32}})), 1);
    // Not-a-number becomes silence; beyond full scale is held at full scale.
    EXPECT_TRUE(sample_eq(inst.samples[0], {0.25f, -0.75f, 0.0f, 1.0f}));
    Bytes f64;
    for (double x : {1.0e300, -0.5}) {
        uint64_t u;
        std::memcpy(&u, &x, 8);
        // The low word goes first, which makes the pair a little-endian 64-bit number.
        add32(f64, (uint32_t)u);
        add32(f64, (uint32_t)(u >> 32));
    }
    ASSERT_EQ(wav(riff({{"fmt ", fmt_chunk(3, 1, 8000, 64)}, {"data", f64}})), 1);
    EXPECT_TRUE(sample_eq(inst.samples[0], {1.0f, -0.5f})); // beyond float range: full scale
    ASSERT_EQ(wav(riff({{"fmt ", fmt_chunk(0xFFFE, 2, 8000, 32, 40, 3)}, {"data", f32}})), 1);
    // The same four floats read as two stereo frames. The second pairs not-a-number with 1.5 and
    // comes out as 0.0, so one such channel silences the whole frame instead of leaving the other
    // channel's share.
    EXPECT_TRUE(sample_eq(inst.samples[0], {-0.25f, 0.0f}));
}

TEST_F(Import, AFloatWavWithHugeValuesPlaysFiniteAndWithinFullScale) {
    // Neighbouring frames near the float range's ends: their difference overflows unless the
    // reader holds them to full scale.
    Bytes f32;
    // From 3.0e38 to -3.0e38 is a step of 6.0e38, above the float maximum of about 3.4e38. The
    // eight values repeat 64 times, which gives 512 frames.
    const float frames[] = {3.0e38f, -3.0e38f, 3.4e38f, -1.0e30f, 0.5f, INFINITY, -INFINITY, 2.0f};
    for (int rep = 0; rep < 64; rep++)
        for (float x : frames) {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            add32(f32, u);
        }
    // The sampler finds its instrument by number in the global table, so the fixture's own inst
    // would not be heard.
    Instrument *in = &smp_instruments[3];
    Bytes file = riff({{"fmt ", fmt_chunk(3, 1, 8000, 32)}, {"data", f32}});
    ASSERT_EQ(wav_load_memory(file.data(), (int64_t)file.size(), "loud.wav", in, 0), 1);
    // The WAV reader fills the slot but leaves the count alone, so it is set by hand here.
    in->sample_count = 1;
    for (int32_t i = 0; i < in->samples[0]->length; i++) {
        // Not-a-number fails both comparisons, so this pair also catches it.
        ASSERT_LE(in->samples[0]->data[i], 1.0f) << i;
        ASSERT_GE(in->samples[0]->data[i], -1.0f) << i;
    }

    // Played by a sampler at a pitch that falls between frames, so every frame is interpolated.
    ASSERT_EQ(plug_add_sampler(), 1);
    // A new plugin goes to the end of the list.
    Plugin *p = plug_at(plug_get_count() - 1);
    p->command(p, Q4_CMD_INSTRUMENT, 3);
    p->command(p, Q4_CMD_NOTE_ON, 49);
    p->tick(p); // the first tick ramps the gain in
    float peak = 0.0f;
    for (int32_t block = 0; block < 8; block++) {
        // A tick comes before every second block, so the sampler is checked both right after a
        // tick and running on without one.
        if (block % 2) p->tick(p);
        p->work(p, p->out_left, p->out_right, 256);
        for (int32_t i = 0; i < 256; i++) {
            ASSERT_TRUE(std::isfinite(p->out_left[i])) << block << " " << i;
            peak = std::max(peak, std::fabs(p->out_left[i]));
        }
    }
    // The plugin's output uses 32768 as full scale where sample data uses 1.0. Half of it proves
    // the note is heard, and the upper limit leaves 0.1 percent for rounding.
    EXPECT_GT(peak, 16384.0f) << "the sample sounds";
    EXPECT_LE(peak, 32768.0f * 1.001f) << "and stays within full scale";
    // The sampler goes before the samples it was playing are released.
    plug_delete(plug_get_count() - 1);
    smp_release_samples(in);
}

// A WAV plays at its own rate on C-4 (note 48 at the sampler): the rate becomes the relative
// note and finetune; XI samples keep the ones they carry.
TEST_F(Import, WavRateSetsTheTuningOfC4) {
    // The rate is measured against 8363 Hz, which needs no tuning, and finetune counts 1/128 of a
    // semitone. For 44100 Hz, 12 * log2(44100 / 8363) is about 28.78, so note 28 and 0.78 * 128 =
    // 100. For 8000 Hz it is about -0.77, which goes down to -1 plus 30 / 128.
    struct Case {
        uint32_t rate;
        int32_t relative_note;
        float finetune;
    } cases[] = {{8363, 0, 0.0f},   {44100, 28, 100.0f}, {22050, 16, 100.0f}, {48000, 30, 32.0f},
                 {96000, 42, 32.0f}, {8000, -1, 30.0f},   {4000, -13, 30.0f}, {0, 0, 0.0f}};
    float rate_before = smp_output_rate;
    // The output rate is a global that the note step depends on. It is fixed for the check below
    // and put back after the loop.
    smp_output_rate = 44100.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(wav(riff({{"fmt ", fmt_chunk(1, 1, c.rate, 16)}, {"data", pcm16({1, 2, 3})}})), 1);
        const Sample *s = inst.samples[0];
        EXPECT_EQ(s->relative_note, c.relative_note);
        EXPECT_EQ(s->finetune, c.finetune);
        // A header with rate 0 loads untuned, but it has no playing speed to compare and would
        // divide by zero.
        if (c.rate == 0) continue;
        double played = (double)smp_note_step(48 + s->relative_note, (int32_t)s->finetune) * 44100.0;
        // Finetune is rounded to 1/128 of a semitone, so the error is at most half of that, about
        // 0.00023 of the rate. The tolerance sits just above it.
        EXPECT_NEAR(played / (double)c.rate, 1.0, 0.0003);
    }
    smp_output_rate = rate_before;

    Bytes x = xi_file("tuned", {xi8(4, 1)});
    // The offsets lie in the first sample header, which starts right after the 298 bytes of the
    // instrument header.
    x[298 + 13] = (uint8_t)(int8_t)-20; // finetune
    x[298 + 16] = 7;                    // relative note
    ASSERT_EQ(xi(x), 1);
    EXPECT_EQ(inst.samples[0]->relative_note, 7);
    EXPECT_EQ(inst.samples[0]->finetune, -20.0f);
}

TEST_F(Import, WavSampleFieldsAndTrace) {
    inst.samples[0] = nullptr;
    Bytes f = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", pcm16({1, 1, 2, 2, 3, 3})}});
    std::string path = write_file(dir, "Kick drum.wav", f);
    testing::internal::CaptureStdout();
    ASSERT_EQ(wav_load(path.c_str(), &inst, 3), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The traced length is that of the data chunk in bytes: 3 frames of 2 channels and 2 bytes
    // make 12, while the sample's own length is 3.
    EXPECT_EQ(out, "wczytalem naglowek\nwavfmtlen 16\nchannels 2\nbits 16\nfreq 44100\nlength 12\n");
    const Sample *s = inst.samples[3];
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "Kick drum.wav");
    EXPECT_EQ(s->length, 3);
    EXPECT_EQ(s->loop_type, 0);
    EXPECT_EQ(s->loop_start, 0);
    EXPECT_EQ(s->loop_end, 0);
    EXPECT_EQ(s->volume, 1.0f);
    EXPECT_EQ(s->panning, 0.0f);
    EXPECT_EQ(s->finetune, 100.0f); // C-4 at the file's 44100 Hz
    EXPECT_EQ(s->relative_note, 28);
    // The stereo file was mixed down, so the sample is mono and both channel pointers share one
    // buffer.
    EXPECT_EQ(s->stereo, 0);
    EXPECT_EQ(s->data_right, s->data);
    EXPECT_EQ(s->data[3], 0.0f);
    EXPECT_EQ(inst.sample_count, 0); // the caller decides what the slot means

    // A backslash separates folders too, so paths written on Windows also give a short name.
    ASSERT_EQ(wav(f, 1, "C:\\samples\\Snare.wav"), 1);
    EXPECT_STREQ(inst.samples[1]->name, "Snare.wav");
    std::string long_name(300, 'n');
    ASSERT_EQ(wav(f, 2, long_name.c_str()), 1);
    // Longer names are cut to 127 characters plus the terminator.
    EXPECT_EQ(std::strlen(inst.samples[2]->name), 127u);
    EXPECT_EQ(wav_load(path.c_str(), nullptr, 0), 0);
    // Slots run from 0 to 255, so 256 is refused before anything is written.
    EXPECT_EQ(wav(f, 256), 0);
}

TEST_F(Import, WavChunksAnywhere) {
    Bytes data = pcm16({7, 8, 9});
    // The size field says 7 but 8 bytes follow; a reader that skipped only 7 would look for the
    // next tag one byte too early.
    Bytes list(7, 'x'); // odd: padded to 8
    struct Case {
        const char *what;
        Bytes file;
        std::vector<float> frames;
    } cases[] = {
        {"LIST before fmt", riff({{"LIST", list}, {"fmt ", fmt_chunk(1, 1, 8000, 16)}, {"data", data}}),
         {7 / 32768.0f, 8 / 32768.0f, 9 / 32768.0f}},
        {"fact between", riff({{"fmt ", fmt_chunk(1, 1, 8000, 16)}, {"fact", Bytes(4, 0)}, {"data", data}}),
         {7 / 32768.0f, 8 / 32768.0f, 9 / 32768.0f}},
        {"data before fmt", riff({{"data", data}, {"fmt ", fmt_chunk(1, 1, 8000, 16)}}),
         {7 / 32768.0f, 8 / 32768.0f, 9 / 32768.0f}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(wav(c.file), 1);
        EXPECT_TRUE(sample_eq(inst.samples[0], c.frames));
    }
    // A data chunk claiming more than the file holds is cut to whole frames that exist.
    Bytes b = riff({{"fmt ", fmt_chunk(1, 2, 8000, 16)}});
    add_tag(b, "data");
    // Taken as a signed 32-bit number this size would be -16, so it tests the size arithmetic as
    // well as the cut.
    add32(b, 0xFFFFFFF0u);
    // Three words are one stereo frame and half of another: 100 and 300 mix to 200, and the lone 5
    // is dropped.
    Bytes tail = pcm16({100, 300, 5});
    b.insert(b.end(), tail.begin(), tail.end());
    ASSERT_EQ(wav(b), 1);
    EXPECT_TRUE(sample_eq(inst.samples[0], {200 / 32768.0f}));
}

TEST_F(Import, WavRefusalsKeepTheSlot) {
    Bytes good = riff({{"fmt ", fmt_chunk(1, 1, 8000, 16)}, {"data", pcm16({1, 2})}});
    ASSERT_EQ(wav(good), 1);
    Sample *kept = inst.samples[0];
    Bytes not_riff = good;
    not_riff[0] = 'X';
    Bytes ext_unknown = riff({{"fmt ", fmt_chunk(0xFFFE, 1, 8000, 16, 40, 2)}, {"data", pcm16({1})}});
    // The format chunk's body starts at byte 20 (12 for the RIFF header, 8 for the chunk header),
    // the GUID 24 bytes into it, and this changes byte 8 of the GUID.
    ext_unknown[20 + 24 + 8] = 0x55; // a GUID that is not one of the standard subformats
    struct Case {
        const char *what;
        Bytes file;
        // The expected error text. No box may appear here, since the readers only record what went
        // wrong.
        const char *box;
        // The "zly format!" line is traced when the RIFF structure itself is wrong or lacks a
        // chunk, not when a well-formed file uses an encoding that is not supported.
        bool zly;
    } cases[] = {
        {"not RIFF", not_riff, "unknown format!", true},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, "unknown format!", true},
        {"no format chunk", riff({{"data", pcm16({1})}}), "unknown format!", true},
        {"no data chunk", riff({{"fmt ", fmt_chunk(1, 1, 8000, 16)}}), "unknown format!", true},
        {"short format chunk", riff({{"fmt ", Bytes(10, 1)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"ADPCM", riff({{"fmt ", fmt_chunk(2, 1, 8000, 4, 20)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"mu-law", riff({{"fmt ", fmt_chunk(7, 1, 8000, 8, 18)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"12 bits", riff({{"fmt ", fmt_chunk(1, 1, 8000, 12)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"no channels", riff({{"fmt ", fmt_chunk(1, 0, 8000, 16)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"16-bit float", riff({{"fmt ", fmt_chunk(3, 1, 8000, 16)}, {"data", pcm16({1})}}), "format not supported!", false},
        {"unknown extensible", ext_unknown, "format not supported!", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t boxes = plat_message_box_count();
        testing::internal::CaptureStdout();
        EXPECT_EQ(wav(c.file), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plat_message_box_count(), boxes);
        EXPECT_STREQ(smp_import_error(), c.box);
        EXPECT_EQ(out.find("zly format!\n") != std::string::npos, c.zly);
        // The old sample must survive, so the reader may replace the slot only after the whole
        // file has been accepted.
        EXPECT_EQ(inst.samples[0], kept);
    }
    EXPECT_EQ(wav_load((dir + "/none.wav").c_str(), &inst, 0), 0);
    EXPECT_EQ(inst.samples[0], kept);
}

// ---- "Load instrument" ----

TEST_F(Import, LoadInstrumentChoosesTheReaderByName) {
    // smp_load_instrument_path takes no instrument; it loads into the one this global selects.
    smp_current_instrument = 7;
    Instrument *in = &smp_instruments[7];
    // A value that no loader writes here shows how far the reset goes: a WAV sets the 96 note
    // entries to sample 0 and leaves entry 96 as it was.
    for (int k = 0; k < 256; k++) in->keymap[k] = 4;
    Bytes w = riff({{"fmt ", fmt_chunk(1, 1, 8000, 16)}, {"data", pcm16({1, 2, 3})}});
    std::string path = write_file(dir, "hat.wav", w);
    ASSERT_EQ(smp_load_instrument_path(path.c_str()), 1);
    EXPECT_STREQ(in->name, "hat.wav");
    EXPECT_EQ(in->sample_count, 1);
    for (int k = 0; k < 96; k++) ASSERT_EQ(in->keymap[k], 0);
    EXPECT_EQ(in->keymap[96], 4);

    // Case-sensitive: Drum.WAV is handed to the XI reader, which does not know it.
    std::string upper = write_file(dir, "Drum.WAV", w);
    EXPECT_EQ(smp_load_instrument_path(upper.c_str()), 0);
    EXPECT_STREQ(in->name, "hat.wav");

    // A WAV that fails changes neither the name, the count, the keymap nor the sample.
    Sample *kept = in->samples[0];
    in->keymap[3] = 2;
    // Twelve bytes are as long as a RIFF header, so the file is refused for its tag and not for
    // its length.
    std::string bad = write_file(dir, "bad.wav", Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(smp_load_instrument_path(bad.c_str()), 0);
    EXPECT_STREQ(in->name, "hat.wav");
    EXPECT_EQ(in->sample_count, 1);
    EXPECT_EQ(in->keymap[3], 2);
    EXPECT_EQ(in->samples[0], kept);

    std::string x = write_file(dir, "lead.xi", xi_file("Lead", {xi8(3, 1), xi8(3, 1)}));
    ASSERT_EQ(smp_load_instrument_path(x.c_str()), 1);
    EXPECT_STREQ(in->name, "Lead");
    EXPECT_EQ(in->sample_count, 2);
    EXPECT_EQ(smp_load_instrument_path(nullptr), 0);

    // Through the dialog's entry: the chosen file's folder becomes the samples folder.
    std::strcpy(cfg_sampdir, "/elsewhere");
    ASSERT_EQ(app_load_instrument_chosen(path.c_str()), 1);
    EXPECT_EQ(std::string(cfg_sampdir), dir);
    EXPECT_STREQ(in->name, "hat.wav");
    std::strcpy(cfg_sampdir, "/elsewhere");
    // Adds the file to the slot it is given, here 5, whichever instrument is current.
    ASSERT_EQ(app_add_sample_chosen(path.c_str(), in, 5), 1);
    EXPECT_EQ(std::string(cfg_sampdir), dir);
    EXPECT_STREQ(in->samples[5]->name, "hat.wav");
    EXPECT_EQ(app_load_instrument_chosen(""), 0);

    // The commands show what the readers refused, in the sampler's box, once.
    std::string fifo = dir + "/pipe.wav";
    // A plain open of a pipe for reading waits until something writes to it, so the commands have
    // to check the kind of file first or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder.wav");
    // Both texts are kept in named strings because the table below stores only pointers into them.
    const std::string fifo_box = "\"" + fifo + "\" is not a regular file";
    const std::string folder_box = "\"" + dir + "/folder.wav\" is a folder";
    Bytes whole_xi = xi_file("cut", {xi8(4, 1)});
    struct Refusal {
        const char *what;
        std::string file;
        const char *box; // none: nothing to show
    } refusals[] = {
        {"a damaged XI file", write_file(dir, "cut.xi", Bytes(whole_xi.begin(), whole_xi.begin() + 100)),
         "damaged instrument file!"},
        {"a WAV file that is not RIFF", bad, "unknown format!"},
        {"a WAV file of a format we do not decode",
         write_file(dir, "adpcm.wav", riff({{"fmt ", fmt_chunk(2, 1, 8000, 4, 20)}, {"data", pcm16({1})}})),
         "format not supported!"},
        {"a file that is not there", dir + "/none.wav", nullptr},
        {"a pipe named as a file", fifo, fifo_box.c_str()},
        {"a folder named as a file", dir + "/folder.wav", folder_box.c_str()},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        // Each file goes through both commands: 0 loads it as an instrument, 1 adds it as a sample
        // in slot 6.
        for (int command = 0; command < 2; command++) {
            int32_t boxes = plat_message_box_count();
            testing::internal::CaptureStdout();
            EXPECT_EQ(command == 0 ? app_load_instrument_chosen(r.file.c_str()) : app_add_sample_chosen(r.file.c_str(), in, 6), 0);
            std::string out = testing::internal::GetCapturedStdout();
            // "Add sample" reads every file as WAV: an XI file is not RIFF to it.
            const char *box = command == 1 && r.box && std::string(r.box) == "damaged instrument file!" ? "unknown format!" : r.box;
            // Exactly one box per refusal, or none for a file that does not exist. A box shown by
            // the reader as well as the command would make it two.
            EXPECT_EQ(plat_message_box_count() - boxes, box ? 1 : 0);
            if (box) {
                // In the tests a message box is printed as its title in brackets and then its
                // text, so the captured output shows what the user would have read.
                EXPECT_NE(out.find(std::string("[") + smp_banner + "] " + box + "\n"), std::string::npos) << out;
            }
        }
    }
    // None of the refused "Add sample" calls may leave a half-made sample in the slot.
    EXPECT_EQ(in->samples[6], nullptr);
    smp_current_instrument = 0;
}

// ---- real files ----

namespace {
bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Every channel of a file as doubles, through sox.
std::vector<double> sox_channels(const std::string &path, int32_t *channels) {
    // Converts the file to headerless 64-bit floats next to the original, which gives reference
    // values that do not come from the reader under test.
    std::string raw = path + ".f64";
    std::string cmd = "sox '" + path + "' -t raw -e floating-point -b 64 '" + raw + "' 2>/dev/null";
    std::vector<double> v;
    // A failed conversion returns an empty list and leaves *channels untouched, so a caller should
    // set it beforehand.
    if (std::system(cmd.c_str()) != 0) return v;
    std::ifstream f(raw, std::ios::binary);
    double d;
    while (f.read((char *)&d, 8)) v.push_back(d);
    // Raw output carries no channel count, so it is asked for separately; if no number can be
    // read, one channel is assumed.
    std::string info = "soxi -c '" + path + "'";
    FILE *p = popen(info.c_str(), "r");
    *channels = 1;
    if (p) {
        if (std::fscanf(p, "%d", channels) != 1) *channels = 1;
        pclose(p);
    }
    return v;
}
} // namespace

TEST_F(Import, AlsaUtilsSounds) {
    const char *names[] = {"Front_Center.wav", "Front_Left.wav", "Noise.wav", "Rear_Right.wav", "Side_Left.wav"};
    int found = 0;
    for (const char *n : names) {
        std::string path = std::string("/usr/share/sounds/alsa/") + n;
        std::ifstream f(path, std::ios::binary);
        // Sounds that are not installed are passed over one by one, and the test is skipped only
        // when none is there.
        if (!f) continue;
        found++;
        SCOPED_TRACE(n);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(wav_load(path.c_str(), &inst, 0), 1);
        const Sample *s = inst.samples[0];
        EXPECT_STREQ(s->name, n);
        // These are canonical 16-bit mono files: frames are the words after the 44-byte header.
        ASSERT_EQ(s->length, (int32_t)((b.size() - 44) / 2));
        double energy = 0;
        for (int32_t i = 0; i < s->length; i++) {
            // The low byte comes first, and the cast to int16_t restores the sign of words from
            // 0x8000 up.
            int16_t w = (int16_t)(b[44 + 2 * i] | (b[45 + 2 * i] << 8));
            ASSERT_EQ(s->data[i], (float)(w / 32768.0)) << i;
            energy += s->data[i] * s->data[i];
        }
        // Silence would pass the comparison with the file's own words, so this makes sure there
        // was sound to compare.
        EXPECT_GT(energy, 1.0);
    }
    if (!found) GTEST_SKIP() << "alsa-utils sounds are not installed";
}

TEST_F(Import, SoxWritesEveryFormatWeRead) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    struct {
        const char *args;
        int channels;
    } cases[] = {
        {"-e unsigned-integer -b 8", 1},  {"-e unsigned-integer -b 8", 2}, {"-e signed-integer -b 16", 1},
        {"-e signed-integer -b 16", 2},   {"-e signed-integer -b 24", 1},  {"-e signed-integer -b 24", 2},
        {"-e signed-integer -b 32", 1},   {"-e signed-integer -b 32", 2},  {"-e floating-point -b 32", 1},
        {"-e floating-point -b 32", 2},   {"-e floating-point -b 64", 1},  {"-e signed-integer -b 16", 3},
    };
    int n = 0;
    for (auto &c : cases) {
        std::string path = dir + "/sox" + std::to_string(n++) + ".wav";
        SCOPED_TRACE(std::string(c.args) + " channels " + std::to_string(c.channels));
        // At 8000 Hz, 0.05 seconds are 400 frames, which the check for more than 300 relies on.
        // The tones differ, so leaving a channel out of the mix changes the result, and the gain
        // keeps the peaks below full scale.
        std::string cmd = "sox -n -r 8000 -c " + std::to_string(c.channels) + " " + c.args + " '" + path +
                          "' synth 0.05 sine 440 sine 660 sine 100 gain -1 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // Zero matches none of the cases, so a failed conversion stops at the channel check.
        int32_t ch = 0;
        std::vector<double> ref = sox_channels(path, &ch);
        ASSERT_EQ(ch, c.channels);
        ASSERT_EQ(wav_load(path.c_str(), &inst, 0), 1);
        const Sample *s = inst.samples[0];
        ASSERT_EQ((size_t)s->length * ch, ref.size());
        ASSERT_GT(s->length, 300);
        bool is_float = std::strstr(c.args, "floating") != nullptr;
        // Reads the number after "-b " in the same arguments sox was given, so the table has no
        // separate field that could disagree.
        int bits = std::atoi(std::strstr(c.args, "-b ") + 3);
        double scale = std::ldexp(1.0, bits - 1);
        for (int32_t i = 0; i < s->length; i++) {
            double want;
            if (is_float) {
                double sum = 0;
                for (int k = 0; k < ch; k++) sum += ref[(size_t)i * ch + k];
                // Float channels are averaged without rounding, unlike the integers below.
                want = ch == 1 ? sum : sum / ch;
            } else {
                int64_t sum = 0;
                // Scaling and rounding get back the stored integers, for example 32768 steps per
                // unit at 16 bits. Their sum is then divided as integers, so the expected value
                // drops its remainder just as the reader does.
                for (int k = 0; k < ch; k++) sum += (int64_t)std::llround(ref[(size_t)i * ch + k] * scale);
                want = (double)(sum / ch) / scale;
            }
            ASSERT_EQ(s->data[i], (float)want) << i;
        }
    }
    // Formats we do not decode are refused, not loaded as silence.
    for (const char *args : {"-e mu-law", "-e a-law", "-e ima-adpcm", "-e ms-adpcm"}) {
        // The counter runs on from the first loop, so no earlier file is overwritten.
        std::string path = dir + "/sox" + std::to_string(n++) + ".wav";
        std::string cmd = std::string("sox -n -r 8000 -c 1 ") + args + " '" + path + "' synth 0.05 sine 440 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
        EXPECT_EQ(wav_load(path.c_str(), &inst, 1), 0) << args;
        EXPECT_STREQ(smp_import_error(), "format not supported!") << args;
        // Slot 1 was not used by the loads above, so a null pointer proves that the refused file
        // created no sample.
        EXPECT_EQ(inst.samples[1], nullptr);
    }
}
