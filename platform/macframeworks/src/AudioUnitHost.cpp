// The host side of the Audio Unit calls: every call becomes one request to the unit's entry.
#include <AudioUnit/AudioUnit.h>
#include <CoreServices/ComponentRequest.h>

#include "ComponentRecords.h"

namespace {

// Packs the arguments into one request block and passes it to the unit's entry function, answering
// whatever that returns. Each slot takes its type from the calling function's parameter, so a
// changed parameter type or order changes what the unit reads. Setting a parameter, for example,
// sends five arguments: inID goes to params[1], inValue to params[4], and paramSize is 5 * 8 = 40.
template <typename... Arguments>
OSStatus send(AudioUnit unit, SInt16 selector, Arguments... arguments) {
    // Answers the code CallComponentDispatch gives for a null instance, without building a block.
    // Output pointers stay untouched in this case.
    if (!unit)
        return badComponentInstance;
    // The block lives on this stack frame and the call is synchronous, so sending allocates
    // nothing here. The block is gone once the call returns.
    ComponentRequest<sizeof...(Arguments)> request(selector, unit, arguments...);
    return CallComponentDispatch(request.parameters());
}

}  // namespace

// Without arguments the block holds only the instance in params[0], and paramSize is 0.
OSStatus AudioUnitInitialize(AudioUnit inUnit) {
    return send(inUnit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
    return send(inUnit, kAudioUnitUninitializeSelect);
}

// Results travel through the pointers placed in the slots: the unit itself writes to outDataSize
// and outWritable, and nothing is copied back here.
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                  AudioUnitScope inScope, AudioUnitElement inElement,
                                  UInt32* outDataSize, Boolean* outWritable) {
    return send(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope, inElement, outDataSize,
                outWritable);
}

// The size goes as a pointer, so the unit can both read the caller's capacity and store a new
// size. AudioUnitSetProperty sends its size by value instead.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return send(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return send(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement, inData, inDataSize);
}

// The callback and its user data each fill one 8-byte slot as plain pointers.
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
    return send(inUnit, kAudioUnitAddPropertyListenerSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData) {
    return send(inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc,
                inProcUserData);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return send(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    return send(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement, inValue,
                inBufferOffsetInFrames);
}

// Only the address of the event array is sent, so the array must stay valid during the call.
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit,
                                     const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    return send(inUnit, kAudioUnitScheduleParametersSelect, inParameterEvent, inNumParamEvents);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return send(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

// Five arguments fill params[1] to params[5] in the order of the signature. The path from here to
// the unit's entry takes no lock and no heap memory, which the render thread depends on.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData) {
    return send(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber,
                inNumberFrames, ioData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return send(inUnit, kAudioUnitAddRenderNotifySelect, inProc, inProcUserData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                     void* inProcUserData) {
    return send(inUnit, kAudioUnitRemoveRenderNotifySelect, inProc, inProcUserData);
}
