// The song file: byte layout, round trip, damaged files, the writer's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/text.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "sampler/smp_instrument.h"
#include "songfile/file_song.h"
#include "support.h"

// Tests saving, checking and loading of songs by comparing real bytes and engine state. Songs come
// from two sides: engine globals are set up and saved, or Builder and SongParts write a file by
// hand, which can then be damaged. The fixture resets the engine before each of its tests, and its
// save, check and load helpers carry bytes between engine, disk and reader. The tests share the
// engine's global song, plug-ins and instruments, so each one builds on that reset. The last part
// covers how text from a file is made fit to print in messages.
typedef std::vector<uint8_t> Bytes;

// Reads in binary mode, so bytes arrive unchanged. A file that cannot be opened gives an empty
// vector and no error, and callers notice it through a size or content comparison.
static Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Builds song files byte by byte.
struct Builder {
    // The bytes written so far. It is open to callers, which append raw blocks to it or take it as
    // the finished result.
    Bytes b;
    // Keeps only the low 8 bits of the value. Like the other writers it returns the builder, so a
    // chain of calls reads in file order.
    Builder &u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    // Low byte first: 0x0A40 is written as 40 0A.
    Builder &u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Builder &i32(int32_t v) {
        // The shift is done on the unsigned value, so negative numbers come out as their two's
        // complement bytes, lowest first: -5 gives FB FF FF FF.
        for (int i = 0; i < 4; i++) u8((int)(((uint32_t)v >> (8 * i)) & 0xFF));
        return *this;
    }
    // Stores the float's bit pattern through i32, so exact values, NaN and infinity can all be put
    // in a file.
    Builder &f32(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, 4);
        return i32(bits);
    }
    // One length byte and then the characters, without a terminator. The length wraps above 255,
    // so longer strings would make a record that contradicts itself.
    Builder &text(const std::string &s) {
        u8((int)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Module names use this form: characters ended by a zero byte, with no length in front. A zero
    // inside the string would end the name early for a reader.
    Builder &cstr(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        return u8(0);
    }
};

// One outgoing connection of a slot: dst is the receiving slot, with 0 for the Master. pan reaches
// the file only when the version is 65.
struct Edge {
    int dst;
    float vol, pan;
};

// The parts of a small song file; build() writes them in the file's order.
struct SongParts {
    // The defaults describe the same song as a freshly reset engine: 125 BPM, 6 ticks per row, one
    // pattern of 64 rows. Tests that compare a built file with a saved one depend on that match.
    int version = 65;
    std::string text1, text2;
    int bpm = 125, tpb = 6;
    std::vector<int> order{0};
    std::vector<std::string> modules;                     // slots 1..N
    std::vector<std::vector<Edge>> routing;               // slots 0..N (missing: none)
    std::vector<std::vector<float>> params;               // slots 0..N (missing: Master 1.0, others 1.0)
    int patterns = 1, tracks = 32, rows = 64;
    Bytes cells;                                          // replaces the empty cells when set
    Bytes chunks;
    std::vector<std::string> names;                       // slots 0..N (missing: "Master"/"x")
    Bytes automation;                                     // replaces "i32 0" when set
    Bytes instruments;                                    // replaces "u8 0" when set
    bool stop_before_names = false;

    // Writes the blocks in the fixed order a reader expects, without validating anything, so that
    // wrong values can be produced on purpose. Lists shorter than the number of slots are filled
    // with defaults, which lets a test state only what it cares about.
    Bytes build() const {
        Builder w;
        w.b.insert(w.b.end(), {'q', '4', 't', 'r'});
        w.i32(version).text(text1).text(text2).u8(bpm).u8(tpb).u8((int)order.size());
        for (int o : order) w.u8(o);
        w.u8((int)modules.size());
        for (auto &m : modules) w.cstr(m);
        // The Master is slot 0 but is not in the module list, so the per-slot blocks have one
        // entry more than there are modules.
        int slots = (int)modules.size() + 1;
        for (int s = 0; s < slots; s++) {
            const std::vector<Edge> none;
            const auto &e = s < (int)routing.size() ? routing[s] : none;
            w.u8((int)e.size());
            for (auto &x : e) {
                w.u8(x.dst).f32(x.vol);
                // Files of version 62 hold only a destination and a volume for each connection.
                // Writing the pan there would shift all that follows by four bytes.
                if (version == 65) w.f32(x.pan);
            }
        }
        for (int s = 0; s < slots; s++) {
            // A missing entry means one parameter of 1.0, while an entry that is present but empty
            // stores a count of 0. The difference matters for modules that do not have exactly one
            // parameter.
            std::vector<float> p = s < (int)params.size() ? params[s] : std::vector<float>{1.0f};
            w.u8(0).u8((int)p.size());
            for (float v : p) w.f32(v);
        }
        w.u8(patterns).u8(tracks);
        for (int p = 0; p < patterns; p++) {
            w.u8(rows);
            // Only pattern 0 takes the custom cells. Other patterns get one zero byte for each
            // cell, the encoding of an empty cell, so 32 tracks of 64 rows take 2048 bytes.
            if (p == 0 && !cells.empty()) w.b.insert(w.b.end(), cells.begin(), cells.end());
            else w.b.insert(w.b.end(), (size_t)tracks * rows, 0);
        }
        w.b.insert(w.b.end(), chunks.begin(), chunks.end());
        if (stop_before_names) return w.b;
        for (int s = 0; s < slots; s++) w.text(s < (int)names.size() ? names[s] : (s == 0 ? "Master" : "x"));
        if (automation.empty()) w.i32(0);
        else w.b.insert(w.b.end(), automation.begin(), automation.end());
        if (instruments.empty()) w.u8(0);
        else w.b.insert(w.b.end(), instruments.begin(), instruments.end());
        return w.b;
    }
};

// One instrument record with a volume envelope and one sample.
static Bytes instrument_record(int number, int envelope_points = 2, int sample_count = 1, int length = 4,
                               int enabled = 1) {
    Builder w;
    w.i32(number).text("ins");
    for (int i = 0; i < 32; i++) w.i32(0);
    w.i32(enabled);
    // The envelope body follows only an enabled flag of exactly 1. A value such as 2 is written
    // alone, for the test of a flag that is neither on nor off.
    if (enabled == 1) {
        w.i32(0).i32(1).i32(envelope_points);
        // Each point is its value in 256ths and then its tick, so 64 reads back as 0.25 and the
        // second point stands at tick 10.
        for (int i = 0; i < envelope_points && i < 300; i++) w.i32(64).i32(i * 10);
        w.i32(0).i32(0).i32(0).i32(0);
    }
    for (int e = 1; e < 4; e++) w.i32(0);
    for (int i = 0; i < 8; i++) w.i32(0);
    w.i32(sample_count);
    for (int s = 0; s < sample_count && s < 300; s++) {
        // After the name come length, loop type, loop start, loop end, relative note, volume,
        // panning, finetune and stereo flag. The volume is in 256ths, so 256 means 1.0.
        w.text("smp").i32(length).i32(0).i32(0).i32(0).i32(0).i32(256).i32(0).i32(0).i32(0);
        for (int i = 0; i < length && i < 16; i++) w.u16(1000 * i);
    }
    return w.b;
}

// Fixture that gives each test a reset engine, the plug-in folder of the run directory and a
// temporary folder for its files.
class SongFile : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        test_engine_reset();
        plug_set_start_folder(Q4_RUN_DIR);
        // Tests that expect exact sizes or offsets need these values: a text would add its
        // characters to the file and move all the blocks after it.
        song_tpb = 6;
        song_text1[0] = 0;
        song_text2[0] = 0;
        dir = test_temp_dir("songfile");
    }
    std::string path(const char *name) { return dir + "/" + name; }
    // A refused save fails the test but does not stop it, and the bytes returned are then whatever
    // the file holds, or none. Calling it again with the same name overwrites the earlier file.
    Bytes save(const char *name = "song.q4s") {
        EXPECT_EQ(file_save_song(path(name).c_str()), 1) << file_error();
        return read_file(path(name));
    }
    // Runs only the validation, which leaves the current song alone. On request the reason is
    // copied out of the local buffer into the caller's string.
    int32_t check(const Bytes &b, std::string *why = nullptr) {
        char err[512];
        int32_t ok = file_check_song_bytes(b.data(), b.size(), err, sizeof err);
        if (why) *why = err;
        return ok;
    }
    // Loads the way the Load command does: New, suspended player, load.
    int32_t load(const Bytes &b) {
        song_new();
        play_suspended = 1;
        int32_t ok = file_load_song_bytes(b.data(), b.size());
        play_suspended = 0;
        return ok;
    }
};

