// q4-vst-library-check: renders one VST 2 library for the whole-library test, either through
// the tracker's own hosting ("ours": the module loader with its probe, the wrapper, the graph
// and the render) or through a small reference host written here from the interface
// declarations alone ("ref"). Both feed the same input in the same blocks and write 4 s of
// 16-bit stereo (raw, interleaved) to OUT; the first line on standard output says how it went:
//   ok <generator|effect> <name>        refused <reason>
//
//   q4-vst-library-check ours|ref LIBRARY OUT
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "player/render.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "session/song_life.h"
#include "song/song.h"
#include "vst/vst.h"
#include "vst/vst_abi.h"

#define CHECK_RATE 44100
#define CHECK_FRAMES (4 * CHECK_RATE)
#define CHECK_TICK 882 // frames per tick at 125 BPM: both hosts cut their blocks at the ticks
#define CHECK_NOTE_OFF (2 * CHECK_RATE)
#define CHECK_PINS 128

// The effects' input: two tones and a little noise for two seconds, then silence for their tails.
static std::vector<float> check_signal() {
    std::vector<float> s(CHECK_FRAMES, 0.0f);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < CHECK_NOTE_OFF; i++) {
        seed = seed * 1664525u + 1013904223u;
        double noise = ((double)(seed >> 8) / 16777216.0) * 2.0 - 1.0;
        s[i] = (float)(0.25 * std::sin(2.0 * M_PI * 220.0 * i / CHECK_RATE) +
                       0.1 * std::sin(2.0 * M_PI * 3150.0 * i / CHECK_RATE) + 0.05 * noise);
    }
    return s;
}

// The blocks as the tracker's render cuts them: at most 256 frames, never across a tick.
static std::vector<int32_t> check_blocks() {
    std::vector<int32_t> b;
    for (int32_t t = 0; t < CHECK_FRAMES / CHECK_TICK; t++)
        for (int32_t left = CHECK_TICK; left > 0; left -= 256) b.push_back(left < 256 ? left : 256);
    return b;
}

static int check_write(const char *out, const std::vector<int16_t> &pcm) {
    FILE *f = std::fopen(out, "wb");
    if (!f) return 1;
    std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), f);
    std::fclose(f);
    return 0;
}

// ---- the reference host ----

static VstTimeInfo ref_time;

static intptr_t ref_callback(VstEffect *, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return (intptr_t)&ref_time;
    case audioMasterGetSampleRate: return CHECK_RATE;
    case audioMasterGetBlockSize: return 256;
    case audioMasterWantMidi: return 1;
    case audioMasterIOChanged: return 1;
    case audioMasterGetVendorString: std::strcpy((char *)ptr, "Reference"); return 1;
    case audioMasterGetProductString: std::strcpy((char *)ptr, "Reference host"); return 1;
    case audioMasterCanDo: {
        const char *q = (const char *)ptr;
        return q && (!std::strcmp(q, "sendVstEvents") || !std::strcmp(q, "sendVstMidiEvent") ||
                     !std::strcmp(q, "sendVstTimeInfo"))
                   ? 1
                   : 0;
    }
    default: return 0;
    }
}

static void ref_note(VstEffect *e, int status, int note, int velocity) {
    static VstMidiEvent m;
    static VstEvents list;
    std::memset(&m, 0, sizeof m);
    m.type = kVstMidiType;
    m.byteSize = 24;
    m.midiData[0] = (char)status;
    m.midiData[1] = (char)note;
    m.midiData[2] = (char)velocity;
    list.numEvents = 1;
    list.events[0] = (VstEvent *)&m;
    e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
}

static int ref_run(const char *lib, const char *out) {
    ref_time.sampleRate = CHECK_RATE;
    ref_time.tempo = 125.0;
    ref_time.timeSigNumerator = ref_time.timeSigDenominator = 4;
    ref_time.flags = kVstTempoValid | kVstTimeSigValid;
    void *h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::printf("refused cannot be loaded: %s\n", dlerror());
        return 0;
    }
    VstEntryFn entry = (VstEntryFn)dlsym(h, "VSTPluginMain");
    if (!entry) entry = (VstEntryFn)dlsym(h, "main");
    VstEffect *e = entry ? entry(ref_callback) : nullptr;
    if (!e || e->magic != VST_EFFECT_MAGIC) {
        std::printf("refused no effect\n");
        return 0;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetProgram, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, (float)CHECK_RATE);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    bool synth = (e->flags & effFlagsIsSynth) != 0;
    if (e->numInputs > CHECK_PINS || e->numOutputs > CHECK_PINS) {
        std::printf("refused too many pins\n");
        return 0;
    }
    static float in[CHECK_PINS][256], outb[CHECK_PINS][256];
    float *ins[CHECK_PINS], *outs[CHECK_PINS];
    for (int c = 0; c < CHECK_PINS; c++) {
        ins[c] = in[c];
        outs[c] = outb[c];
    }
    std::vector<float> sig = check_signal();
    std::vector<int16_t> pcm;
    pcm.reserve(2 * CHECK_FRAMES);
    int32_t at = 0;
    if (synth) ref_note(e, 0x90, 48, 127);
    for (int32_t n : check_blocks()) {
        if (synth && at == CHECK_NOTE_OFF) ref_note(e, 0x80, 48, 0);
        std::memset(in, 0, sizeof in);
        std::memset(outb, 0, sizeof outb);
        if (!synth)
            for (int32_t i = 0; i < n; i++) in[0][i] = in[1][i] = sig[at + i];
        if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
            e->processReplacing(e, ins, outs, n);
        else if (e->process)
            e->process(e, ins, outs, n);
        int32_t chans = e->numOutputs < 2 ? e->numOutputs : 2;
        for (int32_t i = 0; i < n; i++)
            for (int32_t c = 0; c < 2; c++) {
                float v = c < chans ? outb[c][i] : 0.0f;
                double s = std::floor((double)v * 32767.0 + 0.5);
                if (!(s == s)) s = 0;
                pcm.push_back((int16_t)(s > 32767 ? 32767 : (s < -32768 ? -32768 : s)));
            }
        at += n;
    }
    char name[256] = {0};
    e->dispatcher(e, effGetProductString, 0, 0, name, 0.0f);
    name[255] = 0;
    std::printf("ok %s %s\n", synth ? "generator" : "effect", name);
    std::fflush(stdout);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return check_write(out, pcm);
}

