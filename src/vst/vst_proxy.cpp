// VST plug-ins in host processes: the plugin of the graph whose operations cross the link.
//
// Sections: records and settings · calls (GUI thread) · the plugin's operations · blocks
// (audio thread) · opening, restarting and the watch over the hosts.
#include "vst/vst_proxy.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/drv.h"
#include "base/audio_thread.h"
#include "base/mem.h"
#include "base/relaxed.h"
#include "base/text.h"
#include "base/trace.h"
#include "dsp/mix.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "vst/vst.h"
#include "vst/vst_link.h"
#include "vst/vst_serve.h"

// PROXY_CLOSED: the tracker quit and ended the host itself; the plugin is silent from then on.
enum { PROXY_RUNNING = 1, PROXY_CRASHED = 2, PROXY_NOT_ANSWERING = 3, PROXY_CLOSED = 4 };

#define PROXY_FILE_BYTES 1100
#define PROXY_SPIN_NS 30000

// One hosted plugin. The pending events are shared by both threads under `lock` (held for a
// few instructions); the block fields belong to the audio thread; the rest to the GUI thread.
struct VstProxy {
    int32_t in_use;
    Plugin *owner;
    char file[PROXY_FILE_BYTES];
    VstLink *link;
    int32_t link_fd;
    PlatChild *child;
    std::atomic<int32_t> state;      // PROXY_*; 0 before the host runs
    std::atomic<int32_t> in_work;    // the audio thread is inside work: the link stays mapped
    std::atomic<int32_t> signal;     // what ended the host, 0 when not known or none
    int32_t reported;                // the failure's message was handed out
    int32_t failures_seen;
    // Events for the next block (both threads).
    std::atomic_flag lock;
    int32_t pending_count;
    VstLinkEvent pending[VST_LINK_EVENTS];
    // The block in flight (audio thread).
    uint32_t sent;
    int32_t outstanding;             // a block the host has not finished
    int64_t sent_at;
    int32_t sent_frames;
    uint32_t started;                // the graph block whose host block was started early
    uint32_t last_rendered;          // the last graph block it was rendered in
    std::atomic<int64_t> late_since; // when the unfinished block was sent, 0 when none (the poll looks)
    // What the tracker holds of the plug-in's state, for a restart.
    float *values;                   // per parameter: the last value set or read
    unsigned char *chunk;            // the last state the plug-in gave or the song brought
    int32_t chunk_size;
    // The plugin's descriptors, made from the host's list.
    PluginParam **params;
    int32_t param_count;
    char *name;
    int32_t has_chunk;               // the plug-in keeps its state as a chunk
    int32_t has_editor;
    std::atomic<int32_t> bypass;     // sent with every block
    std::atomic<int32_t> latency;    // frames, as the host last told it
    int32_t type;
    int32_t editor_crashed;          // the signal the host died of when it opened the editor
    int32_t editor_reported;
    PlatMutex *call_lock;            // one call at a time
    char text[VST_LINK_TEXT];
    VstLinkEvent taken[VST_LINK_EVENTS]; // the audio thread's copy of the pending events
};

// All zero from the program's image: no start-up code writes (and so maps) the records.
constinit static VstProxy vst_proxies[VST_PROXIES]{};
// One past the highest record ever taken: the walks over the records in use (the message loop's
// look at the hosts, the audio thread's start of a block) go no further.
static std::atomic<int32_t> vst_proxy_top{0};
static int32_t vst_hosting;
static char vst_proxy_helper[PROXY_FILE_BYTES];
static int64_t vst_proxy_block_ns_set;   // 0: from the output's segment
static int64_t vst_proxy_hang_ns = 1000000000;
static char vst_proxy_error_text[1200];
static char vst_proxy_loading[] = "VST host";
// The graph's blocks as the hosted plugins see them (audio thread): the end of a block is
// told to every plugin, and the first work after it starts the next.
static std::atomic<int32_t> vst_proxy_new_block{1};
static uint32_t vst_proxy_block_no;
// Whether the hosts may spin for their next blocks: only while they are fewer than the cores
// (less two, for the tracker's own threads); counted with each graph block (audio thread).
static std::atomic<int32_t> vst_proxy_cores{0};
static int32_t vst_proxy_may_spin;
// A plugin whose editor moved a parameter: its name is printed by the GUI thread.
static std::atomic<Plugin *> vst_proxy_automated{nullptr};
// Failures the poll found, counted for the caller.
static int32_t vst_proxy_new_failures;

// Where the system cannot run helpers, plug-ins stay inside the program.
void vst_hosting_enable(int32_t on) { vst_hosting = on && plat_child_supported() ? 1 : 0; }
int32_t vst_hosting_enabled() { return vst_hosting; }
void vst_proxy_set_helper(const char *path) {
    std::snprintf(vst_proxy_helper, sizeof vst_proxy_helper, "%s", path ? path : "");
}
void vst_proxy_set_block_deadline_us(int64_t us) { vst_proxy_block_ns_set = us > 0 ? us * 1000 : 0; }
void vst_proxy_set_hang_ms(int32_t ms) { vst_proxy_hang_ns = (int64_t)(ms > 0 ? ms : 1000) * 1000000; }
const char *vst_proxy_error() { return vst_proxy_error_text; }

static int32_t vst_proxy_fail(const char *fmt, const char *what) {
    std::snprintf(vst_proxy_error_text, sizeof vst_proxy_error_text, fmt, what);
    return 0;
}

int32_t vst_proxy_is(Plugin *p) { return p && p->init == vst_proxy_init; }

static VstProxy *vst_proxy_of(Plugin *p) {
    if (!vst_proxy_is(p) || p->instance < 0 || p->instance >= VST_PROXIES) return nullptr;
    VstProxy *x = &vst_proxies[p->instance];
    return x->in_use && x->owner == p ? x : nullptr;
}