// The size adds up as 15 bytes up to the module count, 1 for routing, 6 for the parameter entry, 3
// for pattern count, tracks and rows, 2048 cells, 7 for the name, 4 for the automation count and 1
// for the instrument count: 2085.
TEST_F(SongFile, EmptySongIs2085BytesLaidOutAsDocumented) {
    Bytes got = save();
    ASSERT_EQ(got.size(), 2085u);
    Builder w;
    w.b = {'q', '4', 't', 'r'};
    w.i32(65).u8(0).u8(0).u8(125).u8(6).u8(1).u8(0).u8(0); // texts, tempo, order (1, 0), N = 0
    w.u8(0);                                                 // the Master's routing
    w.u8(0).u8(1).f32(1.0f);                                 // its parameter entry
    w.u8(1).u8(32).u8(64);                                   // M, T, rows
    w.b.insert(w.b.end(), 2048, 0);
    w.text("Master").i32(0).u8(0);
    EXPECT_EQ(got, w.b);
}

// The first byte of a cell holds the note in its low seven bits, and its top bit says that a
// two-byte command follows plug-in and instrument. Note 5 with command 0x0A40 becomes 85 01 03 40
// 0A; with the empty command 0xFF00 it is only 05 01 03.
TEST_F(SongFile, CellEncodings) {
    struct Case {
        PatternCell cell;
        Bytes bytes;
    } cases[] = {
        {{5, 1, 3, 0xFF00}, {0x05, 0x01, 0x03}},
        {{5, 1, 3, 0x0A40}, {0x85, 0x01, 0x03, 0x40, 0x0A}},
        {{0, 0, 255, 0x0A40}, {0x80, 0x00, 0xFF, 0x40, 0x0A}},
        {{0, 7, 9, 0xFF00}, {0x00}}, // no note, no command: one byte whatever else it holds
        {{127, 2, 255, 0xFF00}, {0x7F, 0x02, 0xFF}},
        {{0, 0x101, 0x1FF, 0x18F3C}, {0x80, 0x01, 0xFF, 0x3C, 0x8F}}, // low bits only
        {{0, 0, 255, 0x1FF00}, {0x80, 0x00, 0xFF, 0x00, 0xFF}},       // not the empty command
    };
    // The reset removes the previous case's cell, so exactly one cell differs from an empty song
    // and the size check can be exact.
    for (const Case &c : cases) {
        test_engine_reset();
        song_cell_set(song_pattern(0), 0, 0, c.cell);
        Bytes got = save();
        const size_t at = 25; // header, texts, tempo, order, N, routing, Master parameter, M, T, rows
        ASSERT_GE(got.size(), at + c.bytes.size() + 1);
        EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + (long)c.bytes.size()), c.bytes);
        EXPECT_EQ(got[at + c.bytes.size()], 0) << "the next cell is empty";
        // An empty song is 2085 bytes, and the tested cell replaces one of its single zero bytes,
        // hence 2084 plus the cell's own length.
        EXPECT_EQ(got.size(), 2084u + c.bytes.size());
    }
}

// The stored pattern count is the highest number in the order list plus one. Order entry 3 stores
// patterns 0 to 3, also those never touched before, and leaves out pattern 5 although it has
// content.
TEST_F(SongFile, PatternsUpToTheHighestOrderedOneAreStoredAndCreated) {
    song_order[0] = 3;
    song_set_rows(song_pattern(5), 16);
    song_cell_set(song_pattern(5), 0, 0, PatternCell{5, 1, 3, 0xFF00});
    // An enabled envelope above the highest ordered pattern is neither stored nor counted.
    plug_envelope(plug_at(0), 0, 5)->enabled = 1;
    plug_envelope(plug_at(0), 0, 2)->enabled = 1;
    EXPECT_EQ(file_count_automation_records(), 1);
    Bytes got = save();
    // Patterns that did not exist are created by the save itself, so saving changes the engine's
    // state here.
    for (int p = 0; p <= 3; p++) EXPECT_NE(song_patterns[p].load(), nullptr) << p;
    // 4 patterns of 64 empty rows; one automation record of no points.
    EXPECT_EQ(got.size(), 2085u - 2048 - 1 + 4 * (1 + 2048) + 9);
    ASSERT_EQ(load(got), 1) << file_error();
    EXPECT_EQ(song_order[0], 3);
    EXPECT_EQ(song_patterns[5].load(), nullptr);
    EXPECT_EQ(plug_envelope(plug_at(0), 0, 2)->enabled.load(), 1);
    EXPECT_EQ(plug_envelope(plug_at(0), 0, 5)->enabled.load(), 0);
}

