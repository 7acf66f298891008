// VST plug-ins in processes of their own: the tracker's side. A hosted plug-in is an ordinary
// plugin of the graph whose operations go to its host process (q4-vst-host) over the link
// (vst_link.h); when the host crashes, is killed or stops answering, the plugin goes silent,
// the rest of the song plays on, and the musician can restart it with its state restored.
#pragma once
#include <cstdint>

#include "q4/plugin.h"

#define VST_PROXIES 256

// Whether new VST plugins get a host process (the tracker and q4-render) or run in the
// tracker's own process (the library default; q4-render --in-process).
void vst_hosting_enable(int32_t on);
int32_t vst_hosting_enabled();
// The host program; by default q4-vst-host next to the running program.
void vst_proxy_set_helper(const char *path);
// How long the audio thread waits for a block (0: a quarter of one output segment's time)
// and how long a host may take for a block or a call before it counts as not answering.
void vst_proxy_set_block_deadline_us(int64_t us);
void vst_proxy_set_hang_ms(int32_t ms);

// The plugin's operations. work and set_param (audio thread) neither allocate nor lock: the
// block crosses in shared memory with one wake-up each way, and a host that misses the
// deadline gives silence for that block. get_param, param_text and the chunk and delete
// commands are calls (GUI thread).
int32_t vst_proxy_init(Plugin *p);
int32_t vst_proxy_command(Plugin *p, int32_t code, int32_t value);
int32_t vst_proxy_work(Plugin *p, float *left, float *right, int32_t frames);
int32_t vst_proxy_set_param(Plugin *p, int32_t index, float value);
float vst_proxy_get_param(Plugin *p, int32_t index);
const char *vst_proxy_param_text(Plugin *p, int32_t index);

// Starts a host for the library file (already checked) and opens the plug-in there; 1 opened,
// 0 failed (vst_proxy_error says why; vst_proxy_release gives back what init took).
int32_t vst_proxy_open(Plugin *p, const char *file);
void vst_proxy_release(Plugin *p);
const char *vst_proxy_error();
int32_t vst_proxy_is(Plugin *p);

// What the panel and the plugin list show: "crashed (SIGSEGV)", "not answering", or none while
// the host runs.
const char *vst_proxy_status(Plugin *p);
// A new host for a plugin whose host has gone, given the last state the tracker holds (the
// chunk, then every parameter). 1 when it runs again. GUI thread.
int32_t vst_proxy_restart(Plugin *p);
// The GUI thread's look at every host (the main loop, the offline renderer): collects hosts
// that ended, ends hosts that stopped answering. Returns how many failed since the last call.
int32_t vst_proxy_poll();
// What to tell of a plugin whose host failed, once per failure: 1 with the text in msg
// ("the plug-in "Name" crashed (SIGSEGV)"), 2 for an editor that crashed when it opened
// (the plug-in plays on without it); 0 when there is nothing (more) to tell.
int32_t vst_proxy_take_report(char *msg, int32_t size);
// Failures found but not told yet.
int32_t vst_proxy_unreported();
// What vst.h answers for a hosted plugin (the same questions as in process; GUI thread
// unless said otherwise): the state chunk (the bytes stay the tracker's copy until asked
// again), the bypass switch and the latency (any thread), the editor in the host's window.
int32_t vst_proxy_keeps_chunk(Plugin *p);
int32_t vst_proxy_take_chunk(Plugin *p, const unsigned char **data);
void vst_proxy_restore_chunk(Plugin *p, const unsigned char *data, int32_t size);
int32_t vst_proxy_bypassed(Plugin *p);
void vst_proxy_set_bypass(Plugin *p, int32_t on);
int32_t vst_proxy_latency(Plugin *p);
int32_t vst_proxy_has_editor(Plugin *p);
int32_t vst_proxy_editor_is_open(Plugin *p);
void vst_proxy_open_editor(Plugin *p);
void vst_proxy_close_editor(Plugin *p);
// MIDI for the plugin's next block (audio thread: the pending queue's short lock).
void vst_proxy_queue_midi(Plugin *p, int32_t status, int32_t data1, int32_t data2);
// Quitting: every running host closes its plug-in (editor, mains off, close) and ends; a
// host that does not answer soon is ended. Hosts stay silent afterwards.
void vst_proxy_close_all();
// Reads every hosted plugin's parameters and chunk into the tracker's copy (autosave).
void vst_proxy_snapshot_all();
// The host's process id, or 0 (tests).
int32_t vst_proxy_pid(Plugin *p);
