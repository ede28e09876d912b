#include "TolvanexaMono.h"

#include <cstring>

#include "Parameters.h"
#include "TolvanexaMonoRegistration.h"

using tolvanexa::kNumberOfParameters;
using tolvanexa::kParameterTable;

namespace {

// Constant strings live as long as the module; hosts must not release them.
const CFStringRef kParameterAName = CFSTR("Thresh");
const CFStringRef kParameterBName = CFSTR("Attack");
const CFStringRef kParameterCName = CFSTR("Release");
const CFStringRef kParameterDName = CFSTR("Gate");
const CFStringRef kParameterNames[kNumberOfParameters] = {kParameterAName, kParameterBName,
                                                          kParameterCName, kParameterDName};

constexpr bool sameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
static_assert(sameText(kParameterTable[tolvanexa::kParameterA].name, "Thresh") &&
                  sameText(kParameterTable[tolvanexa::kParameterB].name, "Attack") &&
                  sameText(kParameterTable[tolvanexa::kParameterC].name, "Release") &&
                  sameText(kParameterTable[tolvanexa::kParameterD].name, "Gate"),
              "the name strings follow the parameter table");

}  // namespace

TolvanexaMono::TolvanexaMono(ComponentInstance component) : AUEffectBase(component, true) {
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
    if (inScope != kAudioUnitScope_Global ||
        inParameterID >= AudioUnitParameterID(kNumberOfParameters))
        return kAudioUnitErr_InvalidParameter;

    const CFStringRef name = kParameterNames[inParameterID];
    outParameterInfo.cfNameString = name;
    outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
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
bool TolvanexaMono::SupportsTail() {
    return true;
}
