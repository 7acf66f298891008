// The song file. The writer builds the whole file in memory and replaces the old file only
// when it is complete; the reader checks the whole file before it changes anything, then
// rebuilds the song through the same operations the user's actions use.
//
// Sections: reading (the walk over the file: modules, routing, parameters, patterns, chunks,
// names, automation, instruments and samples; checking and loading) · writing (the byte
// writer, automation records, envelopes and instruments, replacing the file, the song).
#include "songfile/file_song.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/cursor.h"
#include "base/mem.h"
#include "base/readfile.h"
#include "base/text.h"
#include "base/trace.h"
#include "player/play.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "platform/plat.h"
#include "plugins/plug_module.h"
#include "plugins/plug_placeholder.h"
#include "sampler/smp_instrument.h"
#include "vst/vst.h"

// Turns the current song into a byte image and back. Loading sends the same bytes through
// file_walk twice: first with apply off, which only checks them, then with apply on, which
// rebuilds plug-ins, patterns, automation and instruments. Within a pass a FileWalk carries facts
// from early sections to later ones, such as the slot count, parameter counts and which plug-ins
// store state. Nothing in the file marks its sections, so file_save_song must write them in
// exactly the order and sizes the walk reads. Checking, loading and saving share this one error
// text, so each overwrites the reason left by the one before.
static char file_error_text[FILE_ERROR_BYTES];

// Hands out the shared buffer itself, so a caller that needs the reason after another check, load
// or save must copy it first.
const char *file_error() { return file_error_text; }

// ---- reading ----

// The file's bytes are read through the bounded cursor (base/cursor.h): every read is
// checked against the end and the first failure says what was being read.

static bool file_f32(ByteCursor &r, float &v, const char *what) {
    if (!cur_f32(r, v, what)) return false;
    // Infinities are refused along with NaN, so volumes, pans, parameter values and automation
    // values read from a file are finite from here on.
    if (!std::isfinite(v)) return cur_fail(r, "%s is not a number", what);
    return true;
}

// A short text into a field of `capacity` bytes (terminator included).
static bool file_text(ByteCursor &r, char *out, int32_t capacity, const char *what) {
    int32_t n = 0;
    if (!cur_u8(r, n, what)) return false;
    if (n > capacity - 1) return cur_fail(r, "%s is %d characters long; at most %d fit", what, n, capacity - 1);
    char tmp[256];
    if (!cur_bytes(r, tmp, (size_t)n, what)) return false;
    if (out) {
        std::memcpy(out, tmp, (size_t)n);
        out[n] = 0;
    }
    return true;
}

// The extension block after the instruments: records of a 4-byte tag, an i32 length of what
// follows, then the plugin slot (u8) and the record's data. Readers of the format's own
// layout stop before it; ours reads it when it is there and skips tags it does not know.
#define FILE_EXT_CHUNK "VSTC"  // a VST plug-in's state chunk
#define FILE_EXT_PARAMS "PRMX" // i32 first index, then f32 values: parameters past the 255 of the block
#define FILE_EXT_BYPASS "BYPS" // u8 1: the plugin is bypassed
#define FILE_HELD_PARAMS 1024
// Tail checks tried while telling whether a VST slot carries a chunk record in the chunk
// block (songs saved before the extension block existed).
#define FILE_CHUNK_TRIES 64

// Everything the walk over the file learns or must know about the plugin slots.
struct FileWalk {
    bool apply;
    int32_t version;
    int32_t slots;
    int32_t param_count[Q4_MAX_PLUGINS]; // -1 when not known before the plugin exists
    int32_t has_chunk[Q4_MAX_PLUGINS];
    int32_t is_vst[Q4_MAX_PLUGINS];
    // 1: this VST slot has a record in the chunk block (as older songs were saved).
    int32_t old_chunk[Q4_MAX_PLUGINS];
    // What the extension block holds for each slot.
    size_t ext_chunk_pos[Q4_MAX_PLUGINS];
    int32_t ext_chunk_size[Q4_MAX_PLUGINS];
    int32_t ext_bypass[Q4_MAX_PLUGINS];
    int32_t held_count[Q4_MAX_PLUGINS];
    int32_t block_count[Q4_MAX_PLUGINS]; // what the parameter block held
    float held[Q4_MAX_PLUGINS][FILE_HELD_PARAMS];
    // Connections as plug_connect builds them, to refuse loops and overfull edge lists.
    uint8_t edge[Q4_MAX_PLUGINS][Q4_MAX_PLUGINS];
    int32_t in_count[Q4_MAX_PLUGINS];
    int32_t out_count[Q4_MAX_PLUGINS];
    uint8_t visit[Q4_MAX_PLUGINS];
    // Plug-ins that cannot be loaded (checking) become placeholders (loading). Whether such a
    // plug-in kept a state block is not known: the check tries each guess (bit i for the i-th
    // missing one) until the rest of the file reads.
    uint8_t missing[Q4_MAX_PLUGINS];
    int32_t missing_count;
    uint32_t chunk_guess;
    int32_t odd_bytes; // bytes of the plug-ins' names that are not printable
};

// What the last successful check learnt of every slot, for the load that follows it.
static struct {
    int32_t param_count[Q4_MAX_PLUGINS];
    int32_t has_chunk[Q4_MAX_PLUGINS];
} file_checked;

// The placeholders the last load made, by slot, with the reasons (for the offline renderer).
static char file_placeholder_text[4096];

// Depth-first search that reports a loop when an edge leads back to a slot still on the current
// path. With 1 to 2, 2 to 3 and 3 to 1, slot 1 is still marked 1 when slot 3 is examined, so the
// result is true. The caller clears the visit marks beforehand.
static bool file_walk_loop(FileWalk &w, int32_t s) {
    // 1 on the current path, 2 finished.
    w.visit[s] = 1;
    for (int32_t d = 0; d < w.slots; d++) {
        if (!w.edge[s][d]) continue;
        if (w.visit[d] == 1) return true;
        if (w.visit[d] == 0 && file_walk_loop(w, d)) return true;
    }
    // Two routes may meet in one slot without forming a loop. With 1 to 2, 1 to 3, 2 to 4 and 3 to
    // 4, slot 4 is already finished when slot 3 reaches it and is skipped.
    w.visit[s] = 2;
    return false;
}

