/*
 * Small VST 2 plug-ins of our own, written against our declarations of the interface, for
 * exact checks of the host. One source, several libraries (chosen by Q4TEST_VARIANT):
 *   1 synth: a generator with three parameters, replacing processing and chunks; it
 *     exports "VSTPluginMain" (and a "main" that returns nothing, to prove the order)
 *   2 effect: a processor without replacing processing whose texts fill their buffers
 *   3 crashes in its entry point, 4 crashes when opened, 5 hangs when opened
 *   6 the synth, hanging in its processing while q4test_vst_set_hang(1) holds
 *   7 many: an effect with MANY_PARAMS parameters and no chunk, which passes its input; its
 *     last parameter sets its latency (64 frames and up), told through audioMasterIOChanged
 * and, for the host processes, the synth failing later, once it has played a while with a
 * note held (so the check before loading sees nothing wrong):
 *   8 segfault in processReplacing, 9 segfault in effEditOpen (it has an editor),
 *   10 segfault in effGetChunk, 11 segfault in effSetChunk, 12 segfault when a second instance
 *   is made in the same process, 13 writes far past its output buffers, 14 hangs in
 *   processReplacing
 *   15 pass: an effect with replacing processing that copies its input to its output
 *   16 follow: a generator whose output tells what it learnt from the host (the time info,
 *     the MIDI it received), which sends every note it gets an octave up to the plugins it
 *     feeds, has a latency of 32 frames and a harmless editor
 *   17 big: the synth, whose state is a chunk of 40 MB (larger than a host's shared block):
 *     every note it gets changes bytes along the whole of it, and a chunk that comes back cut,
 *     reordered or damaged is refused
 * Each effect records what the host did to it; tests read it through q4test_vst_log.
 */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vst/vst_abi.h"

/* A crash as the system has it: a segmentation fault here, an access violation on Windows
   (whose raise() only ends the program with exit code 3). */
#ifdef _WIN32
static volatile int *volatile q4test_nowhere;
#define Q4TEST_CRASH() (*q4test_nowhere = 1)
#else
#define Q4TEST_CRASH() raise(SIGSEGV)
#endif

#define EXPORT __attribute__((visibility("default")))
#define MAYBE_UNUSED __attribute__((unused))
#define LOG_OPS 512
#define LOG_EVENTS 512
#define HOST_ANSWERS 32
#define MANY_PARAMS 300

typedef struct Q4TestVstLog {
    int32_t ops[LOG_OPS];        /* dispatcher opcodes in order */
    intptr_t op_values[LOG_OPS];
    int32_t op_indexes[LOG_OPS];
    float op_floats[LOG_OPS];
    int32_t op_count;
    VstMidiEvent events[LOG_EVENTS];
    int32_t event_count;
    int32_t batches;             /* effProcessEvents calls */
    int32_t largest_batch;
    int32_t replacing_calls, process_calls, edit_idles, set_param_calls, chunk_sets;
    int32_t closed;
    intptr_t answers[HOST_ANSWERS]; /* what the host answered during effOpen, see below */
    VstTimeInfo time_plain, time_tempo;
    char vendor[64], product[64];
    float params[3];
    int32_t held;                /* notes on minus notes off */
} Q4TestVstLog;

typedef struct Q4TestEffect {
    VstEffect effect;
    /* follow: notes to send with the next block, and what was received */
    unsigned char to_send[LOG_EVENTS];
    int32_t send_count;
    int32_t received;
    int32_t last_note;
    VstHostCallback host;
    Q4TestVstLog log;
    unsigned char chunk[64];
    float many[MANY_PARAMS];
    unsigned char *big;   /* big: the state */
} Q4TestEffect;

static int live_effects; /* changed on the GUI thread only */