// A song with every kind of content the file stores.
static void build_rich_song() {
    song_bpm = 140;
    song_tpb = 5;
    std::snprintf(song_text1, sizeof song_text1, "%s", "first text");
    std::snprintf(song_text2, sizeof song_text2, "%s", "second text, a little longer");
    song_order_length = 3;
    song_order[0] = 1;
    song_order[1] = 0;
    song_order[2] = 2;
    ASSERT_EQ(plug_add_from_file("q4:sampler"), 1);
    // A Windows path is resolved by its file name to the module in the plug-in folder. After a
    // round trip only the last part, with its backslash, is left as the path.
    ASSERT_EQ(plug_add_from_file("D:\\any\\dir\\echo.dll"), 1) << plug_module_error();
    ASSERT_EQ(plug_add_from_file("synth.so"), 1) << plug_module_error();
    ASSERT_EQ(plug_get_count(), 4);
    // sampler -> Master, synth -> echo -> Master, synth -> Master
    ASSERT_EQ(plug_connect(3, 2), 1);
    ASSERT_EQ(plug_connect(1, 0), 1);
    ASSERT_EQ(plug_connect(2, 0), 1);
    ASSERT_EQ(plug_connect(3, 0), 1);
    plug_set_volume(1, 0, 0.8f);
    // The value set here is half of what input_pan holds: 0.25 is read back as 0.5, and 1.0 as
    // 2.0. An untouched connection has 1.0, the centre.
    plug_set_pan(1, 0, 0.25f);
    plug_set_volume(3, 2, 0.6f);
    plug_set_pan(3, 2, 0.75f);
    plug_set_volume(2, 0, 0.5f);
    plug_set_volume(3, 0, 0.3f);
    plug_set_pan(3, 0, 1.0f);
    Plugin *echo = plug_at(2), *synth = plug_at(3), *sampler = plug_at(1);
    echo->set_param(echo, 0, 250.0f);
    echo->set_param(echo, 1, 0.55f);
    synth->set_param(synth, 0, 1.0f);
    synth->set_param(synth, 5, 0.3125f);
    sampler->set_param(sampler, 0, 0.75f);
    plug_master_set_param(plug_at(0), 0, 1.5f);
    // The old name is released before its pointer is overwritten, and the new one comes from
    // mem_strdup, the counterpart of mem_free, so the plug-in still holds one name that can be
    // released later.
    mem_free(sampler->name);
    sampler->name = mem_strdup("Drums");

    for (int p = 0; p < 3; p++) {
        Pattern *pat = song_pattern(p);
        // The patterns get 16, 32 and 48 rows. Row 15 on track 31, used below, is the last cell of
        // the shortest pattern and so exists in all three.
        song_set_rows(pat, 16 + 16 * p);
        song_cell_set(pat, 0, 0, PatternCell{37 + p, 1, 2, 0xFF00});
        song_cell_set(pat, 1, 4, PatternCell{49, 3, 128, 0x0520});
        song_cell_set(pat, 31, 15, PatternCell{127, 3, 255, 0xFF00});
        song_cell_set(pat, 2, 8, PatternCell{0, 0, 255, 0x8F90});
    }
    song_cell_set(song_pattern(4), 0, 0, PatternCell{1, 1, 1, 0xFF00}); // above M: not stored

    // Automation on two patterns of the echo's Time and one of the Master's volume.
    int32_t time_cp = plug_find_cparam(echo, 0);
    // Automation names parameters by one running index over all plug-ins: 0 is the Master's, 1 the
    // sampler's, and the echo's first is 2.
    ASSERT_EQ(time_cp, 2); // Master 1 + sampler 1 parameters before it
    for (int p : {0, 2}) {
        AutomationEnvelope *e = plug_envelope(echo, 0, p);
        e->enabled = 1;
        auto_insert_normalised(e, 0, 0.25f);
        // 0.75 and 0.875 are exact binary fractions, so the values read back can be compared
        // without a tolerance.
        auto_insert_normalised(e, 128, 0.75f + 0.0625f * p);
        auto_insert_normalised(e, 255, 0.1f);
    }
    AutomationEnvelope *mv = plug_envelope(plug_at(0), 0, 1);
    mv->enabled = 1;
    auto_insert_normalised(mv, 10, 0.5f);

    // Two instruments with envelopes and samples.
    for (int n : {2, 7}) {
        Instrument *in = &smp_instruments[n];
        std::snprintf(in->name, sizeof in->name, "inst %d", n);
        // Even keys play sample 0 and odd keys sample 1, so a key map that came back shifted or
        // blank would show at key 31.
        for (int k = 0; k < 32; k++) in->keymap[k] = k % 2;
        Envelope &v = in->envelopes[SMP_ENV_VOLUME];
        v.enabled = 1;
        v.looped = 1;
        v.sustain = 1;
        v.point_count = 3;
        v.points[0] = {1.0f, 0};
        v.points[1] = {0.5f, 12};
        v.points[2] = {0.25f, 40};
        v.sustain_point = 1;
        v.loop_start = 1;
        v.loop_end = 2;
        in->envelopes[SMP_ENV_PANNING].enabled = 0;
        in->vibrato_type = 1;
        in->vibrato_sweep = 2;
        in->vibrato_depth = 3;
        in->vibrato_rate = 4;
        in->volume_fadeout = 500;
        in->reserved[0] = 9;
        for (int s = 0; s < 2; s++) {
            Sample *sm = smp_new_sample(in, s);
            std::snprintf(sm->name, sizeof sm->name, "sample %d", s);
            sm->length = 100 + s;
            sm->data = smp_alloc_sample_data(sm->length);
            // A mono sample uses one buffer for both channels. Code that frees or replaces data
            // has to treat the two pointers as one allocation.
            sm->data_right = sm->data;
            // The frames are multiples of 1/128 between -100/128 and 99/128. Each is a whole
            // number in 16 bits (1/128 is 256), so storing loses nothing and the comparison after
            // loading can be exact.
            for (int i = 0; i < sm->length; i++) sm->data[i] = (float)((i * 37 + n) % 200 - 100) / 128.0f;
            sm->loop_type = s;
            sm->loop_start = 10;
            sm->loop_end = 90;
            sm->relative_note = -12 + s;
            sm->volume = 0.75f;
            sm->panning = -0.5f;
            sm->finetune = -17.0f;
        }
        in->sample_count = 2;
    }
}