static bool file_read_modules(ByteCursor &r, FileWalk &w, int32_t n) {
    for (int32_t s = 1; s <= n; s++) {
        char path[PLUG_PATH_BYTES];
        size_t len = 0;
        bool ended = false;
        while (len < sizeof path) {
            if (cur_left(r) == 0) break;
            char c = (char)r.data[r.pos++];
            path[len++] = c;
            if (c == 0) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            if (cur_left(r) == 0) return cur_fail(r, "the file ends early, inside the name of plug-in %02X", s);
            return cur_fail(r, "the name of plug-in %02X is longer than %d characters", s, PLUG_PATH_BYTES - 1);
        }
        if (w.apply) {
            if (!plug_add_from_file(path) || plug_get_count() != s + 1) {
                // What cannot be added keeps its slot, so the rest of the song loads and the
                // file's bytes of it are kept.
                char why[1024];
                text_printable(plug_module_error(), why, sizeof why);
                while (plug_get_count() > s) plug_delete(plug_get_count() - 1);
                int32_t count = file_checked.param_count[s];
                if (!plug_add_placeholder(path, why, count < 0 ? 0 : count, file_checked.has_chunk[s]))
                    return cur_fail(r, "plug-in %02X (%s) cannot be added: %s", s, path, why);
                size_t used = std::strlen(file_placeholder_text);
                char shown[PLUG_PATH_BYTES * 4];
                text_printable(path, shown, sizeof shown);
                // the list is cut where it no longer fits
                if (std::snprintf(file_placeholder_text + used, sizeof file_placeholder_text - used,
                                  "%splug-in %02X (%s): %s", used ? "\n" : "", s, shown, why) < 0)
                    file_placeholder_text[used] = 0;
            }
            Plugin *p = plug_at(s);
            w.param_count[s] = p->param_count;
            w.has_chunk[s] = p->has_chunk == 1;
            w.is_vst[s] = vst_is_plugin(p) != 0;
        } else {
            int32_t count = -1, chunk = 0, vst = 0;
            if (!plug_module_probe(path, &count, &chunk, &vst)) {
                w.missing[s] = 1;
                count = -1; // known once the parameters are read
                chunk = (int32_t)((w.chunk_guess >> (w.missing_count & 31)) & 1u);
                vst = 0;
                w.missing_count++;
            }
            w.param_count[s] = count;
            w.has_chunk[s] = chunk;
            w.is_vst[s] = vst;
        }
    }
    if (w.apply) trace_printf("jestem! [4]\n");
    return true;
}

// For each slot, the Master included, reads a count and then the target, volume and, in the newer
// format, pan of each outgoing connection. The edge table mirrors the effect of plug_connect, so
// the checking pass can find too many inputs or a loop without connecting anything.
static bool file_read_routing(ByteCursor &r, FileWalk &w) {
    for (int32_t s = 0; s < w.slots; s++) {
        int32_t count = 0;
        if (!cur_u8(r, count, "the connections")) return false;
        if (count > Q4_MAX_EDGES)
            return cur_fail(r, "plug-in %02X has %d connections; at most %d fit", s, count, Q4_MAX_EDGES);
        for (int32_t k = 0; k < count; k++) {
            int32_t d = 0;
            float vol = 0.0f, pan = 2.0f;
            if (!cur_u8(r, d, "the connections") || !file_f32(r, vol, "a connection's volume")) return false;
            if (w.version == FILE_VERSION && !file_f32(r, pan, "a connection's pan")) return false;
            if (d >= w.slots) return cur_fail(r, "plug-in %02X is connected to plug-in %02X, which does not exist", s, d);
            if (d == s) return cur_fail(r, "plug-in %02X is connected to itself", s);
            // A pair listed twice is counted once, but the rebuilding pass still applies the later
            // volume and pan.
            if (!w.edge[s][d]) {
                // plug_connect drops the reverse edge first.
                if (w.edge[d][s]) {
                    // If the file lists 2 to 3 and later 3 to 2, the first edge is taken out
                    // again: slot 2 loses an output and slot 3 an input. Only the later direction
                    // remains, so such a pair is not reported as a loop.
                    w.edge[d][s] = 0;
                    w.out_count[d]--;
                    w.in_count[s]--;
                }
                w.edge[s][d] = 1;
                w.out_count[s]++;
                w.in_count[d]++;
                // The inputs of one slot are spread over the records of many source slots, so only
                // this running count can reveal that there are too many.
                if (w.in_count[d] > Q4_MAX_EDGES)
                    return cur_fail(r, "plug-in %02X has more than %d inputs", d, Q4_MAX_EDGES);
            }
            // Volume and pan are addressed by the pair of slots, so the connection is made first.
            // A stored pan of 1.0 is passed on as 0.5, the same centre that old files receive.
            if (w.apply) {
                plug_connect(s, d);
                plug_set_volume(s, d, vol);
                // Files of version 62 carry no pan: their connections come back centred.
                plug_set_pan(s, d, w.version == FILE_VERSION ? pan * 0.5f : 0.5f);
            }
        }
    }
    // The search waits until all the records are read, because a later record can remove an
    // earlier edge. The rebuilding pass skips it, since it reads bytes that have already passed.
    if (!w.apply) {
        std::memset(w.visit, 0, sizeof w.visit);
        for (int32_t s = 0; s < w.slots; s++)
            if (!w.visit[s] && file_walk_loop(w, s)) return cur_fail(r, "%s", "the plug-in connections form a loop");
    }
    return true;
}

static bool file_read_params(ByteCursor &r, FileWalk &w) {
    for (int32_t s = 0; s < w.slots; s++) {
        int32_t reserved = 0, count = 0;
        if (!cur_u8(r, reserved, "the parameters") || !cur_u8(r, count, "the parameters")) return false;
        w.held_count[s] = count;
        w.block_count[s] = count;
        // a missing plug-in had as many parameters as the file holds values of it
        if (w.missing[s]) w.param_count[s] = count;
        for (int32_t k = 0; k < count; k++)
            if (!file_f32(r, w.held[s][k], "a parameter value")) return false;
    }
    return true;
}

// Reads the patterns track by track, each with all its rows in turn. The checking pass has no
// Pattern to write to and merely steps through the cells, whose size depends on their first byte.
static bool file_read_patterns(ByteCursor &r, FileWalk &w) {
    int32_t count = 0, tracks = 0;
    if (!cur_u8(r, count, "the pattern count") || !cur_u8(r, tracks, "the track count")) return false;
    if (tracks > SONG_TRACKS) return cur_fail(r, "the song has %d tracks; at most %d fit", tracks, SONG_TRACKS);
    if (w.apply) song_track_count = tracks;
    for (int32_t p = 0; p < count; p++) {
        int32_t rows = 0;
        if (!cur_u8(r, rows, "a pattern")) return false;
        if (rows < 1) return cur_fail(r, "pattern %02X has no rows", p);
        Pattern *pat = w.apply ? song_pattern(p) : nullptr;
        if (w.apply && !pat) return cur_fail(r, "there is no memory for pattern %02X", p);
        if (pat) song_set_rows(pat, rows);
        for (int32_t t = 0; t < tracks; t++)
            for (int32_t row = 0; row < rows; row++) {
                // Starting from the empty cell gives the fields that the file leaves out their
                // empty values.
                PatternCell c = song_empty_cell;
                int32_t lead = 0;
                if (!cur_u8(r, lead, "a pattern")) return false;
                // The low seven bits are the note and the top bit says that a command word
                // follows. A lead byte of 0xBC means note 0x3C with a command; 0x3C is the same
                // note without one. A lead of 0 is a complete empty cell.
                c.note = lead & 0x7F;
                if (lead != 0 && (!cur_u8(r, c.plugin, "a pattern") || !cur_u8(r, c.instrument, "a pattern")))
                    return false;
                if ((lead & 0x80) && !cur_u16(r, c.command, "a pattern")) return false;
                if (pat) song_cell_set(pat, t, row, c);
            }
    }
    return true;
}

// One record of the chunk block: its size and where its bytes are.
static bool file_chunk_record(ByteCursor &r, int32_t s, int32_t *size, const uint8_t **bytes) {
    if (!cur_i32(r, *size, "a plug-in's stored state")) return false;
    if (*size < 0 || (size_t)*size > cur_left(r))
        return cur_fail(r, "the stored state of plug-in %02X is longer than the file", s);
    *bytes = r.data + r.pos;
    r.pos += (size_t)*size;
    return true;
}

static bool file_read_names(ByteCursor &r, FileWalk &w);
static bool file_read_automation(ByteCursor &r, FileWalk &w);
static bool file_read_instruments(ByteCursor &r, FileWalk &w);
static bool file_read_extension(ByteCursor &r, FileWalk &w, bool keep);

