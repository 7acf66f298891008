/*
 * q4 plugin interface.
 *
 * The Plugin record is shared between the host and external plugin modules: the host
 * allocates it zero-filled, a module's entry points receive a pointer to it and fill in
 * their part. Its field order is the contract. On a 32-bit build every field is 4 bytes
 * and the offsets are the documented ones (checked below); on 64-bit builds pointers
 * are 8 bytes and the order stays.
 *
 * Audio inside the graph is single-precision float, one buffer per channel, on a 16-bit
 * scale (+-32767 is full scale), in blocks of 1..256 frames.
 */
#ifndef Q4_PLUGIN_H
#define Q4_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Plugin Plugin;
struct AutomationEnvelope;

/* Parameter descriptor, allocated and owned by the plugin. */
typedef struct PluginParam {
    char *name;          /* shown on the panel and in the automation caption */
    char *label;         /* second text, not shown */
    float min;           /* lowest value */
    float max;           /* highest value */
    int32_t kind;        /* 1 wheel with texts, 2 push button, 4 neither */
    int32_t automatable; /* informational only */
} PluginParam;

enum {
    Q4_PARAM_WHEEL = 1,
    Q4_PARAM_BUTTON = 2,
    Q4_PARAM_HIDDEN = 4
};

/* Plugin types. */
enum {
    Q4_TYPE_MASTER = 0,
    Q4_TYPE_GENERATOR = 1,
    Q4_TYPE_EFFECT = 2,
    Q4_TYPE_SAMPLER = 3,
    Q4_TYPE_GENERATOR_NOPANEL = 4
};

/* Command codes (second argument of the command operation). */
enum {
    Q4_CMD_NOTE_ON = 10,        /* value (voice << 16) + note number */
    Q4_CMD_NOTE_OFF = 11,       /* value voice << 16 */
    Q4_CMD_INSTRUMENT = 12,     /* value (voice << 16) + instrument 0..255 */
    Q4_CMD_BUTTON = 100,        /* 100 + i: panel push button i was pressed */
    Q4_CMD_END_OF_BLOCK = 240,  /* every plugin has rendered the current block */
    Q4_CMD_QUIET = 241,         /* is the output silent until the next call? (see below) */
    Q4_CMD_CHUNK_LOADED = 250,  /* chunk and chunk_size hold a stored block */
    Q4_CMD_CHUNK_SAVE = 251,    /* fill has_chunk, chunk_size and chunk */
    Q4_CMD_CHUNK_DONE = 252,    /* the song file is done with the block */
    Q4_CMD_DELETE = 253         /* the plugin is being deleted: release what it owns */
};

#define Q4_MAX_PLUGINS 128
#define Q4_MAX_EDGES 16
#define Q4_MAX_PARAMS 1024
#define Q4_OUT_FRAMES 65535
#define Q4_MAX_BLOCK 256
#define Q4_FOLDER_BYTES 1028

/*
 * Threads. A plugin is called from two threads:
 *
 *   the audio thread  the output driver's feeding thread, inside the render callback. It
 *                     calls work and tick, set_param for pattern commands and automation,
 *                     and command with Q4_CMD_NOTE_ON, Q4_CMD_NOTE_OFF, Q4_CMD_INSTRUMENT
 *                     (the player) and Q4_CMD_END_OF_BLOCK (the Master);
 *   the GUI thread    calls init, get_param, param_text, set_param from the panel, command
 *                     with every code (the Stop button sends note offs, the song file the
 *                     chunk codes, deletion Q4_CMD_DELETE).
 *
 * So set_param and the note commands may run on both threads at once: state they share
 * with work is read and written whole (aligned 32-bit words), or guarded by a lock held
 * only for a few instructions (a spin lock, as the built-in sampler's).
 *
 * On the audio thread the whole graph has the time of one block to render (256 frames
 * at 44100 Hz is 5.8 ms). A call made there must:
 *   - not allocate or free memory (malloc, free, new, delete, a growing container): the
 *     allocator takes locks and may wait for the operating system;
 *   - not take a lock that another thread can hold for long (a mutex around file access
 *     or allocation), nor wait (sleep, join, condition variables);
 *   - not do I/O: no files, no sockets, no printing or logging;
 *   - not call windowing or message-box functions.
 * What is needed there is obtained beforehand, in init or on a GUI-thread command, and
 * what has to be said is queued for the GUI thread.
 */

