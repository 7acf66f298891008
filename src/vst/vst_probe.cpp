// Trying a plug-in library in a separate process before the tracker loads it: a library that
// crashes or hangs while it is loaded, opened or played takes only the helper down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "audio/drv.h"
#include "base/trace.h"
#include "platform/plat.h"
#include "q4/plugin.h"
#include "vst/vst.h"

// Finds out whether a library can be used by taking it through loading, opening, a few blocks of
// playing and closing, and reading back the lines this prints. The probe emits a stage line before
// a risky step and a verdict line at its end. The tracker's side first looks for a remembered
// result, then runs the helper under a time limit, parses its text and turns a missing verdict
// into a refusal naming the last stage. Without a usable helper the same probe runs in the tracker
// and its lines go through the same parser.
#define VST_PROBE_BLOCKS 4
#define VST_CHECKS 256

// While this is empty, vst_helper_path looks beside the executable instead.
static char vst_helper[1024];
static int32_t vst_timeout_ms = 10000;

// A remembered result holds only while path, size and modification time all match, so a replaced
// library is tried again. Refusals are remembered too.
struct VstCheckEntry {
    char file[1024];
    int64_t size;
    int64_t mtime;
    VstCheck result;
};
static VstCheckEntry vst_checks[VST_CHECKS];
static int32_t vst_check_count;
static int32_t vst_check_next; // the oldest entry once the table is full

void vst_set_probe_helper(const char *path) { std::snprintf(vst_helper, sizeof vst_helper, "%s", path ? path : ""); }
void vst_set_probe_timeout_ms(int32_t ms) { vst_timeout_ms = ms > 0 ? ms : 10000; }
// Lookups read only entries below vst_check_count, so resetting the two counters is enough; the
// old entries stay until they are overwritten.
void vst_forget_checks() {
    vst_check_count = 0;
    vst_check_next = 0;
}

// ---- the helper's side ----

static void vst_emitf(VstProbeEmit emit, void *ctx, const char *fmt, const char *what) {
    char line[900];
    std::snprintf(line, sizeof line, fmt, what);
    emit(line, ctx);
}