// Whether the rest of the file, from the end of the chunk block, reads as names, automation,
// instruments and extension records to its last byte; *ext gets where the extension block
// starts. Nothing is changed and no message kept.
static bool file_tail_fits(ByteCursor r, FileWalk &w, size_t *ext) {
    r.error = nullptr;
    r.error_size = 0;
    if (cur_left(r) == 0) {
        *ext = r.pos;
        return true;
    }
    bool apply = w.apply;
    w.apply = false;
    bool ok = file_read_names(r, w) && file_read_automation(r, w) && file_read_instruments(r, w);
    *ext = r.pos;
    ok = ok && file_read_extension(r, w, false) && cur_left(r) == 0;
    w.apply = apply;
    return ok;
}

struct FileChunkSearch {
    int32_t tries;
    size_t ext;
};

// Songs saved before the extension block put a VST plug-in's chunk into the chunk block when
// the library kept one then, which the library installed now need not tell. What the file
// holds decides: for each VST slot, without a record first (the format's layout), then with
// one, until the rest of the file reads to its end.
static bool file_chunk_search(ByteCursor r, FileWalk &w, int32_t s, FileChunkSearch &f) {
    if (f.tries <= 0) return false;
    r.error = nullptr;
    r.error_size = 0;
    for (; s < w.slots; s++) {
        int32_t size = 0;
        const uint8_t *bytes = nullptr;
        if (w.has_chunk[s]) {
            if (!file_chunk_record(r, s, &size, &bytes)) return false;
            continue;
        }
        if (!w.is_vst[s]) continue;
        w.old_chunk[s] = 0;
        if (file_chunk_search(r, w, s + 1, f)) return true;
        w.old_chunk[s] = 1;
        if (!file_chunk_record(r, s, &size, &bytes)) {
            w.old_chunk[s] = 0;
            return false;
        }
        if (file_chunk_search(r, w, s + 1, f)) return true;
        w.old_chunk[s] = 0;
        return false;
    }
    f.tries--;
    return file_tail_fits(r, w, &f.ext);
}

static bool file_read_chunks(ByteCursor &r, FileWalk &w) {
    FileChunkSearch f = {FILE_CHUNK_TRIES, 0};
    for (int32_t s = 0; s < w.slots; s++) w.old_chunk[s] = 0;
    bool fits = file_chunk_search(r, w, 0, f);
    for (int32_t s = 0; s < w.slots; s++) {
        bool record = w.has_chunk[s] || (w.is_vst[s] && w.old_chunk[s]);
        if (!record) continue;
        int32_t size = 0;
        const uint8_t *bytes = nullptr;
        if (!file_chunk_record(r, s, &size, &bytes)) return false;
        if (!w.apply) continue;
        Plugin *p = plug_at(s);
        if (!w.has_chunk[s]) {
            // A VST plug-in's chunk from an older song goes straight back to the plug-in.
            vst_restore_chunk(p, bytes, size);
            continue;
        }
        // The plugin's own chunk stays its own: the host lends it a buffer of its own for the
        // transfer and takes it back afterwards.
        unsigned char *own = p->chunk;
        int32_t own_size = p->chunk_size;
        unsigned char *lent = (unsigned char *)mem_alloc(size + 4);
        if (!lent) return cur_fail(r, "there is no memory for the stored state of plug-in %02X", s);
        std::memcpy(lent, bytes, (size_t)size);
        p->chunk = lent;
        p->chunk_size = size;
        p->command(p, Q4_CMD_CHUNK_LOADED, 0);
        p->command(p, Q4_CMD_CHUNK_DONE, 0);
        if (p->chunk == lent) {
            p->chunk = own;
            p->chunk_size = own_size;
        }
        mem_free(lent);
    }
    // The extension block is read now, so its chunks and parameters are applied where the
    // chunk block's are: after the connections, before the parameter values.
    if (fits && f.ext < r.size) {
        ByteCursor e = r;
        e.pos = f.ext;
        if (!file_read_extension(e, w, true)) return false;
    }
    if (w.apply)
        for (int32_t s = 0; s < w.slots; s++)
            if (w.ext_chunk_size[s] > 0) vst_restore_chunk(plug_at(s), r.data + w.ext_chunk_pos[s], w.ext_chunk_size[s]);
    return true;
}

// The extension block, to the end of the file. keep: what it holds is noted in the walk.
static bool file_read_extension(ByteCursor &r, FileWalk &w, bool keep) {
    while (cur_left(r) > 0) {
        char tag[4];
        int32_t length = 0, slot = 0;
        if (!cur_bytes(r, tag, 4, "an extension record") || !cur_i32(r, length, "an extension record")) return false;
        if (length < 1 || (size_t)length > cur_left(r))
            return cur_fail(r, "an extension record is %d bytes long, which the file does not hold", length);
        size_t end = r.pos + (size_t)length;
        if (!cur_u8(r, slot, "an extension record")) return false;
        if (slot >= w.slots) return cur_fail(r, "an extension record names plug-in %02X, which does not exist", slot);
        size_t data = r.pos;
        int32_t size = (int32_t)(end - data);
        if (w.missing[slot] || (w.apply && plug_placeholder_reason(plug_at(slot)))) {
            // A plug-in that is not there: what only it reads goes back into the file as it came.
            if (keep && w.apply) plug_placeholder_keep_record(plug_at(slot), tag, r.data + data, size);
        } else if (std::memcmp(tag, FILE_EXT_CHUNK, 4) == 0) {
            if (keep && w.is_vst[slot]) {
                w.ext_chunk_pos[slot] = data;
                w.ext_chunk_size[slot] = size;
            }
        } else if (std::memcmp(tag, FILE_EXT_PARAMS, 4) == 0) {
            int32_t first = 0;
            if (size < 4 || (size - 4) % 4 != 0 || !cur_i32(r, first, "an extension record"))
                return cur_fail(r, "the further parameters of plug-in %02X are damaged", slot);
            int32_t count = (size - 4) / 4;
            if (first != w.block_count[slot] || first + count > FILE_HELD_PARAMS)
                return cur_fail(r, "the further parameters of plug-in %02X do not follow its stored ones", slot);
            for (int32_t k = 0; k < count; k++) {
                float v = 0.0f;
                if (!file_f32(r, v, "a parameter value")) return false;
                if (keep) w.held[slot][first + k] = v;
            }
            if (keep) w.held_count[slot] = first + count;
        } else if (std::memcmp(tag, FILE_EXT_BYPASS, 4) == 0) {
            int32_t on = 0;
            if (!cur_u8(r, on, "an extension record")) return false;
            if (keep && w.is_vst[slot]) w.ext_bypass[slot] = on ? 1 : 0;
        }
        // Tags of later versions are passed over.
        r.pos = end;
    }
    return true;
}

static void file_apply_params(FileWalk &w) {
    for (int32_t s = 0; s < w.slots; s++) {
        Plugin *p = plug_at(s);
        if (!p->set_param) continue;
        int32_t known = p->param_count > p->saved_param_count ? p->param_count : p->saved_param_count;
        for (int32_t k = 0; k < w.held_count[s] && k < known; k++) p->set_param(p, k, w.held[s][k]);
        if (w.ext_bypass[s] >= 0) vst_set_bypass(p, w.ext_bypass[s]);
    }
}

