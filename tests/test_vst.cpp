// VST 2 hosting with our own test plug-ins: the open order, parameters, the note queue, the
// processing calls and scaling, the host callback, chunks, deletion, texts cut to their
// buffers, and plug-ins that crash or hang while they are tried.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "player/render.h"
#include "session/song_life.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_placeholder.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"

namespace fs = std::filesystem;

// The test plug-ins' record of what the host did (tests/vst/q4test_vst.c).
struct Q4TestVstLog {
    // Entry i of the four op arrays belongs to one call from the host, so op_values[3] and
    // op_floats[2] are read together with ops[3] and ops[2]. The arrays hold 512 entries, and
    // op_count says how many of them may be read.
    int32_t ops[512];
    intptr_t op_values[512];
    int32_t op_indexes[512];
    float op_floats[512];
    int32_t op_count;
    // Events are appended across deliveries, not restarted with each block: after a first batch of
    // 32, the next event is found at events[32].
    VstMidiEvent events[512];
    int32_t event_count;
    int32_t batches;
    int32_t largest_batch;
    int32_t replacing_calls, process_calls, edit_idles, set_param_calls, chunk_sets;
    int32_t closed;
    // The index is a case number agreed with the test plug-in, not a host opcode: answers[16], for
    // instance, holds what came back for opcode 5.
    intptr_t answers[32];
    // time_plain is the answer to a request without the tempo flag, time_tempo the answer to one
    // with it.
    VstTimeInfo time_plain, time_tempo;
    char vendor[64], product[64];
    float params[3];
    int32_t held;
};

class Vst : public ::testing::Test {
  protected:
    std::string folder;
    void SetUp() override {
        test_engine_reset();
        vst_forget_checks();
        vst_set_probe_timeout_ms(10000);
        folder = test_temp_dir("vst");
        fs::create_directories(folder + "/plugins");
        for (const char *n : {"synth", "fx", "crash_entry", "crash_open", "hang_open", "many"})
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + Q4_LIB,
                          folder + "/plugins/q4test_vst_" + n + Q4_LIB);
        plug_set_start_folder(folder.c_str());
    }
    void TearDown() override {
        for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
        plug_set_start_folder(Q4_RUN_DIR);
        vst_set_probe_timeout_ms(10000);
    }
    // Adds a test plug-in and returns its slot.
    int32_t add(const char *variant) {
        std::string name = std::string("q4test_vst_") + variant + ".so";
        int32_t before = plug_get_count();
        EXPECT_EQ(plug_add_from_file(name.c_str()), 1) << plug_module_error();
        EXPECT_EQ(plug_get_count(), before + 1);
        // A new plugin counts as rendered until the first block is over.
        block(1);
        return plug_get_count() - 1;
    }
    // The test synth, added and connected to the Master.
    Plugin *add_connected_synth() {
        int32_t s = add("synth");
        plug_connect(s, 0);
        return plug_at(s);
    }
    Q4TestVstLog *log(Plugin *p) {
        auto fn = (Q4TestVstLog * (*)(VstEffect *)) plat_lib_own_symbol((PlatLib *)p->module, "q4test_vst_log");
        VstInstance *r = vst_instance_of(p);
        return fn && r ? fn(r->effect.load()) : nullptr;
    }
    int live(Plugin *p) {
        auto fn = (int (*)())plat_lib_own_symbol((PlatLib *)p->module, "q4test_vst_live");
        return fn ? fn() : -1;
    }
    void block(int32_t frames = 256) {
        Plugin *m = plug_at(0);
        m->work(m, m->out_left, m->out_right, frames);
    }
};