void vst_probe_run(const char *file, VstProbeEmit emit, void *ctx) {
    // The stage goes out before the step it names: if the step crashes or hangs, this is the last
    // line the tracker gets and it tells where that happened.
    vst_emitf(emit, ctx, "stage %s", "being loaded");
    PlatLib *lib = plat_lib_open(file);
    if (!lib) {
        vst_emitf(emit, ctx, "unloadable %s", plat_lib_error());
        return;
    }
    // A library with the tracker's own init export is reported as a module at once, and none of
    // its functions is called here.
    if (plat_lib_own_symbol(lib, Q4_EXPORT_INIT)) {
        emit("module", ctx);
        // Run inside the tracker (no helper), the check must not keep the library open.
        plat_lib_close(lib);
        return;
    }
    vst_emitf(emit, ctx, "stage %s", "in its entry point");
    VstEntryFn entry = vst_find_entry(lib);
    if (!entry) {
        vst_emitf(emit, ctx, "fail %s", "is not a q4 plug-in module, nor a VST plug-in: it has no entry point VSTPluginMain or main");
        return;
    }
    VstEffect *e = entry(vst_host_callback);
    if (!e) {
        vst_emitf(emit, ctx, "fail %s", "returned no effect from its VST entry point");
        return;
    }
    // Both fields are checked before the first dispatcher call, since everything after this goes
    // through that pointer.
    if (e->magic != VST_EFFECT_MAGIC || !e->dispatcher) {
        vst_emitf(emit, ctx, "fail %s", "returned something that is not a VST effect from its entry point");
        return;
    }
    vst_emitf(emit, ctx, "stage %s", "being opened");
    // The plug-in gets its sample rate and block size before effMainsChanged switches it on, so it
    // can prepare its buffers for Q4_MAX_BLOCK frames.
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetProgram, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, (float)drv_sample_rate);
    e->dispatcher(e, effSetBlockSize, 0, Q4_MAX_BLOCK, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    // Read after effOpen and cut to 0..VST_MAX_PARAMS, so a count of -1 gives no loop passes and a
    // huge one cannot keep the probe busy.
    int32_t n = e->numParams;
    if (n < 0) n = 0;
    if (n > VST_MAX_PARAMS) n = VST_MAX_PARAMS;
    // The answers are thrown away; the calls are made to see whether the plug-in survives them.
    for (int32_t i = 0; i < n; i++) {
        char name[VST_TEXT_BYTES] = {0};
        e->dispatcher(e, effGetParamName, i, 0, name, 0.0f);
        e->dispatcher(e, effCanBeAutomated, i, 0, nullptr, 0.0f);
    }
    char product[VST_TEXT_BYTES] = {0}, vendor[VST_TEXT_BYTES] = {0};
    e->dispatcher(e, effGetProductString, 0, 0, product, 0.0f);
    if (!product[0]) e->dispatcher(e, effGetEffectName, 0, 0, product, 0.0f);
    e->dispatcher(e, effGetVendorString, 0, 0, vendor, 0.0f);
    // A plug-in may fill the whole buffer without a terminator, and the loop below runs until it
    // finds one.
    product[sizeof product - 1] = vendor[sizeof vendor - 1] = 0;
    // One line each: what a plug-in wrote may hold anything.
    for (char *c : {product, vendor})
        for (; *c; c++)
            if ((unsigned char)*c < 32) *c = ' ';
    vst_emitf(emit, ctx, "name %.120s", product);
    vst_emitf(emit, ctx, "vendor %.120s", vendor);
    // Fewer than two channels count as two. The limit must be checked before playing, because in
    // and out hold exactly VST_MAX_PINS pointers each.
    int32_t ins = e->numInputs < 2 ? 2 : e->numInputs, outs = e->numOutputs < 2 ? 2 : e->numOutputs;
    if (ins > VST_MAX_PINS || outs > VST_MAX_PINS) {
        vst_emitf(emit, ctx, "fail %s", "has more audio channels than the tracker can give it");
        return;
    }
    vst_emitf(emit, ctx, "stage %s", "playing");
    // The first VST_MAX_PINS rows are inputs, the rest outputs. Static storage keeps this large
    // array off the stack.
    static float buffers[2 * VST_MAX_PINS][Q4_MAX_BLOCK];
    float *in[VST_MAX_PINS], *out[VST_MAX_PINS];
    for (int32_t c = 0; c < VST_MAX_PINS; c++) {
        in[c] = buffers[c];
        out[c] = buffers[VST_MAX_PINS + c];
    }
    VstMidiEvent note[2];
    std::memset(note, 0, sizeof note);
    // note[0] is a note-on (0x90) for note 60 at velocity 127, note[1] the matching note-off
    // (0x80).
    for (int32_t k = 0; k < 2; k++) {
        note[k].type = kVstMidiType;
        note[k].byteSize = 24;
        note[k].midiData[0] = (char)(k == 0 ? 0x90 : 0x80);
        note[k].midiData[1] = 60;
        note[k].midiData[2] = (char)(k == 0 ? 127 : 0);
        note[k].noteOffVelocity = 127;
    }
    VstEventList list;
    std::memset(&list, 0, sizeof list);
    for (int32_t b = 0; b < VST_PROBE_BLOCKS; b++) {
        // Only synths get notes: with four blocks the note-on comes before block 0 and the
        // note-off before block 3, so the note is held for three blocks.
        if ((e->flags & effFlagsIsSynth) && (b == 0 || b == VST_PROBE_BLOCKS - 1)) {
            list.numEvents = 1;
            list.events[0] = (VstEvent *)&note[b == 0 ? 0 : 1];
            e->dispatcher(e, effProcessEvents, 0, 0, &list, 0.0f);
        }
        // Refilled for each block: a plug-in may write over its inputs, and process adds to what
        // the outputs already hold, so they must start at zero.
        for (int32_t c = 0; c < 2 * VST_MAX_PINS; c++)
            for (int32_t f = 0; f < Q4_MAX_BLOCK; f++) buffers[c][f] = c < VST_MAX_PINS ? 0.01f : 0.0f;
        if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
            e->processReplacing(e, in, out, Q4_MAX_BLOCK);
        else if (e->process)
            e->process(e, in, out, Q4_MAX_BLOCK);
    }
    vst_emitf(emit, ctx, "stage %s", "being closed");
    // Taken before effClose, after which the effect record may no longer exist. The ok line
    // follows the close, so a crash while closing leaves no verdict.
    int32_t flags = e->flags;
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    char line[64];
    std::snprintf(line, sizeof line, "ok %d %d", (int)n, (int)flags);
    emit(line, ctx);
}

