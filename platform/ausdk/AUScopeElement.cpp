/*
 * Builds each scope's elements and keeps their parameter values. AUScope::Initialize has the unit
 * create the elements and then owns them. Each element's table must be sized by
 * UseIndexedParameters before values are set, because until then every ID is refused with an
 * exception.
 */
#include "AUScopeElement.h"

#include "AUBase.h"

void AUElement::UseIndexedParameters(UInt32 numberOfParameters) {
    // The new values are indeterminate before C++20, hence the explicit zeros.
    mParameters.reset(new std::atomic<AudioUnitParameterValue>[numberOfParameters]);
    for (UInt32 i = 0; i < numberOfParameters; ++i)
        mParameters[i].store(0.0f, std::memory_order_relaxed);
    mNumberOfParameters = numberOfParameters;
}

void AUElement::GetParameterList(AudioUnitParameterID* outList) const {
    for (UInt32 i = 0; i < mNumberOfParameters; ++i)
        outList[i] = i;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const {
    // IDs are table indexes, so this is also the bounds check: with 4 parameters, 0 to 3 pass.
    if (!HasParameter(id))
        throw static_cast<OSStatus>(kAudioUnitErr_InvalidParameter);
    return mParameters[id].load(std::memory_order_relaxed);
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (!HasParameter(id))
        throw static_cast<OSStatus>(kAudioUnitErr_InvalidParameter);
    mParameters[id].store(value, std::memory_order_relaxed);
}

AUIOElement::AUIOElement(AUBase* audioUnit) : AUElement(audioUnit) {
    mStreamFormat = AudioStreamBasicDescription{};
    mStreamFormat.mSampleRate = 44100.0;
    mStreamFormat.mFormatID = kAudioFormatLinearPCM;
    mStreamFormat.mFormatFlags =
        kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved formats count bytes per channel: 4 here, not 8 for two channels.
    mStreamFormat.mBytesPerPacket = sizeof(Float32);
    mStreamFormat.mFramesPerPacket = 1;
    mStreamFormat.mBytesPerFrame = sizeof(Float32);
    mStreamFormat.mChannelsPerFrame = 2;
    mStreamFormat.mBitsPerChannel = 32;
}

void AUScope::Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numberOfElements) {
    mScope = scope;
    // Destroys earlier elements, so pointers to them become invalid.
    mElements.clear();
    for (UInt32 i = 0; i < numberOfElements; ++i) {
        // Owned before the list grows: if growing fails, the new element is freed too.
        std::unique_ptr<AUElement> element(audioUnit->CreateElement(scope, i));
        mElements.push_back(std::move(element));
    }
}

AUElement* AUScope::SafeGetElement(AudioUnitElement element) const {
    AUElement* found = GetElement(element);
    if (!found)
        throw static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
    return found;
}

const AUElement* AUScope::ElementWithMostParameters() const {
    // Stays null for an empty scope; on a tie the first element wins.
    const AUElement* most = nullptr;
    for (const auto& element : mElements)
        if (!most || element->GetNumberOfParameters() > most->GetNumberOfParameters())
            most = element.get();
    return most;
}