// Saves the song, loads it into a cleared engine and compares the state block by block, then saves
// once more. Floats are compared exactly because they are stored as raw bits or were chosen to fit
// the file's integer scales.
TEST_F(SongFile, RichRoundTripBringsEverythingBack) {
    build_rich_song();
    if (HasFatalFailure()) return;
    Bytes first = save();
    ASSERT_EQ(load(first), 1) << file_error();

    EXPECT_EQ(song_bpm.load(), 140);
    EXPECT_EQ(song_tpb.load(), 5);
    EXPECT_STREQ(song_text1, "first text");
    EXPECT_STREQ(song_text2, "second text, a little longer");
    ASSERT_EQ(song_order_length.load(), 3);
    EXPECT_EQ(song_order[0].load(), 1);
    EXPECT_EQ(song_order[2].load(), 2);

    ASSERT_EQ(plug_get_count(), 4);
    Plugin *m = plug_at(0), *sampler = plug_at(1), *echo = plug_at(2), *synth = plug_at(3);
    EXPECT_STREQ(sampler->path, "q4:sampler");
    EXPECT_STREQ(echo->path, "\\echo.dll"); // the stored module text
    EXPECT_STREQ(synth->path, "synth.so");
    EXPECT_STREQ(sampler->name, "Drums");
    EXPECT_STREQ(echo->name, "Echo");
    EXPECT_STREQ(m->name, "Master");
    EXPECT_EQ(echo->type, Q4_TYPE_EFFECT);

    struct Conn {
        int s, d;
        float vol, pan;
    } conns[] = {{1, 0, 0.8f, 0.5f}, {3, 2, 0.6f, 1.5f}, {2, 0, 0.5f, 1.0f}, {3, 0, 0.3f, 2.0f}};
    for (const Conn &c : conns) {
        // Volume and pan live with the receiving plug-in, at the index of the input that comes
        // from the source, so that index is looked up first.
        int32_t k = plug_input_slot(c.s, c.d);
        ASSERT_GE(k, 0) << c.s << "->" << c.d;
        EXPECT_EQ(plug_at(c.d)->input_volume[k], c.vol);
        EXPECT_EQ(plug_at(c.d)->input_pan[k], c.pan);
    }
    EXPECT_EQ(m->input_count, 3);
    EXPECT_EQ(synth->output_count, 2);
    EXPECT_EQ(synth->outputs[0], echo); // outputs keep their stored order
    EXPECT_EQ(synth->outputs[1], m);

    EXPECT_EQ(echo->get_param(echo, 0), 250.0f);
    EXPECT_EQ(echo->get_param(echo, 1), 0.55f);
    EXPECT_EQ(synth->get_param(synth, 0), 1.0f);
    EXPECT_EQ(synth->get_param(synth, 5), 0.3125f);
    EXPECT_EQ(sampler->get_param(sampler, 0), 0.75f);
    EXPECT_EQ(plug_master_get_param(m, 0), 1.5f);

    for (int p = 0; p < 3; p++) {
        Pattern *pat = song_patterns[p].load();
        ASSERT_NE(pat, nullptr);
        EXPECT_EQ(song_rows(pat), 16 + 16 * p);
        PatternCell c = song_cell_get(pat, 0, 0);
        EXPECT_EQ(c.note, 37 + p);
        EXPECT_EQ(c.plugin, 1);
        EXPECT_EQ(c.instrument, 2);
        EXPECT_EQ(c.command, 0xFF00);
        c = song_cell_get(pat, 1, 4);
        EXPECT_EQ(c.command, 0x0520);
        EXPECT_EQ(c.instrument, 128);
        c = song_cell_get(pat, 31, 15);
        EXPECT_EQ(c.note, 127);
        c = song_cell_get(pat, 2, 8);
        EXPECT_EQ(c.note, 0);
        EXPECT_EQ(c.plugin, 0);
        EXPECT_EQ(c.instrument, 255);
        EXPECT_EQ(c.command, 0x8F90);
    }
    // The highest pattern in the order list is 2, so pattern 4 was left out of the file.
    EXPECT_EQ(song_patterns[4].load(), nullptr);

    for (int p : {0, 2}) {
        AutomationEnvelope *e = plug_envelope(echo, 0, p);
        EXPECT_EQ(e->enabled.load(), 1);
        ASSERT_EQ(auto_point_count(e), 3);
        EXPECT_EQ(e->first->pos, 0);
        EXPECT_EQ(e->first->next->pos, 128);
        EXPECT_EQ(e->first->next->value, 0.75f + 0.0625f * p);
        EXPECT_EQ(e->last->value, 0.1f);
    }
    EXPECT_EQ(plug_envelope(echo, 0, 1)->enabled.load(), 0);
    EXPECT_EQ(plug_envelope(m, 0, 1)->enabled.load(), 1);
    EXPECT_EQ(auto_point_count(plug_envelope(m, 0, 1)), 1);

    for (int n : {2, 7}) {
        Instrument *in = &smp_instruments[n];
        char name[32];
        std::snprintf(name, sizeof name, "inst %d", n);
        EXPECT_STREQ(in->name, name);
        EXPECT_EQ(in->keymap[31], 1);
        const Envelope &v = in->envelopes[SMP_ENV_VOLUME];
        EXPECT_EQ(v.enabled, 1);
        EXPECT_EQ(v.point_count, 3);
        EXPECT_EQ(v.points[1].value, 0.5f);
        EXPECT_EQ(v.points[2].tick, 40);
        EXPECT_EQ(v.loop_end, 2);
        EXPECT_EQ(in->volume_fadeout, 500);
        EXPECT_EQ(in->reserved[0], 9);
        ASSERT_EQ(in->sample_count, 2);
        for (int s = 0; s < 2; s++) {
            Sample *sm = in->samples[s];
            ASSERT_NE(sm, nullptr);
            EXPECT_EQ(sm->length, 100 + s);
            EXPECT_EQ(sm->loop_type, s);
            EXPECT_EQ(sm->relative_note, -12 + s);
            EXPECT_EQ(sm->volume, 0.75f);
            EXPECT_EQ(sm->panning, -0.5f);
            EXPECT_EQ(sm->finetune, -17.0f);
            EXPECT_EQ(sm->stereo, 0);
            EXPECT_EQ(sm->data_right, sm->data);
            for (int i = 0; i < sm->length; i++)
                ASSERT_EQ(sm->data[i], (float)((i * 37 + n) % 200 - 100) / 128.0f) << i;
            // Reads one frame past the length: a loaded buffer has at least one extra frame, and
            // it holds silence.
            EXPECT_EQ(sm->data[sm->length], 0.0f);
        }
    }
    EXPECT_EQ(smp_instruments[3].sample_count, 0);

    // Saving the loaded song again gives the same bytes.
    Bytes second = save("again.q4s");
    // The byte comparison also covers fields not read one by one above, such as the sustain point
    // and the vibrato settings.
    EXPECT_EQ(second, first);
}

TEST_F(SongFile, CheckTouchesNothingAndBadLoadKeepsTheSong) {
    build_rich_song();
    if (HasFatalFailure()) return;
    Bytes good = save();
    int32_t count = plug_get_count();
    char err[256];
    // This goes through the file on disk, while the damaged copy below is given as bytes.
    ASSERT_EQ(file_check_song(path("song.q4s").c_str(), err, sizeof err), 1) << err;
    EXPECT_EQ(plug_get_count(), count);
    EXPECT_EQ(song_cell_get(song_pattern(0), 0, 0).note, 37);

    Bytes bad = good;
    bad[bad.size() - 3] ^= 0xFF; // inside the last sample's frames: still valid
    bad.resize(bad.size() - 1);  // but one byte short
    // Called directly and not through load(), which would empty the song first and leave nothing
    // to compare.
    EXPECT_EQ(file_load_song_bytes(bad.data(), bad.size()), 0);
    EXPECT_NE(std::string(file_error()).find("longer than the file"), std::string::npos) << file_error();
    EXPECT_EQ(plug_get_count(), count);
    EXPECT_STREQ(plug_at(1)->name, "Drums");
    EXPECT_EQ(smp_instruments[7].sample_count, 2);
}