// ---- the tracker's side ----

struct VstCollect {
    char text[4096];
    size_t used;
};

// Stands in for the helper's output when the probe runs in the tracker, adding the prefix
// vst_parse looks for. The blank line made by the leading newline is skipped there. Once the text
// is full, used stops at 4095, leaving room for the terminator.
static void vst_collect(const char *line, void *ctx) {
    VstCollect *c = (VstCollect *)ctx;
    int n = std::snprintf(c->text + c->used, sizeof c->text - c->used, "\n" VST_PROBE_PREFIX "%s\n", line);
    if (n > 0) c->used += (size_t)n < sizeof c->text - c->used ? (size_t)n : sizeof c->text - c->used - 1;
}

static const char *vst_helper_path();
int32_t vst_probe_helper_available() {
    const char *h = vst_helper_path();
    return h && plat_file_executable(h) ? 1 : 0;
}

// A path that was set wins, even if nothing executable is there; callers test that themselves.
// Returns null when the executable's folder is unknown. The result points to static storage and
// must not be freed.
static const char *vst_helper_path() {
    static char found[1100];
    if (vst_helper[0]) return vst_helper;
    char folder[1024];
    if (!plat_executable_folder(folder, sizeof folder)) return nullptr;
    std::snprintf(found, sizeof found, "%s/q4-vst-probe", folder);
    return found;
}

// Reads the helper's lines: the last stage it reached and how it ended.
static void vst_parse(const char *text, const char *name, VstCheck *out, char *stage, size_t stage_size,
                      bool *ended) {
    *ended = false;
    // Refused until a verdict line says otherwise, so empty or foreign output never passes.
    out->kind = VST_CHECK_REFUSED;
    const char *line = text;
    while (*line) {
        const char *end = std::strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : std::strlen(line);
        char buf[1024];
        // An overlong line is cut to 1023 characters for reading, but the loop still moves on by
        // its real end.
        if (len >= sizeof buf) len = sizeof buf - 1;
        std::memcpy(buf, line, len);
        buf[len] = 0;
        // Only the helper's own lines count: a plug-in may print on the same stream.
        const size_t plen = sizeof VST_PROBE_PREFIX - 1;
        if (std::strncmp(buf, VST_PROBE_PREFIX, plen) != 0) {
            if (!end) break;
            line = end + 1;
            continue;
        }
        // The extra byte moves the terminator along with the text.
        std::memmove(buf, buf + plen, len - plen + 1);
        if (!std::strncmp(buf, "name ", 5)) {
            std::snprintf(out->name, sizeof out->name, "%.120s", buf + 5);
        } else if (!std::strncmp(buf, "vendor ", 7)) {
            std::snprintf(out->vendor, sizeof out->vendor, "%.120s", buf + 7);
        } else if (!std::strncmp(buf, "stage ", 6)) {
            // Each stage replaces the one before, so the caller is left with the last one reached.
            std::snprintf(stage, stage_size, "%.100s", buf + 6);
        } else if (!std::strcmp(buf, "module")) {
            out->kind = VST_CHECK_MODULE;
            *ended = true;
        } else if (!std::strncmp(buf, "unloadable ", 11)) {
            out->kind = VST_CHECK_UNLOADABLE;
            std::snprintf(out->message, sizeof out->message, "%.700s", buf + 11);
            *ended = true;
        } else if (!std::strncmp(buf, "fail ", 5)) {
            out->kind = VST_CHECK_REFUSED;
            std::snprintf(out->message, sizeof out->message, "the plug-in \"%.200s\" %.500s", name, buf + 5);
            *ended = true;
        } else if (!std::strncmp(buf, "ok ", 3)) {
            int params = 0, flags = 0;
            // Both numbers must be readable; a damaged ok line does not count as an ending.
            if (std::sscanf(buf + 3, "%d %d", &params, &flags) == 2) {
                out->kind = VST_CHECK_VST;
                out->param_count = params < 0 ? 0 : (params > VST_MAX_PARAMS ? VST_MAX_PARAMS : params);
                out->flags = flags;
                *ended = true;
            }
        }
        if (!end) break;
        line = end + 1;
    }
}