/* big: "Q4BIGCHK", then a check (every byte times its place, summed), then the bytes. */
#define BIG_CHUNK (40 << 20)
#define BIG_HEAD 12
MAYBE_UNUSED static uint32_t big_check(const unsigned char *b) {
    uint32_t sum = 0;
    for (uint32_t i = BIG_HEAD; i < BIG_CHUNK; i++) sum += (uint32_t)b[i] * i;
    return sum;
}
MAYBE_UNUSED static void big_seal(unsigned char *b) {
    uint32_t sum = big_check(b);
    memcpy(b, "Q4BIGCHK", 8);
    memcpy(b + 8, &sum, 4);
}
/* A note: bytes from the note's place on, every 4099th, move by the note. */
MAYBE_UNUSED static void big_note(unsigned char *b, int note) {
    for (uint32_t i = BIG_HEAD + (uint32_t)note; i < BIG_CHUNK; i += 4099) b[i] = (unsigned char)(b[i] + note);
    big_seal(b);
}

#define FAILING_SYNTH (Q4TEST_VARIANT >= 8 && Q4TEST_VARIANT <= 14)
/* The later failures strike once the synth has played this many blocks with a note held. */
#define FAIL_AFTER_BLOCKS 16

/* The fault a stray pointer gives, raised: sanitizer builds would stop a real one themselves. */
MAYBE_UNUSED static void crash_now(void) { Q4TEST_CRASH(); }

EXPORT Q4TestVstLog *q4test_vst_log(VstEffect *e) { return e ? &((Q4TestEffect *)e->object)->log : 0; }
EXPORT int q4test_vst_live(void) { return live_effects; }

static void log_op(Q4TestVstLog *l, int32_t op, int32_t index, intptr_t value, float opt) {
    /* Hosts call the dispatcher from the GUI and the audio thread: each call takes a slot. */
    int32_t i = __atomic_fetch_add(&l->op_count, 1, __ATOMIC_RELAXED);
    if (i >= LOG_OPS) return;
    l->ops[i] = op;
    l->op_indexes[i] = index;
    l->op_values[i] = value;
    l->op_floats[i] = opt;
}

/* Hosts set parameters from any thread: the values are read and written whole. */
static float param_get(Q4TestVstLog *l, int32_t i) {
    float v;
    __atomic_load(&l->params[i], &v, __ATOMIC_RELAXED);
    return v;
}
static void param_set(Q4TestVstLog *l, int32_t i, float v) { __atomic_store(&l->params[i], &v, __ATOMIC_RELAXED); }

static void ask_host(Q4TestEffect *t) {
    VstHostCallback h = t->host;
    VstEffect *e = &t->effect;
    intptr_t *a = t->log.answers;
    a[0] = h(e, audioMasterVersion, 0, 0, 0, 0);
    a[1] = h(e, audioMasterCurrentId, 0, 0, 0, 0);
    a[2] = h(e, audioMasterIdle, 0, 0, 0, 0);
    a[3] = h(e, audioMasterPinConnected, 0, 0, 0, 0);
    a[4] = h(e, audioMasterWantMidi, 0, 0, 0, 0);
    a[5] = h(e, audioMasterTempoAt, 0, 0, 0, 0);
    a[6] = h(e, audioMasterGetVendorVersion, 0, 0, 0, 0);
    a[7] = h(e, audioMasterGetLanguage, 0, 0, 0, 0);
    a[8] = h(e, audioMasterUpdateDisplay, 0, 0, 0, 0);
    a[9] = h(e, audioMasterCanDo, 0, 0, (void *)"sendVstEvents", 0);
    a[10] = h(e, audioMasterCanDo, 0, 0, (void *)"sendVstMidiEvent", 0);
    a[11] = h(e, audioMasterCanDo, 0, 0, (void *)"sendVstTimeInfo", 0);
    a[12] = h(e, audioMasterCanDo, 0, 0, (void *)"acceptIOChanges", 0);
    a[13] = h(e, audioMasterCanDo, 0, 0, (void *)"supplyIdle", 0);
    a[14] = h(e, audioMasterCanDo, 0, 0, (void *)"asyncProcessing", 0);
    a[15] = h(e, audioMasterCanDo, 0, 0, (void *)"receiveVstEvents", 0);
    a[16] = h(e, 5, 0, 0, 0, 0);
    a[17] = h(e, 9, 0, 0, 0, 0);
    a[18] = h(e, 35, 0, 0, 0, 0);
    a[19] = h(e, 43, 0, 0, 0, 0);
    a[20] = h(e, -1, 0, 0, 0, 0);
    a[21] = h(e, 1000, 0, 0, 0, 0);
    a[22] = h(e, audioMasterGetSampleRate, 0, 0, 0, 0);
    a[23] = h(e, audioMasterGetVendorString, 0, 0, t->log.vendor, 0);
    a[24] = h(e, audioMasterGetProductString, 0, 0, t->log.product, 0);
    VstTimeInfo *ti = (VstTimeInfo *)h(e, audioMasterGetTime, 0, 0, 0, 0);
    if (ti) t->log.time_plain = *ti;
    ti = (VstTimeInfo *)h(e, audioMasterGetTime, 0, kVstTempoValid, 0, 0);
    if (ti) t->log.time_tempo = *ti;
    a[25] = ti != 0;
    /* An automation from the editor, as a plug-in sends it: parameter 1 */
    a[26] = h(e, audioMasterAutomate, 1, 0, 0, 0.5f);
    a[28] = h(e, audioMasterGetBlockSize, 0, 0, 0, 0);
}