// A quarter of one output segment's time by default: the rest of the graph keeps its share.
static int64_t vst_proxy_block_ns() {
    if (vst_proxy_block_ns_set > 0) return vst_proxy_block_ns_set;
    int64_t rate = drv_sample_rate > 0 ? drv_sample_rate : 44100;
    int64_t frames = drv_segment_bytes > 0 ? drv_segment_bytes / 4 : Q4_MAX_BLOCK;
    if (frames < 16) frames = 16;
    return frames * 1000000000 / rate / 4;
}

static uint32_t vst_proxy_load(const uint32_t *w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

static int32_t vst_proxy_running(VstProxy *x) { return x->state.load(std::memory_order_acquire) == PROXY_RUNNING; }

// The host is gone or given up: from now on the plugin is silent and asks nothing.
static void vst_proxy_mark(VstProxy *x, int32_t state) {
    int32_t expected = PROXY_RUNNING;
    if (x->state.compare_exchange_strong(expected, state, std::memory_order_acq_rel)) {
        // Killing is a plain system call: fine on either thread. A crashed host is gone already.
        if (state == PROXY_NOT_ANSWERING) plat_child_kill(x->child);
    }
}

// ---- calls (GUI thread) ----

// One call to the host; 1 answered, 0 when the host is gone or took too long.
static int32_t vst_proxy_call(VstProxy *x, int32_t op, int32_t index, float fvalue, int64_t timeout_ns) {
    if (!x->link || !x->child) return 0;
    int32_t st = x->state.load(std::memory_order_acquire);
    if (st != PROXY_RUNNING && !(st == 0 && op == VST_CALL_OPEN)) return 0;
    VstLinkCall *c = &x->link->call;
    c->op = op;
    c->index = index;
    c->fvalue = fvalue;
    uint32_t n = c->asked + 1;
    __atomic_store_n(&c->asked, n, __ATOMIC_RELEASE);
    plat_word_wake(&c->asked);
    int64_t end = plat_now_ns() + timeout_ns;
    for (;;) {
        uint32_t seen = vst_proxy_load(&c->answered);
        if (seen == n) return 1;
        int64_t left = end - plat_now_ns();
        if (left <= 0) {
            vst_proxy_mark(x, PROXY_NOT_ANSWERING);
            return 0;
        }
        if (!plat_child_alive(x->child)) {
            if (vst_proxy_load(&c->answered) == n) return 1;
            vst_proxy_mark(x, PROXY_CRASHED);
            return 0;
        }
        plat_word_wait(&c->answered, seen, left < 20000000 ? left : 20000000);
    }
}

static int32_t vst_proxy_locked_call(VstProxy *x, int32_t op, int32_t index, float fvalue) {
    plat_mutex_lock(x->call_lock);
    int32_t ok = vst_proxy_call(x, op, index, fvalue, vst_proxy_hang_ns);
    plat_mutex_unlock(x->call_lock);
    return ok;
}

static int32_t vst_proxy_piece_size(int32_t total, int32_t offset) {
    int32_t left = total - offset;
    return left < VST_LINK_PAYLOAD ? left : VST_LINK_PAYLOAD;
}

// Takes the plug-in's state into the tracker's copy; 1 when the host gave one. A state larger
// than the link's payload comes in pieces; the copy is replaced only once it is whole.
static int32_t vst_proxy_fetch_chunk(VstProxy *x) {
    plat_mutex_lock(x->call_lock);
    VstLinkCall *c = &x->link->call;
    int32_t ok = vst_proxy_call(x, VST_CALL_GET_CHUNK, 0, 0.0f, vst_proxy_hang_ns) && c->result == 1;
    int32_t n = ok ? c->total : 0;
    unsigned char *copy = nullptr;
    if (n > 0 && n <= VST_LINK_CHUNK_LIMIT && c->size == vst_proxy_piece_size(n, 0)) copy = (unsigned char *)mem_alloc(n);
    int32_t at = 0;
    while (copy && at < n) {
        int32_t size = vst_proxy_piece_size(n, at);
        if (at > 0) {
            c->offset = at;
            if (!vst_proxy_call(x, VST_CALL_CHUNK_PIECE, 0, 0.0f, vst_proxy_hang_ns) || c->result != 1 || c->size != size) break;
        }
        std::memcpy(copy + at, x->link->payload, (size_t)size);
        at += size;
    }
    int32_t got = copy && at == n;
    if (got) {
        mem_free(x->chunk);
        x->chunk = copy;
        x->chunk_size = n;
    } else {
        mem_free(copy);
    }
    plat_mutex_unlock(x->call_lock);
    return got;
}

// Hands the host a state, in pieces when it is larger than the link's payload.
static int32_t vst_proxy_send_chunk(VstProxy *x, const unsigned char *data, int32_t n) {
    if (!data || n <= 0 || n > VST_LINK_CHUNK_LIMIT) return 0;
    plat_mutex_lock(x->call_lock);
    VstLinkCall *c = &x->link->call;
    int32_t ok = 1;
    for (int32_t at = 0; ok && at < n;) {
        int32_t size = vst_proxy_piece_size(n, at);
        std::memcpy(x->link->payload, data + at, (size_t)size);
        c->size = size;
        c->offset = at;
        c->total = n;
        ok = vst_proxy_call(x, VST_CALL_SET_CHUNK, 0, 0.0f, vst_proxy_hang_ns) && c->result == 1;
        at += size;
    }
    plat_mutex_unlock(x->call_lock);
    return ok;
}

// Every parameter's value in one call (the autosave reads them all).
static void vst_proxy_read_values(VstProxy *x) {
    plat_mutex_lock(x->call_lock);
    if (vst_proxy_call(x, VST_CALL_VALUES, 0, 0.0f, vst_proxy_hang_ns)) {
        int32_t n = x->link->call.result;
        if (n > x->param_count) n = x->param_count;
        if (n > VST_LINK_PAYLOAD / (int32_t)sizeof(float)) n = VST_LINK_PAYLOAD / (int32_t)sizeof(float);
        for (int32_t i = 0; i < n; i++) {
            float v;
            std::memcpy(&v, x->link->payload + (size_t)i * sizeof v, sizeof v);
            shared_set(x->values[i], v);
        }
    }
    plat_mutex_unlock(x->call_lock);
}

// ---- the plugin's operations ----

int32_t vst_proxy_init(Plugin *p) {
    vst_init_record(p, vst_proxy_loading, vst_proxy_set_param, vst_proxy_get_param, vst_proxy_param_text);
    p->instance = -1;
    for (int32_t i = 0; i < VST_PROXIES; i++) {
        VstProxy *x = &vst_proxies[i];
        if (x->in_use) continue;
        x->in_use = 1;
        if (i >= vst_proxy_top.load(std::memory_order_relaxed)) vst_proxy_top.store(i + 1, std::memory_order_relaxed);
        x->owner = p;
        x->file[0] = 0;
        x->link = nullptr;
        x->link_fd = -1;
        x->child = nullptr;
        x->state.store(0);
        x->in_work.store(0);
        x->signal.store(0);
        x->reported = 0;
        x->failures_seen = 0;
        x->lock.clear();
        x->pending_count = 0;
        x->sent = 0;
        x->outstanding = 0;
        x->late_since.store(0);
        x->started = 0;
        x->last_rendered = 0;
        x->values = nullptr;
        x->chunk = nullptr;
        x->chunk_size = 0;
        x->params = nullptr;
        x->param_count = 0;
        x->name = nullptr;
        x->has_chunk = 0;
        x->has_editor = 0;
        x->bypass.store(0);
        x->latency.store(0);
        x->editor_crashed = 0;
        x->editor_reported = 0;
        x->call_lock = plat_mutex_create();
        p->instance = i;
        // The library is loaded in the host only; the record stands for it, so the plugin's
        // name is its own as a module's is.
        p->module = x;
        p->active = 1;
        break;
    }
    return 1;
}

static void vst_proxy_push(VstProxy *x, int32_t kind, int32_t a, int32_t b, float value) {
    while (x->lock.test_and_set(std::memory_order_acquire)) {
    }
    int32_t n = x->pending_count;
    if (kind == VST_LINK_BLOCK_END && n > 0 && x->pending[n - 1].kind == VST_LINK_BLOCK_END) {
        // End-of-block counts of a plugin that is not rendered fold into one event.
        x->pending[n - 1].a++;
    } else if (n < VST_LINK_EVENTS) {
        x->pending[n] = VstLinkEvent{kind, a, b, value};
        x->pending_count = n + 1;
    }
    x->lock.clear(std::memory_order_release);
}

int32_t vst_proxy_set_param(Plugin *p, int32_t index, float value) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || index < 0 || index >= x->param_count) return 1;
    shared_set(x->values[index], value);
    if (!vst_proxy_running(x)) return 1;
    if (audio_thread_current()) {
        // With the block: no waiting on the audio thread.
        vst_proxy_push(x, VST_LINK_PARAM, index, 0, value);
    } else {
        // From the panel or a song file: at once, so what is read next is the new value.
        vst_proxy_locked_call(x, VST_CALL_SET_PARAM, index, value);
    }
    return 1;
}

