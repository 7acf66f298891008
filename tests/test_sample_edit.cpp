// The sample editor's operations on a real sample (a WAV file read by the importer): the frames
// and loop each edit gives, undo bringing back the very bytes and redo the edit again, loop
// points kept inside the frames, the voices of the old frames stopped and the loop followed by
// a playing voice, steps of a released sample passed over, and the waveform summary against
// a plain walk over the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "edit/edit.h"
#include "plugins/plug.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "sampler/smp_sample_edit.h"
#include "support.h"

namespace {

const int32_t kInst = 5;
// The ranges and loops in kCases are written for this length, so "to the end" there means 1000.
// Change one only with the other.
const int32_t kFrames = 1000;

// A 16-bit WAV of a sine whose loudness rises and falls, so that every edit shows.
std::vector<uint8_t> wav() {
    std::vector<int16_t> pcm(kFrames);
    // The loudness factor starts at 0.3, reaches 1.0 near frame 523 and falls back to about 0.4.
    // The peak stays under 9000, far from 16-bit full scale, so a normalise has to raise the
    // frames.
    for (int32_t i = 0; i < kFrames; i++)
        pcm[(size_t)i] = (int16_t)std::lround(9000.0 * std::sin(i * 0.05) * (0.3 + 0.7 * std::sin(i * 0.003)));
    return test_wav_bytes(pcm, 44100);
}

// Takes the left channel only and leaves out the guard frame at data[length].
std::vector<float> frames_of(const Sample *s) { return std::vector<float>(s->data, s->data + s->length); }

// Every byte a sample's body has: its frames with the guard frame, and its loop.
std::vector<uint8_t> bytes_of(const Sample *s) {
    // For 1000 frames this is 1001 floats and 4 integers, 4020 bytes. The right channel is not
    // included, so the stereo test compares it separately.
    std::vector<uint8_t> b((size_t)(s->length + 1) * sizeof(float) + 4 * sizeof(int32_t));
    std::memcpy(b.data(), s->data, (size_t)(s->length + 1) * sizeof(float));
    const int32_t tail[4] = {s->length, s->loop_type, s->loop_start, s->loop_end};
    std::memcpy(b.data() + (size_t)(s->length + 1) * sizeof(float), tail, sizeof tail);
    return b;
}

// Loads the WAV into slot 0 of the instrument for each test. An edit swaps the buffers inside the
// sample, so s stays good across edits and undos while s->data does not; loading the slot again
// ends the use of s.
struct SampleEdit : ::testing::Test {
    Sample *s = nullptr;
    std::vector<float> orig;
    void SetUp() override {
        test_engine_reset();
        edit_undo_clear();
        smp_clip_clear();
        auto b = wav();
        ASSERT_EQ(wav_load_memory(b.data(), (int64_t)b.size(), "wave.wav", &smp_instruments[kInst], 0), 1);
        smp_instruments[kInst].sample_count = 1;
        s = smp_instruments[kInst].samples[0];
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->length, kFrames);
        // A copy made before any edit. The expected frames are worked out from it, which holds
        // only while the sample is back at its loaded frames when an edit begins.
        orig = frames_of(s);
    }
    void TearDown() override {
        edit_undo_clear();
        smp_clip_clear();
        smp_clear_instrument(&smp_instruments[kInst]);
    }
    // Writes the fields directly, so the points are not fitted to the frames and no undo step is
    // recorded. Pass only points that are already valid.
    void loop(int32_t type, int32_t a, int32_t b) {
        s->loop_type = type;
        s->loop_start = a;
        s->loop_end = b;
    }
};

enum Op { CUT, PASTE, CLEAR, REVERSE, NORMALISE, FADE_IN, FADE_OUT };

