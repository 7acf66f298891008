// What crosses between the tracker and a plug-in host process (q4-vst-host): one block of
// shared memory per plug-in instance. Nothing of a plug-in format's own records crosses it:
// audio blocks, notes by voice, parameters by index with their names and texts, state as
// bytes, editor requests and the latency, so a host for another format serves the same
// tracker side.
//
// Two channels, each a pair of counters with a futex wake-up on each:
//   the block channel (the tracker's audio thread and the host's audio thread): the tracker
//     fills the events and the input, bumps `sent` and waits for `done` to reach it;
//   the call channel (the tracker's GUI thread and the host's main thread): one call at a
//     time, `asked` and `answered`.
// Every value the host writes is read by the tracker as untrusted (counts cut to their arrays,
// texts cut to their buffers): a plug-in that writes where it must not spoils its own host only.
#pragma once
#include <cstdint>

#define VST_LINK_MAGIC 0x4B4E4C51u   // "QLNK"
#define VST_LINK_VERSION 3
#define VST_LINK_FRAMES 256
#define VST_LINK_EVENTS 512
#define VST_LINK_AUTOMATES 64
#define VST_LINK_TEXT 1024
#define VST_LINK_MIDI_OUT 256
#define VST_LINK_PAYLOAD (16 << 20)  // chunks and the parameter list; backed only where used
// The largest state that crosses (in pieces of VST_LINK_PAYLOAD): what a song file records.
#define VST_LINK_CHUNK_LIMIT 0x7FFFFFF0

// Events of a block, applied in order before it is processed.
enum {
    VST_LINK_NOTE_ON = 1,    // a voice, b note
    VST_LINK_NOTE_OFF = 2,   // a voice
    VST_LINK_PARAM = 3,      // a index, value
    VST_LINK_BLOCK_END = 4,  // the graph finished a block (the editor's idle count)
    VST_LINK_MIDI = 5        // a status byte, b first data byte | second << 8 (MIDI from a feeding plug-in)
};
struct VstLinkEvent {
    int32_t kind;
    int32_t a, b;
    float value;
};

struct VstLinkBlock {
    // The words each side waits on, the tracker's and the host's on cache lines of their own:
    // neither pulls the line the other is spinning on while it writes its own.
    alignas(64) uint32_t sent; // tracker: number of the block handed over
    uint32_t sleeping;   // tracker: 1 while it sleeps on done (the host wakes it only then)
    alignas(64) uint32_t done; // host: number of the last block finished
    uint32_t waiting;    // host: 1 while it sleeps on sent (the tracker wakes it only then)
    alignas(64) int32_t frames; // 1..256
    int32_t spin;        // 1: the host may spin for the next block (fewer hosts than cores)
    int32_t bpm;         // the song's tempo, for the plug-in's time questions
    // The player's position when the block was handed over, as the tracker's own plug-ins see it.
    double beats;
    double tempo;
    int32_t playing;
    int32_t bypass;      // 1: an effect passes its input, a generator is silent
    int32_t event_count;
    VstLinkEvent events[VST_LINK_EVENTS];
    // In: the plug-in's inputs as the graph mixed them. Out: the plugin's output.
    float left[VST_LINK_FRAMES], right[VST_LINK_FRAMES];
    // Parameters the plug-in's own editor moved during the block (host to tracker).
    int32_t automate_count;
    int32_t automate[VST_LINK_AUTOMATES];
    float automate_value[VST_LINK_AUTOMATES];
    // Host to tracker: the plug-in's latency in frames as it last told it, and the MIDI it
    // sent during the block (status and two data bytes, the fourth byte unused), for the
    // plugins it feeds.
    int32_t latency;
    int32_t midi_out_count;
    uint8_t midi_out[VST_LINK_MIDI_OUT][4];
};

// Calls, answered by the host's main thread.
enum {
    VST_CALL_OPEN = 1,        // text: the library file; answer: result 1/0, text name or why
    VST_CALL_PARAMS = 2,      // payload: per parameter int32 kind, int32 automatable, name\0
    VST_CALL_SET_PARAM = 3,   // index, fvalue
    VST_CALL_GET_PARAM = 4,   // index; fresult
    VST_CALL_PARAM_TEXT = 5,  // index; text
    VST_CALL_GET_CHUNK = 6,   // the host takes the state: total, and its first piece (payload, size)
    VST_CALL_SET_CHUNK = 7,   // one piece of the state: payload, size, at offset of total; the
                              // host hands the state to the plug-in with the last piece
    VST_CALL_EDITOR_OPEN = 8, // result 1 when an editor opened
    VST_CALL_EDITOR_CLOSE = 9,
    VST_CALL_CLOSE = 10,      // the host closes the plug-in and ends
    VST_CALL_PING = 11,
    // (numbered apart from the rest: other calls may join those above)
    VST_CALL_CHUNK_PIECE = 20, // the piece at offset of the state taken by GET_CHUNK: payload, size
    VST_CALL_VALUES = 21       // payload: every parameter's value as a float; result the count
};

struct VstLinkCall {
    uint32_t asked;      // tracker: number of the call
    uint32_t answered;   // host: number of the last call answered
    int32_t op;
    int32_t index;
    float fvalue;
    int32_t size;        // bytes in payload (both ways)
    // A state larger than the payload crosses in pieces, each of the payload's size but the
    // last: where this piece starts, and the whole state's size.
    int32_t offset;
    int32_t total;
    int32_t result;
    float fresult;
    char text[VST_LINK_TEXT];
};

// What the host says about the plug-in once it is open.
struct VstLinkInfo {
    int32_t type;            // Q4_TYPE_GENERATOR or Q4_TYPE_EFFECT
    int32_t param_count;
    int32_t saved_param_count;
    int32_t has_chunk;
    int32_t has_editor;      // the plug-in has an editor of its own
    int32_t latency;         // frames
    int32_t editor_open;     // host: 1 while the editor's window is open (the user may close it there)
};

struct VstLink {
    uint32_t magic;
    uint32_t version;
    VstLinkInfo info;
    VstLinkBlock block;
    VstLinkCall call;
    alignas(64) unsigned char payload[VST_LINK_PAYLOAD];
};