float vst_proxy_get_param(Plugin *p, int32_t index) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return 1.0f;
    if (index < 0 || index >= x->param_count) return 0.0f;
    if (!audio_thread_current() && vst_proxy_running(x)) {
        plat_mutex_lock(x->call_lock);
        if (vst_proxy_call(x, VST_CALL_GET_PARAM, index, 0.0f, vst_proxy_hang_ns))
            shared_set(x->values[index], x->link->call.fresult);
        plat_mutex_unlock(x->call_lock);
    }
    // A host that has gone leaves the value the tracker last knew: the song keeps it.
    return shared_get(x->values[index]);
}

const char *vst_proxy_param_text(Plugin *p, int32_t index) {
    static char buffer[VST_LINK_TEXT];
    buffer[0] = 0;
    VstProxy *x = vst_proxy_of(p);
    if (!x || index < 0 || index >= x->param_count) return buffer;
    plat_mutex_lock(x->call_lock);
    if (vst_proxy_call(x, VST_CALL_PARAM_TEXT, index, 0.0f, vst_proxy_hang_ns)) {
        std::memcpy(buffer, x->link->call.text, sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
    }
    plat_mutex_unlock(x->call_lock);
    return buffer;
}

int32_t vst_proxy_command(Plugin *p, int32_t code, int32_t value) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return 1;
    int32_t voice = value >> 16;
    switch (code) {
    case Q4_CMD_NOTE_ON:
        if (voice >= 0 && voice < 32) vst_proxy_push(x, VST_LINK_NOTE_ON, voice, value & 0xFF, 0.0f);
        break;
    case Q4_CMD_NOTE_OFF:
        if (voice >= 0 && voice < 32) vst_proxy_push(x, VST_LINK_NOTE_OFF, voice, 0, 0.0f);
        break;
    case Q4_CMD_END_OF_BLOCK:
        vst_proxy_new_block.store(1, std::memory_order_relaxed);
        if (vst_proxy_running(x)) vst_proxy_push(x, VST_LINK_BLOCK_END, 1, 0, 0.0f);
        break;
    case Q4_CMD_CHUNK_SAVE:
        if (p->has_chunk != 1) break;
        if (vst_proxy_running(x)) {
            trace_printf("jest chunk!\n");
            if (vst_proxy_fetch_chunk(x)) trace_printf("ma wielkosc %d\n", (int)x->chunk_size);
        }
        // A host that has gone still leaves the last state it gave: the song keeps it.
        p->chunk = x->chunk;
        p->chunk_size = x->chunk ? x->chunk_size : 0;
        break;
    case Q4_CMD_CHUNK_LOADED:
        if (p->has_chunk == 1 && p->chunk && p->chunk_size > 0) {
            if (p->chunk != x->chunk) {
                unsigned char *copy = (unsigned char *)mem_alloc(p->chunk_size);
                if (copy) {
                    std::memcpy(copy, p->chunk, (size_t)p->chunk_size);
                    mem_free(x->chunk);
                    x->chunk = copy;
                    x->chunk_size = p->chunk_size;
                }
            }
            vst_proxy_send_chunk(x, p->chunk, p->chunk_size);
        }
        break;
    case Q4_CMD_CHUNK_DONE:
        if (p->chunk == x->chunk) {
            p->chunk = nullptr;
            p->chunk_size = 0;
        }
        break;
    case Q4_CMD_DELETE:
        vst_proxy_release(p);
        break;
    default:
        break;
    }
    return 1;
}

