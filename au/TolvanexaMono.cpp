/*
 * Sets up the unit's parameters and describes them to the host. One table supplies both the values
 * set at construction and the defaults and ranges reported later, so the two agree. Property
 * requests pass straight to the base class, and the sound itself is left to the kernels that
 * Initialize resets.
 */
#include "TolvanexaMono.h"

#include <cstring>

#include "Parameters.h"
#include "TolvanexaMonoRegistration.h"

using tolvanexa::kNumberOfParameters;
using tolvanexa::kParameterTable;

namespace {

// Constant strings live as long as the module; hosts must not release them. Made of the
// table's own name literals, so the two cannot differ.
#define TOLVANEXA_PARAMETER_NAME(identifier, name, ...) CFSTR(name),
// CFSTR accepts only a literal, so the names are expanded from the macro list instead of being
// read from kParameterTable. The index is the parameter ID.
const CFStringRef kParameterNames[kNumberOfParameters] = {
    TOLVANEXA_PARAMETERS(TOLVANEXA_PARAMETER_NAME)};
#undef TOLVANEXA_PARAMETER_NAME

}  // namespace

// The true lets the base process in place, so a kernel may get one buffer as both source and
// destination.
TolvanexaMono::TolvanexaMono(ComponentInstance component) : AUEffectBase(component, true) {
    // Globals() needs the elements to exist, and the indexed storage must be in place before
    // SetParameter fills it.
    CreateElements();
    Globals()->UseIndexedParameters(kNumberOfParameters);
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        SetParameter(id, kParameterTable[id].defaultValue);
}

OSStatus TolvanexaMono::Version() {
    return tolvanexa::kTolvanexaMonoVersion;
}

OSStatus TolvanexaMono::Initialize() {
    const OSStatus result = AUEffectBase::Initialize();
    // The base call creates the kernels through NewKernel, so the reset can only follow it, and a
    // failure is returned without one.
    if (result == noErr)
        Reset(kAudioUnitScope_Global, 0);
    return result;
}

OSStatus TolvanexaMono::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                        AudioUnitElement inElement, UInt32& outDataSize,
                                        Boolean& outWritable) {
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus TolvanexaMono::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                    AudioUnitElement inElement, void* outData) {
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus TolvanexaMono::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                         AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags =
        kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable;
    // This guards both table lookups below. IDs are unsigned, so an upper bound is enough: with
    // four parameters, 3 passes and 4 is refused.
    if (inScope != kAudioUnitScope_Global ||
        inParameterID >= AudioUnitParameterID(kNumberOfParameters))
        return kAudioUnitErr_InvalidParameter;

    const CFStringRef name = kParameterNames[inParameterID];
    outParameterInfo.cfNameString = name;
    outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    // Hosts that don't use the CFString read this fixed-size buffer instead.
    CFStringGetCString(name, outParameterInfo.name, sizeof outParameterInfo.name,
                       kCFStringEncodingUTF8);
    outParameterInfo.unit = kAudioUnitParameterUnit_Generic;
    outParameterInfo.minValue = kParameterTable[inParameterID].minValue;
    outParameterInfo.maxValue = kParameterTable[inParameterID].maxValue;
    outParameterInfo.defaultValue = kParameterTable[inParameterID].defaultValue;
    return noErr;
}

OSStatus TolvanexaMono::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID,
                                                 CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// Zero samples of delay, whatever the rate.
Float64 TolvanexaMono::GetLatency() {
    return 0.0 * (1.0 / GetSampleRate());
}
Float64 TolvanexaMono::GetTailTime() {
    return 0.0 * (1.0 / GetSampleRate());
}
// True means that the tail time may be asked for; the answer is then zero seconds.
bool TolvanexaMono::SupportsTail() {
    return true;
}