// What each edit gives, worked out on a plain vector.
std::vector<float> expected(Op op, const std::vector<float> &in, int32_t a, int32_t b, const std::vector<float> &clip) {
    // The range is half open, [a, b). The results are compared bit for bit with the editor's, so
    // the order of the float operations below matters as much as the formula.
    std::vector<float> out = in;
    const int32_t n = b - a;
    switch (op) {
    case CUT: out.erase(out.begin() + a, out.begin() + b); break;
    case PASTE:
        // The range is replaced by the clip: 200 frames out and 50 in turn 1000 frames into 850.
        // With a equal to b nothing is erased and the paste is a plain insertion.
        out.erase(out.begin() + a, out.begin() + b);
        out.insert(out.begin() + a, clip.begin(), clip.end());
        break;
    case CLEAR: std::fill(out.begin() + a, out.begin() + b, 0.0f); break;
    case REVERSE: std::reverse(out.begin() + a, out.begin() + b); break;
    case NORMALISE: {
        float peak = 0.0f;
        for (int32_t i = a; i < b; i++) peak = std::max(peak, std::fabs(in[(size_t)i]));
        // The gain is worked out first and then multiplied in; dividing each frame by the peak
        // instead could round differently and fail the exact comparison. A silent range would
        // divide by zero, so the cases use ranges with sound.
        for (int32_t i = a; i < b; i++) out[(size_t)i] = in[(size_t)i] * ((32767.0f / 32768.0f) / peak);
        break;
    }
    case FADE_IN:
    case FADE_OUT:
        for (int32_t k = 0; k < n; k++) {
            // Dividing by n - 1 lets the last frame reach the full gain: for 700 to 1000, k = 299
            // gives g = 1, and the fade out ends on exactly 0. A range of one frame would divide
            // by zero here.
            double g = (double)k / (double)(n - 1);
            out[(size_t)(a + k)] = in[(size_t)(a + k)] * (float)(op == FADE_IN ? g : 1.0 - g);
        }
        break;
    }
    return out;
}

// Both ranges and the loop are half open: the end is the first frame not included.
struct Case {
    const char *what;
    Op op;
    int32_t a, b;            // the range edited
    int32_t clip_a, clip_b;  // what was copied before (paste)
    int32_t loop[3];         // type, start, end before
    int32_t loop_after[3];
};