// ---- blocks (audio thread) ----

static void vst_proxy_silence(Plugin *p, float *left, float *right, int32_t frames) {
    mix_clear(left, frames);
    mix_clear(right, frames);
    p->rendered = 1;
}

// Waits for the host to finish block n: spins a little (a pass-through host answers in a few
// microseconds), then sleeps on the word, in slices that look whether the host still runs.
static int32_t vst_proxy_wait(VstProxy *x, uint32_t n, int64_t deadline_ns) {
    VstLinkBlock *b = &x->link->block;
    int64_t start = plat_now_ns(), end = start + deadline_ns;
    int64_t spin_end = start + (deadline_ns < PROXY_SPIN_NS ? deadline_ns : PROXY_SPIN_NS);
    while (plat_now_ns() < spin_end)
        if (vst_proxy_load(&b->done) == n) return 1;
    for (;;) {
        uint32_t seen = vst_proxy_load(&b->done);
        if (seen == n) return 1;
        int64_t left = end - plat_now_ns();
        if (left <= 0) return 0;
        if (!plat_child_alive(x->child)) return vst_proxy_load(&b->done) == n;
        __atomic_store_n(&b->sleeping, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&b->done, __ATOMIC_SEQ_CST) == seen)
            plat_word_wait(&b->done, seen, left < 5000000 ? left : 5000000);
        __atomic_store_n(&b->sleeping, 0, __ATOMIC_SEQ_CST);
    }
}

static int32_t vst_proxy_block(Plugin *p, VstProxy *x, float *left, float *right, int32_t frames);

int32_t vst_proxy_work(Plugin *p, float *left, float *right, int32_t frames) {
    VstProxy *x = vst_proxy_of(p);
    if (frames > Q4_MAX_BLOCK) frames = Q4_MAX_BLOCK;
    if (!x) {
        vst_proxy_silence(p, left, right, frames);
        return 0;
    }
    x->in_work.fetch_add(1);
    int32_t r = vst_proxy_block(p, x, left, right, frames);
    x->in_work.fetch_sub(1);
    return r;
}

// Hands the host its next block: the inputs mixed as the wrapper mixes them in process (the
// host takes them as they are) and the events queued since the last one.
static void vst_proxy_send(Plugin *p, VstProxy *x, float *left, float *right, int32_t frames) {
    VstLinkBlock *b = &x->link->block;
    // The events are taken before the inputs are rendered, as the wrapper does in process:
    // MIDI that a plug-in feeding this one sends while it renders comes with the next block.
    while (x->lock.test_and_set(std::memory_order_acquire)) {
    }
    int32_t n = x->pending_count;
    std::memcpy(x->taken, x->pending, (size_t)n * sizeof(VstLinkEvent));
    x->pending_count = 0;
    x->lock.clear(std::memory_order_release);
    plug_mix_inputs(p, left, right, frames);
    std::memcpy(b->left, left, (size_t)frames * sizeof(float));
    std::memcpy(b->right, right, (size_t)frames * sizeof(float));
    // Folded end-of-block counts go out one by one, as the wrapper counts them.
    int32_t out = 0;
    for (int32_t i = 0; i < n; i++) {
        VstLinkEvent e = x->taken[i];
        int32_t times = e.kind == VST_LINK_BLOCK_END ? e.a : 1;
        for (int32_t k = 0; k < times && out < VST_LINK_EVENTS; k++) {
            b->events[out] = e;
            b->events[out].a = e.kind == VST_LINK_BLOCK_END ? 1 : e.a;
            out++;
        }
    }
    b->event_count = out;
    b->frames = frames;
    b->bpm = plug_host_bpm;
    // The position the in-process wrapper would ask for at this block.
    PlugTransport pt;
    plug_host_transport(&pt);
    b->beats = pt.beats;
    b->tempo = pt.bpm;
    b->playing = pt.playing ? 1 : 0;
    b->bypass = x->bypass.load(std::memory_order_relaxed);
    b->spin = vst_proxy_may_spin;
    __atomic_store_n(&b->automate_count, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&b->midi_out_count, 0, __ATOMIC_RELEASE);
    uint32_t next = x->sent + 1;
    x->sent = next;
    x->sent_at = plat_now_ns();
    x->sent_frames = frames;
    // Both in one order with the host's own: either it sees the block, or this sees it
    // waiting. A host still spinning for its next block needs no wake-up.
    __atomic_store_n(&b->sent, next, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&b->waiting, __ATOMIC_SEQ_CST)) plat_word_wake(&b->sent);
}

// The first plugin rendered in a block starts, beside its own, the blocks of every hosted
// plugin that mixes no inputs and was rendered in the block before: their events and inputs
// are complete by then (the player's commands come before the graph's work), and the hosts
// then work side by side on their own cores instead of one after the other.
static void vst_proxy_start_block(int32_t frames) {
    uint32_t now = ++vst_proxy_block_no;
    const int32_t top = vst_proxy_top.load(std::memory_order_relaxed);
    int32_t running = 0;
    for (int32_t i = 0; i < top; i++)
        if (vst_proxies[i].in_use && vst_proxy_running(&vst_proxies[i])) running++;
    vst_proxy_may_spin = running <= vst_proxy_cores.load(std::memory_order_relaxed) - 2 ? 1 : 0;
    for (int32_t i = 0; i < top; i++) {
        VstProxy *y = &vst_proxies[i];
        if (!y->in_use) continue;
        y->in_work.fetch_add(1);
        Plugin *q = y->owner;
        if (q && vst_proxy_running(y) && !y->outstanding && y->last_rendered == now - 1 && !q->disabled &&
            shared_get(q->input_count) == 0) {
            vst_proxy_send(q, y, q->out_left, q->out_right, frames);
            y->started = now;
        }
        y->in_work.fetch_sub(1);
    }
}

