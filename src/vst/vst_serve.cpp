// The plug-in host process: one plug-in instance behind the link, run by the same wrapper
// the tracker uses in process, so the sound is the same to the bit.
//
// Threads: the main thread answers calls (and runs the editor's window and idle); the block
// thread renders blocks. They touch the plug-in as the tracker's GUI and audio threads would.
#include "vst/vst_serve.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/drv.h"
#include "base/audio_thread.h"
#include "base/mem.h"
#include "base/trace.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "vst/vst.h"
#include "vst/vst_link.h"

static VstLink *serve_link;
static Plugin *serve_plugin;
static int32_t serve_running = 1;
// The block thread, and its order to end (set by the main thread when the tracker closes).
static PlatThread *serve_block_thread;
static int32_t serve_block_stop;
static int32_t serve_with_editor;

static uint32_t serve_load(const uint32_t *w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
static void serve_store(uint32_t *w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }

// The plug-in moved one of its parameters: it goes back with the block (either thread).
static void serve_automate(Plugin *, int32_t index, float value) {
    VstLinkBlock *b = &serve_link->block;
    int32_t at = __atomic_fetch_add(&b->automate_count, 1, __ATOMIC_ACQ_REL);
    if (at < 0 || at >= VST_LINK_AUTOMATES) return;
    b->automate[at] = index;
    b->automate_value[at] = value;
}

// The plug-in sent MIDI during its block: it goes back with the block, and the tracker hands
// it to the plugins this one feeds (audio thread).
static void serve_midi_out(Plugin *, int32_t status, int32_t data1, int32_t data2) {
    VstLinkBlock *b = &serve_link->block;
    int32_t at = b->midi_out_count;
    if (at < 0 || at >= VST_LINK_MIDI_OUT) return;
    b->midi_out[at][0] = (uint8_t)status;
    b->midi_out[at][1] = (uint8_t)data1;
    b->midi_out[at][2] = (uint8_t)data2;
    b->midi_out[at][3] = 0;
    __atomic_store_n(&b->midi_out_count, at + 1, __ATOMIC_RELEASE);
}

// The plug-in reported a new latency (either thread): the tracker reads it from the link at
// once, not only with the next block.
static void serve_latency(Plugin *, int32_t frames) {
    __atomic_store_n(&serve_link->info.latency, frames, __ATOMIC_RELEASE);
}

// ---- blocks (the host's audio thread) ----

// The player's position as the tracker handed it over with the block: the wrapper's time
// info is filled from it as it is in the tracker's own process.
static PlugTransport serve_position;
static void serve_transport(PlugTransport *t) { *t = serve_position; }

static void serve_block(VstLinkBlock *b) {
    Plugin *p = serve_plugin;
    int32_t n = b->event_count;
    if (n < 0) n = 0;
    if (n > VST_LINK_EVENTS) n = VST_LINK_EVENTS;
    for (int32_t i = 0; i < n; i++) {
        const VstLinkEvent &e = b->events[i];
        switch (e.kind) {
        case VST_LINK_NOTE_ON:
            vst_command(p, Q4_CMD_NOTE_ON, (e.a << 16) + (e.b & 0xFF));
            break;
        case VST_LINK_NOTE_OFF:
            vst_command(p, Q4_CMD_NOTE_OFF, e.a << 16);
            break;
        case VST_LINK_PARAM:
            vst_set_param(p, e.a, e.value);
            break;
        case VST_LINK_BLOCK_END:
            vst_command(p, Q4_CMD_END_OF_BLOCK, 0);
            break;
        case VST_LINK_MIDI:
            vst_queue_midi(p, e.a & 0xFF, e.b & 0x7F, (e.b >> 8) & 0x7F);
            break;
        default:
            break;
        }
    }
    if (b->bpm != plug_host_bpm && b->bpm >= 60 && b->bpm < 1000) plug_host_bpm = b->bpm;
    int32_t frames = b->frames;
    if (frames < 1) frames = 1;
    if (frames > VST_LINK_FRAMES) frames = VST_LINK_FRAMES;
    serve_position.beats = b->beats;
    serve_position.bpm = b->tempo > 0.0 && b->tempo < 10000.0 ? b->tempo : (double)plug_host_bpm;
    serve_position.playing = b->playing ? 1 : 0;
    vst_set_bypass(p, b->bypass);
    p->rendered = 0;
    vst_work(p, b->left, b->right, frames);
    b->latency = vst_latency(p);
}

// Blocks that come back to back (an offline render, an output segment a tick splits) are
// waited for by spinning this long after the last one: no sleep and no wake-up either way.
// The thread spins only while the gaps between blocks stay that short.
#define SERVE_SPIN_NS 100000
// At a sound card's steady pace the thread sleeps, but wakes itself this long before the next
// block is due and spins for it until as long after: the tracker's audio thread then finds
// it awake and makes no system call to wake it (on a virtual machine such a wake-up of an
// idle core costs the waker several microseconds per host).
#define SERVE_EARLY_NS 100000
#define SERVE_PACE_MAX_NS 20000000

static void serve_blocks(void *) {
    VstLinkBlock *b = &serve_link->block;
    // The link is new: block 1 may have been handed over before this thread looked.
    uint32_t seen = 0;
    // This thread is part of the tracker's audio path: it gets the priority of one.
    plat_thread_audio_priority();
    audio_thread_enter();
    int64_t finished = plat_now_ns(), gap = SERVE_SPIN_NS;
    // When the last blocks came, and the time between the last two pairs of them.
    int64_t arrived = 0, pace = 0, pace_before = 0;
    // Spinning is for when the hosts are fewer than the cores: the tracker says so with each block.
    int32_t may_spin = 0;
    for (;;) {
        uint32_t now = serve_load(&b->sent);
        if (now == seen && may_spin && gap < SERVE_SPIN_NS) {
            int64_t until = finished + SERVE_SPIN_NS;
            // Others on this core (the tracker's audio thread among them) go first.
            while ((now = serve_load(&b->sent)) == seen && plat_now_ns() < until) std::this_thread::yield();
        }
        int64_t due = 0;
        if (may_spin && pace > 0 && pace < SERVE_PACE_MAX_NS && pace_before > 0 && (pace > pace_before ? pace - pace_before : pace_before - pace) < pace / 8)
            due = arrived + pace;
        if (now == seen && due > 0) {
            int64_t wake = due - SERVE_EARLY_NS - plat_now_ns();
            if (wake > 0) {
                __atomic_store_n(&b->waiting, 1, __ATOMIC_SEQ_CST);
                if (__atomic_load_n(&b->sent, __ATOMIC_SEQ_CST) == seen) plat_word_wait(&b->sent, seen, wake);
                __atomic_store_n(&b->waiting, 0, __ATOMIC_SEQ_CST);
            }
            int64_t until = due + SERVE_EARLY_NS;
            while ((now = serve_load(&b->sent)) == seen && plat_now_ns() < until) std::this_thread::yield();
        }
        if (now == seen) {
            // Sleeps between blocks; the tracker wakes it with the next one. Both in one order
            // with the tracker's own: either this sees the block, or the tracker sees it waiting.
            __atomic_store_n(&b->waiting, 1, __ATOMIC_SEQ_CST);
            if (__atomic_load_n(&b->sent, __ATOMIC_SEQ_CST) == seen) plat_word_wait(&b->sent, seen, 200000000);
            __atomic_store_n(&b->waiting, 0, __ATOMIC_SEQ_CST);
            now = serve_load(&b->sent);
        }
        if (__atomic_load_n(&serve_block_stop, __ATOMIC_ACQUIRE)) break;
        if (now == seen) continue;
        int64_t t = plat_now_ns();
        gap = t - finished;
        pace_before = pace;
        pace = arrived > 0 ? t - arrived : 0;
        arrived = t;
        seen = now;
        may_spin = b->spin == 1;
        serve_block(b);
        // Both in one order with the tracker's own: either it sees the block done, or this sees
        // it sleeping.
        __atomic_store_n(&b->done, seen, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&b->sleeping, __ATOMIC_SEQ_CST)) plat_word_wake(&b->done);
        finished = plat_now_ns();
    }
}

