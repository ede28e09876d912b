// Audio Unit component interface: types, selectors, result codes and the host-side calls.
#pragma once

#include <AudioUnit/AudioComponent.h>
#include <CoreAudio/CoreAudioTypes.h>
#include <CoreServices/Components.h>

// The same type as ComponentInstance, by way of AudioComponentInstance, so a unit can be handed to
// Component Manager and audio component calls without a cast.
typedef AudioComponentInstance AudioUnit;

// These IDs are all plain UInt32, so the compiler does not notice swapped arguments. The calls
// below take ID, scope, element, whereas AudioUnitParameterEvent stores scope, element, parameter.
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;

// Four-character codes with the first character in the highest byte: 'a' 61, 'u' 75, 'f' 66, 'x'
// 78. They are spelled in hex because the value of a multi-character literal is up to the
// compiler.
enum {
    kAudioUnitType_Effect = 0x61756678,         // 'aufx'
    kAudioUnitManufacturer_Apple = 0x6170706C,  // 'appl'
};

typedef UInt32 AudioUnitRenderActionFlags;
// Independent bits that may be set together, so test them with & and not ==. A post-render
// notification for silent output, for instance, can carry 0x08 | 0x10 = 0x18.
enum {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioOfflineUnitRenderAction_Preflight = 1u << 5,
    kAudioOfflineUnitRenderAction_Render = 1u << 6,
    kAudioOfflineUnitRenderAction_Complete = 1u << 7,
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
    kAudioUnitRenderAction_DoNotCheckRenderArgs = 1u << 9,
};

// Hosts and units exchange these numbers in binary form, so they must not be renumbered. The run
// has gaps (-10864, and -10862 to -10852), so a code cannot be derived by counting from its
// neighbour.
enum {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_IllegalInstrument = -10873,
    kAudioUnitErr_InstrumentTypeNotFound = -10872,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_UnknownFileType = -10870,
    kAudioUnitErr_FileNotSpecified = -10869,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,
};

// Positive request numbers, which keeps them apart from the Component Manager's own negative
// selectors. They are part of the binary interface, and the gaps at 0x0008, 0x000C and 0x000D must
// stay gaps: closing them would shift every later selector.
enum {
    kAudioUnitRange = 0x0000,
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    // Matches a listener by procedure and user data together, where
    // kAudioUnitRemovePropertyListenerSelect goes by the procedure alone and so cannot tell two
    // registrations of one procedure apart.
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
    kAudioUnitComplexRenderSelect = 0x0013,
    kAudioUnitProcessSelect = 0x0014,
    kAudioUnitProcessMultipleSelect = 0x0015,
};

typedef UInt32 AUParameterEventType;
enum {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// One scheduled parameter change within a render slice. eventType decides which member of the
// union may be read: ramp for kParameterEvent_Ramped, immediate for kParameterEvent_Immediate.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed, so that a ramp begun in an earlier slice can be described. With 512-frame
            // slices, a 1000-frame ramp starting at frame 0 has offset -512 in the second slice
            // and is 512/1000 of the way to endValue at that slice's first frame.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            // Unsigned, unlike the ramp's offset: an immediate change has no duration and so
            // cannot reach in from an earlier slice.
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
typedef struct AudioUnitParameterEvent AudioUnitParameterEvent;

#ifdef __cplusplus
// Events cross the host and unit boundary as arrays, so both sides must agree on the stride. Four
// 4-byte fields put the union at 16, and its larger member, ramp, adds another 16; an immediate
// event uses only 8 of those but still takes 32 bytes.
static_assert(sizeof(AudioUnitParameterEvent) == 32, "AudioUnitParameterEvent size");
static_assert(offsetof(AudioUnitParameterEvent, eventValues) == 16, "eventValues");
#endif

// Serves two roles: supplying a unit's input, and render notification. In a notification the
// PreRender or PostRender bit in ioActionFlags tells which side of the render the call is on.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

// Says which property changed and where, but not its new value, which the listener has to fetch
// itself. Registration names no scope or element, so a listener interested in just one must
// compare inScope and inElement.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit,
                                              AudioUnitPropertyID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement);

// Fast-dispatch functions (kAudioUnitProperty_FastDispatch) take the instance storage first.
typedef OSStatus (*AudioUnitGetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue* outValue);
// Takes the same arguments as AudioUnitSetParameter except the first, which is the storage and not
// the AudioUnit. Both are pointers and the parameter is void*, so passing the wrong one compiles.
typedef OSStatus (*AudioUnitSetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue inValue,
                                              UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitRenderProc)(void* inComponentStorage,
                                        AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);

// Host-side calls. Each packs its arguments into a request block and sends it to the unit's
// entry; a null unit answers badComponentInstance. Threads: AudioUnitRender on the render
// thread; AudioUnitGet/SetParameter from any thread; everything else from non-render threads.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitInitialize(AudioUnit inUnit);
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitUninitialize(AudioUnit inUnit);
// Used ahead of AudioUnitGetProperty for values of varying length, such as lists: ask for the
// size, allocate that many bytes, then pass the size on in ioDataSize.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                       AudioUnitScope inScope,
                                                       AudioUnitElement inElement,
                                                       UInt32* outDataSize, Boolean* outWritable);
// ioDataSize goes both ways: on entry the capacity of outData in bytes, on return the bytes
// delivered. It must be set again before each call when the variable is reused, or a short answer
// shrinks the next request.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                   AudioUnitScope inScope,
                                                   AudioUnitElement inElement, void* outData,
                                                   UInt32* ioDataSize);
// inData points at the value even when the value is itself a pointer: for a CFStringRef property
// pass the address of the reference and a size of 8, not the string object.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                   AudioUnitScope inScope,
                                                   AudioUnitElement inElement, const void* inData,
                                                   UInt32 inDataSize);
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit,
                                                           AudioUnitPropertyID inID,
                                                           AudioUnitPropertyListenerProc inProc,
                                                           void* inProcUserData);
// Pass the same ID, procedure and user data as when adding; together they identify the
// registration.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(
    AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
    void* inProcUserData);
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                                    AudioUnitScope inScope,
                                                    AudioUnitElement inElement,
                                                    AudioUnitParameterValue* outValue);
// The offset counts frames from the start of the next slice to be rendered, so 0 applies the value
// from its first frame.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                                    AudioUnitScope inScope,
                                                    AudioUnitElement inElement,
                                                    AudioUnitParameterValue inValue,
                                                    UInt32 inBufferOffsetInFrames);
// inNumParamEvents counts events, not bytes: 3 events occupy 96 bytes.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitScheduleParameters(
    AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumParamEvents);
// Clears rendering history such as delay lines and filter memory; parameter values are settings
// and are kept.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope,
                                             AudioUnitElement inElement);
// inNumberFrames may not exceed the unit's kAudioUnitProperty_MaximumFramesPerSlice, the case
// kAudioUnitErr_TooManyFramesToProcess exists for. ioActionFlags is also an output, through which
// the unit can report silence.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitRender(AudioUnit inUnit,
                                              AudioUnitRenderActionFlags* ioActionFlags,
                                              const AudioTimeStamp* inTimeStamp,
                                              UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                              AudioBufferList* ioData);
// Render notifications: inProc is called on the render thread before and after each render.
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                                       void* inProcUserData);
MAC_FRAMEWORK_EXPORT OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                                          void* inProcUserData);
