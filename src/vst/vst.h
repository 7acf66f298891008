// VST 2 hosting: the wrapper that makes a VST 2 plug-in a plugin of the graph, the host
// callback it talks back through, and the check that tries a library in a separate process
// before the tracker itself loads it.
#pragma once
#include <atomic>
#include <cstdint>

#include "q4/plugin.h"
#include "vst/vst_abi.h"

struct PlatLib;
struct PlatNativeWindow;

#define VST_INSTANCES 256
#define VST_QUEUE 32
#define VST_VOICES 32
#define VST_MAX_PARAMS 1023
#define VST_TEXT_BYTES 1024
#define VST_EFFECT_FRAMES 44100
#define VST_NO_NOTE 0xFF
#define VST_IDLE_BLOCKS 8
#define VST_MAX_PINS 128

// The list handed to the plug-in with effProcessEvents: the interface's VstEvents with room
// for the whole queue.
struct VstEventList {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent *events[VST_QUEUE];
};

// One plug-in instance. Records are taken by vst_init and given back when the plugin is
// deleted or its opening fails, so a long session that loads many songs keeps finding one.
struct VstInstance {
    VstEntryFn main_entry;
    std::atomic<VstEffect *> effect;      // none before opening and after closing
    char product_name[VST_TEXT_BYTES];
    PlatLib *library;
    int32_t effect_type;                  // Q4_TYPE_GENERATOR or Q4_TYPE_EFFECT
    // The note queue, guarded by lock: note commands come from both threads.
    int32_t event_count;
    VstMidiEvent events[VST_QUEUE];
    VstEventList event_list;
    uint8_t held_notes[VST_VOICES];       // VST_NO_NOTE when the voice holds none
    std::atomic_flag lock;
    float *effect_out_left, *effect_out_right;
    float *param_values;                  // last value sent per parameter
    int32_t idle_countdown;
    PlatNativeWindow *editor_window;     // the plug-in's own editor, or none
    std::atomic<Plugin *> owner;          // once the effect exists
    PluginParam **param_table;            // ended by a null entry
    // Ours beyond the record's description:
    int32_t in_use;
    int32_t param_count;
    char *own_name;                       // the name this wrapper gave the plugin
    VstTimeInfo time_info;                // refilled on every audioMasterGetTime
    std::atomic<int32_t> idle_pending;    // editor idles counted on the audio thread
    unsigned char *chunk_copy;            // what the last save took from the plug-in
    int32_t in_channels, out_channels;    // at least 2 each
    float *extra_in, *extra_out;          // scratch pins beyond the stereo pair
    // The plug-in's own input pair: zeroed past the block, so a plug-in that reads beyond
    // sampleFrames finds silence, never another block's audio.
    float in_left[Q4_MAX_BLOCK], in_right[Q4_MAX_BLOCK];
    std::atomic<int32_t> latency;         // initialDelay in frames, as last read
    std::atomic<int32_t> bypass;          // 1: an effect passes its input, a generator is silent
    int32_t was_playing;                  // the transport as the last time info told it (audio thread)
};

extern VstInstance vst_instances[VST_INSTANCES];

// What both kinds of VST plugin (in the tracker, in a host process) set on a fresh record
// before they take one of their own: inactive, an effect without connections or state, the
// loader's name and the kind's parameter calls.
void vst_init_record(Plugin *p, char *name, int32_t (*set_param)(Plugin *, int32_t, float),
                     float (*get_param)(Plugin *, int32_t), const char *(*param_text)(Plugin *, int32_t));
// The plugin's operations (placed by the module loader before init).
int32_t vst_init(Plugin *p);
int32_t vst_command(Plugin *p, int32_t code, int32_t value);
int32_t vst_work(Plugin *p, float *left, float *right, int32_t frames);
int32_t vst_set_param(Plugin *p, int32_t index, float value);
float vst_get_param(Plugin *p, int32_t index);
const char *vst_param_text(Plugin *p, int32_t index);
// Creates the effect from the library; 1 opened, 0 failed (vst_error says why). After a
// failure vst_release gives back what vst_init took.
int32_t vst_open(Plugin *p, PlatLib *library);
void vst_release(Plugin *p);
const char *vst_error();

// Set in a plug-in host process: the tracker has already mixed the plugin's inputs into the
// buffers vst_work gets, so the wrapper takes them as they are.
extern int32_t vst_premixed_inputs;
// Set in a plug-in host process: where audioMasterAutomate goes instead of the automation
// entry (any thread; the same rules as work).
extern void (*vst_automate_hook)(Plugin *p, int32_t index, float value);

// The record of a plugin, or none when it is not a VST plugin of this wrapper.
VstInstance *vst_instance_of(Plugin *p);

// A VST plugin of either kind: in the tracker's process or in a host process of its own.
// What follows answers for both alike: a hosted plug-in's questions go over its link.
int32_t vst_is_plugin(Plugin *p);
// MIDI for a VST plugin's next block (status and two data bytes), from a plug-in that feeds
// it (audio thread: no allocation, the queue's short lock).
void vst_queue_midi(Plugin *p, int32_t status, int32_t data1, int32_t data2);
// Set in a plug-in host process: where the MIDI the plug-in sends goes instead of the plugins
// it feeds (audio thread).
extern void (*vst_midi_out_hook)(Plugin *p, int32_t status, int32_t data1, int32_t data2);
// Set in a plug-in host process: told the plug-in's new latency the moment it reports one
// (audioMasterIOChanged, on whichever thread the plug-in calls from; no allocation or lock).
extern void (*vst_latency_hook)(Plugin *p, int32_t frames);