// ---- calls (the host's main thread) ----

static int32_t serve_param_list(VstLinkCall *c) {
    Plugin *p = serve_plugin;
    unsigned char *out = serve_link->payload;
    int32_t used = 0;
    for (int32_t i = 0; i < p->param_count; i++) {
        PluginParam *d = p->params[i];
        const char *name = d && d->name ? d->name : "";
        int32_t len = (int32_t)std::strlen(name);
        if (len > VST_LINK_TEXT - 1) len = VST_LINK_TEXT - 1;
        if (used + 8 + len + 1 > VST_LINK_PAYLOAD) break;
        int32_t kind = d ? d->kind : Q4_PARAM_WHEEL, automatable = d ? d->automatable : 0;
        std::memcpy(out + used, &kind, 4);
        std::memcpy(out + used + 4, &automatable, 4);
        std::memcpy(out + used + 8, name, (size_t)len);
        out[used + 8 + len] = 0;
        used += 8 + len + 1;
    }
    c->size = used;
    return p->param_count;
}

static void serve_open(VstLinkCall *c) {
    c->text[VST_LINK_TEXT - 1] = 0;
    char file[VST_LINK_TEXT];
    std::memcpy(file, c->text, sizeof file);
    c->result = 0;
    PlatLib *lib = plat_lib_open(file);
    if (!lib) {
        std::snprintf(c->text, sizeof c->text, "the library cannot be loaded (%s)", plat_lib_error());
        return;
    }
    Plugin *p = (Plugin *)mem_alloc((int32_t)Q4_PLUGIN_ALLOC_BYTES);
    if (!p || !plug_obtain_buffers(p)) {
        std::snprintf(c->text, sizeof c->text, "%s", "there is no memory for the plug-in");
        return;
    }
    p->module = lib;
    p->init = vst_init;
    p->command = vst_command;
    p->work = vst_work;
    p->init(p);
    if (!vst_open(p, lib)) {
        std::snprintf(c->text, sizeof c->text, "%s", vst_error());
        vst_release(p);
        return;
    }
    serve_plugin = p;
    VstLinkInfo &info = serve_link->info;
    info.type = p->type;
    info.param_count = p->param_count;
    info.saved_param_count = p->saved_param_count;
    info.has_chunk = vst_keeps_chunk(p);
    info.has_editor = vst_has_editor(p);
    info.latency = vst_latency(p);
    __atomic_store_n(&info.editor_open, vst_editor_open(p), __ATOMIC_RELEASE);
    std::snprintf(c->text, sizeof c->text, "%s", p->name ? p->name : "");
    c->result = 1;
    serve_block_thread = plat_thread_start(serve_blocks, nullptr);
}

