/*
 * The VST 2 plug-in interface as this host uses it: the effect record a plug-in's entry
 * point returns, the dispatcher and host-callback opcodes, the flags, events and MIDI
 * events, the time information and the editor rectangle. Written from the published
 * description of the interface; only what the host and its test plug-ins use is named.
 *
 * Plain C, so that small test plug-ins can be written against it too. The layout is the
 * platform's C layout of these records (pointer-sized fields where the interface has them).
 */
#ifndef Q4_VST_ABI_H
#define Q4_VST_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VstEffect VstEffect;

/* The host callback: (effect, opcode, index, value, pointer, opt). */
typedef intptr_t (*VstHostCallback)(VstEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                    float opt);
typedef intptr_t (*VstDispatcherFn)(VstEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                    float opt);
typedef void (*VstProcessFn)(VstEffect *effect, float **inputs, float **outputs, int32_t frames);
typedef void (*VstProcessDoubleFn)(VstEffect *effect, double **inputs, double **outputs, int32_t frames);
typedef void (*VstSetParameterFn)(VstEffect *effect, int32_t index, float value);
typedef float (*VstGetParameterFn)(VstEffect *effect, int32_t index);
/* The library's entry point ("VSTPluginMain" or "main"). */
typedef VstEffect *(*VstEntryFn)(VstHostCallback host);

/* 'VstP': the first field of every effect record. */
#define VST_EFFECT_MAGIC 0x56737450

/* The effect record ("AEffect"), fields in the interface's order. */
struct VstEffect {
    int32_t magic;
    VstDispatcherFn dispatcher;
    VstProcessFn process;               /* adds its output into the output buffers */
    VstSetParameterFn setParameter;
    VstGetParameterFn getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void *object;                       /* the plug-in's own */
    void *user;                         /* the host's own */
    int32_t uniqueID;
    int32_t version;
    VstProcessFn processReplacing;      /* writes its output over the output buffers */
    VstProcessDoubleFn processDoubleReplacing;
    char future[56];
};

/* Effect flags. */
enum {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

/* Opcodes the host sends to the effect's dispatcher. */
enum {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetVstVersion = 58
};

/* Opcodes the effect sends to the host callback. */
enum {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterTempoAt = 10,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44
};

/* Events. */
enum { kVstMidiType = 1 };

typedef struct VstEvent {
    int32_t type;
    int32_t byteSize;    /* of what follows type and byteSize */
    int32_t deltaFrames; /* frames into the block at which the event is due */
    int32_t flags;
    char data[16];
} VstEvent;

typedef struct VstMidiEvent {
    int32_t type;        /* kVstMidiType */
    int32_t byteSize;    /* 24 */
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];    /* status, data 1, data 2, 0 */
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
} VstMidiEvent;

/* A list of events; the interface declares room for two pointers and lets the host give more. */
typedef struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent *events[2];
} VstEvents;

/* Time information (audioMasterGetTime). */
typedef struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
} VstTimeInfo;

enum {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13
};

/* The editor's rectangle (effEditGetRect). */
typedef struct VstRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} VstRect;

#if defined(__cplusplus)
static_assert(sizeof(VstMidiEvent) == 32, "MIDI event layout");
static_assert(sizeof(VstTimeInfo) == 88, "time info layout");
static_assert(sizeof(VstRect) == 8, "editor rectangle layout");
#endif

#ifdef __cplusplus
}
#endif

#endif