static int32_t vst_proxy_block(Plugin *p, VstProxy *x, float *left, float *right, int32_t frames) {
    if (vst_proxy_new_block.exchange(0, std::memory_order_relaxed)) vst_proxy_start_block(frames);
    if (!vst_proxy_running(x)) {
        vst_proxy_silence(p, left, right, frames);
        return 0;
    }
    VstLinkBlock *b = &x->link->block;
    int32_t started = x->started == vst_proxy_block_no && x->sent_frames == frames;
    if (x->started == vst_proxy_block_no && !started) {
        // Started for another length: that answer is not this block's.
        x->started = 0;
        x->outstanding = 1;
        x->late_since.store(x->sent_at, std::memory_order_relaxed);
    }
    if (x->outstanding) {
        // The host is late with an earlier block: its answer is thrown away, and it gets no new
        // block until it has finished that one.
        if (vst_proxy_load(&b->done) == x->sent) {
            x->outstanding = 0;
            x->late_since.store(0, std::memory_order_relaxed);
        } else {
            if (!plat_child_alive(x->child)) vst_proxy_mark(x, PROXY_CRASHED);
            else if (plat_now_ns() - x->sent_at > vst_proxy_hang_ns) vst_proxy_mark(x, PROXY_NOT_ANSWERING);
            vst_proxy_silence(p, left, right, frames);
            return 0;
        }
    }
    if (!started) vst_proxy_send(p, x, left, right, frames);
    x->started = 0;
    uint32_t next = x->sent;
    int64_t waited = plat_now_ns() - x->sent_at;
    int64_t deadline = vst_proxy_block_ns() - (started ? waited : 0);
    if (!vst_proxy_wait(x, next, deadline > 0 ? deadline : 0)) {
        x->outstanding = 1;
        x->late_since.store(x->sent_at, std::memory_order_relaxed);
        if (!plat_child_alive(x->child)) vst_proxy_mark(x, PROXY_CRASHED);
        vst_proxy_silence(p, left, right, frames);
        return 0;
    }
    std::memcpy(left, b->left, (size_t)frames * sizeof(float));
    std::memcpy(right, b->right, (size_t)frames * sizeof(float));
    // Parameters the plug-in's editor moved: the tracker's copy and the automation entry.
    int32_t moved = __atomic_load_n(&b->automate_count, __ATOMIC_ACQUIRE);
    if (moved > VST_LINK_AUTOMATES) moved = VST_LINK_AUTOMATES;
    for (int32_t i = 0; i < moved; i++) {
        int32_t index = b->automate[i];
        if (index < 0 || index >= x->param_count) continue;
        shared_set(x->values[index], b->automate_value[i]);
        plug_select_cparam(p, index);
        vst_proxy_automated.store(p, std::memory_order_release);
    }
    int32_t latency = __atomic_load_n(&b->latency, __ATOMIC_RELAXED);
    x->latency.store(latency > 0 && latency < (1 << 24) ? latency : 0, std::memory_order_relaxed);
    // MIDI the plug-in sent: to the VST plugins it feeds, for their next block, as in process.
    int32_t sent_midi = __atomic_load_n(&b->midi_out_count, __ATOMIC_ACQUIRE);
    if (sent_midi > VST_LINK_MIDI_OUT) sent_midi = VST_LINK_MIDI_OUT;
    if (sent_midi > 0) {
        int32_t outs = shared_get(p->output_count);
        for (int32_t k = 0; k < outs && k < Q4_MAX_EDGES; k++) {
            Plugin *to = shared_get(p->outputs[k]);
            if (!vst_is_plugin(to)) continue;
            for (int32_t i = 0; i < sent_midi; i++)
                vst_queue_midi(to, b->midi_out[i][0], b->midi_out[i][1] & 0x7F, b->midi_out[i][2] & 0x7F);
        }
    }
    x->last_rendered = vst_proxy_block_no;
    p->rendered = 1;
    return 1;
}

// ---- opening, restarting and the watch over the hosts ----

static const char *vst_proxy_helper_path() {
    static char found[PROXY_FILE_BYTES + 32];
    if (vst_proxy_helper[0]) return vst_proxy_helper;
    char folder[PROXY_FILE_BYTES];
    if (!plat_executable_folder(folder, sizeof folder)) return nullptr;
    std::snprintf(found, sizeof found, "%s/q4-vst-host", folder);
    return found;
}

// Ends the host and gives back the link; the tracker's copy of the state stays.
static void vst_proxy_stop_host(VstProxy *x, int32_t ask_first) {
    // The audio thread may have looked at the state just before the host failed.
    while (x->in_work.load()) plat_sleep_ms(1);
    if (x->child) {
        if (ask_first && vst_proxy_running(x) && !x->outstanding) {
            plat_mutex_lock(x->call_lock);
            vst_proxy_call(x, VST_CALL_CLOSE, 0, 0.0f, 500000000);
            plat_mutex_unlock(x->call_lock);
            plat_child_release(x->child, 500);
        } else {
            plat_child_kill(x->child);
            plat_child_release(x->child, 500);
        }
        x->child = nullptr;
    }
    if (x->link) plat_shared_release(x->link, (int64_t)sizeof(VstLink), x->link_fd);
    x->link = nullptr;
    x->link_fd = -1;
    x->outstanding = 0;
    x->late_since.store(0);
    x->sent = 0;
    x->started = 0;
    x->pending_count = 0;
}

// A host for the file, with the plug-in open in it; fills the link's info. 1 on success.
static int32_t vst_proxy_start_host_once(VstProxy *x, int32_t with_editor, int32_t *died_signal);

// A host for the file, with the plug-in open in it. When a host given the desktop for the
// editor dies while it opens the plug-in, the plug-in is tried once more without it, and
// plays on with its panel alone.
static int32_t vst_proxy_start_host(VstProxy *x) {
    int32_t with_editor = plat_native_windows_available() && !x->editor_crashed;
    int32_t sig = 0;
    if (vst_proxy_start_host_once(x, with_editor, &sig)) return 1;
    if (!with_editor || sig == 0) return 0;
    char first[sizeof vst_proxy_error_text];
    std::memcpy(first, vst_proxy_error_text, sizeof first);
    int32_t again = 0;
    if (!vst_proxy_start_host_once(x, 0, &again)) {
        std::memcpy(vst_proxy_error_text, first, sizeof first);
        return 0;
    }
    x->editor_crashed = sig;
    return 1;
}

