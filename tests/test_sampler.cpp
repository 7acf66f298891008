// Instruments, the sampler plugin's voices, pitch, loops, envelopes, declick ramp and trace.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "player/play.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "support.h"

namespace {

// A sample whose frame i holds value(i), so the output names the position that was played.
Sample *put_sample(Instrument *inst, int32_t slot, int32_t length, float (*value)(int32_t), int32_t loop_type = 0,
                   int32_t ls = 0, int32_t le = 0) {
    // Taking a slot that is already filled replaces its sample and stops the voices playing the
    // old one, so a test may call this repeatedly on slot 0, as the loop-shape cases do.
    Sample *s = smp_new_sample(inst, slot);
    s->length = length;
    s->data = smp_alloc_sample_data(length);
    for (int32_t i = 0; i < length; i++) s->data[i] = value(i);
    // Mono: both channels name the same buffer, which the release must free once. A test that
    // wants two buffers sets stereo and gives data_right an allocation of its own.
    s->data_right = s->data;
    s->loop_type = loop_type;
    s->loop_start = ls;
    s->loop_end = le;
    s->volume = 1.0f;
    // The count only grows here: filling slot 7 makes it 8, and filling slot 0 again afterwards
    // leaves it at 8.
    if (inst->sample_count <= slot) inst->sample_count = slot + 1;
    return s;
}

// Whole numbers up to 2^24 are exact in a float, so at step 1 the rendered values can be compared
// with the expected positions by equality.
float ramp_value(int32_t i) { return (float)i; }
float one_value(int32_t) { return 1.0f; }

// A voice at full gain reading the sample directly; the output then equals the positions.
SamplerVoice voice_for(const Sample *s, float step) {
    // The voice is filled by hand, without smp_voice_note_on, so none of the limits applied at
    // note-on take effect and no instrument is set. The zeroed rest means position 0 and no gain
    // ramp pending.
    SamplerVoice v{};
    v.active = 1;
    v.data = s->data;
    v.data_right = s->data;
    v.length = s->length;
    v.loop_type = s->loop_type;
    v.loop_start = s->loop_start;
    v.loop_end = s->loop_end;
    v.step = step;
    v.gain = 1.0f;
    return v;
}

// The voice keeps its position between calls, so the chunk size must not change the result; tests
// pass several sizes to prove that. The last chunk is cut to what is left: 61 frames in chunks of
// 7 are eight full chunks and one of 5.
std::vector<float> render(SamplerVoice &v, int32_t frames, int32_t chunk) {
    // Starting from zeros lets a test compare the frames after the voice's end with 0.0f.
    std::vector<float> out((size_t)frames, 0.0f);
    for (int32_t at = 0; at < frames; at += chunk) smp_voice_render(out.data() + at, &v, std::min(chunk, frames - at));
    return out;
}

// Reading also empties the trace, so a call whose result is dropped clears it. Tests that cause
// turn or note-off lines without checking them end with such a call. The text is copied into the
// returned string, so a later call into the static buffer leaves earlier results intact.
std::string trace() {
    static char buf[1 << 16];
    smp_trace_drain(buf, (int32_t)sizeof buf);
    return buf;
}

struct Sampler : ::testing::Test {
    Instrument inst{};
    void SetUp() override {
        test_engine_reset();
        // Drops lines left by an earlier test, since some tests compare the whole trace text.
        trace();
        // At this output rate note 48 has step 1.0 exactly: one sample frame per output frame. The
        // expected positions and frame counts in the tests rest on it.
        smp_output_rate = 8363.0f;
    }
    void TearDown() override {
        smp_release_samples(&inst);
        // The rate is a global, so the usual value is put back for tests that do not use this
        // fixture.
        smp_output_rate = 44100.0f;
    }
};

// A sampler in the plugin list with instrument 0 holding one sample.
struct SamplerPlugin : Sampler {
    Plugin *p = nullptr;
    // The base SetUp goes first because it resets the engine, and a sampler added before that
    // reset could not be relied on. If the ASSERT fails, gtest skips the test body, so p is not
    // used while null.
    void SetUp() override {
        Sampler::SetUp();
        ASSERT_EQ(plug_add_sampler(), 1);
        p = plug_at(plug_get_count() - 1);
        // Set again after the plugin was added, so that the tests run at one frame per frame
        // whatever the adding did to the rate.
        smp_output_rate = 8363.0f;
    }
    // The argument carries the voice in the upper 16 bits and the value below: voice 3 with note
    // 48 is 3 * 65536 + 48 = 196656.
    void cmd(int32_t code, int32_t voice, int32_t byte) { p->command(p, code, (voice << 16) + byte); }
    // Renders into the plugin's own output buffers, so a test must read p->out_left before the
    // next call overwrites it.
    void work(int32_t n) { p->work(p, p->out_left, p->out_right, n); }
    // A reference into the live state, so a check made after a command or a render sees what that
    // call changed.
    SamplerVoice &voice(int32_t v) { return smp_state_of(p)->voices[v]; }
};

} // namespace

// ---- instruments ----

TEST_F(Sampler, StartUpInstrumentsAreEmpty) {
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) {
        const Instrument &in = smp_instruments[i];
        ASSERT_STREQ(in.name, "empty") << i;
        ASSERT_EQ(in.sample_count, 0);
        for (int32_t s = 0; s < SMP_SLOTS; s++) ASSERT_EQ(in.samples[s], nullptr);
        for (int32_t e = 0; e < SMP_ENVS; e++) ASSERT_EQ(in.envelopes[e].enabled, 0);
    }
}