static bool file_read_names(ByteCursor &r, FileWalk &w) {
    for (int32_t s = 0; s < w.slots; s++) {
        char name[256];
        if (!file_text(r, name, sizeof name, "a plug-in's name")) return false;
        for (const char *c = name; *c; c++)
            if ((unsigned char)*c < 32 || (unsigned char)*c == 127) w.odd_bytes++;
        if (!w.apply) continue;
        Plugin *p = plug_at(s);
        // The same name is kept as it is: a module keeps its own.
        if (p->name && std::strcmp(p->name, name) == 0) continue;
        if (!plug_set_name(p, name)) return cur_fail(r, "there is no memory for the name of plug-in %02X", s);
    }
    return true;
}

// Has to run before the automation records are read: afterwards it would wipe the Master's
// envelopes that the file has just filled.
static void file_reset_master_automation() {
    // New leaves the Master's envelopes alone; a loaded song must not play the previous
    // song's Master automation.
    Plugin *m = plug_at(0);
    for (int32_t k = 0; k < m->param_count; k++)
        for (int32_t p = 0; p < SONG_PATTERNS; p++) {
            AutomationEnvelope *e = plug_envelope(m, k, p);
            if (!e) continue;
            e->enabled = 0;
            auto_clear(e);
        }
}

// Records name a parameter by its number in the single list that runs over all plug-ins, not by
// slot. That number is only meaningful once the plug-ins are in the order of the file and the list
// has been rebuilt.
static bool file_read_automation(ByteCursor &r, FileWalk &w) {
    int32_t cparams = -1;
    if (w.apply) {
        cparams = plug_cparam_count;
    } else {
        // The checking pass has no such list yet and adds up the probed counts. Counts of 4, 7 and
        // 3 allow numbers 0 to 13. One unknown count makes the total -1 and ends the sum, and the
        // limit below becomes PLUG_MAX_CPARAMS.
        cparams = 0;
        for (int32_t s = 0; s < w.slots && cparams >= 0; s++)
            cparams = w.param_count[s] < 0 ? -1 : cparams + w.param_count[s];
        if (cparams > PLUG_MAX_CPARAMS) cparams = PLUG_MAX_CPARAMS;
    }
    int32_t records = 0;
    if (!cur_i32(r, records, "the automation count")) return false;
    // A record takes at least 9 bytes: 4 for the parameter, 1 for the pattern and 4 for the point
    // count. With 90 bytes left, at most 10 records are believable. Dividing what is left avoids a
    // product that could overflow.
    if (records < 0 || (size_t)records > cur_left(r) / 9)
        return cur_fail(r, "the automation count %d does not match the file", records);
    if (w.apply) trace_printf("number of envelopes: %d\n", records);
    for (int32_t k = 0; k < records; k++) {
        int32_t c = 0, p = 0, points = 0;
        if (!cur_i32(r, c, "an automation record") || !cur_u8(r, p, "an automation record") ||
            !cur_i32(r, points, "an automation record"))
            return false;
        int32_t limit = cparams < 0 ? PLUG_MAX_CPARAMS : cparams;
        if (c < 0 || c >= limit) return cur_fail(r, "automation record %d names parameter %d, which does not exist", k, c);
        // Each point takes 8 bytes, a position and a value of 4 bytes each.
        if (points < 0 || (size_t)points > cur_left(r) / 8)
            return cur_fail(r, "automation record %d has more points than the file holds", k);
        AutomationEnvelope *e = nullptr;
        if (w.apply) {
            trace_printf("cp: %d pat: %d points: %d\n", c, p, points);
            // A parameter may have no table, or no envelope for this pattern. The points are then
            // still read and dropped, which keeps the cursor in step with the next record.
            AutomationEnvelope **table = plug_cparams[c].envelopes.load(std::memory_order_acquire);
            e = table ? table[p] : nullptr;
            if (e) e->enabled = 1;
        }
        for (int32_t i = 0; i < points; i++) {
            int32_t pos = 0;
            float value = 0.0f;
            if (!cur_i32(r, pos, "an automation point") || !file_f32(r, value, "an automation point")) return false;
            if (pos < 0 || pos > 255) return cur_fail(r, "an automation point lies at %d, outside 0..255", pos);
            if (e && !auto_insert_normalised(e, pos, value))
                return cur_fail(r, "%s", "there is no memory for the automation points");
        }
    }
    return true;
}

// With a null envelope the fields are only parsed and checked. The rebuilding pass writes straight
// into the instrument, which file_read_instrument keeps silenced meanwhile.
static bool file_read_envelope(ByteCursor &r, Envelope *env) {
    int32_t enabled = 0;
    if (!cur_i32(r, enabled, "an instrument envelope")) return false;
    if (enabled != 0 && enabled != 1) return cur_fail(r, "an instrument envelope is neither on nor off (%d)", enabled);
    if (env) env->enabled = enabled;
    // An envelope that is off consists of this one word, and the other fields of the target stay
    // as they are. One that is on with 2 points takes 48 bytes: 16 of header, 16 of points and 16
    // of indices.
    if (enabled != 1) return true;
    int32_t looped = 0, sustain = 0, count = 0;
    if (!cur_i32(r, looped, "an instrument envelope") || !cur_i32(r, sustain, "an instrument envelope") ||
        !cur_i32(r, count, "an instrument envelope"))
        return false;
    // The count is checked before any point is stored, because the points go into a fixed array of
    // SMP_ENV_POINTS entries.
    if (count < 0 || count > SMP_ENV_POINTS)
        return cur_fail(r, "an instrument envelope has %d points; at most %d fit", count, SMP_ENV_POINTS);
    if (env) {
        env->looped = looped;
        env->sustain = sustain;
        env->point_count = count;
    }
    for (int32_t i = 0; i < count; i++) {
        int32_t value = 0, tick = 0;
        if (!cur_i32(r, value, "an instrument envelope") || !cur_i32(r, tick, "an instrument envelope")) return false;
        if (env) {
            // Values are stored in 256ths: 256 becomes 1.0 and 128 becomes 0.5.
            // file_write_envelope applies the reverse.
            env->points[i].value = (float)value / 256.0f;
            env->points[i].tick = tick;
        }
    }
    int32_t idx[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < 4; i++)
        if (!cur_i32(r, idx[i], "an instrument envelope")) return false;
    // The check starts at 1 because the first word is a reserved value kept as stored. The other
    // three are positions in the points array and must lie inside it, though they may lie beyond
    // the envelope's own point count.
    for (int32_t i = 1; i < 4; i++)
        if (idx[i] < 0 || idx[i] >= SMP_ENV_POINTS)
            return cur_fail(r, "an instrument envelope names point %d, outside 0..%d", idx[i], SMP_ENV_POINTS - 1);
    if (env) {
        env->reserved = idx[0];
        env->sustain_point = idx[1];
        env->loop_start = idx[2];
        env->loop_end = idx[3];
    }
    return true;
}