static int32_t vst_proxy_start_host_once(VstProxy *x, int32_t with_editor, int32_t *died_signal) {
    *died_signal = 0;
    const char *helper = vst_proxy_helper_path();
    if (!helper || !plat_file_executable(helper)) return vst_proxy_fail("%s", "the plug-in host q4-vst-host is missing");
    if (!vst_proxy_cores.load(std::memory_order_relaxed)) vst_proxy_cores.store((int32_t)std::thread::hardware_concurrency());
    int32_t fd = -1;
    x->link = (VstLink *)plat_shared_create((int64_t)sizeof(VstLink), &fd);
    if (!x->link) return vst_proxy_fail("%s", "there is no shared memory for the plug-in host");
    x->link_fd = fd;
    x->link->magic = VST_LINK_MAGIC;
    x->link->version = VST_LINK_VERSION;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%d", (int)(drv_sample_rate > 0 ? drv_sample_rate : 44100));
    const char *argv[6] = {helper, "--rate", rate, nullptr, nullptr, nullptr};
    // The editor opens where the tracker's windows are, as it would in process.
    if (with_editor) argv[3] = "--editor";
    int32_t fds[1] = {fd};
    x->child = plat_child_start(argv, fds, 1);
    if (!x->child) {
        vst_proxy_stop_host(x, 0);
        return vst_proxy_fail("%s", "the plug-in host cannot be started");
    }
    x->state.store(0, std::memory_order_release);
    x->signal.store(0);
    VstLinkCall *c = &x->link->call;
    if (std::strlen(x->file) >= sizeof c->text) {
        vst_proxy_stop_host(x, 0);
        return vst_proxy_fail("%s", "its file name is too long for the plug-in host");
    }
    std::memcpy(c->text, x->file, std::strlen(x->file) + 1);
    plat_mutex_lock(x->call_lock);
    // Opening may take a while (a big plug-in reads its files): a longer limit than a call.
    int32_t answered = vst_proxy_call(x, VST_CALL_OPEN, 0, 0.0f, 10 * vst_proxy_hang_ns);
    int32_t ok = answered && c->result == 1;
    c->text[sizeof c->text - 1] = 0;
    std::memcpy(x->text, c->text, sizeof x->text);
    plat_mutex_unlock(x->call_lock);
    if (!ok) {
        int32_t died = !answered && !plat_child_alive(x->child);
        PlatProcessResult r = {0, 0};
        for (int32_t i = 0; died && i < 100 && !plat_child_ended(x->child, &r); i++) plat_sleep_ms(2);
        if (died && r.how == PLAT_PROC_SIGNALED) *died_signal = r.code;
        vst_proxy_stop_host(x, 0);
        x->state.store(0, std::memory_order_release);
        if (answered) return vst_proxy_fail("%s", x->text);
        return vst_proxy_fail("%s", died ? "its host crashed while opening it" : "its host did not answer while opening it");
    }
    x->state.store(PROXY_RUNNING, std::memory_order_release);
    return 1;
}

static void vst_proxy_free_params(Plugin *p, VstProxy *x) {
    for (int32_t i = 0; i < x->param_count; i++) {
        PluginParam *d = x->params ? x->params[i] : nullptr;
        if (!d) continue;
        mem_free(d->name);
        mem_free(d->label);
        mem_free(d);
    }
    for (int32_t i = 0; i < p->param_count && i < Q4_MAX_PARAMS; i++) p->params[i] = nullptr;
    p->param_count = 0;
    mem_free(x->params);
    mem_free(x->values);
    x->params = nullptr;
    x->values = nullptr;
    x->param_count = 0;
}

// The descriptors from the host's list; every count and text in it is checked.
static int32_t vst_proxy_make_params(VstProxy *x) {
    VstLinkInfo info = x->link->info;
    int32_t n = info.param_count;
    if (n < 0 || n > Q4_MAX_PARAMS - 1) return vst_proxy_fail("%s", "its host reported a bad parameter count");
    plat_mutex_lock(x->call_lock);
    int32_t ok = vst_proxy_call(x, VST_CALL_PARAMS, 0, 0.0f, vst_proxy_hang_ns) && x->link->call.result == n;
    int32_t size = x->link->call.size;
    plat_mutex_unlock(x->call_lock);
    if (!ok || size < 0 || size > VST_LINK_PAYLOAD) return vst_proxy_fail("%s", "its host gave no parameter list");
    x->params = (PluginParam **)mem_alloc((n + 1) * (int32_t)sizeof(PluginParam *));
    x->values = (float *)mem_alloc((n > 0 ? n : 1) * (int32_t)sizeof(float));
    if (!x->params || !x->values) return vst_proxy_fail("%s", "there is no memory for its parameters");
    const unsigned char *in = x->link->payload;
    int32_t at = 0;
    for (int32_t i = 0; i < n; i++) {
        if (at + 9 > size) return vst_proxy_fail("%s", "its host gave a short parameter list");
        int32_t kind, automatable;
        std::memcpy(&kind, in + at, 4);
        std::memcpy(&automatable, in + at + 4, 4);
        const unsigned char *name = in + at + 8;
        int32_t len = 0;
        while (at + 8 + len < size && name[len] && len < VST_LINK_TEXT) len++;
        if (at + 8 + len >= size || name[len]) return vst_proxy_fail("%s", "its host gave a damaged parameter list");
        PluginParam *d = (PluginParam *)mem_alloc((int32_t)sizeof(PluginParam));
        if (!d) return vst_proxy_fail("%s", "there is no memory for its parameters");
        x->params[i] = d;
        x->param_count = i + 1;
        d->name = mem_strdup((const char *)name);
        d->label = mem_strdup((const char *)name);
        if (!d->name || !d->label) return vst_proxy_fail("%s", "there is no memory for its parameters");
        d->min = 0.0f;
        d->max = 1.0f;
        d->kind = kind == Q4_PARAM_HIDDEN ? Q4_PARAM_HIDDEN : Q4_PARAM_WHEEL;
        d->automatable = automatable;
        x->values[i] = 0.0f;
        at += 8 + len + 1;
    }
    x->params[n] = nullptr;
    return 1;
}