// ---- the state in pieces (the host's main thread) ----

// The state taken for the tracker, kept whole while it asks for the pieces after the first
// (the plug-in's own buffer may change with any call into it); and the state coming in.
static unsigned char *serve_out_chunk;
static int32_t serve_out_size;
static unsigned char *serve_in_chunk;
static int32_t serve_in_size, serve_in_have;

static void serve_drop_out_chunk() {
    mem_free(serve_out_chunk);
    serve_out_chunk = nullptr;
    serve_out_size = 0;
}

static int32_t serve_piece_size(int32_t total, int32_t offset) {
    int32_t left = total - offset;
    return left < VST_LINK_PAYLOAD ? left : VST_LINK_PAYLOAD;
}

static void serve_take_chunk(VstLinkCall *c) {
    serve_drop_out_chunk();
    c->size = 0;
    c->total = 0;
    const unsigned char *data = nullptr;
    int32_t n = vst_take_chunk(serve_plugin, &data);
    if (!data || n <= 0 || n > VST_LINK_CHUNK_LIMIT) return;
    if (n > VST_LINK_PAYLOAD) {
        serve_out_chunk = (unsigned char *)mem_alloc(n);
        if (!serve_out_chunk) return;
        std::memcpy(serve_out_chunk, data, (size_t)n);
        serve_out_size = n;
    }
    c->size = serve_piece_size(n, 0);
    std::memcpy(serve_link->payload, data, (size_t)c->size);
    c->total = n;
    c->result = 1;
}

static void serve_chunk_piece(VstLinkCall *c) {
    int32_t at = c->offset;
    c->size = 0;
    if (!serve_out_chunk || at <= 0 || at >= serve_out_size) return;
    c->size = serve_piece_size(serve_out_size, at);
    std::memcpy(serve_link->payload, serve_out_chunk + at, (size_t)c->size);
    c->result = 1;
    if (at + c->size == serve_out_size) serve_drop_out_chunk();
}

// The pieces come in order; the plug-in gets the state once it is whole.
static void serve_put_chunk(VstLinkCall *c) {
    int32_t n = c->total, at = c->offset, size = c->size;
    if (at == 0) {
        mem_free(serve_in_chunk);
        serve_in_chunk = nullptr;
        serve_in_size = serve_in_have = 0;
        if (n <= 0 || n > VST_LINK_CHUNK_LIMIT) return;
        serve_in_chunk = (unsigned char *)mem_alloc(n);
        if (!serve_in_chunk) return;
        serve_in_size = n;
    }
    if (!serve_in_chunk || n != serve_in_size || at != serve_in_have || size != serve_piece_size(n, at)) return;
    std::memcpy(serve_in_chunk + at, serve_link->payload, (size_t)size);
    serve_in_have += size;
    c->result = 1;
    if (serve_in_have < serve_in_size) return;
    vst_restore_chunk(serve_plugin, serve_in_chunk, serve_in_size);
    mem_free(serve_in_chunk);
    serve_in_chunk = nullptr;
    serve_in_size = serve_in_have = 0;
}