TEST_F(SongFile, EveryTruncationIsRefusedExceptBeforeTheNames) {
    // Plugins with and without a chunk, routing, parameters, a few cells; no automation and
    // no instruments, so the names block starts 5 bytes before the names' end.
    ASSERT_EQ(plug_add_from_file("q4:sampler"), 1);
    ASSERT_EQ(plug_add_from_file("echo.so"), 1);
    ASSERT_EQ(plug_add_from_file("synth.so"), 1);
    plug_connect(3, 2);
    plug_connect(2, 0);
    plug_connect(1, 0);
    song_cell_set(song_pattern(0), 0, 0, PatternCell{5, 1, 3, 0x0A40});
    Bytes good = save();
    // Each name costs a length byte and its characters, 26 bytes together. With the 4-byte
    // automation count and the 1-byte instrument count after them, the names start 31 bytes before
    // the end.
    size_t names = 1 + 6 + 1 + 7 + 1 + 4 + 1 + 5; // Master, Sampler, Echo, Synth
    size_t names_at = good.size() - names - 5;
    ASSERT_EQ(check(good), 1);
    // Tries each shorter length from 0 up. A cut exactly at the names is accepted because that
    // block and those after it may be absent as a whole; one byte later the file is broken.
    for (size_t len = 0; len < good.size(); len++) {
        Bytes cut(good.begin(), good.begin() + (long)len);
        std::string why;
        int32_t ok = check(cut, &why);
        if (len == names_at) {
            EXPECT_EQ(ok, 1) << why;
        } else {
            ASSERT_EQ(ok, 0) << "accepted a file cut at " << len;
            ASSERT_FALSE(why.empty());
        }
    }
    // The accepted cut loads with the plugins' own names and no instruments.
    Bytes cut(good.begin(), good.begin() + (long)names_at);
    // With the names block absent, a plug-in keeps the name its module gives it.
    ASSERT_EQ(load(cut), 1) << file_error();
    EXPECT_EQ(plug_get_count(), 4);
    EXPECT_STREQ(plug_at(2)->name, "Echo");
}

TEST_F(SongFile, RichFileCutAnywhereInItsLaterBlocksIsRefused) {
    build_rich_song();
    if (HasFatalFailure()) return;
    Bytes good = save();
    int accepted = 0;
    for (size_t len = 0; len < good.size(); len++) {
        Bytes cut(good.begin(), good.begin() + (long)len);
        // A successful check returns 1, so the sum is the number of accepted lengths.
        accepted += check(cut);
    }
    EXPECT_EQ(accepted, 1); // only the cut right before the names
}

// Each case starts from a valid small song and breaks one thing, so the refusal can be tied to
// that damage. The wanted reason is a fragment searched for in the message, which leaves the rest
// of the wording free.
TEST_F(SongFile, DamagedFilesAreRefusedWithAReason) {
    SongParts ok;
    ASSERT_EQ(check(ok.build()), 1);
    auto cells_with_lead = [](int lead) {
        Bytes b(32 * 64, 0);
        b[0] = (uint8_t)lead;
        return b;
    };
    // One automation record: parameter index, pattern 0, point count, then positions and values.
    // At most four points are written, so a huge count meets a file that cannot hold them.
    auto automation = [](int32_t c, int32_t points, int32_t pos) {
        Builder w;
        w.i32(1).i32(c).u8(0).i32(points);
        for (int i = 0; i < points && i < 4; i++) w.i32(pos + i).f32(0.5f);
        return w.b;
    };
    // Puts the instrument count of 1 in front of a single record.
    auto instruments = [](Bytes rec) {
        Bytes b{1};
        b.insert(b.end(), rec.begin(), rec.end());
        return b;
    };
    struct Case {
        const char *what;
        std::function<void(SongParts &)> damage;
        // Edits the finished bytes, for damage that build() cannot express. Index 14, for example,
        // is the plug-in count: magic 4, version 4, two empty texts 2, tempo 2, order list 2.
        std::function<void(Bytes &)> raw;
        const char *reason;
    } cases[] = {
        {"bad magic", nullptr, [](Bytes &b) { b[0] = 'Q'; }, "not a q4 song"},
        {"version 64", [](SongParts &s) { s.version = 64; }, nullptr, "version 64"},
        {"first text too long", [](SongParts &s) { s.text1 = std::string(200, 'a'); }, nullptr, "first text"},
        {"no ticks per row", [](SongParts &s) { s.tpb = 0; }, nullptr, "ticks"},
        {"empty order list", [](SongParts &s) { s.order.clear(); }, nullptr, "order list"},
        {"128 plug-ins", nullptr, [](Bytes &b) { b[4 + 4 + 1 + 1 + 2 + 2] = 128; }, "plug-ins"},
        {"33 tracks", [](SongParts &s) { s.tracks = 33; }, nullptr, "tracks"},
        {"pattern without rows", [](SongParts &s) { s.rows = 0; }, nullptr, "no rows"},
        {"cell cut short", [&](SongParts &s) {
             // The lead byte 0x85 announces a five-byte cell, but three bytes are kept, so the
             // command would be taken from the name that follows. Where this is noticed is left
             // open: the empty reason is found in any message.
             s.cells = cells_with_lead(0x85);
             s.cells.resize(3);
             s.patterns = 1;
             s.tracks = 1;
             s.rows = 1;
         },
         nullptr, ""},
        {"missing module", [](SongParts &s) { s.modules = {"nosuch.so"}; }, nullptr, "nosuch"},
        {"module name ..", [](SongParts &s) { s.modules = {".."}; }, nullptr, "names no plug-in"},
        {"windows path that climbs", [](SongParts &s) { s.modules = {"..\\..\\..\\lib\\libc.so.6"}; }, nullptr,
         "not in the plugins folder"},
        {"connection to a missing slot", [](SongParts &s) {
             // The song has slots 0 and 1, so destination 5 names nothing.
             s.modules = {"q4:sampler"};
             s.routing = {{}, {{5, 1.0f, 1.0f}}};
         },
         nullptr, "does not exist"},
        {"connection to itself", [](SongParts &s) {
             s.modules = {"q4:sampler"};
             s.routing = {{}, {{1, 1.0f, 1.0f}}};
         },
         nullptr, "itself"},
        {"a loop", [](SongParts &s) {
             // Slot 1 feeds 2, 2 feeds 3 and 3 feeds 1. Each connection is valid alone, so the
             // loop is found only by following the whole chain.
             s.modules = {"echo.so", "echo.so", "echo.so"};
             s.routing = {{}, {{2, 1.0f, 1.0f}}, {{3, 1.0f, 1.0f}}, {{1, 1.0f, 1.0f}}};
             // The echo has more than one parameter, so the default of one value would not
             // describe it. Empty lists store a count of 0 instead.
             s.params = {{1.0f}, {}, {}, {}};
         },
         nullptr, "loop"},
        {"17 connections", [](SongParts &s) {
             s.modules = {"q4:sampler"};
             s.routing = {{}, std::vector<Edge>(17, Edge{0, 1.0f, 1.0f})};
         },
         nullptr, "connections"},
        {"17 inputs", [](SongParts &s) {
             s.modules = std::vector<std::string>(17, "q4:sampler");
             // Slots 1 to 17 all send to the Master. The assignment fills slot 0 as well, so the
             // next line clears it, or the Master would be connected to itself.
             s.routing.assign(18, {{0, 1.0f, 1.0f}});
             s.routing[0].clear();
         },
         nullptr, "inputs"},
        {"volume not a number", [](SongParts &s) {
             s.modules = {"q4:sampler"};
             s.routing = {{}, {{0, NAN, 1.0f}}};
         },
         nullptr, "not a number"},
        {"parameter infinite", [](SongParts &s) { s.params = {{INFINITY}}; }, nullptr, "not a number"},
        {"chunk longer than the file", [](SongParts &s) {
             // The synth stores a data chunk, a 4-byte length and then its bytes. Here a million
             // bytes are announced and none are written for it.
             s.modules = {"synth.so"};
             Builder w;
             w.i32(1000000);
             s.chunks = w.b;
         },
         nullptr, "longer than the file"},
        {"automation of a missing parameter", [&](SongParts &s) { s.automation = automation(1, 1, 0); }, nullptr,
         "does not exist"},
        {"automation point beyond 255", [&](SongParts &s) { s.automation = automation(0, 1, 256); }, nullptr,
         "outside 0..255"},
        {"automation point count huge", [&](SongParts &s) { s.automation = automation(0, 0x10000000, 0); }, nullptr,
         "more points"},
        {"automation count huge", [](SongParts &s) { s.automation = Builder().i32(0x7FFFFFFF).b; }, nullptr,
         "automation count"},
        {"instrument 256", [&](SongParts &s) { s.instruments = instruments(instrument_record(256)); }, nullptr,
         "outside 0..255"},
        {"257 envelope points", [&](SongParts &s) { s.instruments = instruments(instrument_record(1, 257)); },
         nullptr, "257 points"},
        {"envelope neither on nor off", [&](SongParts &s) {
             s.instruments = instruments(instrument_record(1, 2, 1, 4, 2));
         },
         nullptr, "neither"},
        {"257 samples", [&](SongParts &s) { s.instruments = instruments(instrument_record(1, 2, 257)); }, nullptr,
         "257 samples"},
        {"sample longer than the file", [&](SongParts &s) {
             s.instruments = instruments(instrument_record(1, 2, 1, 0x40000000));
         },
         nullptr, "longer than the file"},
        {"instrument name too long", nullptr,
         [&](Bytes &b) {
             Bytes rec = instrument_record(1);
             // Inserting 197 characters after the first length byte makes the name, with the
             // original three, really 200 long. The record is thus complete and must be refused
             // for the length of the name alone.
             rec[4] = 200; // the name's length byte
             rec.insert(rec.begin() + 5, 197, 'n');
             // The last byte of a default file is its instrument count of 0, which is exchanged
             // for 1 before the record is appended.
             b.pop_back();
             b.push_back(1);
             b.insert(b.end(), rec.begin(), rec.end());
         },
         "at most 127"},
    };
    for (const Case &c : cases) {
        SongParts parts;
        if (c.damage) c.damage(parts);
        Bytes b = parts.build();
        if (c.raw) c.raw(b);
        std::string why;
        EXPECT_EQ(check(b, &why), 0) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        // Loading checks first, so the song stays as it was.
        int32_t before = plug_get_count();
        EXPECT_EQ(file_load_song_bytes(b.data(), b.size()), 0) << c.what;
        EXPECT_EQ(plug_get_count(), before) << c.what;
    }
}