// Reads the name, nine words and then the frames of one sample. With a null instrument it only
// checks the length and steps over the frames.
static bool file_read_sample(ByteCursor &r, Instrument *inst, int32_t slot, int32_t number) {
    char name[SMP_NAME_BYTES] = {};
    int32_t f[5] = {0, 0, 0, 0, 0}, volume = 0, panning = 0, finetune = 0, stereo = 0;
    if (!file_text(r, name, sizeof name, "a sample's name")) return false;
    for (int32_t i = 0; i < 5; i++)
        if (!cur_i32(r, f[i], "a sample")) return false;
    if (!cur_i32(r, volume, "a sample") || !cur_i32(r, panning, "a sample") || !cur_i32(r, finetune, "a sample") ||
        !cur_i32(r, stereo, "a sample"))
        return false;
    int32_t length = f[0], loop_type = f[1], loop_start = f[2], loop_end = f[3], relative = f[4];
    // Each frame takes two bytes, so the remaining size is halved for the comparison rather than
    // the length doubled. The cursor moves past the frames only after this holds.
    if (length < 0 || (size_t)length > cur_left(r) / 2)
        return cur_fail(r, "a sample of instrument %02X is longer than the file", number);
    // Loop points and tuning are kept as stored, so that saving writes them back unchanged;
    // the voices make whatever they hold safe to play (a loop end past the data plays its
    // silent stretch).
    const uint8_t *frames = r.data + r.pos;
    r.pos += (size_t)length * 2;
    if (!inst) return true;
    Sample *s = smp_new_sample(inst, slot);
    float *data = s ? smp_alloc_sample_data(length) : nullptr;
    if (!data) return cur_fail(r, "there is no memory for a sample of instrument %02X", number);
    std::memcpy(s->name, name, sizeof name);
    s->length = length;
    s->loop_type = loop_type;
    s->loop_start = loop_start;
    s->loop_end = loop_end;
    s->relative_note = relative;
    // Volume and panning are stored in 256ths, so 256 becomes 1.0; finetune is a whole number and
    // is not scaled.
    s->volume = (float)volume / 256.0f;
    s->panning = (float)panning / 256.0f;
    s->finetune = (float)finetune;
    // A loaded sample has one buffer.
    s->stereo = 0;
    for (int32_t i = 0; i < length; i++) {
        // The low byte comes first. The bytes 00 80 give -32768 and thus -1.0; the bytes FF 7F
        // give 32767, just below 1.0.
        int16_t v = (int16_t)(frames[2 * i] | (frames[2 * i + 1] << 8));
        data[i] = (float)v / 32768.0f;
    }
    // The buffer is attached only once it is filled. Both channel pointers name the same block, so
    // they must not be treated as two allocations.
    s->data = data;
    s->data_right = data;
    return true;
}

static bool file_read_instrument(ByteCursor &r, FileWalk &w) {
    int32_t number = 0;
    if (!cur_i32(r, number, "an instrument")) return false;
    if (number < 0 || number >= SMP_INSTRUMENTS) return cur_fail(r, "instrument number %d is outside 0..255", number);
    Instrument *inst = w.apply ? &smp_instruments[number] : nullptr;
    char name[SMP_NAME_BYTES] = {};
    if (!file_text(r, name, sizeof name, "an instrument's name")) return false;
    int32_t keys[32];
    for (int32_t i = 0; i < 32; i++)
        if (!cur_i32(r, keys[i], "an instrument's key map")) return false;
    Envelope *env[SMP_ENVS] = {nullptr, nullptr, nullptr, nullptr};
    if (inst) {
        // From here to the end there is no early return: failures go through ok, so that the
        // matching smp_unsilence_instrument is reached on every path.
        smp_silence_instrument(number);
        for (int32_t i = 0; i < SMP_ENVS; i++) env[i] = &inst->envelopes[i];
    }
    bool ok = true;
    for (int32_t i = 0; ok && i < SMP_ENVS; i++) ok = file_read_envelope(r, env[i]);
    int32_t words[8];
    for (int32_t i = 0; ok && i < 8; i++) ok = cur_i32(r, words[i], "an instrument");
    int32_t count = 0;
    if (ok) ok = cur_i32(r, count, "an instrument");
    if (ok && (count < 0 || count > SMP_SLOTS))
        ok = cur_fail(r, "instrument %02X has %d samples; at most %d fit", number, count, SMP_SLOTS);
    if (ok && inst) {
        std::memcpy(inst->name, name, sizeof name);
        for (int32_t i = 0; i < 32; i++) inst->keymap[i] = keys[i];
        inst->vibrato_type = words[0];
        inst->vibrato_sweep = words[1];
        inst->vibrato_depth = words[2];
        inst->vibrato_rate = words[3];
        inst->volume_fadeout = words[4];
        // The format repeats the first reserved word three times; all three land in the same
        // field on purpose, so a round trip keeps the first.
        inst->reserved[0] = words[5];
        inst->reserved[0] = words[6];
        inst->reserved[0] = words[7];
    }
    for (int32_t i = 0; ok && i < count; i++) ok = file_read_sample(r, inst, i, number);
    if (inst) {
        // The new count is set only after every sample has been built, and before the instrument
        // may sound again.
        if (ok) inst->sample_count = count;
        smp_unsilence_instrument(number);
    }
    return ok;
}

static bool file_read_instruments(ByteCursor &r, FileWalk &w) {
    int32_t count = 0;
    if (!cur_u8(r, count, "the instrument count")) return false;
    if (w.apply) trace_printf("liczba instrumentow: %d\n", count);
    for (int32_t i = 0; i < count; i++)
        if (!file_read_instrument(r, w)) return false;
    return true;
}

// One walk over the file: checking only (nothing of the song is touched), or rebuilding
// the song (only after a check of the same bytes passed).
static bool file_walk(ByteCursor &r, FileWalk &w) {
    char magic[4] = {0, 0, 0, 0};
    if (!cur_bytes(r, magic, 4, "the header")) return false;
    if (std::memcmp(magic, FILE_MAGIC, 4) != 0) return cur_fail(r, "%s", "this is not a q4 song file");
    if (!cur_i32(r, w.version, "the header")) return false;
    if (w.version != FILE_VERSION && w.version != FILE_VERSION_OLD)
        return cur_fail(r, "the song file has version %d; only versions %d and %d can be read", w.version, FILE_VERSION,
                         FILE_VERSION_OLD);
    char text1[sizeof song_text1], text2[256];
    if (!file_text(r, text1, sizeof text1, "the song's first text") ||
        !file_text(r, text2, sizeof text2, "the song's second text"))
        return false;
    int32_t bpm = 0, tpb = 0, length = 0;
    if (!cur_u8(r, bpm, "the tempo") || !cur_u8(r, tpb, "the tempo")) return false;
    if (tpb < 1) return cur_fail(r, "%s", "the song has 0 ticks per row");
    if (!cur_u8(r, length, "the order list")) return false;
    if (length < 1) return cur_fail(r, "%s", "the order list is empty");
    int32_t order[256];
    for (int32_t i = 0; i < length; i++)
        if (!cur_u8(r, order[i], "the order list")) return false;
    int32_t n = 0;
    if (!cur_u8(r, n, "the plug-in count")) return false;
    if (n > Q4_MAX_PLUGINS - 1) return cur_fail(r, "the song has %d plug-ins; at most %d fit", n, Q4_MAX_PLUGINS - 1);
    w.slots = n + 1;
    for (int32_t s = 0; s < w.slots; s++) {
        w.ext_chunk_size[s] = 0;
        w.ext_bypass[s] = -1;
    }

    Plugin *master = plug_at(0);
    w.param_count[0] = master->param_count;
    w.has_chunk[0] = master->has_chunk == 1;
    if (w.apply) {
        std::snprintf(song_text1, sizeof song_text1, "%s", text1);
        std::snprintf(song_text2, sizeof song_text2, "%s", text2);
        song_bpm = bpm;
        song_tpb = tpb;
        song_order_length = length;
        for (int32_t i = 0; i < length; i++) song_order[i] = order[i];
        for (int32_t s = plug_get_count() - 1; s >= 1; s--) plug_delete(s);
        shared_set(master->input_count, 0);
        shared_set(master->output_count, 0);
        song_sel_plugin = 0;
        song_cur_pos = 0;
        song_cur_row = 0;
    }
    if (!file_read_modules(r, w, n) || !file_read_routing(r, w) || !file_read_params(r, w) ||
        !file_read_patterns(r, w) || !file_read_chunks(r, w))
        return false;
    if (w.apply) file_apply_params(w);
    // A file that ends right here has no names, automation or instruments.
    bool ended = cur_left(r) == 0;
    if (!ended && !file_read_names(r, w)) return false;
    if (w.apply) {
        plug_rebuild_cparams();
        file_reset_master_automation();
    }
    if (ended) return true;
    return file_read_automation(r, w) && file_read_instruments(r, w) && file_read_extension(r, w, false);
}

