// The plugin list, the Master and the graph of connections between plugins.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/relaxed.h"
#include "q4/plugin.h"

// Entries 0 .. plug_count-1 are valid; index 0 is the Master. A new plugin is published
// by raising plug_count (release) after its record is complete.
extern Plugin *plug_list[Q4_MAX_PLUGINS];
extern std::atomic<int32_t> plug_count;
extern Relaxed<float> plug_master_volume;

inline int32_t plug_get_count() { return plug_count.load(std::memory_order_acquire); }
inline Plugin *plug_at(int32_t i) {
    return std::atomic_ref<Plugin *>(plug_list[i]).load(std::memory_order_relaxed);
}

int32_t plug_master_create();
int32_t plug_master_work(Plugin *p, float *left, float *right, int32_t frames);
int32_t plug_master_set_param(Plugin *p, int32_t index, float value);
float plug_master_get_param(Plugin *p, int32_t index);
const char *plug_master_param_text(Plugin *p, int32_t index);
int32_t plug_master_init(Plugin *p);
int32_t plug_master_command(Plugin *p, int32_t code, int32_t value);

// 1 when no plugin can sound before it is next called: each answers Q4_CMD_QUIET with
// Q4_QUIET or is silenced (a hung one is never called again). The audio thread asks after a
// render; the GUI thread may ask only while the audio thread is parked or the output sleeps.
// No allocation, no blocking lock.
int32_t plug_quiet();

// Mixes the inputs of a consumer (the Master, an effect) into left/right, rendering each
// input first if it has not rendered this block. Buffers are cleared to silence first.
void plug_mix_inputs(Plugin *p, float *left, float *right, int32_t frames);
// Pan gains of an edge: left = min(2 - pan, 1), right = min(pan, 1).
void plug_pan_gains(float pan, float *left_gain, float *right_gain);

// Adding: the common steps. The caller has set path and the three operations on a record
// from plug_new_record; this obtains the buffers, calls init, creates the envelopes and
// publishes the plugin. Returns 1, or 0 (record discarded, list unchanged) when the buffers
// cannot be obtained or the list is full.
Plugin *plug_new_record();
void plug_discard_record(Plugin *p);
int32_t plug_add_prepared(Plugin *p);
int32_t plug_obtain_buffers(Plugin *p);
int32_t plug_publish(Plugin *p);

// Gives the plugin a display name of the host's making (a copy of name), releasing the
// previous one the host made; a module's own name stays the module's. 1, or 0 without memory.
// GUI thread: the render reads the name, so the previous one goes with the audio parked.
int32_t plug_set_name(Plugin *p, const char *name);
// Releases the name the host gave the plugin, when the plugin goes.
void plug_release_name(Plugin *p);

int32_t plug_delete(int32_t index);

// A plugin taken out of the list whole (an undoable delete): the record with its parameters,
// state and envelopes, its place and its connections as they stood.
struct PlugDetachedEdge {
    Plugin *src, *dst;
    int32_t out_pos, in_pos; // places in src's outputs and dst's inputs
    float volume, pan;
};
#define PLUG_DETACHED_EDGES (2 * Q4_MAX_EDGES)
struct PlugDetached {
    Plugin *plugin;
    int32_t index;
    int32_t edge_count;
    PlugDetachedEdge edges[PLUG_DETACHED_EDGES];
};
// Takes plugin index (not the Master) out of the list with its connections, the plugins after
// it moving down; the record stays whole and the patterns are not touched. plug_attach puts it
// back at its index with its connections in their old places and selects it;
// plug_destroy_detached ends a detached plugin for good. GUI thread, the audio thread parked
// (plug_park_audio) around the first two. 1 when done.
int32_t plug_detach(int32_t index, PlugDetached *d);
int32_t plug_attach(const PlugDetached *d);
void plug_destroy_detached(Plugin *p);
// At exit, after every other plugin is deleted and with nothing rendering any more (the
// driver closed): the Master goes, and the plugin list is empty.
void plug_master_release();
int32_t plug_connected(Plugin *s, Plugin *d);
int32_t plug_reaches(Plugin *a, Plugin *b);
int32_t plug_index_of(Plugin *p);
int32_t plug_input_slot(int32_t src, int32_t dst);
int32_t plug_connect(int32_t src, int32_t dst);
// A plugin the user has just added: it becomes the selected plugin, and a source (sampler,
// VST instrument, generator module) is connected to the Master at full volume; an effect
// stays unconnected. Song loading does not call this. User-interface thread.
int32_t plug_place_added(int32_t index);
int32_t plug_disconnect(int32_t src, int32_t dst);
int32_t plug_set_volume(int32_t src, int32_t dst, float v);
int32_t plug_set_pan(int32_t src, int32_t dst, float v);
// Fills out (room for 128) with the possible destinations of song_sel_plugin; returns the count.
int32_t plug_destinations(int32_t *out);

// Parks the audio thread: stops the driver's feeding and waits until the render callback
// has left, so the GUI thread may free what the render reads (plugins, patterns).
// plug_resume_audio restarts it. GUI thread only, and never from inside the render callback
// (a plugin's work or command, a screen link call): the audio thread would wait for itself
// forever; that ends the program with a message instead.
// The wait is bounded (2 s): when the audio thread is still inside a plug-in's work by then,
// that plug-in is taken as hung: it is silenced (disabled) and kept, a notice names it
// (plug_take_hung_notice), the thread is left to it and the output opened afresh on a new
// one, so the park returns and the song plays on without it.
void plug_park_audio();
void plug_resume_audio();
// 1 when p was given up on in its processing (GUI thread).
int32_t plug_is_hung(const Plugin *p);
// The notice of a plug-in given up on since the last call, for a message box; 0 when none.
int32_t plug_take_hung_notice(char *buf, int32_t size);
// How long a park waits for the audio thread (tests; 2000 ms by default, 0 restores it).
void plug_set_park_limit_ms(int32_t ms);

// ---- What the plugin list asks of the parts above it
// The player and the pattern editor sit above the plugins; they install these at the
// engine's start so that the list can stop the player before it changes and let the editor
// forget a deleted plugin. Until installed, each does nothing. GUI thread.
// Where the song stands, for plug-ins that follow the host's transport: beats since the
// song's start, the tempo and whether it plays.
struct PlugTransport {
    double beats;
    double bpm;
    int32_t playing;
};
struct PlugHooks {
    void (*stop_player)();                              // adding or deleting stops the player
    void (*forget_plugin)(Plugin *p, int32_t index); // a plugin leaves the list
    void (*transport)(PlugTransport *t);              // the player's position (audio thread)
};
void plug_install_hooks(const PlugHooks *hooks);
// Stops the player through the installed hook, as adding and deleting do.
void plug_stop_player();

// The player's tempo as the plugins see it (a VST plug-in asks for it from any thread): the
// player writes it whenever it sets the tempo.
extern Relaxed<int32_t> plug_host_bpm;
// The player's position through its hook (stopped at the start, without a player). No
// allocation, no lock: callable on the audio thread.
void plug_host_transport(PlugTransport *t);