int32_t vst_proxy_open(Plugin *p, const char *file) {
    vst_proxy_error_text[0] = 0;
    VstProxy *x = vst_proxy_of(p);
    if (!x) return vst_proxy_fail("%s", "all plug-in host records are in use");
    if (!x->call_lock) return vst_proxy_fail("%s", "there is no memory for the plug-in host");
    std::snprintf(x->file, sizeof x->file, "%s", file);
    if (!vst_proxy_start_host(x)) return 0;
    if (!vst_proxy_make_params(x)) {
        vst_proxy_stop_host(x, 0);
        return 0;
    }
    VstLinkInfo info = x->link->info;
    x->name = mem_strdup(x->text);
    if (!x->name) {
        vst_proxy_stop_host(x, 0);
        return vst_proxy_fail("%s", "there is no memory for its name");
    }
    vst_proxy_read_values(x);
    for (int32_t i = 0; i < x->param_count; i++) p->params[i] = x->params[i];
    p->param_count = x->param_count;
    p->saved_param_count = info.saved_param_count > 0 && info.saved_param_count <= x->param_count ? info.saved_param_count : 0;
    x->has_chunk = info.has_chunk == 1;
    x->type = info.type == Q4_TYPE_GENERATOR ? Q4_TYPE_GENERATOR : Q4_TYPE_EFFECT;
    x->has_editor = info.has_editor == 1;
    x->latency.store(info.latency > 0 && info.latency < (1 << 24) ? info.latency : 0);
    shared_set(p->name, x->name);
    // As in process: the chunk block holds nothing for a VST plugin, its chunk goes into the
    // song file's extension block (vst_take_chunk).
    p->has_chunk = 0;
    p->type = x->type;
    p->input_count = 0;
    p->output_count = 0;
    return 1;
}

void vst_proxy_release(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return;
    vst_proxy_stop_host(x, 1);
    vst_proxy_free_params(p, x);
    if (p->chunk == x->chunk) {
        p->chunk = nullptr;
        p->chunk_size = 0;
    }
    mem_free(x->chunk);
    x->chunk = nullptr;
    x->chunk_size = 0;
    shared_set(p->name, vst_proxy_loading);
    mem_free(x->name);
    x->name = nullptr;
    if (x->call_lock) plat_mutex_destroy(x->call_lock);
    x->call_lock = nullptr;
    x->owner = nullptr;
    x->in_use = 0;
    p->instance = -1;
}

const char *vst_proxy_status(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return nullptr;
    int32_t st = x->state.load(std::memory_order_acquire);
    if (st == PROXY_NOT_ANSWERING) return "not answering";
    if (st != PROXY_CRASHED) return nullptr;
    static char text[64];
    int32_t sig = x->signal.load(std::memory_order_relaxed);
    if (sig != 0) std::snprintf(text, sizeof text, "crashed (%s)", plat_crash_name(sig));
    else std::snprintf(text, sizeof text, "%s", "crashed");
    return text;
}

int32_t vst_proxy_pid(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    return x ? plat_child_pid(x->child) : 0;
}

int32_t vst_proxy_poll() {
    if (Plugin *p = vst_proxy_automated.exchange(nullptr, std::memory_order_acq_rel)) {
        for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++)
            if (vst_proxies[i].in_use && vst_proxies[i].owner == p) {
                char shown[4 * 256];
                const char *name = shared_get(p->name);
                trace_printf("%s\n", text_printable(name ? name : "", shown, sizeof shown));
                break;
            }
    }
    for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++) {
        VstProxy *x = &vst_proxies[i];
        if (!x->in_use || !x->child) continue;
        int32_t st = x->state.load(std::memory_order_acquire);
        if (st == PROXY_RUNNING && !plat_child_alive(x->child)) {
            vst_proxy_mark(x, PROXY_CRASHED);
            st = PROXY_CRASHED;
        }
        // A block the host has kept past the limit, also while the audio thread asks nothing.
        int64_t since = x->late_since.load(std::memory_order_relaxed);
        if (st == PROXY_RUNNING && since && plat_now_ns() - since > vst_proxy_hang_ns) {
            vst_proxy_mark(x, PROXY_NOT_ANSWERING);
            st = PROXY_NOT_ANSWERING;
        }
        if (st == PROXY_RUNNING || st == 0) continue;
        PlatProcessResult r;
        if (st == PROXY_NOT_ANSWERING) plat_child_kill(x->child);
        if (plat_child_ended(x->child, &r) && st == PROXY_CRASHED && x->signal.load() == 0)
            x->signal.store(r.how == PLAT_PROC_SIGNALED ? r.code : 0);
        if (!x->failures_seen) {
            x->failures_seen = 1;
            vst_proxy_new_failures++;
        }
    }
    int32_t n = vst_proxy_new_failures;
    vst_proxy_new_failures = 0;
    return n;
}

int32_t vst_proxy_take_report(char *msg, int32_t size) {
    for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++) {
        VstProxy *x = &vst_proxies[i];
        if (x->in_use && x->editor_crashed && !x->editor_reported && vst_proxy_running(x)) {
            x->editor_reported = 1;
            char shown[4 * 256];
            const char *name = shared_get(x->owner->name);
            std::snprintf(msg, (size_t)size, "the editor of the plug-in \"%s\" crashed (%s) when it opened; the plug-in plays on without it",
                          text_printable(name ? name : "", shown, sizeof shown), plat_crash_name(x->editor_crashed));
            return 2;
        }
        if (!x->in_use || !x->failures_seen || x->reported) continue;
        const char *status = vst_proxy_status(x->owner);
        if (!status) continue;
        // The end of the host is known once it has been collected.
        if (x->state.load() == PROXY_CRASHED && x->signal.load() == 0 && x->child && !plat_child_ended(x->child, nullptr))
            continue;
        x->reported = 1;
        char shown[4 * 256];
        const char *name = shared_get(x->owner->name);
        std::snprintf(msg, (size_t)size, "the plug-in \"%s\" %s", text_printable(name ? name : "", shown, sizeof shown),
                      status);
        return 1;
    }
    return 0;
}