// Loop points behind the edit move by the change in length, and a point inside the replaced range
// goes to the end of what was put there. Pasting 50 frames over 100 to 300 takes a start of 200 to
// 100 + 50 = 150, and an end of 600 to 600 - 200 + 50 = 450. A loop left with no frames is turned
// off and its points zeroed.
const Case kCases[] = {
    {"cut from the middle; the loop after it moves back", CUT, 100, 200, 0, 0, {1, 300, 800}, {1, 200, 700}},
    {"cut across the loop start: it stays where the cut was", CUT, 100, 200, 0, 0, {1, 150, 400}, {1, 100, 300}},
    {"cut across the loop end: the loop ends where the cut was", CUT, 300, 1000, 0, 0, {2, 100, 900}, {2, 100, 300}},
    {"cut of the whole loop turns it off", CUT, 200, 600, 0, 0, {1, 300, 500}, {0, 0, 0}},
    {"cut of every frame", CUT, 0, 1000, 0, 0, {1, 0, 1000}, {0, 0, 0}},
    {"paste inserted before the loop moves it on", PASTE, 100, 100, 500, 550, {1, 150, 400}, {1, 200, 450}},
    {"paste over a range holding the loop start", PASTE, 100, 300, 500, 550, {1, 200, 600}, {1, 150, 450}},
    {"paste at the end", PASTE, 1000, 1000, 0, 10, {2, 10, 1000}, {2, 10, 1000}},
    {"clear keeps the length and the loop", CLEAR, 250, 260, 0, 0, {1, 0, 500}, {1, 0, 500}},
    {"reverse of a range", REVERSE, 10, 610, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {"reverse of everything", REVERSE, 0, 1000, 0, 0, {1, 5, 6}, {1, 5, 6}},
    {"normalise a quiet stretch", NORMALISE, 0, 300, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {"normalise the whole sample", NORMALISE, 0, 1000, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {"fade in", FADE_IN, 0, 400, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {"fade out to the end", FADE_OUT, 700, 1000, 0, 0, {0, 0, 0}, {0, 0, 0}},
};

int32_t op_code(Op op) {
    switch (op) {
    case CUT: return SMP_EDIT_CUT;
    case PASTE: return SMP_EDIT_PASTE;
    case CLEAR: return SMP_EDIT_CLEAR;
    case REVERSE: return SMP_EDIT_REVERSE;
    case NORMALISE: return SMP_EDIT_NORMALISE;
    case FADE_IN: return SMP_EDIT_FADE_IN;
    case FADE_OUT: return SMP_EDIT_FADE_OUT;
    }
    // Reached only by a value outside the enum.
    return -1;
}

} // namespace

// Runs each case through make, commit, undo, redo and undo again. The last undo returns the sample
// to its loaded frames, which lets the next case compare against orig; the loop is set anew per
// case.
TEST_F(SampleEdit, EachEditGivesItsFramesAndLoopAndUndoBringsBackTheBytes) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        loop(c.loop[0], c.loop[1], c.loop[2]);
        std::vector<float> clip;
        if (c.op == PASTE) {
            ASSERT_EQ(smp_clip_copy(s, c.clip_a, c.clip_b), 1);
            clip.assign(orig.begin() + c.clip_a, orig.begin() + c.clip_b);
            ASSERT_EQ(smp_clip.length, c.clip_b - c.clip_a);
        }
        const std::vector<uint8_t> before = bytes_of(s);
        // Kept to show that undo swaps the old buffer back in and does not fill a new one with
        // equal frames.
        const float *old_data = s->data;
        SampleBody body;
        // The clipboard is passed for each operation, but it holds frames only in the paste cases:
        // it is cleared in SetUp and after each case.
        ASSERT_EQ(smp_edit_make(s, op_code(c.op), c.a, c.b, &smp_clip, &body), 1);
        // Built beside the sample: nothing of it changed yet.
        EXPECT_EQ(bytes_of(s), before);
        ASSERT_EQ(edit_sample_body(kInst, 0, &body), 1);
        EXPECT_EQ(body.data, nullptr) << "the body is the history's now";
        EXPECT_NE(s->data, old_data);
        const std::vector<float> want = expected(c.op, orig, c.a, c.b, clip);
        ASSERT_EQ(s->length, (int32_t)want.size());
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(s->data[i], want[i]) << "frame " << i;
        EXPECT_EQ(s->data[s->length], 0.0f) << "the guard frame";
        // A mono sample has both channel pointers on one buffer, so an edit has to move the two
        // together; a right pointer left behind would still point at the old frames.
        EXPECT_EQ(s->data_right, s->data);
        EXPECT_EQ(s->loop_type, c.loop_after[0]);
        EXPECT_EQ(s->loop_start, c.loop_after[1]);
        EXPECT_EQ(s->loop_end, c.loop_after[2]);
        const std::vector<uint8_t> after = bytes_of(s);

        ASSERT_EQ(edit_undo(), 1);
        EXPECT_EQ(bytes_of(s), before) << "undo";
        EXPECT_EQ(s->data, old_data) << "undo puts the very buffer back";
        ASSERT_EQ(edit_redo(), 1);
        EXPECT_EQ(bytes_of(s), after) << "redo";
        ASSERT_EQ(edit_undo(), 1);
        smp_clip_clear();
    }
    // Nothing of the history is left once it is cleared: every body kept was freed.
    EXPECT_GT(edit_sample_bytes(), 0);
    edit_undo_clear();
    EXPECT_EQ(edit_sample_bytes(), 0);
}

TEST_F(SampleEdit, NumbersOfAFadeAndANormaliseAndWhatChangesNothing) {
    // A fade of five frames goes 0, 1/4, 1/2, 3/4, 1 of the frames.
    SampleBody body;
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_FADE_IN, 40, 45, nullptr, &body), 1);
    // The gains are k / (5 - 1). Quarters are exact in binary, so the products can be compared
    // without a tolerance.
    const float g[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int32_t k = 0; k < 5; k++) EXPECT_EQ(body.data[40 + k], orig[(size_t)(40 + k)] * g[k]) << k;
    // Frames 39 and 45 are the neighbours just outside the range 40 to 45, and must come through
    // unscaled.
    EXPECT_EQ(body.data[39], orig[39]);
    EXPECT_EQ(body.data[45], orig[45]);
    // A body that is not handed to edit_sample_body still belongs to the caller, who has to free
    // it.
    smp_body_free(&body);
    // The normalised peak is the loudest frame a song file keeps unchanged.
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_NORMALISE, 0, kFrames, nullptr, &body), 1);
    float peak = 0.0f;
    for (int32_t i = 0; i < kFrames; i++) peak = std::max(peak, std::fabs(body.data[i]));
    EXPECT_FLOAT_EQ(peak, 32767.0f / 32768.0f);
    smp_body_free(&body);

    // Taken while the history is empty and no body is held, so the same count at the end shows
    // that the refused edits and the cleared history left nothing allocated.
    const int64_t held = mem_not_freed_bytes();
    // Nothing to do: an empty range, an empty clipboard, silence to normalise.
    EXPECT_EQ(smp_edit_make(s, SMP_EDIT_CUT, 10, 10, nullptr, &body), 0);
    EXPECT_EQ(smp_edit_make(s, SMP_EDIT_CLEAR, 2000, 3000, nullptr, &body), 0);
    // The clipboard is empty here because SetUp cleared it.
    EXPECT_EQ(smp_edit_make(s, SMP_EDIT_PASTE, 10, 10, &smp_clip, &body), 0);
    EXPECT_EQ(smp_clip_copy(s, 5, 5), 0);
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_CLEAR, 0, 100, nullptr, &body), 1);
    ASSERT_EQ(edit_sample_body(kInst, 0, &body), 1);
    // The first 100 frames were just cleared and committed, so their peak is 0 and there is no
    // gain to work out; the edit is refused.
    EXPECT_EQ(smp_edit_make(s, SMP_EDIT_NORMALISE, 0, 100, nullptr, &body), 0);
    EXPECT_EQ(body.data, nullptr);
    // A range past the frames is cut to them.
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_CUT, 900, 5000, nullptr, &body), 1);
    // The end 5000 becomes 1000, so 100 frames go and 900 stay.
    EXPECT_EQ(body.length, 900);
    smp_body_free(&body);
    // The committed clear left the old frames in the history. They have to be freed before the
    // count is compared.
    edit_undo_clear();
    EXPECT_EQ(mem_not_freed_bytes(), held);
}