MAYBE_UNUSED static void fill_text(char *dst, intptr_t size, char c) {
    /* Exactly the buffer, no terminator: the host must cut it. */
    memset(dst, c, (size_t)size);
}

MAYBE_UNUSED static int st_is_note_on(const VstMidiEvent *m) {
    return ((unsigned char)m->midiData[0] & 0xF0) == 0x90 && m->midiData[2] != 0;
}

static intptr_t dispatcher(VstEffect *e, int32_t op, int32_t index, intptr_t value, void *ptr, float opt) {
    Q4TestEffect *t = (Q4TestEffect *)e->object;
    Q4TestVstLog *l = &t->log;
    log_op(l, op, index, value, opt);
    switch (op) {
    case effOpen:
#if Q4TEST_VARIANT == 4
        Q4TEST_CRASH();
#elif Q4TEST_VARIANT == 5
        for (;;) sleep(1);
#endif
        ask_host(t);
        return 0;
    case effClose:
        l->closed = 1;
        live_effects--;
        free(t->big);
        free(t);
        return 0;
    case effGetParamName:
#if Q4TEST_VARIANT == 2
        if (index == 1) {
            fill_text((char *)ptr, 1024, 'N');
            return 0;
        }
        strcpy((char *)ptr, "Amount");
#else
        strcpy((char *)ptr, index == 0 ? "Gain" : (index == 1 ? "   Cutoff" : "Mode"));
#endif
        return 0;
    case effGetParamDisplay:
#if Q4TEST_VARIANT == 2
        fill_text((char *)ptr, 1024, 'D');
#else
        {
            /* "  0.50" style, with leading spaces the host removes */
            int v = (int)(param_get(l, index >= 0 && index < 3 ? index : 0) * 100.0f + 0.5f);
            char *s = (char *)ptr;
            s[0] = ' ';
            s[1] = ' ';
            s[2] = (char)('0' + v / 100);
            s[3] = '.';
            s[4] = (char)('0' + (v / 10) % 10);
            s[5] = (char)('0' + v % 10);
            s[6] = 0;
        }
#endif
        return 0;
    case effCanBeAutomated:
        return index != 2;
    case effGetProductString:
#if Q4TEST_VARIANT == 2
        fill_text((char *)ptr, 1024, 'P');
#else
        strcpy((char *)ptr, "Q4 Test Synth");
#endif
        return 1;
    case effProcessEvents: {
        VstEvents *ev = (VstEvents *)ptr;
        l->batches++;
        if (ev->numEvents > l->largest_batch) l->largest_batch = ev->numEvents;
        for (int32_t i = 0; i < ev->numEvents; i++) {
            VstMidiEvent *m = (VstMidiEvent *)ev->events[i];
            if (l->event_count < LOG_EVENTS) l->events[l->event_count++] = *m;
            t->received++;
            t->last_note = (unsigned char)m->midiData[1];
            if (st_is_note_on(m) && t->send_count < LOG_EVENTS) t->to_send[t->send_count++] = (unsigned char)m->midiData[1];
            unsigned char st = (unsigned char)m->midiData[0] & 0xF0;
            if (st == 0x90 && m->midiData[2] != 0) l->held++;
            else if (st == 0x80 || st == 0x90) l->held--;
#if Q4TEST_VARIANT == 17
            if (st == 0x90 && m->midiData[2] != 0) big_note(t->big, m->midiData[1]);
#endif
        }
        return 1;
    }
#if Q4TEST_VARIANT == 16
    case effEditGetRect: {
        static VstRect rect = {0, 0, 90, 160};
        *(VstRect **)ptr = &rect;
        return 1;
    }
    case effEditOpen:
    case effEditClose:
        return 1;
#endif
#if Q4TEST_VARIANT == 9
    case effEditGetRect: {
        static VstRect rect = {0, 0, 120, 200};
        *(VstRect **)ptr = &rect;
        return 1;
    }
    case effEditOpen:
        crash_now();
        return 1;
#endif
    case effEditIdle:
        __atomic_fetch_add(&l->edit_idles, 1, __ATOMIC_RELAXED);
        return 0;
#if Q4TEST_VARIANT == 17
    case effGetChunk:
        *(void **)ptr = t->big;
        return BIG_CHUNK;
    case effSetChunk: {
        uint32_t sum = 0;
        const unsigned char *in = (const unsigned char *)ptr;
        if (value == BIG_CHUNK && memcmp(in, "Q4BIGCHK", 8) == 0) memcpy(&sum, in + 8, 4);
        if (value != BIG_CHUNK || memcmp(in, "Q4BIGCHK", 8) != 0 || sum != big_check(in)) {
            return 0;
        }
        memcpy(t->big, in, BIG_CHUNK);
        l->chunk_sets++;
        return 1;
    }
#else
    case effGetChunk: {
#if Q4TEST_VARIANT == 10
        crash_now();
#endif
        memcpy(t->chunk, "Q4CHUNK", 7);
        for (int32_t i = 0; i < 3; i++) {
            float v = param_get(l, i);
            memcpy(t->chunk + 7 + 4 * i, &v, 4);
        }
        *(void **)ptr = t->chunk;
        return 7 + (intptr_t)sizeof l->params;
    }
    case effSetChunk:
#if Q4TEST_VARIANT == 11
        crash_now();
#endif
        l->chunk_sets++;
        if (value == 7 + (intptr_t)sizeof l->params && memcmp(ptr, "Q4CHUNK", 7) == 0)
            for (int32_t i = 0; i < 3; i++) {
                float v;
                memcpy(&v, (char *)ptr + 7 + 4 * i, 4);
                param_set(l, i, v);
            }
        return 0;
#endif
    default:
        return 0;
    }
}

