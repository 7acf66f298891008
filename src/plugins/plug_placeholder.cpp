// A placeholder is a plugin record of its own kind: its parameters are plain stored values
// named "parameter N", its state block is kept as the file gave it, and its work is silence.
#include "plugins/plug_placeholder.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "dsp/mix.h"
#include "plugins/plug.h"

namespace {

struct Placeholder {
    char reason[512];
    float values[Q4_MAX_PARAMS];
    PluginParam params[Q4_MAX_PARAMS];
    char names[Q4_MAX_PARAMS][16];
    unsigned char *chunk; // the stored state, from mem_alloc
    int32_t chunk_size;
    // The file's further records of the slot, one after the other: the tag, an i32 length, the
    // data (from mem_alloc).
    unsigned char *records;
    int32_t records_size;
    char text[32];
};

// The records' own parts, found by the record's instance number; placeholders are told apart
// by their work. Deleted ones kept for undo keep theirs.
#define PLUG_PH_SLOTS 1024
Placeholder *plug_ph_table[PLUG_PH_SLOTS];

int32_t plug_ph_work(Plugin *p, float *left, float *right, int32_t frames);

Placeholder *plug_ph(const Plugin *p) {
    if (!p || p->work != plug_ph_work || p->instance < 0 || p->instance >= PLUG_PH_SLOTS) return nullptr;
    return plug_ph_table[p->instance];
}

int32_t plug_ph_work(Plugin *p, float *left, float *right, int32_t frames) {
    mix_clear(left, frames);
    mix_clear(right, frames);
    p->rendered = 1;
    return 1;
}

int32_t plug_ph_init(Plugin *) { return 1; }

int32_t plug_ph_set_param(Plugin *p, int32_t index, float value) {
    Placeholder *h = plug_ph(p);
    if (h && index >= 0 && index < p->param_count) h->values[index] = value;
    return 1;
}

float plug_ph_get_param(Plugin *p, int32_t index) {
    Placeholder *h = plug_ph(p);
    return h && index >= 0 && index < p->param_count ? h->values[index] : 0.0f;
}

const char *plug_ph_param_text(Plugin *p, int32_t index) {
    Placeholder *h = plug_ph(p);
    if (!h) return "";
    std::snprintf(h->text, sizeof h->text, "%g", (double)plug_ph_get_param(p, index));
    return h->text;
}

int32_t plug_ph_command(Plugin *p, int32_t code, int32_t) {
    Placeholder *h = plug_ph(p);
    if (!h) return 1;
    switch (code) {
    case Q4_CMD_CHUNK_LOADED: {
        // the host lends the block for the call: the placeholder keeps a copy
        unsigned char *copy = p->chunk_size > 0 ? (unsigned char *)mem_alloc(p->chunk_size) : nullptr;
        if (copy) std::memcpy(copy, p->chunk, (size_t)p->chunk_size);
        mem_free(h->chunk);
        h->chunk = copy;
        h->chunk_size = copy ? p->chunk_size : 0;
        break;
    }
    case Q4_CMD_CHUNK_SAVE:
        p->has_chunk = 1;
        p->chunk = h->chunk;
        p->chunk_size = h->chunk_size;
        break;
    case Q4_CMD_CHUNK_DONE: p->chunk = nullptr; p->chunk_size = 0; break;
    case Q4_CMD_QUIET: return Q4_QUIET; // it never sounds
    case Q4_CMD_DELETE:
        mem_free(h->chunk);
        mem_free(h->records);
        mem_free(h);
        plug_ph_table[p->instance] = nullptr;
        break;
    default: break;
    }
    return 1;
}

} // namespace

int32_t plug_placeholder_keep_record(Plugin *p, const char tag[4], const unsigned char *data, int32_t size) {
    Placeholder *h = plug_ph(p);
    if (!h || size < 0 || !tag) return 0;
    int32_t grown = h->records_size + 8 + size;
    unsigned char *all = (unsigned char *)mem_alloc(grown);
    if (!all) return 0;
    if (h->records_size) std::memcpy(all, h->records, (size_t)h->records_size);
    unsigned char *at = all + h->records_size;
    std::memcpy(at, tag, 4);
    std::memcpy(at + 4, &size, 4);
    if (size) std::memcpy(at + 8, data, (size_t)size);
    mem_free(h->records);
    h->records = all;
    h->records_size = grown;
    return 1;
}

int32_t plug_placeholder_record(const Plugin *p, int32_t n, char tag[4], const unsigned char **data, int32_t *size) {
    Placeholder *h = plug_ph(p);
    if (!h || n < 0) return 0;
    int32_t at = 0;
    while (at + 8 <= h->records_size) {
        int32_t len = 0;
        std::memcpy(&len, h->records + at + 4, 4);
        if (n-- == 0) {
            std::memcpy(tag, h->records + at, 4);
            *data = h->records + at + 8;
            *size = len;
            return 1;
        }
        at += 8 + len;
    }
    return 0;
}

const char *plug_placeholder_reason(const Plugin *p) {
    Placeholder *h = plug_ph(p);
    return h ? h->reason : nullptr;
}

int32_t plug_add_placeholder(const char *path, const char *reason, int32_t param_count, int32_t has_chunk) {
    Plugin *p = plug_new_record();
    if (!p) return 0;
    int32_t slot = 0;
    while (slot < PLUG_PH_SLOTS && plug_ph_table[slot]) slot++;
    Placeholder *h = slot < PLUG_PH_SLOTS ? (Placeholder *)mem_alloc((int32_t)sizeof(Placeholder)) : nullptr;
    if (!h) {
        plug_discard_record(p);
        return 0;
    }
    std::snprintf(h->reason, sizeof h->reason, "%s", reason && reason[0] ? reason : "it cannot be loaded");
    if (param_count < 0) param_count = 0;
    if (param_count > Q4_MAX_PARAMS) param_count = Q4_MAX_PARAMS;
    for (int32_t k = 0; k < param_count; k++) {
        std::snprintf(h->names[k], sizeof h->names[k], "parameter %d", k);
        // shown, not turned: the values are the missing plug-in's own
        h->params[k] = PluginParam{h->names[k], h->names[k], 0.0f, 1.0f, 0, 0};
        p->params[k] = &h->params[k];
    }
    plug_ph_table[slot] = h;
    p->instance = slot;
    p->param_count = param_count;
    p->saved_param_count = 0;
    p->type = Q4_TYPE_EFFECT; // anything may stay connected into it
    p->has_chunk = has_chunk ? 1 : 0;
    p->path = mem_strdup(path ? path : "");
    const char *name = path ? path : "";
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\') name = c + 1;
    p->name = mem_strdup(name);
    p->init = plug_ph_init;
    p->command = plug_ph_command;
    p->work = plug_ph_work;
    p->set_param = plug_ph_set_param;
    p->get_param = plug_ph_get_param;
    p->param_text = plug_ph_param_text;
    p->active = 1;
    return plug_add_prepared(p);
}
