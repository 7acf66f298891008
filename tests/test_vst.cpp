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
#include "session/song_life.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"
#include "support.h"
#include "vst/vst.h"

namespace fs = std::filesystem;

// The test plug-ins' record of what the host did (tests/vst/q4test_vst.c).
struct Q4TestVstLog {
    int32_t ops[512];
    intptr_t op_values[512];
    int32_t op_indexes[512];
    float op_floats[512];
    int32_t op_count;
    VstMidiEvent events[512];
    int32_t event_count;
    int32_t batches;
    int32_t largest_batch;
    int32_t replacing_calls, process_calls, edit_idles, set_param_calls, chunk_sets;
    int32_t closed;
    intptr_t answers[32];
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
        for (const char *n : {"synth", "fx", "crash_entry", "crash_open", "hang_open"})
            fs::copy_file(std::string(Q4_VST_TEST_PLUGINS "/q4test_vst_") + n + ".so",
                          folder + "/plugins/q4test_vst_" + n + ".so");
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
    EXPECT_EQ(p->has_chunk, 1);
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
        {21, 0, "opcode 1000"},      {22, 0, "sample rate (not answered)"},
        {23, 0, "vendor string"},    {24, 0, "product string"},    {26, 0, "automate"},
        {27, 0, "automate from inside the entry point"},
    };
    for (auto &c : cases) EXPECT_EQ(l->answers[c.index], c.want) << c.what;
    EXPECT_STREQ(l->vendor, "Steinberg");
    EXPECT_STREQ(l->product, "Cubase VST");
    EXPECT_EQ(l->answers[25], 1);
    EXPECT_EQ(l->time_plain.flags, 0);
    EXPECT_EQ(l->time_plain.tempo, 0.0);
    EXPECT_EQ(l->time_plain.samplePos, 0.0);
    EXPECT_EQ(l->time_plain.sampleRate, 44100.0);
    EXPECT_EQ(l->time_plain.ppqPos, 0.0);
    EXPECT_EQ(l->time_tempo.flags, kVstTempoValid);
    EXPECT_EQ(l->time_tempo.tempo, 125.0);
    EXPECT_EQ(l->time_tempo.samplePos, 0.0);
    // The tempo follows the song's.
    play_set_bpm(140);
    VstEffect *e = vst_instance_of(p)->effect.load();
    EXPECT_EQ(vst_host_callback(e, audioMasterTempoAt, 0, 0, nullptr, 0.0f), 1400000);
    auto *t = (VstTimeInfo *)vst_host_callback(e, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tempo, 140.0);
    EXPECT_EQ(vst_find_plugin(e), p);
}

TEST_F(Vst, AutomateSelectsTheParameterFromEitherThread) {
    int32_t slot = add("synth");
    Plugin *p = plug_at(slot);
    VstEffect *e = vst_instance_of(p)->effect.load();
    plug_cur_cparam = 0;
    EXPECT_EQ(vst_host_callback(e, audioMasterAutomate, 2, 0, nullptr, 0.7f), 0);
    EXPECT_EQ(plug_cur_cparam, plug_find_cparam(p, 2));
    EXPECT_NE(plug_cur_cparam, 0);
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
    EXPECT_EQ(p->get_param(p, 7), 0.0f);
}

struct Midi {
    int status, data1, data2;
};

TEST_F(Vst, NotesBecomeMidiEventsInOrder) {
    Plugin *p = add_connected_synth();
    Q4TestVstLog *l = log(p);
    ASSERT_TRUE(l);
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
    std::vector<Midi> want = {{0x90, 60, 127}, {0x80, 60, 0}, {0x90, 62, 127}, {0x93, 32, 127}, {0x83, 32, 0},
                              {0x91, 40, 127}, {0x91, 40, 0}, {0x95, 50, 127}, {0x85, 50, 0}};
    ASSERT_EQ(l->event_count, (int32_t)want.size());
    EXPECT_EQ(l->batches, 1);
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
    for (int32_t i = 0; i < 2000; i++) p->command(p, Q4_CMD_NOTE_ON, ((i % 4) << 16) + 30 + i % 50);
    for (int32_t v = 0; v < 4; v++) p->command(p, Q4_CMD_NOTE_OFF, v << 16);
    stop = true;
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
    // An effect is sent no MIDI.
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block();
    EXPECT_EQ(l->batches, 0);
}

TEST_F(Vst, TextsThatFillTheirBuffersAreCut) {
    Plugin *p = plug_at(add("fx"));
    ASSERT_EQ(p->param_count, 2);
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
    EXPECT_NE(ba.find("Q4CHUNK"), std::string::npos);
    EXPECT_EQ(q->chunk, nullptr); // the save's copy is released once written
}

TEST_F(Vst, ANameFromTheSongIsReleasedOnceWithThePlugin) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    ASSERT_EQ(plug_set_name(plug_at(s), "My lead"), 1);
    std::string a = folder + "/named.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    song_new();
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

TEST_F(Vst, ASongNamingAMissingPlugInIsRefusedBeforeAnythingChanges) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    std::string a = folder + "/a.q4s";
    ASSERT_EQ(file_save_song(a.c_str()), 1) << file_error();
    fs::remove(folder + "/plugins/q4test_vst_synth.so");
    char why[512];
    EXPECT_EQ(file_check_song(a.c_str(), why, sizeof why), 0);
    EXPECT_NE(std::string(why).find("q4test_vst_synth.so"), std::string::npos) << why;
    EXPECT_EQ(plug_get_count(), 2);
    EXPECT_STREQ(plug_at(1)->name, "Q4 Test Synth");
}

TEST_F(Vst, PlugInsThatCrashOrHangAreRefusedAndTheTrackerGoesOn) {
    int32_t s = add("synth");
    plug_connect(s, 0);
    vst_set_probe_timeout_ms(1500);
    std::ofstream(folder + "/plugins/noentry.so") << "not a library";
    struct Case {
        const char *file;
        const char *says;
    } cases[] = {
        {"q4test_vst_crash_entry.so", "crashed while in its entry point"},
        {"q4test_vst_crash_open.so", "while being opened"},
        {"q4test_vst_hang_open.so", "did not finish within 2 seconds while being opened"},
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
    // The open song plays on.
    Plugin *p = plug_at(1);
    p->command(p, Q4_CMD_NOTE_ON, 60);
    block(16);
    EXPECT_GT(p->out_left[0], 8000.0f);
}