TEST_F(Vst, OpensInOrderAndRegistersItsParameters) {
    Plugin *p = plug_at(add("synth"));
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    std::vector<int32_t> want = {effOpen, effSetProgram, effSetSampleRate, effSetBlockSize, effMainsChanged};
    for (int32_t i = 0; i < 3; i++) {
        want.push_back(effGetParamName);
        want.push_back(effCanBeAutomated);
    }
    want.push_back(effGetProductString);
    ASSERT_GE(l->op_count, (int32_t)want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(l->ops[i], want[i]) << i;
    EXPECT_EQ(l->op_values[1], 0);                 // program 0
    EXPECT_EQ(l->op_floats[2], 44100.0f);          // the output rate
    EXPECT_EQ(l->op_values[3], 256);               // the block size
    EXPECT_EQ(l->op_values[4], 1);                 // mains on
    EXPECT_EQ(l->op_indexes[7], 1);                // the second parameter's name
    EXPECT_STREQ(p->name, "Q4 Test Synth");
    EXPECT_EQ(p->type, Q4_TYPE_GENERATOR);
    EXPECT_EQ(p->active, 1);
    // Its chunk goes into the song's extension block, not the format's chunk block.
    EXPECT_EQ(p->has_chunk, 0);
    EXPECT_EQ(vst_keeps_chunk(p), 1);
    EXPECT_EQ(p->saved_param_count, 0);
    ASSERT_EQ(p->param_count, 3);
    const char *names[] = {"Gain", "Cutoff", "Mode"};
    for (int32_t i = 0; i < 3; i++) {
        PluginParam *d = p->params[i];
        EXPECT_STREQ(d->name, names[i]);
        EXPECT_STREQ(d->label, names[i]);
        EXPECT_NE(d->name, d->label);
        EXPECT_EQ(d->min, 0.0f);
        EXPECT_EQ(d->max, 1.0f);
        EXPECT_EQ(d->kind, Q4_PARAM_WHEEL);
        EXPECT_EQ(d->automatable, i != 2);
    }
    // The entry point taken is VSTPluginMain: the library's "main" returns nothing.
    Plugin *fx = plug_at(add("fx"));
    EXPECT_EQ(fx->type, Q4_TYPE_EFFECT);
    EXPECT_EQ(fx->has_chunk, 0);
}

TEST_F(Vst, HostCallbackAnswers) {
    Plugin *p = plug_at(add("synth"));
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    struct {
        int index;
        intptr_t want;
        const char *what;
    } cases[] = {
        {0, 5, "version"},           {1, 523619, "current id"},     {2, 0, "idle"},
        {3, 0, "pin connected"},     {4, 1, "want MIDI"},          {5, 1250000, "tempo at, 125 BPM"},
        {6, 5000, "vendor version"}, {7, 1, "language"},           {8, 0, "update display"},
        {9, 1, "sendVstEvents"},     {10, 1, "sendVstMidiEvent"},  {11, 1, "sendVstTimeInfo"},
        {12, -1, "acceptIOChanges"}, {13, -1, "supplyIdle"},       {14, -1, "asyncProcessing"},
        {15, 0, "unknown can-do"},   {16, 0, "opcode 5"},          {17, 0, "opcode 9"},
        {18, 0, "opcode 35"},        {19, 0, "opcode 43"},         {20, 0, "negative opcode"},
        {21, 0, "opcode 1000"},      {22, 44100, "sample rate"},   {28, 256, "block size"},
        {23, 0, "vendor string"},    {24, 0, "product string"},    {26, 0, "automate"},
        {27, 0, "automate from inside the entry point"},
    };
    for (auto &c : cases) EXPECT_EQ(l->answers[c.index], c.want) << c.what;
    EXPECT_STREQ(l->vendor, "Steinberg");
    EXPECT_STREQ(l->product, "Cubase VST");
    EXPECT_EQ(l->answers[25], 1);
    // Asked before anything plays: the start of the song, stopped, with tempo and metre.
    const int32_t valid = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    for (const VstTimeInfo *t : {&l->time_plain, &l->time_tempo}) {
        EXPECT_EQ(t->flags, valid);
        EXPECT_EQ(t->tempo, 125.0);
        EXPECT_EQ(t->samplePos, 0.0);
        EXPECT_EQ(t->sampleRate, 44100.0);
        EXPECT_EQ(t->ppqPos, 0.0);
        EXPECT_EQ(t->timeSigNumerator, 4);
        EXPECT_EQ(t->timeSigDenominator, 4);
    }
    // The tempo follows the song's; the record changes only when a block is rendered.
    play_set_bpm(140);
    VstEffect *e = vst_instance_of(p)->effect.load();
    EXPECT_EQ(vst_host_callback(e, audioMasterTempoAt, 0, 0, nullptr, 0.0f), 1400000);
    auto *t = (VstTimeInfo *)vst_host_callback(e, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tempo, 125.0);
    plug_connect(plug_index_of(p), 0);
    block(64);
    EXPECT_EQ(t->tempo, 140.0);
    EXPECT_EQ(vst_find_plugin(e), p);
}

TEST_F(Vst, TimeInfoFollowsThePlayerOnTheAudioThread) {
    Plugin *p = add_connected_synth();
    VstEffect *e = vst_instance_of(p)->effect.load();
    auto *t = (VstTimeInfo *)vst_host_callback(e, audioMasterGetTime, 0, 0, nullptr, 0.0f);
    ASSERT_TRUE(t);
    std::vector<uint32_t> pcm(44100);
    play_start_song();
    mix_render(pcm.data(), 256);
    EXPECT_TRUE(t->flags & kVstTransportPlaying);
    EXPECT_TRUE(t->flags & kVstTransportChanged) << "the first block after the start";
    mix_render(pcm.data(), 256);
    EXPECT_FALSE(t->flags & kVstTransportChanged);
    // Each second at 125 BPM, 6 ticks a row and 4 rows a beat is 25/12 beats, and the sample
    // position moves by the frames played (within a tick, 882 frames). The first row plays
    // at the first tick after the start, so the count starts there.
    mix_render(pcm.data(), 44100);
    double ppq = t->ppqPos, pos = t->samplePos;
    EXPECT_GT(ppq, 1.5);
    EXPECT_EQ(t->barStartPos, 0.0);
    for (int32_t second = 1; second <= 3; second++) {
        mix_render(pcm.data(), 44100);
        EXPECT_NEAR(t->ppqPos - ppq, second * 125.0 / 60.0, 0.05) << second;
        EXPECT_NEAR(t->samplePos - pos, second * 44100.0, 882.0) << second;
        EXPECT_EQ(t->barStartPos, 4.0 * std::floor(t->ppqPos / 4.0)) << second;
    }
    EXPECT_GE(t->barStartPos, 4.0);
    play_stop();
    mix_render(pcm.data(), 256);
    EXPECT_FALSE(t->flags & kVstTransportPlaying);
    EXPECT_TRUE(t->flags & kVstTransportChanged);
}

TEST_F(Vst, AutomateSelectsTheParameterFromEitherThread) {
    int32_t slot = add("synth");
    Plugin *p = plug_at(slot);
    VstEffect *e = vst_instance_of(p)->effect.load();
    // Starting from 0, the Master's volume, makes the change visible. The callback gets the
    // plug-in's own parameter index, and plug_find_cparam turns plugin and index into the number
    // that plug_cur_cparam holds.
    plug_cur_cparam = 0;
    EXPECT_EQ(vst_host_callback(e, audioMasterAutomate, 2, 0, nullptr, 0.7f), 0);
    EXPECT_EQ(plug_cur_cparam, plug_find_cparam(p, 2));
    EXPECT_NE(plug_cur_cparam, 0);
    // The thread is joined before the value is read, so the read comes after the write.
    std::thread([&] { vst_host_callback(e, audioMasterAutomate, 1, 0, nullptr, 0.1f); }).join();
    EXPECT_EQ(plug_cur_cparam, plug_find_cparam(p, 1));
    // An effect that belongs to no plugin changes nothing.
    VstEffect stranger{};
    int32_t before = plug_cur_cparam;
    EXPECT_EQ(vst_host_callback(&stranger, audioMasterAutomate, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(plug_cur_cparam, before);
}

TEST_F(Vst, ParametersRoundTripAndRepeatsAreNotSent) {
    Plugin *p = plug_at(add("synth"));
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    // Calls are counted from here, so those made while the plug-in was opened do not matter.
    // Setting 0.3 twice adds one call and 0.75 a second, which gives calls + 2.
    int32_t calls = l->set_param_calls;
    p->set_param(p, 1, -1000.0f); // the value every parameter starts from: not sent
    EXPECT_EQ(l->set_param_calls, calls);
    p->set_param(p, 1, 0.3f);
    p->set_param(p, 1, 0.3f);
    EXPECT_EQ(l->set_param_calls, calls + 1);
    EXPECT_EQ(p->get_param(p, 1), 0.3f);
    EXPECT_STREQ(p->param_text(p, 1), "0.30"); // leading spaces removed
    p->set_param(p, 1, 0.75f);
    EXPECT_EQ(p->get_param(p, 1), 0.75f);
    EXPECT_EQ(l->set_param_calls, calls + 2);
    // Indexes outside the plug-in's parameters never reach it.
    p->set_param(p, 3, 0.5f);
    p->set_param(p, -1, 0.5f);
    EXPECT_EQ(l->set_param_calls, calls + 2);
    // Reading a parameter index that the plug-in does not have gives 0.
    EXPECT_EQ(p->get_param(p, 7), 0.0f);
}

struct Midi {
    int status, data1, data2;
};

TEST_F(Vst, NotesBecomeMidiEventsInOrder) {
    Plugin *p = add_connected_synth();
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    // The argument carries the voice in its upper 16 bits and the note in the lower ones: (3 <<
    // 16) + 32 is note 32 on voice 3. A note-off needs only the voice, as the host remembers which
    // note that voice holds.
    p->command(p, Q4_CMD_NOTE_ON, 60);             // voice 0
    p->command(p, Q4_CMD_NOTE_ON, 62);             // same voice: off 60, on 62
    p->command(p, Q4_CMD_NOTE_ON, (3 << 16) + 32); // note 32 like any other
    p->command(p, Q4_CMD_NOTE_OFF, 3 << 16);
    p->command(p, Q4_CMD_NOTE_ON, (17 << 16) + 40);
    p->command(p, Q4_CMD_NOTE_OFF, 17 << 16);      // 0x80 | 17: a note-on with velocity 0
    p->command(p, Q4_CMD_NOTE_ON, (5 << 16) + 50);
    p->command(p, Q4_CMD_NOTE_ON, (5 << 16) + 121); // not sent; 50 still gets its note-off
    p->command(p, Q4_CMD_NOTE_OFF, 6 << 16);       // holds nothing: nothing sent
    p->command(p, Q4_CMD_NOTE_ON, (40 << 16) + 60); // no such voice
    p->command(p, Q4_CMD_INSTRUMENT, 3);
    block();
    // The status byte is 0x90 or 0x80 combined by OR with the voice number. For voice 17, or 0x11,
    // both give 0x91, so only the velocity of 0 tells its release from its start. The refused
    // notes and the instrument command leave no event here.
    std::vector<Midi> want = {{0x90, 60, 127}, {0x80, 60, 0}, {0x90, 62, 127}, {0x93, 32, 127}, {0x83, 32, 0},
                              {0x91, 40, 127}, {0x91, 40, 0}, {0x95, 50, 127}, {0x85, 50, 0}};
    ASSERT_EQ(l->event_count, (int32_t)want.size());
    EXPECT_EQ(l->batches, 1);
    // The data bytes are cast to uint8_t because a plain char may be signed, and 0x90 would then
    // compare as a negative number.
    for (size_t i = 0; i < want.size(); i++) {
        const VstMidiEvent &e = l->events[i];
        EXPECT_EQ((uint8_t)e.midiData[0], want[i].status) << i;
        EXPECT_EQ((uint8_t)e.midiData[1], want[i].data1) << i;
        EXPECT_EQ((uint8_t)e.midiData[2], want[i].data2) << i;
        EXPECT_EQ(e.midiData[3], 0);
        EXPECT_EQ(e.type, kVstMidiType);
        EXPECT_EQ(e.byteSize, 24);
        EXPECT_EQ(e.deltaFrames, 0);
        EXPECT_EQ(e.flags, 0);
        EXPECT_EQ(e.noteLength, 0);
        EXPECT_EQ(e.noteOffset, 0);
        EXPECT_EQ(e.detune, 0);
        EXPECT_EQ(e.noteOffVelocity, 127);
    }
    block(); // nothing new: nothing sent
    EXPECT_EQ(l->batches, 1);
}

TEST_F(Vst, TheQueueHoldsThirtyTwoEvents) {
    Plugin *p = add_connected_synth();
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    // 20 voices, two notes each: 20 + 40 events, of which the first 32 reach the plug-in.
    for (int32_t round = 0; round < 2; round++)
        for (int32_t v = 0; v < 20; v++) p->command(p, Q4_CMD_NOTE_ON, (v << 16) + 40 + round);
    block();
    // The first round queues 20 note-ons. In the second, a voice needs a note-off and a note-on,
    // so the 12 places left are used up by voices 0 to 5, and the later events are dropped.
    ASSERT_EQ(l->event_count, 32);
    EXPECT_EQ(l->largest_batch, 32);
    for (int32_t i = 0; i < 20; i++) EXPECT_EQ((uint8_t)l->events[i].midiData[0], 0x90 | i);
    EXPECT_EQ((uint8_t)l->events[20].midiData[0], 0x80);
    EXPECT_EQ((uint8_t)l->events[21].midiData[0], 0x90);
    EXPECT_EQ((uint8_t)l->events[21].midiData[1], 41);
    // The held notes changed all the same: voice 19 now releases 41.
    p->command(p, Q4_CMD_NOTE_OFF, 19 << 16);
    block();
    ASSERT_EQ(l->event_count, 33);
    // Voice 19's note-on for 41 was among the dropped events, yet its release names 41, so the
    // held note is updated even when the queue is full. The status is 0x80 | 19 = 0x93.
    EXPECT_EQ((uint8_t)l->events[32].midiData[0], 0x80 | 19);
    EXPECT_EQ((uint8_t)l->events[32].midiData[1], 41);
}

TEST_F(Vst, NotesFromTheGuiThreadWhileTheAudioThreadRenders) {
    Plugin *p = add_connected_synth();
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) block(64);
    });
    // Only voices 0 to 3 and notes 30 to 79 are used, which gives the ranges checked below. How
    // many events arrive depends on timing, since a full queue drops some, so no exact count is
    // expected.
    for (int32_t i = 0; i < 2000; i++) p->command(p, Q4_CMD_NOTE_ON, ((i % 4) << 16) + 30 + i % 50);
    for (int32_t v = 0; v < 4; v++) p->command(p, Q4_CMD_NOTE_OFF, v << 16);
    stop = true;
    // The plug-in's record is written while rendering, so it is read only after the audio thread
    // has ended. The block that follows delivers what was still queued.
    audio.join();
    block();
    // Every event that arrived is whole: the queue was never torn between the threads.
    ASSERT_GT(l->event_count, 0);
    EXPECT_LE(l->largest_batch, VST_QUEUE);
    for (int32_t i = 0; i < l->event_count; i++) {
        const VstMidiEvent &e = l->events[i];
        int st = (uint8_t)e.midiData[0];
        ASSERT_TRUE((st & 0xF0) == 0x80 || (st & 0xF0) == 0x90) << i;
        ASSERT_LT(st & 0x0F, 4) << i;
        ASSERT_GE((int)e.midiData[1], 30) << i;
        ASSERT_LT((int)e.midiData[1], 80) << i;
        ASSERT_EQ(e.byteSize, 24) << i;
        ASSERT_EQ(e.noteOffVelocity, 127) << i;
    }
}