/*
 * Q4_CMD_QUIET. While the player is stopped and the musician leaves the program alone, the
 * host may let its sound output sleep: it then stops calling work and tick until something
 * happens. It asks every plugin first, with this code, on the audio thread or, while the
 * audio thread is parked, on the GUI thread (never on both at once). A plugin answers
 * Q4_QUIET only when its output is silence (below half a step of the 16-bit output, on the
 * 32768 scale of the graph) and will stay so until it is next called with a note, a
 * parameter or any other command: no voice sounding, no tail still ringing, nothing queued,
 * no sound of its own making (an LFO, a sequencer, an editor). Any other answer, the 1 that
 * plugins return for codes they do not know included, keeps the output awake. The same rules
 * as work: no allocation, blocking lock or I/O.
 */
#define Q4_QUIET 0x71756965

/* GUI thread. Fills in the record; may allocate. Leaves active 1 on success. */
typedef int32_t (*Q4InitFn)(Plugin *p);
/* Either thread, by code (see above): no allocation, blocking lock or I/O for the codes the
   audio thread sends. Q4_CMD_DELETE (GUI thread, the audio thread parked) releases what the
   plugin owns. */
typedef int32_t (*Q4CommandFn)(Plugin *p, int32_t code, int32_t value);
/* Audio thread. Renders `frames` (1..256) frames into left and right (the plugin's own
   out_left/out_right); an effect mixes its inputs first. No allocation, blocking lock, I/O
   or printing. */
typedef int32_t (*Q4WorkFn)(Plugin *p, float *left, float *right, int32_t frames);
/* Audio thread, on every player tick. The same rules as work. */
typedef int32_t (*Q4TickFn)(Plugin *p);
/* Either thread: the panel (GUI) and pattern commands and automation (audio). Stores the
   value; the same rules as work. */
typedef int32_t (*Q4SetParamFn)(Plugin *p, int32_t index, float value);
/* GUI thread. */
typedef float (*Q4GetParamFn)(Plugin *p, int32_t index);
/* GUI thread. The text stays valid until the next call. */
typedef const char *(*Q4ParamTextFn)(Plugin *p, int32_t index);

struct Plugin {
    char *name;                         /* display name, owned by the record */
    char *path;                         /* what the plugin was created from */
    int32_t active;                     /* 1 once init succeeded */
    int32_t type;                       /* Q4_TYPE_* */
    int32_t reserved0;
    int32_t rendered;                   /* 1 once this block is in the output buffers */
    int32_t disabled;                   /* consumers skip the plugin when not 0 */
    int32_t input_count;                /* 0..16 */
    Plugin *inputs[Q4_MAX_EDGES];       /* sources, in connection order */
    float input_volume[Q4_MAX_EDGES];   /* 0..1 */
    float input_pan[Q4_MAX_EDGES];      /* 0..2, 1 centre */
    int32_t output_count;               /* 0..16 */
    Plugin *outputs[Q4_MAX_EDGES];      /* destinations */
    Q4InitFn init;
    Q4CommandFn command;
    Q4WorkFn work;
    Q4TickFn tick;                      /* optional, called on every player tick */
    int32_t reserved1[2];
    float *out_left;                    /* 65535 floats, allocated by the host */
    float *out_right;
    int32_t reserved2[2];
    void *module;                       /* library handle of a module or VST plug-in */
    int32_t param_count;                /* 0..1024 */
    int32_t saved_param_count;          /* if > 0, the song file stores this many values */
    PluginParam *params[Q4_MAX_PARAMS];
    Q4SetParamFn set_param;
    Q4GetParamFn get_param;
    Q4ParamTextFn param_text;
    int32_t instance;                   /* free for the plugin kind's own use */
    int32_t has_chunk;                  /* 1 when the state is kept as an opaque block */
    int32_t chunk_size;
    unsigned char *chunk;
    char folder[Q4_FOLDER_BYTES];       /* the program's root folder */
    struct AutomationEnvelope ***envelopes; /* per parameter, 256 envelopes (one per pattern) */
};