// A value that cannot be read becomes -1. The time is a raw clock count, fit only for comparing
// with another stamp.
static void vst_file_stamp(const char *file, int64_t *size, int64_t *mtime) {
    std::error_code ec;
    auto s = std::filesystem::file_size(file, ec);
    *size = ec ? -1 : (int64_t)s;
    auto t = std::filesystem::last_write_time(file, ec);
    *mtime = ec ? -1 : (int64_t)t.time_since_epoch().count();
}

// Returns 0 only for a refusal; a module and an unloadable library also return 1, so callers must
// look at out->kind.
int32_t vst_check_library(const char *file, const char *name, VstCheck *out) {
    std::memset(out, 0, sizeof *out);
    int64_t size = 0, mtime = 0;
    vst_file_stamp(file, &size, &mtime);
    for (int32_t i = 0; i < vst_check_count; i++) {
        VstCheckEntry &c = vst_checks[i];
        if (c.size == size && c.mtime == mtime && std::strcmp(c.file, file) == 0) {
            *out = c.result;
            return out->kind != VST_CHECK_REFUSED;
        }
    }

    VstCollect collect;
    collect.text[0] = 0;
    collect.used = 0;
    const char *helper = vst_helper_path();
    // Starting as failed lets a missing helper and one that could not be started take the same way
    // below. A crash or timeout has a different value and is never retried inside the tracker.
    PlatProcessResult how = {PLAT_PROC_FAILED, 0};
    if (helper && plat_file_executable(helper)) {
        const char *argv[] = {helper, file, nullptr};
        if (!plat_process_run(argv, collect.text, sizeof collect.text, vst_timeout_ms, &how)) how.how = PLAT_PROC_FAILED;
    }
    if (how.how == PLAT_PROC_FAILED) {
        // Without the helper the library is tried here, unprotected, rather than not at all.
        diag_printf("q4: the plug-in check helper is missing; \"%s\" is tried inside the tracker\n", name);
        vst_probe_run(file, vst_collect, &collect);
        // Coming back from the probe counts as a normal exit, so the collected lines alone decide.
        how.how = PLAT_PROC_EXITED;
        how.code = 0;
    }
    // Used when the helper ended before printing any stage.
    char stage[128] = "being loaded";
    bool ended = false;
    vst_parse(collect.text, name, out, stage, sizeof stage, &ended);
    // A helper that crashed, hung or failed after its last line is a refusal all the same:
    // the plug-in did that at closing or on a thread of its own.
    if (how.how != PLAT_PROC_EXITED || how.code != 0) ended = false;
    if (!ended) {
        out->kind = VST_CHECK_REFUSED;
        // The limit is rounded up to whole seconds for the message: 1500 ms reads as 2, 10000 ms
        // as 10.
        if (how.how == PLAT_PROC_TIMEOUT)
            std::snprintf(out->message, sizeof out->message,
                          "the plug-in \"%.200s\" did not finish within %d seconds while %s; it is not used", name,
                          (int)((vst_timeout_ms + 999) / 1000), stage);
        else if (how.how == PLAT_PROC_SIGNALED)
            std::snprintf(out->message, sizeof out->message, "the plug-in \"%.200s\" crashed while %s (%.100s); it is not used",
                          name, stage, plat_signal_name(how.code));
        else
            std::snprintf(out->message, sizeof out->message,
                          "the plug-in \"%.200s\" stopped (exit code %d) while %s; it is not used", name, (int)how.code,
                          stage);
    }
    // The table fills in order; after that the oldest entry is replaced, and the index wraps from
    // 255 to 0.
    VstCheckEntry *slot;
    if (vst_check_count < VST_CHECKS) {
        slot = &vst_checks[vst_check_count++];
    } else {
        slot = &vst_checks[vst_check_next];
        vst_check_next = (vst_check_next + 1) % VST_CHECKS;
    }
    std::snprintf(slot->file, sizeof slot->file, "%s", file);
    slot->size = size;
    slot->mtime = mtime;
    slot->result = *out;
    return out->kind != VST_CHECK_REFUSED;
}