TEST_F(Vst, ReplacingProcessingIsChosenWhenOfferedAndOutputIsScaled) {
    Plugin *p = add_connected_synth();
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block(100);
    EXPECT_EQ(l->replacing_calls, 1);
    EXPECT_EQ(l->process_calls, 0);
    float in = Q4_SILENCE * 3.0517578125e-05f;
    float want_l = in + 0.25f * 32767.0f, want_r = in + -0.25f * 32767.0f;
    for (int32_t i = 0; i < 100; i++) {
        ASSERT_EQ(p->out_left[i], want_l) << i;
        ASSERT_EQ(p->out_right[i], want_r) << i;
    }
    // After a full block, a short one: past its frames the plug-in's buffers hold silence,
    // not the previous block's audio.
    block(256);
    block(64);
    VstInstance *r = vst_instance_of(p);
    for (int32_t i = 64; i < 256; i++) {
        ASSERT_EQ(r->in_left[i], 0.0f) << i;
        ASSERT_EQ(r->in_right[i], 0.0f) << i;
        ASSERT_EQ(r->effect_out_left[i], 0.0f) << i;
        ASSERT_EQ(r->effect_out_right[i], 0.0f) << i;
    }
}

TEST_F(Vst, AnEffectWithoutReplacingIsCalledThroughProcessOnSilence) {
    int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 1000.0f);
    int32_t f = add("fx");
    Plugin *p = plug_at(f);
    plug_connect(src, f);
    plug_connect(f, 0);
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    block(256);
    EXPECT_EQ(l->process_calls, 1);
    EXPECT_EQ(l->replacing_calls, 0);
    // The outputs are pre-filled with the silence value, and process adds to them.
    float in = 1000.0f * 3.0517578125e-05f;
    float out = Q4_SILENCE + in * 0.5f;
    float want = in + out * 32767.0f;
    for (int32_t i = 0; i < 256; i++) ASSERT_EQ(p->out_left[i], want) << i;
    // Effects get their MIDI events too.
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block();
    ASSERT_EQ(l->batches, 1);
    EXPECT_EQ((uint8_t)l->events[0].midiData[0], 0x90);
    EXPECT_EQ(l->events[0].midiData[1], 60);
}