// ---- the tracker's hosting ----

static std::vector<float> ours_signal;
static int32_t ours_at;

static int32_t ours_source_init(Plugin *p) {
    static char name[] = "Signal";
    p->name = name;
    p->type = Q4_TYPE_GENERATOR;
    p->active = 1;
    return 1;
}
static int32_t ours_source_command(Plugin *, int32_t, int32_t) { return 1; }
static int32_t ours_source_work(Plugin *p, float *left, float *right, int32_t n) {
    // At graph scale: the wrapper's 1/32768 gives the plug-in the signal itself.
    for (int32_t i = 0; i < n; i++) left[i] = right[i] = ours_signal[ours_at + i] * 32768.0f;
    p->rendered = 1;
    return 1;
}

static int ours_run(const char *lib, const char *out) {
    song_engine_start_headless();
    song_new();
    song_tpb = 6;
    play_tick_counter = 0;
    play_set_bpm(125);
    plug_master_volume = 1.0f;
    vst_set_probe_helper(Q4_RUN_DIR "/q4-vst-probe");
    std::string file = lib, dir = file.substr(0, file.rfind('/')), name = file.substr(file.rfind('/') + 1);
    char tmp[] = "/tmp/q4-vst-library-check-XXXXXX";
    if (!mkdtemp(tmp)) return 1;
    plug_set_start_folder(tmp);
    setenv("VST_PATH", dir.c_str(), 1);
    plug_set_system_folders("");
    if (!plug_add_from_file(name.c_str())) {
        std::printf("refused %s\n", plug_module_error());
        return 0;
    }
    int32_t slot = plug_get_count() - 1;
    Plugin *p = plug_at(slot);
    bool synth = p->type == Q4_TYPE_GENERATOR;
    ours_signal = check_signal();
    if (synth) {
        plug_connect(slot, 0);
        p->command(p, Q4_CMD_NOTE_ON, 48);
    } else {
        Plugin *s = plug_new_record();
        s->path = mem_strdup("check:signal");
        s->init = ours_source_init;
        s->command = ours_source_command;
        s->work = ours_source_work;
        if (!s || !plug_add_prepared(s)) return 1;
        plug_connect(plug_get_count() - 1, slot);
        plug_connect(slot, 0);
    }
    // A plugin just added counts as rendered until a block is over: the first block renders
    // them all, as every later one does.
    for (int32_t i = 0; i < plug_get_count(); i++) plug_at(i)->rendered = 0;
    std::vector<uint32_t> words(CHECK_TICK);
    std::vector<int16_t> pcm;
    pcm.reserve(2 * CHECK_FRAMES);
    for (ours_at = 0; ours_at < CHECK_FRAMES;) {
        if (synth && ours_at == CHECK_NOTE_OFF) p->command(p, Q4_CMD_NOTE_OFF, 0);
        // One tick per call; the source follows the blocks the render cuts.
        int32_t start = ours_at;
        for (int32_t left = CHECK_TICK; left > 0; left -= 256) {
            int32_t n = left < 256 ? left : 256;
            mix_render(words.data() + (ours_at - start), n);
            ours_at += n;
        }
        for (uint32_t w : words) {
            pcm.push_back((int16_t)(w & 0xFFFF));
            pcm.push_back((int16_t)(w >> 16));
        }
    }
    std::printf("ok %s %s\n", synth ? "generator" : "effect", p->name);
    std::fflush(stdout);
    plug_delete(slot);
    return check_write(out, pcm);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: q4-vst-library-check ours|ref LIBRARY OUT\n");
        return 2;
    }
    int rc = std::strcmp(argv[1], "ref") == 0 ? ref_run(argv[2], argv[3]) : ours_run(argv[2], argv[3]);
    std::fflush(stdout);
    // Straight out: what a plug-in does at the process's exit is not part of the check.
    _exit(rc);
}