static void set_parameter(VstEffect *e, int32_t index, float v) {
    Q4TestEffect *t = (Q4TestEffect *)e->object;
    Q4TestVstLog *l = &t->log;
    __atomic_fetch_add(&l->set_param_calls, 1, __ATOMIC_RELAXED);
#if Q4TEST_VARIANT == 7
    if (index >= 0 && index < MANY_PARAMS) __atomic_store(&t->many[index], &v, __ATOMIC_RELAXED);
    /* The last parameter is a look-ahead: its delay grows with it, and the host is told. */
    if (index == MANY_PARAMS - 1) {
        e->initialDelay = 64 + (int32_t)(v * 64.0f);
        t->host(e, audioMasterIOChanged, 0, 0, 0, 0.0f);
    }
    return;
#endif
    if (index >= 0 && index < 3) param_set(l, index, v);
}

static float get_parameter(VstEffect *e, int32_t index) {
    Q4TestEffect *t = (Q4TestEffect *)e->object;
    Q4TestVstLog *l = &t->log;
#if Q4TEST_VARIANT == 7
    float v = 0.0f;
    if (index >= 0 && index < MANY_PARAMS) __atomic_load(&t->many[index], &v, __ATOMIC_RELAXED);
    return v;
#endif
    return index >= 0 && index < 3 ? param_get(l, index) : 0.0f;
}