TEST_F(Vst, TextsThatFillTheirBuffersAreCut) {
    Plugin *p = plug_at(add("fx"));
    ASSERT_EQ(p->param_count, 2);
    // One byte of the buffer is kept for the ending zero, so a text that would fill it is left
    // with VST_TEXT_BYTES - 1 characters. The short name checked last shows that its longer
    // neighbour did not run into it.
    EXPECT_EQ(std::strlen(p->name), (size_t)VST_TEXT_BYTES - 1);
    EXPECT_EQ(std::string(p->name), std::string(VST_TEXT_BYTES - 1, 'P'));
    EXPECT_EQ(std::string(p->params[1]->name), std::string(VST_TEXT_BYTES - 1, 'N'));
    EXPECT_EQ(std::string(p->param_text(p, 0)), std::string(VST_TEXT_BYTES - 1, 'D'));
    EXPECT_STREQ(p->params[0]->name, "Amount");
}

TEST_F(Vst, EditorIdleGoesOutOnEveryTenthBlock) {
    Plugin *p = plug_at(add("synth"));
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
    // add() rendered the first block after the plugin was added.
    int32_t idles[31] = {0};
    // Counting starts at 2 because block 1 is already over. The expected b / 10 is 0 up to block
    // 9, 1 from block 10 to 19, 2 up to 29 and 3 at block 30.
    for (int32_t b = 2; b <= 30; b++) {
        p->command(p, Q4_CMD_END_OF_BLOCK, 0);
        vst_gui_idle();
        idles[b] = l->edit_idles;
    }
    for (int32_t b = 2; b <= 30; b++) EXPECT_EQ(idles[b], b / 10) << "after block " << b;
}