TEST_F(SongFile, BuiltFilesThatAreValidLoad) {
    // An instrument whose stored name has three characters reads back as exactly those.
    SongParts s;
    // A block given here replaces the default count byte, so it has to begin with its own count.
    s.instruments = {1};
    Bytes rec = instrument_record(4);
    s.instruments.insert(s.instruments.end(), rec.begin(), rec.end());
    ASSERT_EQ(load(s.build()), 1) << file_error();
    EXPECT_STREQ(smp_instruments[4].name, "ins");
    EXPECT_EQ(smp_instruments[4].envelopes[0].points[1].value, 0.25f);
    ASSERT_EQ(smp_instruments[4].sample_count, 1);
    EXPECT_EQ(smp_instruments[4].samples[0]->data[3], 3000.0f / 32768.0f);
    EXPECT_STREQ(smp_instruments[4].samples[0]->name, "smp");
}

// An entry without parameters is a zero byte and a count of 0. The cells after it begin with a
// five-byte cell, so the test also shows that the reader stays in step after both short and long
// entries.
TEST_F(SongFile, APluginWithoutParametersStoresTwoBytes) {
    SongParts s;
    s.modules = {"q4:sampler"};
    s.params = {{1.0f}, {}};
    s.cells = Bytes(32 * 64, 0);
    s.cells[0] = 0x85;
    s.cells.insert(s.cells.begin() + 1, {0x01, 0x03, 0x40, 0x0A});
    // One cell of five bytes and 2047 of one byte make 2052, which is 32 * 64 + 4.
    s.cells.resize(32 * 64 + 4);
    ASSERT_EQ(load(s.build()), 1) << file_error();
    PatternCell c = song_cell_get(song_pattern(0), 0, 0);
    EXPECT_EQ(c.note, 5);
    EXPECT_EQ(c.plugin, 1);
    EXPECT_EQ(c.instrument, 3);
    EXPECT_EQ(c.command, 0x0A40);
    // The neighbouring cell is empty only if the reader consumed all five bytes of the first one.
    EXPECT_EQ(song_cell_get(song_pattern(0), 0, 1).note, 0);
}

TEST_F(SongFile, AParameterThatIsNotANumberIsSavedReadable) {
    plug_master_volume = NAN;
    Bytes b = save();
    // The volume is put back before anything can fail, so the NaN does not stay in this global.
    plug_master_volume = 1.0f;
    float v = -1.0f;
    // The Master's value is at offset 18: 14 bytes up to the plug-in count, that count, the
    // Master's routing count and the two bytes before its parameter. memcpy is used because this
    // is not aligned for a float.
    std::memcpy(&v, &b[4 + 4 + 1 + 1 + 2 + 2 + 1 + 1 + 2], 4);
    EXPECT_EQ(v, 0.0f) << "the parameter's lowest value";
    std::string why;
    EXPECT_EQ(check(b, &why), 1) << why;
}