static bool file_read_all(const char *path, uint8_t **data, size_t *size, char *error, int32_t error_size) {
    int64_t len = 0;
    ReadFileStatus why = READFILE_OK;
    // A file that is no song is refused on its first bytes, however large it is.
    *data = readfile_load(path, &len, &why, FILE_MAGIC);
    *size = (size_t)len;
    if (*data) return true;
    if (why == READFILE_NO_MEMORY)
        std::snprintf(error, (size_t)error_size, "there is no memory to read \"%s\"", path);
    else
        std::snprintf(error, (size_t)error_size, "the song file \"%s\" %s", path ? path : "", readfile_reason());
    return false;
}

static int32_t file_run_walk(const uint8_t *data, size_t size, bool apply, char *error, int32_t error_size) {
    FileWalk *w = mem_new<FileWalk>();
    if (!w) {
        std::snprintf(error, (size_t)error_size, "%s", "there is no memory to read the song");
        return 0;
    }
    w->apply = apply;
    ByteCursor r = cur_make(data, size, error, error_size);
    bool ok = file_walk(r, *w);
    // A missing plug-in's state block: each guess in turn, the first that reads the whole
    // file wins; when none does, the first guess's reason stands.
    // A guess counts only when it reads the file to its last byte; of those, the one whose
    // plug-in names read as text.
    const int32_t missing = w->missing_count;
    if (!apply && missing > 0 && missing <= 8) {
        char first[FILE_ERROR_BYTES];
        std::snprintf(first, sizeof first, "%s", error);
        int64_t best = -1;
        int32_t best_odd = 0;
        for (uint32_t guess = 0; guess < (1u << missing); guess++) {
            std::memset((void *)w, 0, sizeof *w);
            w->chunk_guess = guess;
            ByteCursor again = cur_make(data, size, error, error_size);
            if (!file_walk(again, *w) || cur_left(again) != 0) continue;
            if (best < 0 || w->odd_bytes < best_odd) {
                best = guess;
                best_odd = w->odd_bytes;
            }
        }
        ok = best >= 0;
        if (ok) {
            std::memset((void *)w, 0, sizeof *w);
            w->chunk_guess = (uint32_t)best;
            ByteCursor again = cur_make(data, size, error, error_size);
            file_walk(again, *w);
        } else {
            std::snprintf(error, (size_t)error_size, "%s", first);
        }
    }
    if (!apply && ok) {
        std::memcpy(file_checked.param_count, w->param_count, sizeof file_checked.param_count);
        std::memcpy(file_checked.has_chunk, w->has_chunk, sizeof file_checked.has_chunk);
    }
    mem_delete(w);
    return ok ? 1 : 0;
}

// Runs the checking pass, keeps the cleaned reason in the shared text and copies it to the
// caller's buffer if there is one. The loader passes a null buffer and relies on the shared text
// alone.
int32_t file_check_song_bytes(const uint8_t *data, size_t size, char *error, int32_t error_size) {
    char local[FILE_ERROR_BYTES];
    // The local buffer is only sure to hold text after a failure, which is why success passes on
    // an empty string instead.
    int32_t ok = file_run_walk(data, size, false, local, sizeof local);
    // The reason may quote names from the damaged file: it is kept fit to print.
    text_printable(ok ? "" : local, file_error_text, sizeof file_error_text);
    if (error && error_size > 0) std::snprintf(error, (size_t)error_size, "%s", file_error_text);
    return ok;
}

int32_t file_check_song(const char *path, char *error, int32_t size) {
    uint8_t *data = nullptr;
    size_t len = 0;
    char local[FILE_ERROR_BYTES];
    // A file that cannot be read never reaches the byte check, so the reason is put in both places
    // here.
    if (!file_read_all(path, &data, &len, local, sizeof local)) {
        std::snprintf(file_error_text, sizeof file_error_text, "%s", local);
        if (error && size > 0) std::snprintf(error, (size_t)size, "%s", local);
        return 0;
    }
    int32_t ok = file_check_song_bytes(data, len, error, size);
    mem_free(data);
    return ok;
}

const char *file_placeholders() { return file_placeholder_text; }

int32_t file_load_song_bytes(const uint8_t *data, size_t size) {
    file_placeholder_text[0] = 0;
    if (!file_check_song_bytes(data, size, nullptr, 0)) return 0;
    char local[FILE_ERROR_BYTES];
    int32_t ok = file_run_walk(data, size, true, local, sizeof local);
    text_printable(ok ? "" : local, file_error_text, sizeof file_error_text);
    song_make_named_patterns();
    return ok;
}

int32_t file_load_song(const char *path) {
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!file_read_all(path, &data, &len, file_error_text, sizeof file_error_text)) return 0;
    // The bytes are freed right after loading, so nothing built from them may keep a pointer into
    // them; stored states are copied and frames converted for that reason.
    int32_t ok = file_load_song_bytes(data, len);
    mem_free(data);
    return ok;
}

// ---- writing ----

struct FileWriter {
    std::string bytes;
};

// Keeps only the low eight bits, so 300 would be written as 44. Callers must clamp or refuse
// larger values beforehand.
static void file_put_u8(FileWriter &w, int32_t v) { w.bytes.push_back((char)(uint8_t)v); }
static void file_put_u16(FileWriter &w, int32_t v) {
    file_put_u8(w, v & 0xFF);
    file_put_u8(w, (v >> 8) & 0xFF);
}
static void file_put_i32(FileWriter &w, int32_t v) {
    // Shifting the unsigned copy gives the same bytes on any machine, negative values included: -2
    // is written as FE FF FF FF.
    uint32_t u = (uint32_t)v;
    for (int32_t i = 0; i < 4; i++) file_put_u8(w, (int32_t)((u >> (8 * i)) & 0xFF));
}
static void file_put_f32(FileWriter &w, float v) {
    int32_t bits;
    // Copies the bit pattern, so a float comes back exactly as it was saved.
    std::memcpy(&bits, &v, 4);
    file_put_i32(w, bits);
}
static void file_put_text(FileWriter &w, const char *s, size_t limit) {
    size_t n = s ? std::strlen(s) : 0;
    // Longer text is cut. The limit passed in must not exceed 255, because the length has to fit
    // in the one byte before the characters; a null text is written as length 0.
    if (n > limit) n = limit;
    file_put_u8(w, (int32_t)n);
    w.bytes.append(s ? s : "", n);
}

// Truncation toward zero into an int32, saturating so that no value is undefined.
static int32_t file_trunc(float v) {
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v)) return 0;
    // This is the largest float below 2 to the power 31, so anything that passes both limits
    // converts without overflow: 1.9 gives 1 and -1.9 gives -1.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