TEST_F(Vst, DeletionClosesTheEffectAndReleasesEverything) {
    // A first add loads and keeps the library; what one plugin takes is what its deletion gives back.
    plug_delete(add("synth"));
    int64_t held = mem_not_freed_bytes();
    int32_t s = add("synth");
    Plugin *p = plug_at(s);
    // The library handle is taken while the plugin exists, as p may not be used after plug_delete.
    // The library itself stays loaded, so live_fn can still be called then.
    PlatLib *lib = (PlatLib *)p->module;
    auto live_fn = (int (*)())plat_lib_own_symbol(lib, "q4test_vst_live");
    ASSERT_TRUE(live_fn);
    int before = live_fn();
    p->command(p, Q4_CMD_NOTE_ON, 60);
    p->set_param(p, 0, 0.5f);
    EXPECT_EQ(plug_delete(s), 1);
    EXPECT_EQ(live_fn(), before - 1);
    EXPECT_EQ(mem_not_freed_bytes(), held);
    // Records come back: far more plug-ins than the 256 records can be made one after another.
    for (int32_t i = 0; i < 300; i++) {
        int32_t k = add("fx");
        ASSERT_EQ(plug_at(k)->type, Q4_TYPE_EFFECT) << i;
        plug_delete(k);
    }
    EXPECT_EQ(mem_not_freed_bytes(), held);
}

TEST_F(Vst, ChunksRoundTripThroughTheSong) {
    int32_t s = add("synth");
    Plugin *p = plug_at(s);
    plug_connect(s, 0);
    p->set_param(p, 0, 0.25f);
    p->set_param(p, 1, 0.5f);
    p->set_param(p, 2, 0.125f);
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block(64);
    std::vector<float> before(p->out_left, p->out_left + 64);
    p->command(p, Q4_CMD_NOTE_OFF, 0);
    block(64);
    std::string a = folder + "/a.q4s", b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
    play_suspended = 0;
    ASSERT_EQ(plug_get_count(), 2);
    Plugin *q = plug_at(1);
    Q4TestVstLog *l = log(q);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->chunk_sets, 1);
    EXPECT_EQ(q->get_param(q, 0), 0.25f);
    EXPECT_EQ(q->get_param(q, 1), 0.5f);
    EXPECT_EQ(q->get_param(q, 2), 0.125f);
    EXPECT_EQ(q->chunk, nullptr); // the host's loan went back
    block(1);
    q->command(q, Q4_CMD_NOTE_ON, 60);
    block(64);
    EXPECT_EQ(std::vector<float>(q->out_left, q->out_left + 64), before) << "the same sound";
    q->command(q, Q4_CMD_NOTE_OFF, 0);
    block(64);
    ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::string ba((std::istreambuf_iterator<char>(fa)), {}), bb((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_EQ(ba, bb);
    EXPECT_NE(ba.find("VSTC"), std::string::npos);
    EXPECT_NE(ba.find("Q4CHUNK"), std::string::npos);
    EXPECT_EQ(q->chunk, nullptr); // the save's copy is released once written
}

// The bytes of a saved song, and the same song as the format lays it out: without the
// extension block, which starts at the first record's tag.
static std::string test_read(const std::string &f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
static void test_write(const std::string &f, const std::string &bytes) {
    std::ofstream(f, std::ios::binary) << bytes;
}

TEST_F(Vst, ASongOfTheFormatsOwnLayoutNamingAChunkPlugInLoadsAndPlays) {
    int32_t s = add("synth");
    Plugin *p = plug_at(s);
    plug_connect(s, 0);
    p->set_param(p, 0, 0.5f);
    std::string a = folder + "/a.q4s", plain = folder + "/plain.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    std::string bytes = test_read(a);
    size_t ext = bytes.find("VSTC");
    ASSERT_NE(ext, std::string::npos);
    // Nothing of the plug-in's chunk lies before the extension block: the chunk block is empty.
    EXPECT_EQ(bytes.find("Q4CHUNK"), ext + 9);
    test_write(plain, bytes.substr(0, ext));
    char why[512];
    ASSERT_EQ(file_check_song(plain.c_str(), why, sizeof why), 1) << why;
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(plain.c_str()), 1) << file_error();
    play_suspended = 0;
    ASSERT_EQ(plug_get_count(), 2);
    Plugin *q = plug_at(1);
    EXPECT_EQ(log(q)->chunk_sets, 0);
    EXPECT_EQ(q->get_param(q, 0), 0.5f) << "the parameter block's value";
    block(1);
    q->command(q, Q4_CMD_NOTE_ON, 60);
    block(64);
    EXPECT_EQ(q->out_left[0], Q4_SILENCE * 3.0517578125e-05f + 0.125f * 32767.0f) << "a note at half gain";
}

TEST_F(Vst, ASongWithAChunkRecordInTheChunkBlockStillLoads) {
    // Songs saved before the extension block carried a chunk-keeping plug-in's chunk in the
    // chunk block, just before the names.
    int32_t s = add("synth");
    Plugin *p = plug_at(s);
    plug_connect(s, 0);
    p->set_param(p, 1, 0.75f);
    std::string a = folder + "/a.q4s", old = folder + "/old.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    std::string bytes = test_read(a);
    size_t ext = bytes.find("VSTC");
    ASSERT_NE(ext, std::string::npos);
    int32_t size = 0;
    std::memcpy(&size, bytes.data() + ext + 4, 4);
    std::string chunk = bytes.substr(ext + 9, (size_t)size - 1);
    std::string layout = bytes.substr(0, ext);
    size_t names = layout.find(std::string("\x06Master\x0dQ4 Test Synth"));
    ASSERT_NE(names, std::string::npos);
    int32_t n = (int32_t)chunk.size();
    std::string record(reinterpret_cast<const char *>(&n), 4);
    test_write(old, layout.substr(0, names) + record + chunk + layout.substr(names));
    char why[512];
    ASSERT_EQ(file_check_song(old.c_str(), why, sizeof why), 1) << why;
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(old.c_str()), 1) << file_error();
    play_suspended = 0;
    Plugin *q = plug_at(1);
    EXPECT_EQ(log(q)->chunk_sets, 1) << "the old record went to the plug-in";
    EXPECT_EQ(q->get_param(q, 1), 0.75f);
    EXPECT_STREQ(q->name, "Q4 Test Synth");
    // Saved again, it is a song of today's layout.
    std::string b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
    EXPECT_EQ(test_read(b), bytes);
}