TEST_F(Sampler, ClearAndResetReleaseSamplesAndKeepWhatTheyShould) {
    // Other parts of the program may hold memory of their own, so the test compares with the
    // amount held before it instead of with zero.
    int64_t held = mem_not_freed_bytes();
    Instrument *in = &smp_instruments[5];
    std::strcpy(in->name, "bass");
    for (int32_t s = 0; s < 3; s++) put_sample(in, s, 50, ramp_value);
    // The keymap entry and the sustain point get non-zero values because clearing must leave them
    // alone; with zeros a wrongly cleared field would go unnoticed.
    in->keymap[10] = 2;
    in->envelopes[0].enabled = 1;
    in->envelopes[0].point_count = 4;
    in->envelopes[0].sustain_point = 2;
    // Clearing puts the name back to "empty", releases the samples and switches the envelope off
    // with no points. The sustain point and the keymap stay.
    smp_clear_instrument(in);
    EXPECT_STREQ(in->name, "empty");
    EXPECT_EQ(in->sample_count, 0);
    for (int32_t s = 0; s < SMP_SLOTS; s++) EXPECT_EQ(in->samples[s], nullptr);
    EXPECT_EQ(in->envelopes[0].enabled, 0);
    EXPECT_EQ(in->envelopes[0].point_count, 0);
    EXPECT_EQ(in->envelopes[0].sustain_point, 2);
    EXPECT_EQ(in->keymap[10], 2);
    // A mono sample's shared buffer was released exactly once: nothing is left over.
    EXPECT_EQ(mem_not_freed_bytes(), held);

    put_sample(in, 0, 50, ramp_value);
    put_sample(in, 7, 50, ramp_value); // a slot beyond the count is released too
    in->envelopes[0].enabled = 1;
    in->envelopes[0].point_count = 3;
    // Resetting is narrower than clearing for the envelopes: samples go and the count returns to
    // 0, but the envelope stays enabled with its three points.
    smp_reset_instruments();
    EXPECT_EQ(in->sample_count, 0);
    EXPECT_EQ(in->samples[0], nullptr);
    EXPECT_EQ(in->samples[7], nullptr);
    EXPECT_EQ(in->envelopes[0].enabled, 1);
    EXPECT_EQ(in->envelopes[0].point_count, 3);
    EXPECT_EQ(in->keymap[10], 2);
    EXPECT_EQ(mem_not_freed_bytes(), held);
    // Neither call touches the keymap and the instruments are global, so the entry is put back by
    // hand; otherwise note 10 would still pick slot 2 in later tests.
    in->keymap[10] = 0;
}

TEST_F(Sampler, StereoSampleFreesBothBuffers) {
    int64_t held = mem_not_freed_bytes();
    Sample *s = put_sample(&inst, 0, 20, ramp_value);
    // From here the sample owns two buffers. The assignment below replaces only the shared
    // pointer, and the first buffer is still reached through data, so nothing is lost.
    s->stereo = 1;
    s->data_right = smp_alloc_sample_data(20);
    smp_release_samples(&inst);
    EXPECT_EQ(mem_not_freed_bytes(), held);
    // A negative length gives no buffer, so callers that take a length from a file must be ready
    // for null.
    EXPECT_EQ(smp_alloc_sample_data(-1), nullptr);
}

// ---- pitch ----

TEST_F(Sampler, NoteStep) {
    // Twelve notes double the step and a finetune of 128 is one semitone, so note 48 with 128
    // equals note 49. A finetune of -64 is half a semitone down, 2^(-0.5/12), about 0.9715.
    struct {
        int32_t note, finetune;
        double step;
    } cases[] = {{48, 0, 1.0},
                 {60, 0, 2.0},
                 {36, 0, 0.5},
                 {49, 0, std::pow(2.0, 1.0 / 12)},
                 {48, 128, std::pow(2.0, 1.0 / 12)},
                 {48, -64, std::pow(2.0, -0.5 / 12)},
                 {72, 0, 4.0}};
    // The tolerance scales with the step, so the low and the high notes are held to the same
    // relative accuracy.
    for (auto c : cases) EXPECT_NEAR(smp_note_step(c.note, c.finetune), c.step, 1e-6 * c.step) << c.note << " " << c.finetune;
    // This one must be exact: the position tests add the step thousands of times and compare with
    // equality.
    EXPECT_EQ(smp_note_step(48, 0), 1.0f);
    smp_output_rate = 44100.0f;
    // Played at 44100 frames a second the same note advances by about 0.1896 frames per output
    // frame, so it still sounds at 8363 sample frames a second.
    EXPECT_FLOAT_EQ(smp_note_step(48, 0), 8363.0f / 44100.0f);
}

TEST_F(SamplerPlugin, OctaveUpDoublesTheRateOfZeroCrossings) {
    // A sine of period 64 frames; count sign changes of what each note plays.
    Instrument *in = &smp_instruments[0];
    // The half-frame offset keeps the values off zero, where the sign would depend on rounding.
    // The 8192 frames are enough for note 60, which reads 4096 of them in the 2048 frames
    // rendered.
    Sample *s = put_sample(in, 0, 8192, [](int32_t i) { return (float)std::sin(2.0 * M_PI * (i + 0.5) / 64.0); });
    s->relative_note = 0;
    // Starts the note afresh and counts sign changes over 8 blocks of 256 frames. The instrument
    // must be chosen before the note, and the tick must come before the first block, because a
    // note is silent until then.
    auto crossings = [&](int32_t note) {
        cmd(Q4_CMD_INSTRUMENT, 0, 0);
        cmd(Q4_CMD_NOTE_ON, 0, note);
        p->tick(p);
        int32_t n = 0;
        float prev = 0;
        for (int32_t b = 0; b < 8; b++) {
            work(256);
            for (int32_t i = 0; i < 256; i++) {
                // The output carries a constant silence level scaled by 32768; without taking it
                // off, the sign would not follow the sine.
                float v = p->out_left[i] - 32768.0f * Q4_SILENCE;
                // The first frames are left out because the voice is still fading in over 32
                // frames and prev starts at an arbitrary 0.
                if (b * 256 + i > 40 && ((v > 0) != (prev > 0))) n++;
                prev = v;
            }
        }
        return n;
    };
    int32_t base = crossings(48);
    int32_t up = crossings(60);
    // 2048 frames at step 1 hold 32 periods of 64 frames, and each period has two crossings, which
    // makes 64. The margin of 2 allows for the skipped start.
    EXPECT_NEAR(base, 2048 / 32, 2);
    EXPECT_NEAR(up, 2 * base, 2);
    // A relative note of 12 adds an octave to the played note, so note 48 must now cross as often
    // as note 60 did.
    s->relative_note = 12;
    EXPECT_NEAR(crossings(48), up, 1);
}