TEST_F(SongFile, ReloadingASongOfModulesLeaksNothing) {
    ASSERT_EQ(plug_add_from_file("echo.so"), 1) << plug_module_error();
    ASSERT_EQ(plug_add_from_file("synth.so"), 1) << plug_module_error();
    plug_connect(2, 1);
    plug_connect(1, 0);
    Bytes b = save();
    ASSERT_EQ(load(b), 1) << file_error();
    song_new();
    // The baseline is taken after one full load and clear, so memory that is allocated once and
    // kept does not count as a leak. Each later pass has to return to this figure.
    int64_t held = mem_not_freed_bytes();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(load(b), 1) << file_error();
        EXPECT_STREQ(plug_at(1)->name, "Echo");
        song_new();
    }
    EXPECT_EQ(mem_not_freed_bytes(), held);
}

TEST_F(SongFile, Version62HasNoPanAndComesBackCentred) {
    SongParts s;
    s.version = 62;
    s.modules = {"q4:sampler", "q4:sampler"};
    // The pan of 0.0 given here is never written for version 62. Reading back 1.0 shows that the
    // loader fills in the centre itself.
    s.routing = {{}, {{0, 0.5f, 0.0f}}, {{0, 0.25f, 0.0f}}};
    Bytes b = s.build();
    ASSERT_EQ(load(b), 1) << file_error();
    ASSERT_EQ(plug_get_count(), 3);
    for (int src : {1, 2}) {
        int32_t k = plug_input_slot(src, 0);
        ASSERT_GE(k, 0);
        EXPECT_EQ(plug_at(0)->input_volume[k], src == 1 ? 0.5f : 0.25f);
        EXPECT_EQ(plug_at(0)->input_pan[k], 1.0f);
    }
}

TEST_F(SongFile, LoadingReplacesThePreviousSongsMasterAutomation) {
    AutomationEnvelope *e = plug_envelope(plug_at(0), 0, 0);
    e->enabled = 1;
    auto_insert_normalised(e, 5, 0.5f);
    SongParts s;
    ASSERT_EQ(load(s.build()), 1) << file_error();
    // The pointer was taken before the load and is still used: the Master and its envelope stay in
    // place from song to song, and only their contents are cleared.
    EXPECT_EQ(e->enabled.load(), 0);
    EXPECT_EQ(auto_point_count(e), 0);
}

// Pattern and instrument counts are single bytes. Order entry 255 would need 256 patterns and is
// refused, while 254 needs 255 and fits; in the same way 256 instruments are too many and 255 are
// accepted.
TEST_F(SongFile, WriterRefusesWhatTheFormatCannotCount) {
    song_order_length = 2;
    song_order[1] = 255;
    EXPECT_EQ(file_save_song(path("x.q4s").c_str()), 0);
    EXPECT_NE(std::string(file_error()).find("FF"), std::string::npos) << file_error();
    // The refusal comes before the target file is created, so no partial song is left under that
    // name.
    EXPECT_FALSE(std::ifstream(path("x.q4s")).good()) << "nothing is written";
    song_order[1] = 254;
    EXPECT_EQ(file_save_song(path("x.q4s").c_str()), 1);

    test_engine_reset();
    for (int i = 0; i < 256; i++) {
        Sample *s = smp_new_sample(&smp_instruments[i], 0);
        // Samples without frames are enough to make an instrument count as used, and they need no
        // data buffer.
        s->length = 0;
        smp_instruments[i].sample_count = 1;
    }
    EXPECT_EQ(file_save_song(path("y.q4s").c_str()), 0);
    EXPECT_NE(std::string(file_error()).find("256"), std::string::npos) << file_error();
    smp_release_samples(&smp_instruments[100]);
    EXPECT_EQ(file_save_song(path("y.q4s").c_str()), 1) << file_error();
    test_engine_reset();
}

// Frames are scaled by 32768. -1.0 fits as -32768, but 1.0 would give 32768, one above the largest
// 16-bit value, so it is held at 32767 and comes back slightly lower.
TEST_F(SongFile, SampleFramesAreStoredAs16Bits) {
    struct {
        float frame;
        int16_t stored;
        float back;
    } cases[] = {{-1.0f, -32768, -1.0f}, {0.5f, 16384, 0.5f}, {1.0f, 32767, 32767.0f / 32768.0f}, {0.0f, 0, 0.0f}};
    Instrument *in = &smp_instruments[0];
    Sample *s = smp_new_sample(in, 0);
    s->length = 4;
    s->data = smp_alloc_sample_data(4);
    s->data_right = s->data;
    for (int i = 0; i < 4; i++) s->data[i] = cases[i].frame;
    in->sample_count = 1;
    Bytes b = save();
    // The only sample of the only instrument is the last thing in the file, so its four frames of
    // two bytes are the final 8 bytes.
    size_t frames = b.size() - 8;
    for (int i = 0; i < 4; i++) {
        int16_t v = (int16_t)(b[frames + 2 * i] | (b[frames + 2 * i + 1] << 8));
        EXPECT_EQ(v, cases[i].stored) << cases[i].frame;
    }
    ASSERT_EQ(load(b), 1) << file_error();
    for (int i = 0; i < 4; i++) EXPECT_EQ(smp_instruments[0].samples[0]->data[i], cases[i].back);
}

TEST_F(SongFile, SaveReplacesTheOldFileAndFailsCleanly) {
    Bytes first = save();
    song_bpm = 99;
    Bytes second = save();
    EXPECT_EQ(second.size(), first.size());
    // Offset 10 is the tempo byte: magic 4, version 4 and two empty texts of one byte each.
    EXPECT_EQ(second[4 + 4 + 2], 99);
    EXPECT_FALSE(std::ifstream(path("song.q4s.part")).good());
    EXPECT_EQ(file_save_song((dir + "/no/such/folder/x.q4s").c_str()), 0);
    // The reason buffer may be null with size 0; the message can still be read from file_error().
    EXPECT_EQ(file_check_song(path("missing.q4s").c_str(), nullptr, 0), 0);
    EXPECT_NE(std::string(file_error()).find("cannot be opened"), std::string::npos);
}

TEST_F(SongFile, AStoredNameThatDiffersFromTheModulesOwnIsReleasedWithThePlugin) {
    SongParts s;
    s.modules = {"echo.so", "q4:sampler"};
    s.params = {{1.0f}, {}, {}};
    s.names = {"Master", "Long tail", "Drums"};
    Bytes b = s.build();
    ASSERT_EQ(load(b), 1) << file_error();
    song_new();
    // Measured after a first load and clear, so what is left in later passes can only come from
    // the names or plug-ins of that pass.
    int64_t held = mem_not_freed_bytes();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(load(b), 1) << file_error();
        EXPECT_STREQ(plug_at(1)->name, "Long tail");
        EXPECT_STREQ(plug_at(2)->name, "Drums");
        song_new();
        EXPECT_EQ(mem_not_freed_bytes(), held) << "pass " << i;
    }
    // Renaming twice keeps one copy; the module's own name is never released by the host.
    ASSERT_EQ(load(b), 1) << file_error();
    ASSERT_EQ(plug_set_name(plug_at(1), "Short tail"), 1);
    EXPECT_STREQ(plug_at(1)->name, "Short tail");
    song_new();
    EXPECT_EQ(mem_not_freed_bytes(), held);
}

