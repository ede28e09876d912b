// Audio Unit scopes, property IDs, parameter descriptions and the property value types.
#pragma once

#include <stddef.h>

#include <AudioUnit/AUComponent.h>
#include <CoreFoundation/CoreFoundation.h>

// Elements are numbered separately within each scope, so input element 0 and output element 0 are
// different buses. An element number means nothing without its scope.
enum {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
    kAudioUnitScope_Note = 5,
    kAudioUnitScope_Layer = 6,
    kAudioUnitScope_LayerItem = 7,
};

// The ID fixes the type that the untyped data pointer refers to, so a wrong ID means misread
// memory and not a compile error. Like the selectors, these numbers are binary interface and keep
// their gaps.
enum {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    // The element argument carries a selector here, such as kAudioUnitRenderSelect, and the value
    // returned is the matching function pointer, to be called with the instance storage.
    kAudioUnitProperty_FastDispatch = 5,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    // Latency and tail time are Float64 seconds, not frames. A 0.5 s tail at 48000 Hz is 24000
    // frames, the unit AUSilentTimeout counts in.
    kAudioUnitProperty_Latency = 12,
    // The value is an array of AUChannelInfo; its length is the data size divided by 4.
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_ContextName = 25,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_SupportedChannelLayoutTags = 32,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kAudioUnitProperty_ShouldAllocateBuffer = 51,
};

// Keys of the ClassInfo dictionary (also the keys of .aupreset files).
#define kAUPresetVersionKey "version"
// The keys are macros for C literals because CFSTR accepts only a literal; a dictionary lookup
// needs the CFString, not the char pointer.
#define kAUPresetDataKey "data"
#define kAUPresetTypeKey "type"
#define kAUPresetSubtypeKey "subtype"
#define kAUPresetManufacturerKey "manufacturer"
#define kAUPresetNameKey "name"
#define kAUPresetRenderQualityKey "render-quality"
#define kAUPresetCPULoadKey "cpu-load"
#define kAUPresetElementNameKey "element-name"
#define kAUPresetPartKey "part"

typedef UInt32 AudioUnitParameterUnit;
// Tells a host how to present a parameter. It does not change the value's type: indexed and
// boolean parameters also travel as Float32.
enum {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

typedef UInt32 AudioUnitParameterOptions;
// Mostly single bits, but the display curves are not: they share a three-bit number in bits 16 to
// 18, with logarithmic apart in bit 22.
enum {
    // Hands the reference in cfNameString to whoever asked for the info, who must then release it;
    // without the flag, releasing it would be one release too many.
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_OmitFromPresets = 1u << 13,
    kAudioUnitParameterFlag_PlotHistory = 1u << 14,
    kAudioUnitParameterFlag_MeterReadOnly = 1u << 15,
    // Equals 0x470000. Mask with this and compare for equality: DisplayCubed (3) contains the bits
    // of both DisplaySquareRoot (1) and DisplaySquared (2), so a plain & test would match the
    // wrong curve. Clear the whole mask before setting another curve.
    kAudioUnitParameterFlag_DisplayMask = (7u << 16) | (1u << 22),
    kAudioUnitParameterFlag_DisplaySquareRoot = 1u << 16,
    kAudioUnitParameterFlag_DisplaySquared = 2u << 16,
    kAudioUnitParameterFlag_DisplayCubed = 3u << 16,
    kAudioUnitParameterFlag_DisplayCubeRoot = 4u << 16,
    kAudioUnitParameterFlag_DisplayExponential = 5u << 16,
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_ExpertMode = 1u << 26,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // The u suffix matters here, since 1 << 31 does not fit a signed 32-bit int.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// Several fields count only when something else says so: unitName with
// kAudioUnitParameterUnit_CustomUnit, clumpID with the HasClump flag, cfNameString with
// HasCFNameString.
struct AudioUnitParameterInfo {
    // Room for 51 bytes and the terminating zero.
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};
typedef struct AudioUnitParameterInfo AudioUnitParameterInfo;

// One supported pairing of input and output channel counts: {1, 2} is mono in, stereo out. The
// fields are signed because negative values are wildcards; {-1, -1} means any count as long as
// both sides match.
struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};
typedef struct AUChannelInfo AUChannelInfo;

// inputProcRefCon comes back unchanged as the callback's inRefCon, so what it points to must
// outlive the registration.
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
typedef struct AURenderCallbackStruct AURenderCallbackStruct;

// Set on the destination unit, which is why only the source unit is named here.
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};
typedef struct AudioUnitConnection AudioUnitConnection;

// Numbers from 0 up denote factory presets; a negative number marks a user preset, known by its
// name alone.
struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
};
typedef struct AUPreset AUPreset;

#ifdef __cplusplus
// The 8-byte alignment of pointers leaves hidden gaps: name ends at 52 but unitName starts at 56,
// clumpID ends at 68 but cfNameString starts at 72, and flags ends at 100 in a struct of 104.
// Reordering or resizing a field breaks binary callers.
static_assert(sizeof(AudioUnitParameterInfo) == 104, "AudioUnitParameterInfo size");
static_assert(offsetof(AudioUnitParameterInfo, unitName) == 56, "unitName");
static_assert(offsetof(AudioUnitParameterInfo, clumpID) == 64, "clumpID");
static_assert(offsetof(AudioUnitParameterInfo, cfNameString) == 72, "cfNameString");
static_assert(offsetof(AudioUnitParameterInfo, unit) == 80, "unit");
static_assert(offsetof(AudioUnitParameterInfo, minValue) == 84, "minValue");
static_assert(offsetof(AudioUnitParameterInfo, maxValue) == 88, "maxValue");
static_assert(offsetof(AudioUnitParameterInfo, defaultValue) == 92, "defaultValue");
static_assert(offsetof(AudioUnitParameterInfo, flags) == 96, "flags");
static_assert(sizeof(AUChannelInfo) == 4, "AUChannelInfo");
static_assert(sizeof(AURenderCallbackStruct) == 16, "AURenderCallbackStruct");
static_assert(offsetof(AURenderCallbackStruct, inputProcRefCon) == 8, "inputProcRefCon");
static_assert(sizeof(AudioUnitConnection) == 16, "AudioUnitConnection");
static_assert(offsetof(AudioUnitConnection, sourceOutputNumber) == 8, "sourceOutputNumber");
static_assert(offsetof(AudioUnitConnection, destInputNumber) == 12, "destInputNumber");
static_assert(sizeof(AUPreset) == 16 && offsetof(AUPreset, presetName) == 8, "AUPreset");
#endif