// What the song file keeps of a VST plugin beyond its parameter block (GUI thread):
// 1 when the plug-in keeps its state as a chunk (effFlagsProgramChunks).
int32_t vst_keeps_chunk(Plugin *p);
// The plug-in's state chunk: its size (0 when it gives none) and, in *data, bytes that stay
// the plug-in's until it is asked again.
int32_t vst_take_chunk(Plugin *p, const unsigned char **data);
// Hands a stored chunk back to the plug-in (effSetChunk).
void vst_restore_chunk(Plugin *p, const unsigned char *data, int32_t size);
// The bypass switch: an effect passes its input through, a generator is silent.
int32_t vst_bypassed(Plugin *p);
void vst_set_bypass(Plugin *p, int32_t on);
// The plug-in's latency (its initialDelay) in frames, as it last reported it.
int32_t vst_latency(Plugin *p);
// The plug-in's editor: 1 when it has one, and whether its window is open now.
int32_t vst_has_editor(Plugin *p);
int32_t vst_editor_open(Plugin *p);
// Quitting: every open plug-in's editor closed, then mains off and effClose (GUI thread).
void vst_close_all();

// The host callback handed to every plug-in's entry point (any thread).
intptr_t vst_host_callback(VstEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
Plugin *vst_find_plugin(VstEffect *effect);
// The entry point of a library: "VSTPluginMain", else "main", only the library's own.
VstEntryFn vst_find_entry(PlatLib *library);

// The plug-in's own editor (GUI thread): opened in a native window sized from the plug-in's
// rectangle when the effect has one and the desktop can embed it, closed before effClose.
#define VST_EDITOR_TITLE "Vst plugin"
#define VST_EDITOR_DEFAULT_WIDTH 400
#define VST_EDITOR_DEFAULT_HEIGHT 300
void vst_open_editor(Plugin *p);
void vst_close_editor(Plugin *p);
// The editor's caption follows the plugin's name; audioMasterSizeWindow resizes the window
// (1 done, 0 no window or a size out of range).
void vst_editor_named(Plugin *p);
int32_t vst_size_editor(Plugin *p, int32_t width, int32_t height);
// Editor windows whose close box was pressed are closed (effEditClose first). GUI thread.
void vst_editor_poll_closed();

// Work handed to the GUI thread: the editor idles the audio thread counted (one per ten
// blocks), editor windows the user closed, and the automation traces it could not print.
// The main loop calls it.
void vst_gui_idle();
// Without a GUI thread (the offline renderer) the idle goes out on the rendering thread
// itself, at the block it falls due.
void vst_set_idle_direct(int32_t on);

// The separate-process check of a library file, done once per file and run: the helper
// program (q4-vst-probe, looked for next to the running program unless set here) loads the
// library; a q4 module is only loaded, a VST plug-in is also opened, given a few blocks of
// audio and closed. The tracker itself loads the file only after that went well.
enum {
    VST_CHECK_REFUSED = 0,    // crashed, hung or failed: message says so
    VST_CHECK_MODULE = 1,     // a q4 plug-in module
    VST_CHECK_VST = 2,        // a VST plug-in that opened and played
    VST_CHECK_UNLOADABLE = 3  // the loader refused the file; loading it here says why
};
struct VstCheck {
    int32_t kind;
    int32_t param_count; // numParams, cut to 0..1023
    int32_t flags;
    char message[768];
    char name[128];      // the plug-in's product (or effect) name and vendor, as it gave them
    char vendor[128];
};
void vst_set_probe_helper(const char *path);
// 1 when the helper program is there to run.
int32_t vst_probe_helper_available();
void vst_set_probe_timeout_ms(int32_t ms);
// name is what messages call the plug-in.
int32_t vst_check_library(const char *file, const char *name, VstCheck *out);
// Forgets the checks of this run (tests).
void vst_forget_checks();
// The helper's side: tries the library and hands each result line to emit, which writes it
// on a line of its own after VST_PROBE_PREFIX.
#define VST_PROBE_PREFIX "q4-vst-probe: "
typedef void (*VstProbeEmit)(const char *line, void *ctx);
void vst_probe_run(const char *file, VstProbeEmit emit, void *ctx);

// Registers the wrapper with the module loader: every library is checked by the helper
// program first, and one without the module entry points is opened as a VST plug-in.
// The engine's start calls it.
void vst_register();

// The plug-in browser's scan: every library of the plug-in folders (plug_module_folders,
// their subfolders too), each tried once by the helper and remembered in the user's cache
// folder ("vst-scan") by path, size and modification time, so a later scan of unchanged files
// runs nothing. GUI thread; one library per vst_scan_step, so a dialog can show progress.
struct VstScanEntry {
    char path[1024];
    char file[256];
    char name[128];
    char vendor[128];
    int32_t kind;     // VST_CHECK_*
    int32_t synth;    // 1 generator, 0 effect
    char message[768]; // why it is refused
};
#define VST_SCAN_MAX 1024
// The cache file's lines into entries (at most max; size and mtime per entry into the arrays
// when given): a line that does not parse is dropped. Returns how many were read.
int32_t vst_scan_parse_cache(const uint8_t *data, size_t size, VstScanEntry *out, int64_t *sizes, int64_t *mtimes,
                             int32_t max);
// Lists the libraries and takes what the cache knows; returns how many there are.
int32_t vst_scan_begin();
// Tries the next library the cache did not know; 0 once every one is known (the cache is
// then written).
int32_t vst_scan_step();
int32_t vst_scan_total();
int32_t vst_scan_known();
// How many libraries this scan ran through the helper.
int32_t vst_scan_probed();
const VstScanEntry *vst_scan_entry(int32_t i);