/* The host allocates this many bytes for a record (the 32-bit size rounded up). */
#define Q4_PLUGIN_ALLOC_BYTES (sizeof(Plugin) + 4)

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
#include <cstddef>
static_assert(offsetof(Plugin, active) == 0x008, "layout");
static_assert(offsetof(Plugin, input_count) == 0x01C, "layout");
static_assert(offsetof(Plugin, inputs) == 0x020, "layout");
static_assert(offsetof(Plugin, input_volume) == 0x060, "layout");
static_assert(offsetof(Plugin, input_pan) == 0x0A0, "layout");
static_assert(offsetof(Plugin, output_count) == 0x0E0, "layout");
static_assert(offsetof(Plugin, outputs) == 0x0E4, "layout");
static_assert(offsetof(Plugin, init) == 0x124, "layout");
static_assert(offsetof(Plugin, tick) == 0x130, "layout");
static_assert(offsetof(Plugin, out_left) == 0x13C, "layout");
static_assert(offsetof(Plugin, module) == 0x14C, "layout");
static_assert(offsetof(Plugin, param_count) == 0x150, "layout");
static_assert(offsetof(Plugin, params) == 0x158, "layout");
static_assert(offsetof(Plugin, set_param) == 0x1158, "layout");
static_assert(offsetof(Plugin, instance) == 0x1164, "layout");
static_assert(offsetof(Plugin, chunk) == 0x1170, "layout");
static_assert(offsetof(Plugin, folder) == 0x1174, "layout");
static_assert(offsetof(Plugin, envelopes) == 0x1578, "layout");
static_assert(sizeof(Plugin) == 0x157C, "layout");
static_assert(sizeof(PluginParam) == 24, "layout");
#endif

/*
 * External modules export three entry points. Their names are the C names with the
 * platform's C decoration: "_init", "_command", "_work" on 32-bit Windows, "init",
 * "command", "work" on ELF systems and 64-bit Windows (where the host looks up the
 * decorated names first, then the plain ones). A module defines them with Q4_MODULE_EXPORT and
 * builds with hidden visibility for everything else:
 *
 *   Q4_MODULE_EXPORT int32_t init(Plugin *p);
 *   Q4_MODULE_EXPORT int32_t command(Plugin *p, int32_t code, int32_t value);
 *   Q4_MODULE_EXPORT int32_t work(Plugin *p, float *left, float *right, int32_t frames);
 */
#if defined(_WIN32)
#define Q4_MODULE_EXPORT __declspec(dllexport)
#define Q4_EXPORT_INIT "_init"
#define Q4_EXPORT_COMMAND "_command"
#define Q4_EXPORT_WORK "_work"
/* 64-bit Windows decorates nothing: the host looks these up next. */
#define Q4_EXPORT_INIT_PLAIN "init"
#define Q4_EXPORT_COMMAND_PLAIN "command"
#define Q4_EXPORT_WORK_PLAIN "work"
#else
#define Q4_MODULE_EXPORT __attribute__((visibility("default")))
#define Q4_EXPORT_INIT "init"
#define Q4_EXPORT_COMMAND "command"
#define Q4_EXPORT_WORK "work"
#define Q4_EXPORT_INIT_PLAIN Q4_EXPORT_INIT
#define Q4_EXPORT_COMMAND_PLAIN Q4_EXPORT_COMMAND
#define Q4_EXPORT_WORK_PLAIN Q4_EXPORT_WORK
#endif

/* The graph's silence value: buffers are cleared to this, not to 0 (bits 0x33D6BF95). */
#define Q4_SILENCE 1.0e-7f

#ifdef __cplusplus
}
#endif

#endif