// The output may sleep only while no voice sounds: a note is not quiet until the sample has
// played out and the voice has ended.
TEST_F(SamplerPlugin, QuietOnlyWhileNoVoicePlays) {
    Instrument *in = &smp_instruments[0];
    put_sample(in, 0, 1000, [](int32_t i) { return (float)std::sin(i * 0.1); });
    EXPECT_EQ(p->command(p, Q4_CMD_QUIET, 0), Q4_QUIET);
    cmd(Q4_CMD_INSTRUMENT, 3, 0);
    cmd(Q4_CMD_NOTE_ON, 3, 48);
    p->tick(p);
    EXPECT_NE(p->command(p, Q4_CMD_QUIET, 0), Q4_QUIET);
    // The count of blocks is capped at 100 so that a voice that never ends fails the test instead
    // of hanging it.
    int32_t blocks = 0;
    bool heard = false;
    while (p->command(p, Q4_CMD_QUIET, 0) != Q4_QUIET && blocks < 100) {
        work(256);
        // The threshold is one unit on a scale where full level is 32768, so a stray rounding
        // error does not count as sound.
        for (int32_t i = 0; i < 256; i++) heard |= std::fabs(p->out_left[i] - 32768.0f * Q4_SILENCE) > 1.0f;
        blocks++;
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(voice(3).active, 0);
    // 1000 / 256 is 3 in whole numbers. Three blocks are 768 frames, so fewer than that would mean
    // the plugin called itself quiet with much of the sample unplayed.
    EXPECT_GE(blocks, 1000 / 256) << "quiet before the sample played out";
    EXPECT_LT(blocks, 100);
    // quiet means silent: what it renders now is the silence value alone
    work(256);
    for (int32_t i = 0; i < 256; i++) ASSERT_EQ(p->out_left[i], 32768.0f * Q4_SILENCE) << i;
}

// ---- positions, loops, ends ----

TEST_F(Sampler, UnloopedSamplePlaysPositionsUpToItsLength) {
    Sample *s = put_sample(&inst, 0, 100, ramp_value);
    SamplerVoice v = voice_for(s, 1.0f);
    // Two calls of 64 put a chunk border in the middle of the sample. After the first the voice
    // must still be active at position 64; the second runs past the end.
    std::vector<float> out = render(v, 64, 64);
    EXPECT_EQ(v.active, 1);
    std::vector<float> rest = render(v, 64, 64);
    out.insert(out.end(), rest.begin(), rest.end());
    for (int32_t k = 0; k < 100; k++) ASSERT_EQ(out[k], (float)k) << k;
    EXPECT_EQ(out[100], 0.0f); // position 100 reads the guard frame
    for (int32_t k = 101; k < 128; k++) ASSERT_EQ(out[k], 0.0f);
    EXPECT_EQ(v.active, 0);
    // The voice plays position 100 and stops at 101, the first one beyond the length. The
    // remaining frames of the chunk do not move it.
    EXPECT_EQ(v.position, 101.0f);
}

TEST_F(Sampler, PingPongTurnsAtBothEndsAndTraces) {
    Sample *s = put_sample(&inst, 0, 30, ramp_value, SMP_LOOP_PINGPONG, 10, 20);
    SamplerVoice v = voice_for(s, 1.0f);
    // The first pass plays 0 to 20, which is 21 frames, and each later pass 10, because a turning
    // point is played once: 20 is followed by 19, and 10 by 11. Chunks of 7 put borders inside the
    // passes.
    std::vector<float> out = render(v, 21 + 10 + 10 + 10 + 10, 7);
    std::vector<float> want;
    for (int32_t k = 0; k <= 20; k++) want.push_back((float)k);
    for (int32_t r = 0; r < 2; r++) {
        for (int32_t k = 19; k >= 10; k--) want.push_back((float)k);
        for (int32_t k = 11; k <= 20; k++) want.push_back((float)k);
    }
    EXPECT_EQ(out, want);
    EXPECT_EQ(v.active, 1);
    // One line per turn, in order: at 20 to go backwards, at 10 to go forwards, then both again.
    // The voice is back at 20 when the render ends and has not traced a fifth turn.
    EXPECT_EQ(trace(), "do tylu!\ndo przodu!\ndo tylu!\ndo przodu!\n");
}

TEST_F(Sampler, PingPongFromFrameZeroKeepsTurningWhereverAChunkEnds) {
    // Chunks of 20 end exactly where the backward pass reaches position 0.
    Sample *s = put_sample(&inst, 0, 30, ramp_value, SMP_LOOP_PINGPONG, 0, 10);
    std::vector<float> want;
    // One round trip takes 20 frames. The first half counts up to 10 and the second counts back:
    // frame 13 gives 20 - 13 = 7, and frame 20 is position 0 again.
    for (int32_t k = 0; k < 100; k++) want.push_back((float)(k % 20 <= 10 ? k % 20 : 20 - k % 20));
    for (int32_t chunk : {20, 7, 100}) {
        SCOPED_TRACE(chunk);
        // A fresh voice for each chunk size, since the position and the direction are kept in the
        // voice.
        SamplerVoice v = voice_for(s, 1.0f);
        EXPECT_EQ(render(v, 100, chunk), want);
        EXPECT_EQ(v.active, 1);
    }
    trace();
}

TEST_F(Sampler, ForwardLoopWrapsByTheLoopLength) {
    Sample *s = put_sample(&inst, 0, 30, ramp_value, SMP_LOOP_FORWARD, 10, 20);
    SamplerVoice v = voice_for(s, 1.5f);
    std::vector<float> out = render(v, 40, 16);
    for (int32_t k = 0; k <= 13; k++) ASSERT_EQ(out[k], 1.5f * k) << k;
    EXPECT_EQ(out[13], 19.5f);
    // Position 19.5 plus 1.5 is 21, past the loop end of 20. The loop length of 10 is taken off,
    // giving 11 and not the loop start, so the overshoot is kept and the pitch stays even.
    EXPECT_EQ(out[14], 11.0f);
    EXPECT_EQ(out[15], 12.5f);
    // Position 20 itself may be played; the wrap happens beyond the loop end, not on it.
    for (float x : out) EXPECT_LE(x, 20.0f);
    EXPECT_EQ(v.active, 1);
}

TEST_F(Sampler, EveryLoopShapeMakesProgressAndStaysInTheData) {
    struct Case {
        const char *what;
        int32_t type, ls, le;
        float step;
        // False for loops that cannot be played as stored: the voice then runs through the data
        // once and ends like an unlooped one.
        bool keeps_sounding;
    } cases[] = {
        {"end equals start", SMP_LOOP_FORWARD, 10, 10, 1.0f, false},
        {"end before start", SMP_LOOP_FORWARD, 20, 10, 1.0f, false},
        {"ping-pong end before start", SMP_LOOP_PINGPONG, 20, 10, 1.0f, false},
        {"type 3", 3, 5, 15, 1.0f, false},
        {"negative start", SMP_LOOP_PINGPONG, -50, 10, 1.0f, false},
        {"end past the data", SMP_LOOP_FORWARD, 10, 5000, 1.0f, true},
        {"step longer than the loop", SMP_LOOP_FORWARD, 10, 12, 5.0f, true},
        {"ping-pong step longer than the loop", SMP_LOOP_PINGPONG, 10, 12, 7.3f, true},
        {"huge step", SMP_LOOP_FORWARD, 0, 30, 1.0e6f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sample *s = put_sample(&inst, 0, 30, ramp_value, c.type, c.ls, c.le);
        SamplerVoice v{};
        v.instrument = &inst;
        // These cases go through the real note-on, unlike those built by voice_for, because it is
        // where a bad loop is dealt with.
        smp_voice_note_on(&v, 48);
        // The gain and the step are overwritten after the note-on, which works out its own step
        // from the note. Setting them earlier would lose them.
        v.gain = 1.0f;
        v.step = c.step;
        ASSERT_EQ(v.active, 1);
        std::vector<float> out;
        // 50 blocks of 256 frames are far more than the 30 frames of data, so a voice that is
        // meant to end has done so by then.
        for (int32_t b = 0; b < 50 && v.active; b++) {
            std::vector<float> chunk = render(v, 256, 256);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_GE(x, 0.0f);
            // 29 is the value of the last of the 30 frames. Anything larger would have been read
            // from outside the sample.
            ASSERT_LE(x, 29.0f);
        }
        EXPECT_EQ(v.active == 1, c.keeps_sounding);
        if (c.type == SMP_LOOP_FORWARD && c.le == 12) {
            // After the first pass every position lies inside the loop.
            for (size_t k = 3; k < 256; k++) ASSERT_TRUE(out[k] >= 10.0f && out[k] < 12.0f) << k << " " << out[k];
        }
        (void)s;
    }
    trace();
}

TEST_F(Sampler, ALoopEndPastTheDataPlaysItsSilentStretchOnEveryPass) {
    // 2000 frames of 1.0, loop 1000..3000: positions 0..3000 on the first pass, then
    // 1001..3000 on every later one; positions 2000..3000 lie past the data and are silent.
    put_sample(&inst, 0, 2000, one_value, SMP_LOOP_FORWARD, 1000, 3000);
    SamplerVoice v{};
    v.instrument = &inst;
    smp_voice_note_on(&v, 48);
    ASSERT_EQ(v.step, 1.0f);
    EXPECT_EQ(v.loop_end, 3000) << "the voice keeps the stored loop end";
    v.gain = 1.0f;
    // The first pass takes 3001 frames and the three after it 2000 each, so the render stops
    // exactly at the end of a silent stretch.
    std::vector<float> out = render(v, 3001 + 3 * 2000, 256);
    ASSERT_EQ(v.active, 1);
    // Each entry is the length of one unbroken silence; positions 2000 to 3000 make 1001. Four
    // equal entries show that later passes are not cut short.
    std::vector<int32_t> silent_runs;
    int32_t run = 0;
    for (float x : out) {
        if (x == 0.0f) {
            run++;
        } else {
            ASSERT_EQ(x, 1.0f);
            if (run) silent_runs.push_back(run);
            run = 0;
        }
    }
    // The render ends in silence, so the last run has no sounding frame after it to close it.
    if (run) silent_runs.push_back(run);
    EXPECT_EQ(silent_runs, (std::vector<int32_t>{1001, 1001, 1001, 1001}));
    EXPECT_EQ(out[1999], 1.0f);
    EXPECT_EQ(out[3001], 1.0f) << "the wrap lands inside the data again";
}

TEST_F(Sampler, ValuesThatWouldMakePlaybackUnsafeAreLimitedAtNoteOn) {
    struct Case {
        const char *what;
        int32_t relative;
        float finetune;
        int32_t loop_type, ls, le;
        bool sounds;
    } cases[] = {
        {"relative note at the int's top", INT32_MAX, 0.0f, 0, 0, 0, false},
        {"relative note at the int's bottom", INT32_MIN, 0.0f, 0, 0, 0, false},
        {"a pitch too high for a float", 2000, 0.0f, 0, 0, 0, false},
        {"finetune beyond any int", 0, 3.0e9f, 0, 0, 0, false},
        {"finetune that is not a number", 0, NAN, 0, 0, 0, true},
        {"a loop end no float position reaches", 0, 0.0f, SMP_LOOP_FORWARD, 2, INT32_MAX, true},
        {"a ping-pong end no float position reaches", 0, 0.0f, SMP_LOOP_PINGPONG, 2, INT32_MAX, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sample *s = put_sample(&inst, 0, 10, one_value, c.loop_type, c.ls, c.le);
        // Set after put_sample because it does not take them, and before the note-on, which reads
        // them.
        s->relative_note = c.relative;
        s->finetune = c.finetune;
        SamplerVoice v{};
        v.instrument = &inst;
        smp_voice_note_on(&v, 48);
        // The limits belong to the voice's own copy. The sample keeps its values, so a song saved
        // after being played holds the same numbers.
        EXPECT_EQ(s->loop_end, c.le) << "the sample keeps what the song stores";
        EXPECT_EQ(s->relative_note, c.relative);
        int32_t heard = 0;
        // A voice that was refused at note-on renders nothing, so heard stays 0, which is what the
        // cases with sounds set to false expect. For example 2000 semitones are a factor of about
        // 2^166, beyond the range of a float.
        if (v.active) {
            ASSERT_TRUE(std::isfinite(v.step));
            v.gain = 1.0f;
            std::vector<float> out = render(v, 4096, 256);
            for (float x : out) {
                ASSERT_TRUE(std::isfinite(x));
                heard += x != 0.0f;
            }
        }
        EXPECT_EQ(heard > 0, c.sounds);
    }
}

TEST_F(Sampler, ALoopThroughAVeryLongSilenceStillComesBack) {
    // Past 2^24 a float position no longer advances by 1.0: the voice plays its loop only as
    // far as its arithmetic holds and comes back to the loop start from there.
    put_sample(&inst, 0, 10, one_value, SMP_LOOP_FORWARD, 2, INT32_MAX);
    SamplerVoice v{};
    v.instrument = &inst;
    smp_voice_note_on(&v, 48);
    ASSERT_EQ(v.step, 1.0f);
    v.gain = 1.0f;
    const int32_t limit = 1 << 24;
    std::vector<float> chunk(256);
    int64_t frame = 0, first_return = -1;
    // The loop gives up 4096 frames after the limit, so a voice that never returns is reported by
    // the checks below instead of running on.
    while (frame < (int64_t)limit + 4096 && v.active && first_return < 0) {
        // The chunk is reused, so it is cleared first; otherwise the sound of an earlier chunk
        // could be taken for the return.
        std::fill(chunk.begin(), chunk.end(), 0.0f);
        smp_voice_render(chunk.data(), &v, 256);
        for (int32_t i = 0; i < 256; i++)
            if (frame + i > 10 && chunk[i] != 0.0f && first_return < 0) first_return = frame + i;
        frame += 256;
    }
    EXPECT_EQ(v.active, 1);
    // Positions 0..2^24 (the last one when a chunk ends before it), then 2, 3, ...
    EXPECT_GE(first_return, (int64_t)limit);
    // 2^24 is a multiple of 256, so a chunk ends right before that position. That is why the
    // return may come one frame earlier than the plain count of positions suggests.
    EXPECT_LE(first_return, (int64_t)limit + 1);
}

// ---- envelopes ----

namespace {
Envelope env_of(std::vector<std::pair<int32_t, float>> pts) {
    Envelope e{};
    e.enabled = 1;
    e.point_count = (int32_t)pts.size();
    // The pairs are written as tick and value for easy reading, while the point holds the value
    // first, hence the swap.
    for (size_t i = 0; i < pts.size(); i++) e.points[i] = EnvelopePoint{pts[i].second, pts[i].first};
    // The start comes after the points are in place. A test that wants another cursor position
    // sets it on the returned envelope.
    smp_env_start(&e);
    return e;
}
// Each entry is what one tick plays, beginning with the value at the cursor before it moves. The
// envelope is taken by reference, so a second call goes on where the first stopped.
std::vector<float> steps(Envelope &e, int32_t n, int32_t key_held = 1) {
    std::vector<float> r;
    for (int32_t i = 0; i < n; i++) r.push_back(smp_env_step(key_held, &e));
    return r;
}
} // namespace

TEST(SamplerEnvelope, DisabledSingleAndEmpty) {
    Envelope e = env_of({{0, 0.25f}, {10, 0.75f}});
    e.enabled = 0;
    // A disabled envelope is a factor of 1 and its cursor stands still, so it leaves the volume
    // unchanged.
    EXPECT_EQ(smp_env_step(1, &e), 1.0f);
    EXPECT_EQ(e.tick, 0);
    Envelope one = env_of({{5, 0.4f}});
    // A single point gives its value at once, even though its tick is 5 and the cursor starts at
    // 0.
    EXPECT_EQ(steps(one, 3), std::vector<float>({0.4f, 0.4f, 0.4f}));
    Envelope none = env_of({});
    none.points[0].value = 0.9f; // stale contents of a cleared envelope are not played
    EXPECT_EQ(smp_env_step(1, &none), 0.0f);
}

TEST(SamplerEnvelope, InterpolatesAndStaysOnTheLastPoint) {
    Envelope e = env_of({{0, 0.0f}, {4, 1.0f}, {6, 0.5f}});
    // Between ticks 0 and 4 the value rises by 0.25 a tick, and between 4 and 6 it falls by 0.25.
    // After tick 6 the last value repeats.
    EXPECT_EQ(steps(e, 10), std::vector<float>({0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(SamplerEnvelope, SustainHoldsUntilNoteOff) {
    Envelope e = env_of({{0, 1.0f}, {2, 0.5f}, {4, 0.5f}, {6, 0.0f}});
    e.sustain = 1;
    e.sustain_point = 2;
    // The hold starts on the tick on which the cursor's segment begins at the sustain point.
    std::vector<float> held = steps(e, 12, 1);
    // The sustain point lies at tick 4 with 0.5, but the held value is 0.25. At tick 5 the cursor
    // is halfway between 0.5 and 0.0, and that is the first tick whose segment begins at point 2.
    EXPECT_EQ(held, std::vector<float>({1.0f, 0.75f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(e.seg_from, 2);
    int32_t t = e.tick;
    smp_env_step(1, &e);
    EXPECT_EQ(e.tick, t);
    std::vector<float> released = steps(e, 5, 0);
    // The first released tick still gives the held 0.25, as the cursor moves after the value is
    // taken; the next one reaches the last point.
    EXPECT_EQ(released, std::vector<float>({0.25f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(SamplerEnvelope, LoopJumpsBackToItsStart) {
    Envelope e = env_of({{0, 0.0f}, {2, 1.0f}, {4, 0.0f}});
    e.looped = 1;
    e.loop_start = 0;
    e.loop_end = 2;
    // The loop end at tick 4 is played and the start at tick 0 follows as a tick of its own. The
    // two zeros stand side by side and one round takes 5 ticks, not 4.
    EXPECT_EQ(steps(e, 10), std::vector<float>({0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));
}

TEST(SamplerEnvelope, IndexesFromFilesNeverLeaveThePoints) {
    struct {
        int32_t count, loop_start, loop_end, seg_from, seg_to;
    } cases[] = {{3, 0, 255, 0, 1}, {3, 200, 255, 0, 1}, {300, 0, 255, 0, 1}, {3, 0, 1, 250, 255}, {3, 0, 1, -5, -4}};
    for (auto c : cases) {
        Envelope e = env_of({{0, 0.0f}, {2, 1.0f}, {4, 0.5f}});
        // The fields are overwritten after env_of has started the envelope, which leaves the bad
        // indexes in place for the first step.
        e.point_count = c.count;
        e.looped = 1;
        e.loop_start = c.loop_start;
        e.loop_end = c.loop_end;
        e.seg_from = c.seg_from;
        e.seg_to = c.seg_to;
        // The points end at tick 4, so 2000 ticks take the cursor far beyond them and through the
        // loop handling many times.
        for (int32_t i = 0; i < 2000; i++) {
            ASSERT_TRUE(std::isfinite(smp_env_step(0, &e)));
            ASSERT_GE(e.seg_from, -5);
            ASSERT_LE(e.seg_to, 256);
        }
    }
}

TEST(SamplerEnvelope, TicksAtTheEndsOfTheRange) {
    // Points far apart: the interpolation runs across the whole range without overflow.
    Envelope wide = env_of({{INT32_MIN, 0.0f}, {INT32_MAX, 1.0f}});
    // Tick 0 lies in the middle of a span of 2^32 - 1 ticks. That span does not fit in an int32_t,
    // so the difference must be taken in a wider type.
    EXPECT_NEAR(smp_env_step(1, &wide), 0.5f, 1e-6f);
    EXPECT_EQ(wide.tick, 1);
    // A cursor at the last tick there is stays there and keeps giving the point's value.
    Envelope end = env_of({{0, 0.0f}, {INT32_MAX, 1.0f}});
    end.looped = 1;
    end.loop_start = 1;
    end.loop_end = 1;
    // Two ticks are enough to reach the largest one; the four steps check that the cursor does not
    // go past it and wrap to a negative tick.
    end.tick = INT32_MAX - 1;
    for (int32_t i = 0; i < 4; i++) ASSERT_NEAR(smp_env_step(0, &end), 1.0f, 1e-6f);
    EXPECT_EQ(end.tick, INT32_MAX);
}

// ---- the plugin ----

TEST_F(SamplerPlugin, InitFillsTheRecord) {
    EXPECT_STREQ(p->name, "Sampler");
    EXPECT_STREQ(p->path, "q4:sampler");
    EXPECT_EQ(p->type, Q4_TYPE_SAMPLER);
    EXPECT_EQ(p->active, 1);
    ASSERT_EQ(p->param_count, 1);
    EXPECT_STREQ(p->params[0]->name, "Volume");
    EXPECT_STREQ(p->params[0]->label, "Volume");
    EXPECT_EQ(p->params[0]->min, 0.0f);
    EXPECT_EQ(p->params[0]->max, 5.0f);
    EXPECT_EQ(p->params[0]->kind, 1);
    EXPECT_EQ(p->tick, smp_plugin_tick);
    EXPECT_EQ(p->get_param(p, 0), 1.0f);
    // The instance number is the index into the state table, and the plugin's own state is the
    // entry found there.
    EXPECT_EQ(smp_state_table[p->instance], smp_state_of(p));
    EXPECT_EQ(smp_init_instruments, smp_init_instruments); // linked
    EXPECT_EQ(smp_plugin_init(nullptr), 0);
}

TEST_F(SamplerPlugin, ParameterText) {
    struct {
        float v;
        const char *text;
    } cases[] = {{1.0e30f, "2000000000%"}, {-1.0e30f, "-2000000000%"}, {1.0f, "100%"},
                 {0.456f, "45%"},          {5.0f, "500%"},                {0.0f, "0%"}};
    for (auto c : cases) {
        p->set_param(p, 0, c.v);
        // The value is stored as given, even beyond the declared maximum of 5; only the text is
        // limited.
        EXPECT_EQ(p->get_param(p, 0), c.v);
        // The percentage is cut, not rounded: 0.456 gives 45. Huge values stop at 2000000000,
        // which still fits in an int32_t.
        EXPECT_STREQ(p->param_text(p, 0), c.text);
    }
    // There is one parameter, so index 3 does not exist: reading gives 0, writing does nothing and
    // the text is that of 0.
    EXPECT_EQ(p->get_param(p, 3), 0.0f);
    p->set_param(p, 3, 2.0f);
    EXPECT_STREQ(p->param_text(p, 3), "0%");
}

TEST_F(SamplerPlugin, FirstNoteIsSilentUntilTheTickThenFadesIn) {
    put_sample(&smp_instruments[0], 0, 10000, one_value);
    cmd(Q4_CMD_INSTRUMENT, 0, 0);
    cmd(Q4_CMD_NOTE_ON, 0, 48);
    ASSERT_EQ(voice(0).active, 1);
    const float quiet = Q4_SILENCE * 32768.0f;
    work(64);
    // The voice is already active but its gain is still 0. The tick is what turns the volume into
    // a target and starts the ramp.
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(p->out_left[i], quiet);
    p->tick(p);
    work(64);
    float gain = 0.0f;
    for (int32_t i = 0; i < 64; i++) {
        // The gain is applied before it is raised, so frame 0 is silent, frame 16 is at one half
        // and frame 32 is the first at full level. 1/32 is exact in a float, which allows the
        // comparison by equality.
        float want = (Q4_SILENCE + 1.0f * gain) * 32768.0f;
        ASSERT_EQ(p->out_left[i], want) << i;
        ASSERT_EQ(p->out_right[i], want);
        if (i < 32) gain += 1.0f / 32.0f;
    }
    EXPECT_EQ(voice(0).gain, 1.0f);
    EXPECT_EQ(voice(0).ramp_left, 0);

    // Set volume 128: 0.5, reached over 32 frames.
    cmd(13, 0, 128);
    EXPECT_EQ(voice(0).volume, 0.5f);
    EXPECT_EQ(voice(0).ramp_left, 32);
    // From 1.0 to 0.5 in 32 frames is -0.015625 a frame.
    EXPECT_EQ(voice(0).ramp_step, -0.5f / 32.0f);
    // The plugin volume scales the output at once, without a ramp of its own, and it scales the
    // silence level too.
    p->set_param(p, 0, 2.0f);
    work(40);
    gain = 1.0f;
    for (int32_t i = 0; i < 40; i++) {
        ASSERT_EQ(p->out_left[i], (Q4_SILENCE + gain) * (32768.0f * 2.0f)) << i;
        if (i < 32) gain += -0.5f / 32.0f;
    }
    // A change of 0.001 or less is taken at once.
    cmd(13, 0, 128);
    EXPECT_EQ(voice(0).ramp_left, 0);
}

TEST_F(SamplerPlugin, NoteOffOnlyReleasesTheSustain) {
    put_sample(&smp_instruments[0], 0, 64, one_value, SMP_LOOP_FORWARD, 0, 64);
    cmd(Q4_CMD_INSTRUMENT, 3, 0);
    cmd(Q4_CMD_NOTE_ON, 3, 48);
    p->tick(p);
    cmd(Q4_CMD_NOTE_OFF, 3, 0);
    EXPECT_EQ(voice(3).key_held, 0);
    EXPECT_EQ(voice(3).active, 1);
    // 2560 frames go round the 64-frame loop about 40 times after the note-off, so the voice is
    // shown to go on and not merely to fade slowly.
    for (int32_t b = 0; b < 10; b++) work(256);
    EXPECT_EQ(p->out_left[255], (Q4_SILENCE + 1.0f) * 32768.0f);
    EXPECT_EQ(trace(), "note off! 3\n");
}

TEST_F(SamplerPlugin, ThirtyTwoVoicesSumAndOthersAreIgnored) {
    put_sample(&smp_instruments[1], 0, 20000, one_value);
    for (int32_t v = 0; v < 32; v++) {
        cmd(Q4_CMD_INSTRUMENT, v, 1);
        // The notes differ in pitch, but the sample is 1.0 throughout, so each voice adds the same
        // amount and the sum stays predictable.
        cmd(Q4_CMD_NOTE_ON, v, 48 + (v % 5));
    }
    // Voice 32 and a negative voice number are not voices; unknown commands do nothing.
    EXPECT_EQ(p->command(p, Q4_CMD_NOTE_ON, (32 << 16) + 48), 1);
    // The argument -1 stands for voice -1 after the shift. The key_held check and the empty trace
    // below show that it released no voice.
    EXPECT_EQ(p->command(p, Q4_CMD_NOTE_OFF, -1), 1);
    EXPECT_EQ(p->command(p, 99, 0), 1);
    EXPECT_EQ(p->command(p, Q4_CMD_END_OF_BLOCK, 0), 1);
    p->tick(p);
    work(64);
    // After 64 frames the 32-frame ramps are over, so each voice adds exactly 1.0.
    EXPECT_EQ(p->out_left[63], (Q4_SILENCE + 32.0f) * 32768.0f);
    for (int32_t v = 0; v < 32; v++) EXPECT_EQ(voice(v).key_held, 1);
    EXPECT_EQ(trace(), "");
}

TEST_F(SamplerPlugin, SilentNotes) {
    Instrument *in = &smp_instruments[2];
    put_sample(in, 0, 100, one_value);
    Sample *empty = smp_new_sample(in, 1); // no data
    // A length without data: the note must be refused because of the missing buffer, which the
    // length alone does not reveal.
    empty->length = 100;
    in->keymap[50] = 1;
    in->keymap[51] = 9; // empty slot
    in->keymap[52] = 300; // out of range
    cmd(Q4_CMD_NOTE_ON, 0, 48); // no instrument yet
    EXPECT_EQ(voice(0).active, 0);
    cmd(Q4_CMD_INSTRUMENT, 0, 2);
    for (int32_t n : {50, 51, 52}) {
        cmd(Q4_CMD_NOTE_ON, 0, n);
        EXPECT_EQ(voice(0).active, 0) << n;
    }
    cmd(Q4_CMD_NOTE_ON, 0, 48);
    // Note 48 still maps to slot 0, so the refusals above came from the slots and not from the
    // instrument.
    EXPECT_EQ(voice(0).active, 1);
    in->keymap[50] = in->keymap[51] = in->keymap[52] = 0;
}

TEST_F(SamplerPlugin, VoiceEndsAndTheRenderAllocatesNothing) {
    put_sample(&smp_instruments[0], 0, 300, one_value);
    put_sample(&smp_instruments[0], 1, 300, ramp_value, SMP_LOOP_PINGPONG, 10, 200);
    smp_instruments[0].keymap[60] = 1;
    // Counted after the samples were made, so that what remains is commands, ticks and rendering.
    // These run on the audio thread, where an allocation could block.
    int64_t calls = mem_alloc_calls();
    cmd(Q4_CMD_INSTRUMENT, 0, 0);
    cmd(Q4_CMD_INSTRUMENT, 1, 0);
    cmd(Q4_CMD_NOTE_ON, 0, 48);
    cmd(Q4_CMD_NOTE_ON, 1, 60);
    for (int32_t b = 0; b < 4; b++) {
        p->tick(p);
        work(256);
    }
    cmd(Q4_CMD_NOTE_OFF, 1, 0);
    work(100);
    EXPECT_EQ(mem_alloc_calls(), calls);
    EXPECT_EQ(voice(0).active, 0); // 300 frames at step 1 are over after 1024
    EXPECT_EQ(voice(1).active, 1);
    smp_instruments[0].keymap[60] = 0;
    trace();
}

TEST_F(SamplerPlugin, ReplacingASampleStopsTheVoicesOnIt) {
    Instrument *in = &smp_instruments[4];
    put_sample(in, 0, 1000, one_value);
    put_sample(in, 1, 1000, one_value);
    in->keymap[49] = 1;
    cmd(Q4_CMD_INSTRUMENT, 0, 4);
    cmd(Q4_CMD_INSTRUMENT, 1, 4);
    cmd(Q4_CMD_NOTE_ON, 0, 48);
    cmd(Q4_CMD_NOTE_ON, 1, 49);
    // The old sample is released by this call, so the voice on it must stop and forget its data
    // pointer. Voice 1 plays slot 1 and is left alone.
    smp_new_sample(in, 0);
    EXPECT_EQ(voice(0).active, 0);
    EXPECT_EQ(voice(0).data, nullptr);
    EXPECT_EQ(voice(1).active, 1);

    // While an instrument is being changed no note starts on it.
    smp_silence_instrument(4);
    EXPECT_EQ(voice(1).active, 0);
    cmd(Q4_CMD_NOTE_ON, 1, 49);
    EXPECT_EQ(voice(1).active, 0);
    smp_unsilence_instrument(4);
    cmd(Q4_CMD_NOTE_ON, 1, 49);
    EXPECT_EQ(voice(1).active, 1);
    smp_release_samples(in);
    EXPECT_EQ(voice(1).active, 0);
    in->keymap[49] = 0;
}

TEST_F(SamplerPlugin, SamplesReplacedWhileAnotherThreadPlays) {
    // The audio side renders and starts notes while this thread swaps and clears samples;
    // the sanitizer build turns any use of released data into a failure.
    Instrument *in = &smp_instruments[6];
    put_sample(in, 0, 4096, one_value, SMP_LOOP_FORWARD, 0, 4096);
    in->sample_count = 1;
    std::atomic<int32_t> stop{0};
    std::thread audio([&] {
        int32_t n = 0;
        while (!stop.load()) {
            // The voices are taken in turn, so before long all 32 read this sample and a swap
            // meets many of them at once.
            p->command(p, Q4_CMD_INSTRUMENT, ((n % 32) << 16) + 6);
            p->command(p, Q4_CMD_NOTE_ON, ((n % 32) << 16) + 48);
            p->tick(p);
            p->work(p, p->out_left, p->out_right, 256);
            n++;
        }
    });
    for (int32_t i = 0; i < 300; i++) {
        if (i % 3 == 2) {
            // Clearing and taking a new sample are called without silencing first; they must keep
            // the audio thread off the released data by themselves.
            smp_clear_instrument(in);
        } else {
            Sample *s = smp_new_sample(in, 0);
            // The buffer is filled before the instrument is silenced, which keeps the silent
            // stretch short.
            float *d = smp_alloc_sample_data(4096);
            for (int32_t k = 0; k < 4096; k++) d[k] = 0.5f;
            // The fields are set one by one, so a note starting in between could see the data
            // without its length and loop. Silencing keeps notes out until the sample is complete.
            smp_silence_instrument(6);
            s->data = s->data_right = d;
            s->length = 4096;
            s->loop_type = SMP_LOOP_FORWARD;
            s->loop_end = 4096;
            s->volume = 1.0f;
            in->sample_count = 1;
            smp_unsilence_instrument(6);
        }
    }
    stop = 1;
    // The thread is joined before the samples are released and the output is read, because it uses
    // both.
    audio.join();
    smp_release_samples(in);
    for (int32_t i = 0; i < 256; i++) ASSERT_TRUE(std::isfinite(p->out_left[i]));
}

TEST_F(SamplerPlugin, DeletedInstanceIsReleased) {
    // Kept in a local because p must not be used once the plugin is deleted.
    int32_t instance = p->instance;
    ASSERT_NE(smp_state_table[instance], nullptr);
    plug_delete(plug_get_count() - 1);
    EXPECT_EQ(smp_state_table[instance], nullptr);
    // A new sampler still works after one was deleted.
    ASSERT_EQ(plug_add_sampler(), 1);
    Plugin *q = plug_at(plug_get_count() - 1);
    EXPECT_EQ(q->active, 1);
    EXPECT_NE(smp_state_of(q), nullptr);
}