TEST_F(Vst, ParametersPastTheBlocksAndTheBypassComeBackFromTheSong) {
    int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 1000.0f);
    int32_t s = add("many");
    Plugin *p = plug_at(s);
    ASSERT_EQ(p->param_count, 300);
    EXPECT_EQ(vst_keeps_chunk(p), 0);
    EXPECT_EQ(vst_latency(p), 64);
    plug_connect(src, s);
    plug_connect(s, 0);
    for (int32_t k = 0; k < 300; k++) p->set_param(p, k, (float)k / 512.0f);
    // Bypassed, the effect hands its input on untouched.
    vst_set_bypass(p, 1);
    block(128);
    for (int32_t i = 0; i < 128; i++) ASSERT_EQ(p->out_left[i], 1000.0f) << i;
    // The test source is no plug-in a song can name: it goes before saving.
    plug_delete(src);
    std::string a = folder + "/a.q4s", b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
    play_suspended = 0;
    Plugin *q = plug_at(1);
    for (int32_t k = 0; k < 300; k++) ASSERT_EQ(q->get_param(q, k), (float)k / 512.0f) << k;
    EXPECT_EQ(vst_bypassed(q), 1);
    ASSERT_EQ(file_save_song(b.c_str()), 1) << file_error();
    EXPECT_EQ(test_read(a), test_read(b));
    // A bypassed generator is silent.
    int32_t g = add("synth");
    Plugin *syn = plug_at(g);
    plug_connect(g, 0);
    syn->command(syn, Q4_CMD_NOTE_ON, 60);
    vst_set_bypass(syn, 1);
    block(64);
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(syn->out_left[i], Q4_SILENCE) << i;
}

TEST_F(Vst, ANameFromTheSongIsReleasedOnceWithThePlugin) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    ASSERT_EQ(plug_set_name(plug_at(s), "My lead"), 1);
    std::string a = folder + "/named.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    song_new();
    // The baseline is taken after the first song is cleared, so memory kept for the loaded library
    // is already counted. The second pass shows that loading the same name again leaves nothing
    // behind.
    int64_t held = mem_not_freed_bytes();
    for (int i = 0; i < 2; i++) {
        play_suspended = 1;
        ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
        play_suspended = 0;
        EXPECT_STREQ(plug_at(1)->name, "My lead");
        song_new();
        EXPECT_EQ(mem_not_freed_bytes(), held) << "pass " << i;
    }
}

TEST_F(Vst, ASongNamingAMissingPlugInLoadsWithAPlaceholderInItsSlot) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    std::string a = folder + "/a.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    // Renamed rather than removed: Windows keeps a loaded library's file from being deleted.
    fs::rename(folder + "/plugins/q4test_vst_synth" Q4_LIB, folder + "/plugins/gone" Q4_LIB);
    char why[512];
    EXPECT_EQ(file_check_song(a.c_str(), why, sizeof why), 1) << why;
    EXPECT_EQ(plug_get_count(), 2) << "the check changes nothing";
    EXPECT_STREQ(plug_at(1)->name, "Q4 Test Synth");
    song_new();
    play_suspended = 1;
    ASSERT_EQ(file_load_song(a.c_str()), 1) << file_error();
    play_suspended = 0;
    ASSERT_EQ(plug_get_count(), 2);
    ASSERT_NE(plug_placeholder_reason(plug_at(1)), nullptr);
    EXPECT_NE(std::string(file_placeholders()).find("q4test_vst_synth.so"), std::string::npos) << file_placeholders();
    EXPECT_STREQ(plug_at(1)->name, "Q4 Test Synth");
    EXPECT_TRUE(plug_connected(plug_at(1), plug_at(0)));
}

// The probe's limit where a case hangs on purpose: short, but under Wine a helper that crashes
// can take over a second and a half to start and end on a busy machine.
#ifdef _WIN32
constexpr int32_t SHORT_PROBE_MS = 4000;
#else
constexpr int32_t SHORT_PROBE_MS = 1500;
#endif

TEST_F(Vst, PlugInsThatCrashOrHangAreRefusedAndTheTrackerGoesOn) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    vst_set_probe_timeout_ms(SHORT_PROBE_MS);
    std::ofstream(folder + "/plugins/noentry.so") << "not a library";
    const std::string hung = "did not finish within " + std::to_string((SHORT_PROBE_MS + 999) / 1000) + " seconds while being opened";
    struct Case {
        const char *file;
        std::string says;
    } cases[] = {
        {"q4test_vst_crash_entry" Q4_LIB, "crashed while in its entry point"},
        {"q4test_vst_crash_open" Q4_LIB, "while being opened"},
        {"q4test_vst_hang_open" Q4_LIB, hung},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plug_add_from_file(c.file), 0) << c.file;
        std::string why = plug_module_error();
        EXPECT_NE(why.find(c.file), std::string::npos) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(plug_get_count(), 2);
        // The song check refuses it the same way, and the second try asks no helper again.
        int32_t params = 0, chunk = 0;
        EXPECT_EQ(plug_module_probe(c.file, &params, &chunk), 0);
        EXPECT_NE(std::string(plug_module_error()).find(c.says), std::string::npos);
    }
    EXPECT_EQ(plug_add_from_file("noentry.so"), 0);
    EXPECT_EQ(plug_get_count(), 2);