TEST_F(SampleEdit, StereoFramesAreEditedOnBothChannels) {
    // Made by hand: every import gives one channel.
    float *right = smp_alloc_sample_data(kFrames);
    // The right channel is the left one inverted and halved, so swapped or shared channels give
    // wrong numbers.
    for (int32_t i = 0; i < kFrames; i++) right[i] = -orig[(size_t)i] * 0.5f;
    s->data_right = right;
    s->stereo = 1;
    SampleBody body;
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_REVERSE, 0, 4, nullptr, &body), 1);
    ASSERT_NE(body.data_right, body.data);
    EXPECT_EQ(body.stereo, 1);
    for (int32_t k = 0; k < 4; k++) {
        EXPECT_EQ(body.data[k], orig[(size_t)(3 - k)]);
        EXPECT_EQ(body.data_right[k], right[3 - k]);
    }
    ASSERT_EQ(edit_sample_body(kInst, 0, &body), 1);
    ASSERT_EQ(smp_clip_copy(s, 0, 2), 1);
    EXPECT_EQ(smp_clip.stereo, 1);
    // The copy is made after the reverse, so its first right frame is the old frame 3.
    EXPECT_EQ(smp_clip.right[0], right[3]);
    ASSERT_EQ(edit_undo(), 1);
    // The history holds the old buffers while the edit is in force, which is why the pointer kept
    // in right can still be read and compared here.
    EXPECT_EQ(s->data_right, right);
    EXPECT_EQ(s->data_right[0], right[0]);
}