static int32_t file_frame16(float frame) {
    // 0.5 gives 16384 and -1.0 gives -32768. Frames loaded from a file were divided by the same
    // 32768, so they are written back unchanged.
    int32_t v = file_trunc(frame * 32768.0f);
    // +1.0 would be 32768, which a 16-bit word cannot hold.
    return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
}

// Has to select exactly the envelopes that file_save_song writes: the same pattern range and the
// same enabled test. A count that differs would make the reader take the wrong bytes for records.
int32_t file_count_automation_records() {
    int32_t patterns = song_highest_ordered_pattern() + 1;
    int32_t count = 0, cparams = plug_cparam_count;
    for (int32_t c = 0; c < cparams; c++) {
        AutomationEnvelope **table = plug_cparams[c].envelopes.load(std::memory_order_acquire);
        if (!table) continue;
        for (int32_t p = 0; p < patterns; p++)
            if (table[p] && table[p]->enabled == 1) count++;
    }
    return count;
}

// Always returns 0, so a caller can record the reason and leave in a single return statement.
static int32_t file_refuse(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(file_error_text, sizeof file_error_text, fmt, ap);
    va_end(ap);
    return 0;
}

// The part of a plugin's path that the file stores: from its last separator on, written
// as the backslash songs have always carried; a path without one whole.
static std::string file_module_text(const char *path) {
    if (!path) return std::string();
    // Remembers the last separator of either kind. Both plugins/echo.dll and C:\fx\echo.dll are
    // stored as \echo.dll, while echo.dll stays as it is.
    const char *cut = nullptr;
    for (const char *c = path; *c; c++)
        if (*c == '\\' || *c == '/') cut = c;
    if (!cut) return std::string(path);
    std::string text(1, '\\');
    text.append(cut + 1);
    return text;
}

static void file_write_envelope(FileWriter &w, const Envelope &e) {
    // Anything other than 1 is written as 0, because the reader accepts no other value.
    int32_t enabled = e.enabled == 1;
    file_put_i32(w, enabled);
    if (!enabled) return;
    int32_t count = e.point_count < 0 ? 0 : (e.point_count > SMP_ENV_POINTS ? SMP_ENV_POINTS : e.point_count);
    file_put_i32(w, e.looped);
    file_put_i32(w, e.sustain);
    file_put_i32(w, count);
    for (int32_t i = 0; i < count; i++) {
        file_put_i32(w, file_trunc(e.points[i].value * 256.0f));
        file_put_i32(w, e.points[i].tick);
    }
    // Brings the three point indices into the range the reader insists on: -1 becomes 0, and too
    // large a value becomes the last index. The reserved word goes out untouched, as the reader
    // does not check it.
    auto point = [](int32_t i) { return i < 0 ? 0 : (i >= SMP_ENV_POINTS ? SMP_ENV_POINTS - 1 : i); };
    file_put_i32(w, e.reserved);
    file_put_i32(w, point(e.sustain_point));
    file_put_i32(w, point(e.loop_start));
    file_put_i32(w, point(e.loop_end));
}

static void file_write_instrument(FileWriter &w, int32_t number) {
    const Instrument &in = smp_instruments[number];
    file_put_i32(w, number);
    file_put_text(w, in.name, SMP_NAME_BYTES - 1);
    // Only the first 32 keymap entries are stored (the format's 128 bytes).
    for (int32_t i = 0; i < 32; i++) file_put_i32(w, in.keymap[i]);
    for (int32_t i = 0; i < SMP_ENVS; i++) file_write_envelope(w, in.envelopes[i]);
    file_put_i32(w, in.vibrato_type);
    file_put_i32(w, in.vibrato_sweep);
    file_put_i32(w, in.vibrato_depth);
    file_put_i32(w, in.vibrato_rate);
    file_put_i32(w, in.volume_fadeout);
    // The first reserved word, three times: the format's layout, not a slip.
    for (int32_t i = 0; i < 3; i++) file_put_i32(w, in.reserved[0]);
    int32_t count = in.sample_count;
    file_put_i32(w, count);
    trace_printf("nsamples: %d\n", count);
    for (int32_t j = 0; j < count; j++) {
        const Sample *s = in.samples[j];
        if (!s) {
            // An empty slot below the count is stored as a sample without frames.
            file_put_u8(w, 0);
            for (int32_t k = 0; k < 9; k++) file_put_i32(w, 0);
            continue;
        }
        int32_t length = s->data ? s->length : 0;
        if (length < 0) length = 0;
        file_put_text(w, s->name, SMP_NAME_BYTES - 1);
        file_put_i32(w, length);
        file_put_i32(w, s->loop_type);
        file_put_i32(w, s->loop_start);
        file_put_i32(w, s->loop_end);
        file_put_i32(w, s->relative_note);
        file_put_i32(w, file_trunc(s->volume * 256.0f));
        file_put_i32(w, file_trunc(s->panning * 256.0f));
        file_put_i32(w, file_trunc(s->finetune));
        file_put_i32(w, s->stereo);
        // Written in place (a long sample is most of a song's bytes): the same little-endian
        // words file_put_u16 writes, without growing the buffer frame by frame.
        size_t at = w.bytes.size();
        w.bytes.resize(at + (size_t)length * 2);
        char *out = &w.bytes[at];
        for (int32_t i = 0; i < length; i++) {
            int32_t v = file_frame16(s->data[i]) & 0xFFFF;
            out[2 * i] = (char)(uint8_t)(v & 0xFF);
            out[2 * i + 1] = (char)(uint8_t)((v >> 8) & 0xFF);
        }
    }
}

// The reason the last write failed, for the message.
static char file_write_reason[256];

static bool file_write_out(const char *path, const std::string &bytes) {
    // Beside the old file, and over it only when the new one is complete and on the disk.
    return plat_file_replace(path, bytes.data(), bytes.size(), file_write_reason, sizeof file_write_reason) == 1;
}

// How many parameters a plugin's entry stores.
static int32_t file_saved_params(Plugin *p) {
    int32_t n = p->saved_param_count > 0 ? p->saved_param_count : p->param_count;
    if (n < 0 || !p->get_param) n = 0;
    if (n > FILE_HELD_PARAMS) n = FILE_HELD_PARAMS;
    return n;
}

static float file_param_value(Plugin *p, int32_t k) {
    float v = p->get_param(p, k);
    // The reader refuses values that are not numbers; such a value is saved as the
    // parameter's lowest one.
    if (!std::isfinite(v)) {
        const PluginParam *d = k < p->param_count ? p->params[k] : nullptr;
        v = d && std::isfinite(d->min) ? d->min : 0.0f;
    }
    return v;
}

static void file_put_ext(FileWriter &w, const char *tag, int32_t slot, int32_t data_size) {
    w.bytes.append(tag, 4);
    file_put_i32(w, 1 + data_size);
    file_put_u8(w, slot);
}

// The extension block: what the format's own blocks cannot hold of each VST plugin.
static void file_write_extension(FileWriter &w, int32_t count) {
    for (int32_t s = 1; s < count; s++) {
        Plugin *p = plug_at(s);
        char tag[4];
        const unsigned char *data = nullptr;
        int32_t size = 0;
        for (int32_t n = 0; plug_placeholder_record(p, n, tag, &data, &size); n++) {
            file_put_ext(w, tag, s, size);
            w.bytes.append((const char *)data, (size_t)size);
        }
        if (!vst_is_plugin(p)) continue;
        int32_t chunked = vst_keeps_chunk(p);
        if (chunked) {
            const unsigned char *data = nullptr;
            int32_t size = vst_take_chunk(p, &data);
            if (size > 0) {
                file_put_ext(w, FILE_EXT_CHUNK, s, size);
                w.bytes.append((const char *)data, (size_t)size);
            }
        }
        // A chunk holds the whole state; without one the parameters past the block's 255 follow.
        int32_t n = file_saved_params(p);
        if (!chunked && n > 255) {
            file_put_ext(w, FILE_EXT_PARAMS, s, 4 + 4 * (n - 255));
            file_put_i32(w, 255);
            for (int32_t k = 255; k < n; k++) file_put_f32(w, file_param_value(p, k));
        }
        if (vst_bypassed(p)) {
            file_put_ext(w, FILE_EXT_BYPASS, s, 1);
            file_put_u8(w, 1);
        }
    }
}