#if Q4TEST_VARIANT == 6
/* Set from the tests' thread, read in the processing: a plug-in stuck in a loop of its own. */
static volatile int hang_on, hang_inside;
EXPORT void q4test_vst_set_hang(int on) { __atomic_store_n(&hang_on, on, __ATOMIC_SEQ_CST); }
EXPORT int q4test_vst_hanging(void) { return __atomic_load_n(&hang_inside, __ATOMIC_SEQ_CST); }
#endif

/* The synth: each held note adds 0.25 on the left and -0.25 on the right, times the gain. */
MAYBE_UNUSED static void synth_replacing(VstEffect *e, float **in, float **out, int32_t n) {
    (void)in;
    Q4TestVstLog *l = &((Q4TestEffect *)e->object)->log;
#if Q4TEST_VARIANT == 6
    if (__atomic_load_n(&hang_on, __ATOMIC_SEQ_CST)) {
        __atomic_store_n(&hang_inside, 1, __ATOMIC_SEQ_CST);
        while (__atomic_load_n(&hang_on, __ATOMIC_SEQ_CST)) usleep(1000);
        __atomic_store_n(&hang_inside, 0, __ATOMIC_SEQ_CST);
    }
#endif
    l->replacing_calls++;
#if FAILING_SYNTH
    static int played;
    if (l->held > 0) played++;
    if (played > FAIL_AFTER_BLOCKS) {
#if Q4TEST_VARIANT == 8
        crash_now();
#elif Q4TEST_VARIANT == 13
        /* Far past the end: whatever follows the buffers is overwritten until a fault. */
        for (size_t i = 0;; i += 1024) out[0][n + (int32_t)i] = 1.0f;
#elif Q4TEST_VARIANT == 14
        for (;;) sleep(1);
#endif
    }
#endif
    float v = 0.25f * (float)l->held * param_get(l, 0);
    for (int32_t i = 0; i < n; i++) {
        out[0][i] = v;
        out[1][i] = -v;
    }
}

MAYBE_UNUSED static void synth_process(VstEffect *e, float **in, float **out, int32_t n) {
    (void)in;
    (void)out;
    (void)n;
    ((Q4TestEffect *)e->object)->log.process_calls++;
}

/* follow: the time info and the MIDI received, one value per frame from the first; the
 * notes received go out an octave up. */
MAYBE_UNUSED static void follow_replacing(VstEffect *e, float **in, float **out, int32_t n) {
    (void)in;
    Q4TestEffect *t = (Q4TestEffect *)e->object;
    t->log.replacing_calls++;
    VstTimeInfo *ti = (VstTimeInfo *)t->host(e, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid, 0, 0);
    float v[8] = {0};
    if (ti) {
        v[0] = (float)ti->ppqPos;
        v[1] = (float)ti->barStartPos;
        v[2] = (float)ti->flags;
        v[3] = (float)ti->tempo;
        v[4] = (float)(ti->samplePos / 1000.0);
        v[5] = (float)ti->sampleRate;
    }
    v[6] = (float)t->received;
    v[7] = (float)t->last_note;
    for (int32_t i = 0; i < n; i++) {
        out[0][i] = i < 8 ? v[i] / 65536.0f : 0.0f;
        out[1][i] = i < 8 ? -v[i] / 65536.0f : 0.0f;
    }
    if (t->send_count > 0) {
        static VstMidiEvent m[LOG_EVENTS];
        static struct {
            int32_t numEvents;
            intptr_t reserved;
            VstEvent *events[LOG_EVENTS];
        } list;
        int32_t k;
        for (k = 0; k < t->send_count; k++) {
            memset(&m[k], 0, sizeof m[k]);
            m[k].type = kVstMidiType;
            m[k].byteSize = 24;
            m[k].midiData[0] = (char)0x90;
            m[k].midiData[1] = (char)((t->to_send[k] + 12) & 0x7F);
            m[k].midiData[2] = 100;
            list.events[k] = (VstEvent *)&m[k];
        }
        list.numEvents = t->send_count;
        list.reserved = 0;
        t->send_count = 0;
        t->host(e, audioMasterProcessEvents, 0, 0, &list, 0);
    }
}