TEST_F(SampleEdit, LoopPointsAreKeptInsideTheFrames) {
    // The points are put in order and cut to 0..length, and a loop that is then empty is turned
    // off and zeroed: 300 to 400 in 100 frames becomes 100 to 100, so 0, 0, 0. With the loop
    // already off, the points are only cut: 700 to 1200 gives 700 to 1000.
    struct Fit {
        int32_t length, type, start, end;
        int32_t want_type, want_start, want_end;
    } fits[] = {
        {1000, 1, 100, 400, 1, 100, 400},  {1000, 1, -5, 2000, 1, 0, 1000}, {1000, 2, 400, 100, 2, 100, 400},
        {1000, 1, 500, 500, 0, 0, 0},      {100, 2, 300, 400, 0, 0, 0},     {1000, 0, 700, 1200, 0, 700, 1000},
        {0, 1, 0, 10, 0, 0, 0},            {1000, 3, 10, 20, 3, 10, 20},
    };
    for (const Fit &f : fits) {
        int32_t t = f.type, a = f.start, b = f.end;
        smp_loop_fit(f.length, &t, &a, &b);
        EXPECT_EQ(t, f.want_type) << f.length << " " << f.start << " " << f.end;
        EXPECT_EQ(a, f.want_start) << f.length << " " << f.start << " " << f.end;
        EXPECT_EQ(b, f.want_end) << f.length << " " << f.start << " " << f.end;
    }
    // A loop change is a step of its own; undo and redo move between its two sides.
    smp_sample_set_loop(s, 1, 20, 3000);
    EXPECT_EQ(s->loop_end, kFrames);
    // Each side is type, start, end. The loop is already set when the step is recorded, so the
    // after side carries the fitted end, not the 3000 asked for.
    const int32_t before[3] = {0, 0, 0}, after[3] = {1, 20, kFrames};
    ASSERT_EQ(edit_sample_loop(kInst, 0, before, after), 1);
    EXPECT_EQ(edit_sample_loop(kInst, 0, after, after), 0) << "no change, no step";
    ASSERT_EQ(edit_undo(), 1);
    EXPECT_EQ(s->loop_type, 0);
    EXPECT_EQ(s->loop_end, 0);
    ASSERT_EQ(edit_redo(), 1);
    EXPECT_EQ(s->loop_type, 1);
    EXPECT_EQ(s->loop_start, 20);
    EXPECT_EQ(s->loop_end, kFrames);
}

TEST_F(SampleEdit, VoicesOfTheOldFramesStopAndAPlayingVoiceFollowsTheLoop) {
    ASSERT_EQ(plug_add_sampler(), 1);
    Plugin *p = plug_at(plug_get_count() - 1);
    SamplerVoice &v = smp_state_of(p)->voices[0];
    SamplerVoice &w = smp_state_of(p)->voices[1];
    p->command(p, Q4_CMD_INSTRUMENT, kInst);
    // The upper 16 bits of the parameter pick the voice and the lower 16 carry the value: this is
    // voice 1 with the same instrument, and the plain kInst above is voice 0.
    p->command(p, Q4_CMD_INSTRUMENT, (1 << 16) + kInst);
    p->command(p, Q4_CMD_NOTE_ON, 48);
    ASSERT_EQ(v.active, 1);
    // A voice plays straight from the sample's own buffer, not from a copy. That is why it must be
    // stopped when an edit or undo replaces the frames.
    ASSERT_EQ(v.data, s->data);
    // The loop set while the note plays is the voice's at once.
    smp_sample_set_loop(s, SMP_LOOP_PINGPONG, 100, 200);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.loop_type, SMP_LOOP_PINGPONG);
    EXPECT_EQ(v.loop_start, 100);
    EXPECT_EQ(v.loop_end, 200);
    // A voice running backward in a ping-pong loop turns forward when the loop goes off.
    v.step = -std::fabs(v.step);
    // With no loop end left to turn at, a negative step would carry the voice back past frame 0.
    smp_sample_set_loop(s, SMP_LOOP_NONE, 100, 200);
    EXPECT_GT(v.step, 0.0f);
    // New frames: the voice of the old ones stops before they can go.
    SampleBody body;
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_REVERSE, 0, kFrames, nullptr, &body), 1);
    ASSERT_EQ(edit_sample_body(kInst, 0, &body), 1);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.data, nullptr);
    // A note after the edit plays the new frames; the undo stops it again.
    p->command(p, Q4_CMD_NOTE_ON, (1 << 16) + 48);
    ASSERT_EQ(w.active, 1);
    EXPECT_EQ(w.data, s->data);
    ASSERT_EQ(edit_undo(), 1);
    EXPECT_EQ(w.active, 0);
    // Renders a block with both voices stopped and their frames replaced; the test checks only
    // that the call returns.
    p->work(p, p->out_left, p->out_right, 256);
}