// One instrument record holding the given sample fields and envelopes, as the writer lays
// it out (the reader keeps stereo 0).
struct OddInstrument {
    const char *what;
    // The cases below fill these fields by position, so a new field belongs at the end with a
    // default; one put in between would shift the values of existing rows.
    int32_t length = 4, loop_type = 1, loop_start = 1, loop_end = 3, relative = 0, volume = 256, panning = 0,
            finetune = 0;
    // keys goes to the odd keys of the map, and vib to the first and the last three of the eight
    // words after the envelopes.
    int32_t keys = 0, vib = 0;
    int volume_env = 1; // 0 off, 1 on with two points, 2 on with no points
    std::string name = "odd";
};

static Bytes odd_instrument(const OddInstrument &o) {
    Builder w;
    w.u8(1).i32(9).text(o.name);
    for (int i = 0; i < 32; i++) w.i32(i % 2 ? o.keys : 0);
    if (o.volume_env == 0) {
        w.i32(0);
    } else {
        int points = o.volume_env == 1 ? 2 : 0;
        w.i32(1).i32(1).i32(1).i32(points);
        // Points at the ends of the int range, with a negative tick first. The values are
        // converted to fractions of 256 in memory, and must still be saved as the same integers.
        for (int i = 0; i < points; i++) w.i32(i ? INT32_MIN : INT32_MAX).i32(i ? INT32_MAX : -5);
        w.i32(-7).i32(255).i32(0).i32(255);
    }
    for (int e = 1; e < 4; e++) w.i32(0);
    w.i32(o.vib).i32(INT32_MIN).i32(-1).i32(256).i32(70000);
    for (int i = 0; i < 3; i++) w.i32(o.vib);
    w.i32(1).text("s").i32(o.length).i32(o.loop_type).i32(o.loop_start).i32(o.loop_end).i32(o.relative);
    w.i32(o.volume).i32(o.panning).i32(o.finetune).i32(0);
    // Only the low 16 bits are kept. The first frame is -8000, stored as C0 E0, and long samples
    // wrap round through positive and negative values.
    for (int i = 0; i < o.length; i++) w.u16(i * 4099 - 8000);
    return w.b;
}

// The reader is to accept values that make no musical sense and the writer to give them back
// unchanged, with no clamping of loop points, key maps or tuning. The comparison is of whole
// files, so the fields not checked by name are covered too.
TEST_F(SongFile, UnusualButLegalValuesComeBackAsTheyWereStored) {
    OddInstrument cases[] = {
        {"loop end past the data", 2000, 1, 1000, 3000},
        {"ping-pong loop past the data", 6, 2, 4, 1 << 30},
        {"loop start past the data, end before start", 4, 1, 50, 20},
        {"negative loop points", 4, 1, -100, -2},
        {"loop type 3", 4, 3, 0, 4},
        {"loop type outside 0..3", 4, 77, 0, 4},
        {"finetune and relative note at the top", 4, 0, 0, 0, INT32_MAX, 256, 0, INT32_MAX},
        {"finetune and relative note at the bottom", 4, 0, 0, 0, INT32_MIN, 256, 0, INT32_MIN},
        {"finetune beyond one semitone", 4, 0, 0, 0, -200, 256, 0, 1000},
        {"loud, panned far out", 4, 0, 0, 0, 0, 100000, -40000, 0},
        {"key map naming slots that do not exist", 4, 0, 0, 0, 0, 256, 0, 0, -1, 5},
        {"key map and words at the int's end", 4, 0, 0, 0, 0, 256, 0, 0, INT32_MAX, INT32_MIN},
        {"no frames, loop set", 0, 1, 0, 10},
    };
    OddInstrument disabled{"disabled envelope that has points in memory"};
    disabled.volume_env = 0;
    OddInstrument empty{"enabled envelope without points"};
    empty.volume_env = 2;
    OddInstrument longname{"name of 127 characters"};
    longname.name = std::string(127, 'n');
    std::vector<OddInstrument> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), {disabled, empty, longname});
    for (const OddInstrument &o : all) {
        SCOPED_TRACE(o.what);
        // The envelope of the instrument in memory keeps points that a disabled one does not store.
        Envelope &env = smp_instruments[9].envelopes[SMP_ENV_VOLUME];
        env.enabled = 1;
        env.point_count = 3;
        SongParts s;
        s.instruments = odd_instrument(o);
        Bytes b = s.build();
        ASSERT_EQ(load(b), 1) << file_error();
        const Sample *sm = smp_instruments[9].samples[0];
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(sm->loop_start, o.loop_start);
        EXPECT_EQ(sm->loop_end, o.loop_end);
        EXPECT_EQ(sm->relative_note, o.relative);
        EXPECT_EQ(sm->loop_type, o.loop_type);
        EXPECT_EQ(save(), b);
    }
}

// Control bytes and bytes that are not valid UTF-8 become \x and two hex digits, byte by byte;
// complete characters pass unchanged. Overlong forms, cut sequences and surrogates count as
// invalid.
TEST(TextPrintable, ControlBytesAndBrokenUtf8AreEscapedTheRestIsKept) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"synth.so", "synth.so"},
        {"\\synth.dll", "\\synth.dll"},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {"del\x7f", "del\\x7F"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"}, // UTF-8 kept
        {"cp1252 \xe9t\xe9", "cp1252 \\xE9t\\xE9"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
    };
    for (const Case &c : cases) {
        char out[128];
        EXPECT_STREQ(text_printable(c.in, out, sizeof out), c.out) << c.in;
    }
    // Cut to the room there is, never inside an escape or a character.
    char small[6];
    EXPECT_STREQ(text_printable("ab\x01zz", small, sizeof small), "ab");
    EXPECT_STREQ(text_printable("a\xc3\xa9\xc3\xa9", small, sizeof small), "a\xc3\xa9\xc3\xa9");
    EXPECT_STREQ(text_printable("ab\xc3\xa9\xc3\xa9", small, sizeof small), "ab\xc3\xa9");
}

// The module name holds an escape and a bell byte, which a terminal would act on. The message from
// the check, file_error() and plug_module_error() must all be free of the raw escape byte.
TEST_F(SongFile, AModuleNameFromADamagedFileIsQuotedFitToPrint) {
    SongParts s;
    s.modules = {"evil\x1b]0;owned\x07.so"};
    std::string why;
    EXPECT_EQ(check(s.build(), &why), 0);
    EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
    EXPECT_EQ(why.find('\x07'), std::string::npos) << why;
    EXPECT_NE(why.find("evil\\x1B]0;owned\\x07.so"), std::string::npos) << why;
    EXPECT_NE(std::string(file_error()).find("evil\\x1B"), std::string::npos) << file_error();
    EXPECT_EQ(std::string(plug_module_error()).find('\x1b'), std::string::npos) << plug_module_error();
}