#ifndef _WIN32 // the stand-in helper is a shell script
    // A helper that reported success and then crashed: refused all the same.
    std::string helper = folder + "/late-crash-probe";
    std::ofstream(helper) << "#!/bin/sh\necho\necho 'q4-vst-probe: stage being closed'\necho 'q4-vst-probe: ok 2 0'\n"
                             "kill -SEGV $$\n";
    fs::permissions(helper, fs::perms::owner_all);
    vst_set_probe_helper(helper.c_str());
    VstCheck check;
    EXPECT_EQ(vst_check_library((folder + "/plugins/q4test_vst_fx.so").c_str(), "late.so", &check), 0);
    EXPECT_NE(std::string(check.message).find("crashed while being closed"), std::string::npos) << check.message;
    vst_set_probe_helper(nullptr);
#endif
    // The open song plays on.
    Plugin *p = plug_at(1);
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block(16);
    EXPECT_GT(p->out_left[0], 8000.0f);
}

// The folders are the plugins folder, then those of VST_PATH, then the system's own: on Linux
// where its hosts keep VST plug-ins (~/.vst, ~/.lxvst, /usr/lib/vst, ...), on Windows none
// of a fixed name (VST_PATH names them there, split at ';' as PATH is).
TEST_F(Vst, LibrariesAreFoundInThePluginsFolderFirstThenInTheVstFolders) {
    std::string home = folder + "/home", a = folder + "/va", b = folder + "/vb", sys = folder + "/sys";
    for (const std::string &d : {home + "/.vst", home + "/.lxvst", a, b, sys}) fs::create_directories(d);
    std::string lib = std::string(Q4_VST_TEST_PLUGINS) + "/q4test_vst_";
    fs::copy_file(lib + "fx" Q4_LIB, b + "/only-in-b" Q4_LIB);
    fs::copy_file(lib + "fx" Q4_LIB, a + "/in-a-and-plugins" Q4_LIB);
    fs::copy_file(lib + "synth" Q4_LIB, folder + "/plugins/in-a-and-plugins" Q4_LIB);
    fs::copy_file(lib + "fx" Q4_LIB, home + "/.lxvst/in-lxvst" Q4_LIB);
    fs::copy_file(lib + "fx" Q4_LIB, sys + "/in-sys" Q4_LIB);
    std::string saved_home = std::getenv("HOME");
    setenv("HOME", home.c_str(), 1);
#ifdef _WIN32
    setenv("VST_PATH", (a + ";relative\\folder;;" + b).c_str(), 1);
    std::vector<std::string> want = {folder + "/plugins", a, b, sys};
#else
    setenv("VST_PATH", (a + ":relative/folder::" + b).c_str(), 1);
    std::vector<std::string> want = {folder + "/plugins", a, b, home + "/.vst", home + "/.lxvst", sys};
#endif
    plug_set_system_folders(sys.c_str());
    char folders[PLUG_MAX_FOLDERS][PLUG_PATH_BYTES];
    int32_t n = plug_module_folders(folders, PLUG_MAX_FOLDERS);
    ASSERT_EQ(n, (int32_t)want.size());
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(folders[i], want[i]) << i;
#ifdef _WIN32
    // nor where a HOME of a Unix-like shell would put them
    setenv("HOME", "/home/musician", 1);
    EXPECT_EQ(plug_module_folders(folders, PLUG_MAX_FOLDERS), (int32_t)want.size());
    setenv("HOME", home.c_str(), 1);
#endif
    char out[PLUG_PATH_BYTES];
    struct Case {
        const char *path;
        std::string found; // empty: not found
    } cases[] = {
        {"only-in-b.so", b + "/only-in-b" Q4_LIB},
        {"in-a-and-plugins.so", folder + "/plugins/in-a-and-plugins" Q4_LIB},
#ifdef _WIN32
        {"in-lxvst.so", ""}, // the Linux hosts' home folders are not Windows ones
#else
        {"in-lxvst.so", home + "/.lxvst/in-lxvst" Q4_LIB},
#endif
        {"\\in-sys.dll", sys + "/in-sys" Q4_LIB},
        // Only the file part is looked up: a stored folder never leads elsewhere.
        {"../../va/only-in-b.so", b + "/only-in-b" Q4_LIB},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plug_module_resolve(c.path, out, sizeof out), c.found.empty() ? 0 : 1) << c.path;
        EXPECT_EQ(std::string(out), c.found) << c.path;
    }
    EXPECT_EQ(plug_module_resolve("nowhere.so", out, sizeof out), 0);
    EXPECT_NE(std::string(plug_module_error()).find("is not in the plugins folder"), std::string::npos);
    // A song naming a plug-in from a VST folder stores only its name and loads it again.
    ASSERT_EQ(plug_add_from_file("only-in-b.so"), 1) << plug_module_error();
    std::string song = folder + "/found.q4s";
    ASSERT_EQ(file_save_song(song.c_str()), 1) << file_error();
    EXPECT_EQ(test_read(song).find(b), std::string::npos);
    song_new();
    play_suspended = 1;
    EXPECT_EQ(file_load_song(song.c_str()), 1) << file_error();
    play_suspended = 0;
    EXPECT_EQ(plug_get_count(), 2);
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("VST_PATH");
    plug_set_system_folders("");
}