// Two steps are recorded, one of frames and one of the loop, and then the slot is loaded again.
// The steps belong to the released sample, so s must not be read after the load.
TEST_F(SampleEdit, AStepOfAReleasedSampleIsPassedOver) {
    SampleBody body;
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_CLEAR, 0, 10, nullptr, &body), 1);
    ASSERT_EQ(edit_sample_body(kInst, 0, &body), 1);
    const int32_t before[3] = {0, 0, 0}, after[3] = {1, 0, 10};
    smp_sample_set_loop(s, 1, 0, 10);
    ASSERT_EQ(edit_sample_loop(kInst, 0, before, after), 1);
    // The slot loaded again: another sample, maybe at the same address.
    auto b = wav();
    ASSERT_EQ(wav_load_memory(b.data(), (int64_t)b.size(), "again.wav", &smp_instruments[kInst], 0), 1);
    Sample *again = smp_instruments[kInst].samples[0];
    const std::vector<uint8_t> fresh = bytes_of(again);
    // Both steps are still taken off the history and report 1, although neither changes the new
    // sample.
    EXPECT_EQ(edit_undo(), 1);
    EXPECT_EQ(edit_undo(), 1);
    EXPECT_EQ(bytes_of(again), fresh) << "the new sample is not the old one's to undo";
    EXPECT_EQ(edit_sample_body(kInst, 7, &body), 0) << "an empty slot";
}

TEST(SampleWaveTest, ColumnsHoldTheLowestAndHighestFramesTheyCover) {
    test_engine_reset();
    Instrument *inst = &smp_instruments[9];
    Sample *s = smp_new_sample(inst, 0);
    const int32_t len = 100000;
    s->data = smp_alloc_sample_data(len);
    s->data_right = s->data;
    s->length = len;
    uint32_t seed = 7;
    for (int32_t i = 0; i < len; i++) {
        // The fixed seed gives the same frames on each run, and the unsigned product wraps by
        // definition. Sixteen of its bits, 0 to 65535, become values from -1 to just under 1.
        seed = seed * 1103515245u + 12345u;
        s->data[i] = (float)((seed >> 9) & 0xFFFF) / 32768.0f - 1.0f;
    }
    SampleWave wave{};
    ASSERT_EQ(smp_wave_build(&wave, s), 1);
    EXPECT_EQ(wave.channels, 1);
    // Rounded up, so the frames left over after the last full block get a block of their own.
    EXPECT_EQ(wave.blocks, (len + SMP_WAVE_BLOCK - 1) / SMP_WAVE_BLOCK);
    // The views cover the whole sample, fractional starts and steps, and several columns to one
    // frame. The view from 99000 runs off the end: 99000 + 3.7 * 271 is past 100000, so columns
    // 271 to 399 hold no frames.
    struct View {
        double first, per;
        int32_t columns;
    } views[] = {{0.0, len / 680.0, 680}, {12345.5, 1000.3, 50}, {99000.0, 3.7, 400}, {500.0, 0.25, 300},
                 {0.0, 256.0, 390}, {255.0, 257.0, 100}};
    // Must hold the widest view, 680 columns.
    std::vector<float> lo(1000), hi(1000);
    for (const View &v : views) {
        smp_wave_columns(&wave, 0, v.first, v.per, v.columns, lo.data(), hi.data());
        for (int32_t c = 0; c < v.columns; c++) {
            int64_t a = (int64_t)std::floor(v.first + v.per * c), b = (int64_t)std::floor(v.first + v.per * (c + 1));
            // When zoomed in, a column can begin and end in the same frame and still has to show
            // it: from 500 at 0.25 a column, column 1 runs from 500 to 500 and becomes 500 to 501.
            if (b <= a) b = a + 1;
            if (b > len) b = len;
            // A column wholly past the last frame is expected to give 0 for both.
            float wl = 0.0f, wh = 0.0f;
            if (a < b) {
                // Starts from a frame of the column, not from 0, or a column with only positive
                // frames would get a lowest value of 0.
                wl = wh = s->data[a];
                for (int64_t i = a; i < b; i++) wl = std::min(wl, s->data[i]), wh = std::max(wh, s->data[i]);
            }
            ASSERT_EQ(lo[(size_t)c], wl) << v.first << " " << v.per << " column " << c;
            ASSERT_EQ(hi[(size_t)c], wh) << v.first << " " << v.per << " column " << c;
        }
    }
    smp_wave_free(&wave);
    // This test does not use the fixture, so it has to clear its own instrument.
    smp_clear_instrument(inst);
}