int32_t vst_proxy_unreported() {
    int32_t n = 0;
    for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++) {
        VstProxy *x = &vst_proxies[i];
        if (x->in_use && x->failures_seen && !x->reported) n++;
        if (x->in_use && x->editor_crashed && !x->editor_reported) n++;
    }
    return n;
}

int32_t vst_proxy_restart(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return 0;
    if (vst_proxy_running(x)) return 1;
    vst_proxy_stop_host(x, 0);
    // A restart offers the editor again, also one that crashed its host: the new host is
    // tried with it (and falls back to the panel alone if opening crashes once more).
    x->editor_crashed = 0;
    x->editor_reported = 0;
    if (!vst_proxy_start_host(x)) return 0;
    // The same plug-in must come back: the panel's parameters stay the same records.
    if (x->link->info.param_count != x->param_count) {
        vst_proxy_stop_host(x, 0);
        x->state.store(PROXY_CRASHED);
        return vst_proxy_fail("%s", "the plug-in came back with other parameters");
    }
    x->reported = 0;
    x->failures_seen = 0;
    if (x->has_chunk && x->chunk) vst_proxy_send_chunk(x, x->chunk, x->chunk_size);
    for (int32_t i = 0; i < x->param_count; i++) {
        vst_proxy_locked_call(x, VST_CALL_SET_PARAM, i, shared_get(x->values[i]));
    }
    return vst_proxy_running(x);
}

void vst_proxy_snapshot_all() {
    for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++) {
        VstProxy *x = &vst_proxies[i];
        if (!x->in_use || !vst_proxy_running(x)) continue;
        vst_proxy_read_values(x);
        if (x->has_chunk) vst_proxy_fetch_chunk(x);
    }
}

// ---- what vst.h answers for a hosted plugin ----

int32_t vst_proxy_keeps_chunk(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    return x && x->has_chunk ? 1 : 0;
}

int32_t vst_proxy_take_chunk(Plugin *p, const unsigned char **data) {
    *data = nullptr;
    VstProxy *x = vst_proxy_of(p);
    if (!x || !x->has_chunk) return 0;
    // A host that has gone leaves the last state it gave: the song keeps it.
    if (vst_proxy_running(x)) vst_proxy_fetch_chunk(x);
    if (!x->chunk || x->chunk_size <= 0) return 0;
    *data = x->chunk;
    return x->chunk_size;
}

void vst_proxy_restore_chunk(Plugin *p, const unsigned char *data, int32_t size) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || !x->has_chunk || !data || size <= 0 || size > VST_LINK_CHUNK_LIMIT) return;
    // Kept for a restart of the host as well.
    unsigned char *copy = (unsigned char *)mem_alloc(size);
    if (!copy) return;
    std::memcpy(copy, data, (size_t)size);
    mem_free(x->chunk);
    x->chunk = copy;
    x->chunk_size = size;
    if (vst_proxy_running(x)) vst_proxy_send_chunk(x, x->chunk, x->chunk_size);
}

int32_t vst_proxy_bypassed(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    return x ? x->bypass.load(std::memory_order_relaxed) : 0;
}

void vst_proxy_set_bypass(Plugin *p, int32_t on) {
    VstProxy *x = vst_proxy_of(p);
    if (x) x->bypass.store(on ? 1 : 0, std::memory_order_relaxed);
}

int32_t vst_proxy_latency(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x) return 0;
    // The host writes a new latency into the link as soon as the plug-in reports it, also
    // between blocks (a parameter set from the panel may change it). A host that has gone
    // leaves what it last told.
    if (x->link && vst_proxy_running(x)) {
        int32_t latency = __atomic_load_n(&x->link->info.latency, __ATOMIC_ACQUIRE);
        x->latency.store(latency > 0 && latency < (1 << 24) ? latency : 0, std::memory_order_relaxed);
    }
    return x->latency.load(std::memory_order_relaxed);
}

int32_t vst_proxy_has_editor(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    // An editor that crashed its host when it opened is not offered again.
    return x && x->has_editor && !x->editor_crashed ? 1 : 0;
}

int32_t vst_proxy_editor_is_open(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || !x->link || !vst_proxy_running(x)) return 0;
    return __atomic_load_n(&x->link->info.editor_open, __ATOMIC_ACQUIRE) == 1 ? 1 : 0;
}

void vst_proxy_open_editor(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || !vst_proxy_has_editor(p) || vst_proxy_editor_is_open(p)) return;
    vst_proxy_locked_call(x, VST_CALL_EDITOR_OPEN, 0, 0.0f);
}

void vst_proxy_close_editor(Plugin *p) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || !vst_proxy_editor_is_open(p)) return;
    vst_proxy_locked_call(x, VST_CALL_EDITOR_CLOSE, 0, 0.0f);
}

void vst_proxy_queue_midi(Plugin *p, int32_t status, int32_t data1, int32_t data2) {
    VstProxy *x = vst_proxy_of(p);
    if (!x || !vst_proxy_running(x)) return;
    vst_proxy_push(x, VST_LINK_MIDI, status & 0xFF, (data1 & 0x7F) | (data2 & 0x7F) << 8, 0.0f);
}

void vst_proxy_close_all() {
    for (int32_t i = 0, top = vst_proxy_top.load(std::memory_order_relaxed); i < top; i++) {
        VstProxy *x = &vst_proxies[i];
        if (!x->in_use || !x->child) continue;
        // The host is asked only while it answers (a hung one is ended), and within the
        // short limit of a close.
        vst_proxy_stop_host(x, 1);
        int32_t st = x->state.load(std::memory_order_acquire);
        if (st == PROXY_RUNNING || st == 0) x->state.store(PROXY_CLOSED, std::memory_order_release);
    }
}