static void serve_call(VstLinkCall *c) {
    Plugin *p = serve_plugin;
    c->result = 0;
    if (c->op != VST_CALL_OPEN && c->op != VST_CALL_PING && !p) return;
    switch (c->op) {
    case VST_CALL_OPEN:
        if (!p) serve_open(c);
        break;
    case VST_CALL_PARAMS:
        c->result = serve_param_list(c);
        break;
    case VST_CALL_SET_PARAM:
        c->result = vst_set_param(p, c->index, c->fvalue);
        break;
    case VST_CALL_GET_PARAM:
        c->fresult = vst_get_param(p, c->index);
        c->result = 1;
        break;
    case VST_CALL_PARAM_TEXT: {
        const char *t = vst_param_text(p, c->index);
        std::snprintf(c->text, sizeof c->text, "%s", t ? t : "");
        c->result = 1;
        break;
    }
    case VST_CALL_GET_CHUNK:
        serve_take_chunk(c);
        break;
    case VST_CALL_CHUNK_PIECE:
        serve_chunk_piece(c);
        break;
    case VST_CALL_SET_CHUNK:
        serve_put_chunk(c);
        break;
    case VST_CALL_VALUES: {
        float *out = (float *)(void *)serve_link->payload;
        int32_t n = p->param_count;
        if (n > VST_LINK_PAYLOAD / (int32_t)sizeof(float)) n = VST_LINK_PAYLOAD / (int32_t)sizeof(float);
        for (int32_t i = 0; i < n; i++) out[i] = vst_get_param(p, i);
        c->size = n * (int32_t)sizeof(float);
        c->result = n;
        break;
    }
    case VST_CALL_EDITOR_OPEN:
        vst_open_editor(p);
        c->result = vst_editor_open(p);
        break;
    case VST_CALL_EDITOR_CLOSE:
        vst_close_editor(p);
        c->result = 1;
        break;
    case VST_CALL_CLOSE:
        serve_running = 0;
        c->result = 1;
        break;
    case VST_CALL_PING:
        c->result = 1;
        break;
    default:
        break;
    }
}

// Between calls: the editor's window messages and idle.
static void serve_idle() {
    if (!serve_with_editor) {
        vst_gui_idle();
        return;
    }
    PlatMsg m;
    while (plat_peek_message(&m, 1)) plat_dispatch_message(&m);
    plat_run_idle_hook();
    vst_gui_idle();
    // The user may have closed the editor's window here: the tracker's menu follows.
    if (serve_plugin) __atomic_store_n(&serve_link->info.editor_open, vst_editor_open(serve_plugin), __ATOMIC_RELEASE);
}

int vst_serve_main(int argc, char **argv) {
    int32_t rate = 44100;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--editor") == 0) serve_with_editor = 1;
    }
    const int32_t fds[2] = {VST_SERVE_LINK_FD, VST_SERVE_DEATH_FD};
    plat_child_setup(fds, 2);
    // The tracker's trace lines are its own; the wrapper's are not printed twice.
    trace_set_output(nullptr);
    serve_link = (VstLink *)plat_shared_map(VST_SERVE_LINK_FD, (int64_t)sizeof(VstLink));
    if (!serve_link || serve_link->magic != VST_LINK_MAGIC || serve_link->version != VST_LINK_VERSION) {
        std::fprintf(stderr, "q4-vst-host: started without a link from the tracker\n");
        return 2;
    }
    if (rate >= 8000 && rate <= 384000) drv_sample_rate = rate;
    if (!serve_with_editor || !plat_init(PLAT_DESKTOP)) {
        serve_with_editor = 0;
        plat_init(PLAT_HEADLESS);
    }
    vst_automate_hook = serve_automate;
    vst_midi_out_hook = serve_midi_out;
    vst_latency_hook = serve_latency;
    static const PlugHooks hooks = {nullptr, nullptr, serve_transport};
    plug_install_hooks(&hooks);
    serve_position.bpm = (double)plug_host_bpm;
    vst_premixed_inputs = 1;
    VstLinkCall *c = &serve_link->call;
    uint32_t seen = serve_load(&c->answered);
    while (serve_running) {
        if (!plat_word_wait(&c->asked, seen, serve_with_editor ? 10000000 : 50000000)) {
            serve_idle();
            continue;
        }
        seen = serve_load(&c->asked);
        serve_call(c);
        if (serve_plugin) __atomic_store_n(&serve_link->info.editor_open, vst_editor_open(serve_plugin), __ATOMIC_RELEASE);
        serve_store(&c->answered, seen);
        plat_word_wake(&c->answered);
    }
    // Closed by the tracker: the plug-in goes the way deletion takes it in process.
    // The block thread ends first (finishing a block it is rendering), as the tracker parks
    // its audio thread before a plug-in goes: it is woken by a block number of the host's own,
    // which the tracker, closing the link, no longer reads.
    if (serve_block_thread) {
        __atomic_store_n(&serve_block_stop, 1, __ATOMIC_RELEASE);
        __atomic_fetch_add(&serve_link->block.sent, 1, __ATOMIC_SEQ_CST);
        plat_word_wake(&serve_link->block.sent);
        plat_thread_join(serve_block_thread);
    }
    if (serve_plugin) vst_release(serve_plugin);
    return 0;
}
