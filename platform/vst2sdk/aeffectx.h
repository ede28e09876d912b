// Clean-room VST 2.4 binary interface: the AEffect record, the callback and entry types and
// the constants a host and an effect exchange. Layout as the interface fixes it for ILP32 and
// LP64 (natural alignment, no packing).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the calling convention is part of each function type: a mismatch between host
// and effect would corrupt the stack. Elsewhere the platform's default convention serves and the
// macro is empty.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

typedef int32_t VstInt32;
// As wide as a pointer, so a value or a result can carry an address on both 32-bit and 64-bit
// builds.
typedef intptr_t VstIntPtr;

// Declared ahead because the function types below take a pointer to the record, while the record
// itself holds pointers of those types.
struct AEffect;

// Calls from the effect to the host, with an opcode from AudioMasterOpcodes. The shape matches the
// dispatcher's, but the two number their opcodes separately: 6 is audioMasterWantMidi here and
// effGetParamLabel there.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode,
                                                    VstInt32 index, VstIntPtr value, void* ptr,
                                                    float opt);
// Calls from the host to the effect. The opcode decides which arguments count: effSetSampleRate
// carries its rate in opt, effSetBlockSize its size in value, and the text requests their buffer
// in ptr.
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode,
                                                      VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt);
// Inputs and outputs are arrays with one pointer per channel, and sampleFrames is the length of
// each channel, not the total over all channels.
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index,
                                                   float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// 'VstP', first character in the highest byte.
#define kEffectMagic 0x56737450

// Host and effect read this record straight from memory, so the order and width of the fields are
// fixed. On LP64 the compiler leaves 4 bytes after magic, which puts dispatcher at offset 8, and 4
// more after flags, which puts resvd1 at 64.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating entry
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // An OR of VstAEffectFlags bits.
    VstInt32 flags;
    VstIntPtr resvd1;  // the host's
    VstIntPtr resvd2;  // the host's
    VstInt32 initialDelay;
    VstInt32 realQualities;  // deprecated
    VstInt32 offQualities;   // deprecated
    float ioRatio;           // deprecated
    // The effect's own pointer. AudioEffect stores its this here, and its trampolines cast it back
    // to reach the instance.
    void* object;
    void* user;  // the host's
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved tail that brings the record to its full size: on LP64 it starts at 136, and 136 +
    // 56 = 192.
    char future[56];
};

// A field added, dropped or resized fails the build here instead of making hosts read the wrong
// offsets. The two offset checks after it catch shifts inside the record that leave the total size
// unchanged.
static_assert(sizeof(void*) == 4 ? sizeof(AEffect) == 144 : sizeof(AEffect) == 192,
              "AEffect must keep the interface's layout");
static_assert(offsetof(AEffect, object) == (sizeof(void*) == 4 ? 64 : 96), "object offset");
static_assert(offsetof(AEffect, processDoubleReplacing) == (sizeof(void*) == 4 ? 84 : 128),
              "processDoubleReplacing offset");

// Single bits to be combined with OR. The positions are part of the interface, so the gaps between
// them are not free for private use.
enum VstAEffectFlags {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Apart from the first, each value is the one before it plus one, so the deprecated names must
// stay to hold their places. Without effGetVu, for instance, effSetSampleRate would slip from 10
// to 9 and every later request would be misread.
enum AEffectOpcodes {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,  // deprecated
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,   // deprecated
    effEditMouse,  // deprecated
    effEditKey,    // deprecated
    effEditIdle,
    effEditTop,    // deprecated
    effEditSleep,  // deprecated
    effIdentify,   // deprecated
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,  // deprecated
    effGetProgramNameIndexed,
    effCopyProgram,    // deprecated
    effConnectInput,   // deprecated
    effConnectOutput,  // deprecated
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,    // deprecated
    effGetDestinationBuffer,  // deprecated
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,  // deprecated
    effSetBypass,
    effGetEffectName,
    effGetErrorText,  // deprecated
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,             // deprecated
    effGetIcon,          // deprecated
    effSetViewPosition,  // deprecated
    effGetParameterProperties,
    effKeysRequired,  // deprecated
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels
};
// Catches an entry inserted or removed above; the order of the names has to be kept by hand.
static_assert(effGetNumMidiOutputChannels == 79, "opcode numbering");

// Written out one by one because the list has gaps, such as from 3 to 6 and from 8 to 13.
enum AudioMasterOpcodes {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,  // deprecated
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44
};

// Lengths in characters. Passed as n to vstCopyText, a limit of 8 needs a buffer of 9 bytes, since
// the closing NUL is written at index n.
enum VstStringConstants {
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8
};

// The numbers are what the host receives, so a new name may not be put in between. The last entry
// is the count of the others, 12, and not a category.
enum VstPlugCategory {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
    kPlugCategMaxCount
};

enum { kVstVersion = 2400 };

// Argument values for effSetProcessPrecision: 0 asks for float samples, 1 for double.
enum VstProcessPrecision { kVstProcessPrecision32 = 0, kVstProcessPrecision64 };

// Packs four characters with the first in the highest byte, as unique ids are written.
constexpr VstInt32 CCONST(char a, char b, char c, char d) {
    // Each char passes through uint8_t first, because a negative char would otherwise sign-extend
    // and set all the higher bits. Shifting as unsigned avoids signed overflow for a first byte of
    // 0x80 or more. 'V', 's', 't', 'P' give 0x56737450, the same value as kEffectMagic.
    return VstInt32((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                    (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

// The exported entry, VSTPluginMain (and main for older hosts).
typedef AEffect*(VSTCALLBACK* VstPluginMainProc)(audioMasterCallback host);