/* The pass-through effect: its output is its input. */
MAYBE_UNUSED static void pass_replacing(VstEffect *e, float **in, float **out, int32_t n) {
    ((Q4TestEffect *)e->object)->log.replacing_calls++;
    for (int32_t i = 0; i < n; i++) {
        out[0][i] = in[0][i];
        out[1][i] = in[1][i];
    }
}

/* The effect adds its input times the gain into what the outputs hold. */
MAYBE_UNUSED static void fx_process(VstEffect *e, float **in, float **out, int32_t n) {
    Q4TestVstLog *l = &((Q4TestEffect *)e->object)->log;
    l->process_calls++;
    for (int32_t i = 0; i < n; i++) {
        out[0][i] += in[0][i] * param_get(l, 0);
        out[1][i] += in[1][i] * param_get(l, 0);
    }
}

static VstEffect *create(VstHostCallback host) {
#if Q4TEST_VARIANT == 3
    Q4TEST_CRASH();
#endif
#if Q4TEST_VARIANT == 12
    if (live_effects >= 1) crash_now();
#endif
    Q4TestEffect *t = (Q4TestEffect *)calloc(1, sizeof *t);
    if (!t) return 0;
    live_effects++;
    t->host = host;
#if Q4TEST_VARIANT == 17
    t->big = (unsigned char *)malloc(BIG_CHUNK);
    if (!t->big) {
        live_effects--;
        free(t);
        return 0;
    }
    for (uint32_t i = BIG_HEAD; i < BIG_CHUNK; i++) t->big[i] = (unsigned char)((i * 2654435761u) >> 24);
    big_seal(t->big);
#endif
    VstEffect *e = &t->effect;
    e->magic = VST_EFFECT_MAGIC;
    e->dispatcher = dispatcher;
    e->setParameter = set_parameter;
    e->getParameter = get_parameter;
    e->object = t;
    e->numPrograms = 1;
#if Q4TEST_VARIANT == 7
    e->numParams = MANY_PARAMS;
    e->numInputs = 2;
    e->numOutputs = 2;
    e->flags = 0;
    e->process = fx_process;
    e->initialDelay = 64;
    t->log.params[0] = 1.0f;
#elif Q4TEST_VARIANT == 2
    e->numParams = 2;
    e->numInputs = 2;
    e->numOutputs = 2;
    e->flags = 0;
    e->process = fx_process;
    t->log.params[0] = 0.5f;
#elif Q4TEST_VARIANT == 15
    e->numParams = 1;
    e->numInputs = 2;
    e->numOutputs = 2;
    e->flags = effFlagsCanReplacing;
    e->process = fx_process;
    e->processReplacing = pass_replacing;
    t->log.params[0] = 1.0f;
#elif Q4TEST_VARIANT == 16
    e->numParams = 1;
    e->numInputs = 0;
    e->numOutputs = 2;
    e->flags = effFlagsIsSynth | effFlagsCanReplacing | effFlagsHasEditor;
    e->process = synth_process;
    e->processReplacing = follow_replacing;
    e->initialDelay = 32;
    t->log.params[0] = 1.0f;
#else
    e->numParams = 3;
    e->numInputs = 0;
    e->numOutputs = 2;
    e->flags = effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks;
#if Q4TEST_VARIANT == 9
    e->flags |= effFlagsHasEditor;
#endif
    e->process = synth_process;
    e->processReplacing = synth_replacing;
    t->log.params[0] = 1.0f;
#endif
    /* Ask already while the host is still inside the entry point. */
    t->log.answers[27] = host(e, audioMasterAutomate, 0, 0, 0, 0.0f);
    return e;
}

#if Q4TEST_VARIANT == 1
EXPORT VstEffect *q4test_plugin_main(VstHostCallback host) __asm__("VSTPluginMain");
VstEffect *q4test_plugin_main(VstHostCallback host) { return create(host); }
EXPORT VstEffect *q4test_plain_main(VstHostCallback host) __asm__("main");
VstEffect *q4test_plain_main(VstHostCallback host) {
    (void)host;
    return 0;
}
#else
EXPORT VstEffect *q4test_plain_main(VstHostCallback host) __asm__("main");
VstEffect *q4test_plain_main(VstHostCallback host) { return create(host); }
#endif