TEST_F(Vst, TheScanTriesEachLibraryOnceAndKeepsTheResultsInTheUserCache) {
    vst_set_probe_timeout_ms(SHORT_PROBE_MS);
    const std::string cache = test_cache_under(folder + "/cache", "vst-scan");
    fs::create_directories(folder + "/plugins/pack");
    fs::copy_file(std::string(Q4_VST_TEST_PLUGINS) + "/q4test_vst_fx" Q4_LIB, folder + "/plugins/pack/deep-fx" Q4_LIB);
    auto scan = [] {
        vst_forget_checks();
        int32_t total = vst_scan_begin();
        while (vst_scan_step()) {
        }
        return total;
    };
    auto find = [](const char *file) -> const VstScanEntry * {
        for (int32_t i = 0; i < vst_scan_total(); i++)
            if (std::strcmp(vst_scan_entry(i)->file, file) == 0) return vst_scan_entry(i);
        return nullptr;
    };
    EXPECT_EQ(scan(), 7);
    EXPECT_EQ(vst_scan_probed(), 7);
    EXPECT_EQ(vst_scan_known(), 7);
    const VstScanEntry *synth = find("q4test_vst_synth" Q4_LIB), *deep = find("deep-fx" Q4_LIB);
    ASSERT_TRUE(synth && deep);
    EXPECT_EQ(synth->kind, VST_CHECK_VST);
    EXPECT_EQ(synth->synth, 1);
    EXPECT_STREQ(synth->name, "Q4 Test Synth");
    EXPECT_EQ(deep->kind, VST_CHECK_VST);
    EXPECT_EQ(deep->synth, 0);
    ASSERT_TRUE(find("q4test_vst_crash_open" Q4_LIB) && find("q4test_vst_hang_open" Q4_LIB));
    EXPECT_EQ(find("q4test_vst_crash_open" Q4_LIB)->kind, VST_CHECK_REFUSED);
    EXPECT_NE(std::string(find("q4test_vst_crash_open" Q4_LIB)->message).find("crashed while being opened"), std::string::npos);
    EXPECT_NE(std::string(find("q4test_vst_hang_open" Q4_LIB)->message).find("did not finish"), std::string::npos);
    ASSERT_TRUE(fs::exists(cache)) << cache;
    // The second start tries nothing; a changed library alone is tried again, and a damaged
    // line of the cache only costs that library a new try.
    EXPECT_EQ(scan(), 7);
    EXPECT_EQ(vst_scan_probed(), 0);
    EXPECT_STREQ(find("q4test_vst_synth" Q4_LIB)->name, "Q4 Test Synth");
    std::ofstream(folder + "/plugins/pack/deep-fx" Q4_LIB, std::ios::app) << "x";
    std::ofstream(cache, std::ios::app) << "garbage\tline\n\t\t\t\n";
    EXPECT_EQ(scan(), 7);
    EXPECT_EQ(vst_scan_probed(), 1);
    EXPECT_EQ(scan(), 7);
    EXPECT_EQ(vst_scan_probed(), 0);
    // A library in a folder below the plugins folder is found by its name alone.
    EXPECT_EQ(plug_add_from_file("deep-fx.so"), 1) << plug_module_error();
}

TEST_F(Vst, MidiAPlugInSendsGoesToThePlugInsItFeedsAndLatencyIsReadAgain) {
    int32_t s = add("synth"), f = add("fx");
    plug_connect(s, f);
    plug_connect(f, 0);
    Plugin *synth = plug_at(s), *fx = plug_at(f);
    VstEffect *e = vst_instance_of(synth)->effect.load();
    VstMidiEvent m{};
    m.type = kVstMidiType;
    m.byteSize = 24;
    m.midiData[0] = (char)0x91;
    m.midiData[1] = 64;
    m.midiData[2] = 100;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = (VstEvent *)&m;
    EXPECT_EQ(vst_host_callback(e, audioMasterProcessEvents, 0, 0, &list, 0.0f), 1);
    block(64);
    Q4TestVstLog *l = log(fx);
    ASSERT_EQ(l->event_count, 1);
    EXPECT_EQ((uint8_t)l->events[0].midiData[0], 0x91);
    EXPECT_EQ(l->events[0].midiData[1], 64);
    EXPECT_EQ(l->events[0].midiData[2], 100);
    EXPECT_EQ(log(synth)->event_count, 0) << "not back to the sender";
    // A plug-in whose delay changes says so; the host reads it again.
    VstEffect *fe = vst_instance_of(fx)->effect.load();
    EXPECT_EQ(vst_latency(fx), 0);
    fe->initialDelay = 128;
    EXPECT_EQ(vst_host_callback(fe, audioMasterIOChanged, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(vst_latency(fx), 128);
}

TEST_F(Vst, QuittingClosesEveryPlugIn) {
    Plugin *a = plug_at(add("synth"));
    plug_at(add("synth"));
    int before = live(a);
    vst_close_all();
    EXPECT_EQ(live(a), before - 2);
    EXPECT_EQ(vst_instance_of(a)->effect.load(), nullptr);
    // The plugins stay in the list, silent, until the song goes.
    block(64);
}

TEST_F(Vst, TheExtensionBlockSkipsTagsItDoesNotKnowAndRefusesDamagedRecords) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    std::string a = folder + "/a.q4s", b = folder + "/b.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    std::string bytes = test_read(a);
    auto record = [](const char *tag, int32_t length, const std::string &body) {
        std::string r(tag, 4);
        r.append(reinterpret_cast<const char *>(&length), 4);
        return r + body;
    };
    struct Case {
        std::string tail;
        const char *refused; // none: loads
    } cases[] = {
        {record("NEXT", 4, std::string("\x01" "abc", 4)), nullptr},
        {record("NEXT", 40, std::string("\x01" "abc", 4)), "extension record is 40 bytes long"},
        {record("BYPS", 2, std::string("\x07\x01", 2)), "names plug-in 07, which does not exist"},
        {record("PRMX", 9, std::string("\x01\x05\x00\x00\x00\x00\x00\x00\x00", 9)), "do not follow its stored ones"},
        {std::string("VS"), "the file ends early"},
    };
    for (const Case &c : cases) {
        test_write(b, bytes + c.tail);
        char why[512];
        int32_t ok = file_check_song(b.c_str(), why, sizeof why);
        if (!c.refused) {
            EXPECT_EQ(ok, 1) << why;
        } else {
            EXPECT_EQ(ok, 0) << c.refused;
            EXPECT_NE(std::string(why).find(c.refused), std::string::npos) << why;
        }
    }
}