// The song's bytes into out, or (out none) into the file at path.
static int32_t file_build_song(const char *path, std::string *out) {
    file_error_text[0] = 0;
    if (!path || !path[0]) return file_refuse("%s", "no file name given");

    // What one byte of the format cannot count is refused before anything is written.
    int32_t highest = song_highest_ordered_pattern();
    if (highest > 254)
        return file_refuse("the order list uses pattern %02X; a song file holds patterns 00 to FE only", highest);
    int32_t instruments = 0;
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++)
        if (smp_instruments[i].sample_count != 0) instruments++;
    if (instruments > 255)
        return file_refuse("%s", "all 256 instruments have samples; a song file holds at most 255 of them");
    if (std::strlen(song_text2) > 255) return file_refuse("%s", "the song's second text is longer than 255 characters");
    int32_t count = plug_get_count();
    for (int32_t s = 1; s < count; s++)
        if (file_module_text(plug_at(s)->path).size() > PLUG_PATH_BYTES - 1)
            return file_refuse("the path of plug-in %02X is longer than %d characters", s, PLUG_PATH_BYTES - 1);

    FileWriter w;
    w.bytes.append(FILE_MAGIC, 4);
    file_put_i32(w, song_format_version);
    file_put_text(w, song_text1, 255);
    file_put_text(w, song_text2, 255);
    int32_t bpm = song_bpm, tpb = song_tpb;
    file_put_u8(w, bpm < 0 ? 0 : (bpm > 255 ? 255 : bpm));
    file_put_u8(w, tpb < 1 ? 1 : (tpb > 255 ? 255 : tpb));
    int32_t length = song_order_length;
    if (length < 1) length = 1;
    if (length > 255) length = 255;
    file_put_u8(w, length);
    for (int32_t i = 0; i < length; i++) file_put_u8(w, song_order[i]);
    file_put_u8(w, count - 1);
    for (int32_t s = 1; s < count; s++) {
        std::string m = file_module_text(plug_at(s)->path);
        w.bytes.append(m.c_str(), m.size() + 1);
    }

    for (int32_t s = 0; s < count; s++) {
        Plugin *p = plug_at(s);
        int32_t outs = shared_get(p->output_count);
        if (outs > Q4_MAX_EDGES) outs = Q4_MAX_EDGES;
        file_put_u8(w, outs);
        for (int32_t k = 0; k < outs; k++) {
            int32_t d = plug_index_of(shared_get(p->outputs[k]));
            int32_t slot = plug_input_slot(s, d);
            Plugin *dp = plug_at(d);
            file_put_u8(w, d);
            file_put_f32(w, slot >= 0 ? shared_get(dp->input_volume[slot]) : 1.0f);
            file_put_f32(w, slot >= 0 ? shared_get(dp->input_pan[slot]) : 1.0f);
        }
    }

    for (int32_t s = 0; s < count; s++) {
        Plugin *p = plug_at(s);
        int32_t n = file_saved_params(p);
        // The count is one byte: the block holds the first 255 (a VST plug-in's others go to
        // the extension block).
        if (n > 255) n = 255;
        file_put_u8(w, 0);
        file_put_u8(w, n);
        for (int32_t k = 0; k < n; k++) file_put_f32(w, file_param_value(p, k));
    }

    int32_t patterns = highest + 1;
    trace_printf("maxpat: %d\n", patterns);
    int32_t tracks = song_track_count;
    if (tracks < 0) tracks = 0;
    if (tracks > SONG_TRACKS) tracks = SONG_TRACKS;
    file_put_u8(w, patterns);
    file_put_u8(w, tracks);
    for (int32_t p = 0; p < patterns; p++) {
        Pattern *pat = song_pattern(p);
        if (!pat) return file_refuse("there is no memory for pattern %02X", p);
        int32_t rows = song_rows(pat);
        if (rows < 1) rows = 1;
        if (rows > 255) rows = 255;
        file_put_u8(w, rows);
        for (int32_t t = 0; t < tracks; t++)
            for (int32_t r = 0; r < rows; r++) {
                PatternCell c = song_cell_get(pat, t, r);
                int32_t lead = (c.note & 0x7F) | (c.command != SONG_NO_COMMAND ? 0x80 : 0);
                file_put_u8(w, lead);
                if (lead == 0) continue;
                file_put_u8(w, c.plugin & 0xFF);
                file_put_u8(w, c.instrument & 0xFF);
                if (lead & 0x80) file_put_u16(w, c.command & 0xFFFF);
            }
    }

    for (int32_t s = 0; s < count; s++) {
        Plugin *p = plug_at(s);
        if (p->has_chunk != 1) continue;
        p->command(p, Q4_CMD_CHUNK_SAVE, 0);
        int32_t size = p->chunk ? p->chunk_size : 0;
        if (size < 0) size = 0;
        file_put_i32(w, size);
        if (size) w.bytes.append((const char *)p->chunk, (size_t)size);
        p->command(p, Q4_CMD_CHUNK_DONE, 0);
    }

    for (int32_t s = 0; s < count; s++) file_put_text(w, shared_get(plug_at(s)->name), 255);

    file_put_i32(w, file_count_automation_records());
    int32_t cparams = plug_cparam_count;
    for (int32_t c = 0; c < cparams; c++) {
        AutomationEnvelope **table = plug_cparams[c].envelopes.load(std::memory_order_acquire);
        if (!table) continue;
        for (int32_t p = 0; p < patterns; p++) {
            AutomationEnvelope *e = table[p];
            if (!e || e->enabled != 1) continue;
            file_put_i32(w, c);
            file_put_u8(w, p);
            file_put_i32(w, auto_point_count(e));
            for (AutomationPoint *pt = e->first; pt; pt = pt->next) {
                file_put_i32(w, pt->pos < 0 ? 0 : (pt->pos > 255 ? 255 : pt->pos));
                file_put_f32(w, std::isfinite(pt->value) ? pt->value : 0.0f);
            }
        }
    }

    trace_printf("ninstruments %d\n", instruments);
    file_put_u8(w, instruments);
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++)
        if (smp_instruments[i].sample_count != 0) file_write_instrument(w, i);
    file_write_extension(w, count);

    if (out) {
        out->swap(w.bytes);
        return 1;
    }
    if (!file_write_out(path, w.bytes)) {
        // "is read-only", "is a folder" read on from the name; the system's reasons do not.
        if (!std::strncmp(file_write_reason, "is ", 3))
            return file_refuse("the song file \"%s\" %s", path, file_write_reason);
        return file_refuse("the song file \"%s\" cannot be written: %s", path, file_write_reason);
    }
    return 1;
}

int32_t file_save_song(const char *path) { return file_build_song(path, nullptr); }

int32_t file_song_bytes(std::string *out) {
    if (!out) return 0;
    return file_build_song("(memory)", out);
}
