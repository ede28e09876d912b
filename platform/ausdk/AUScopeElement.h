// Scopes and their elements: every element holds a parameter table, input and output
// elements (buses) also a stream format and buffers.
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <atomic>
#include <memory>
#include <vector>

#include "AUBuffer.h"

class AUBase;

class AUElement {
public:
    explicit AUElement(AUBase* audioUnit) : mAudioUnit(audioUnit) {}
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase* GetAudioUnit() const { return mAudioUnit; }

    // Non-render thread (allocates): parameters with IDs 0 to n - 1, all 0.
    void UseIndexedParameters(UInt32 numberOfParameters);
    UInt32 GetNumberOfParameters() const { return mNumberOfParameters; }
    bool HasParameter(AudioUnitParameterID id) const { return id < mNumberOfParameters; }
    // outList holds GetNumberOfParameters() entries.
    void GetParameterList(AudioUnitParameterID* outList) const;

    // Any thread, lock-free: values are relaxed atomics, written by host threads while the
    // render thread reads them. Throw kAudioUnitErr_InvalidParameter for an ID not held.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

private:
    AUBase* const mAudioUnit;
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mParameters;
    UInt32 mNumberOfParameters = 0;
};

// A bus: its stream format, and its buffers while the unit is initialised.
class AUIOElement : public AUElement {
public:
    // Starts at 44100 Hz, 2 channels of non-interleaved 32-bit floats.
    explicit AUIOElement(AUBase* audioUnit);

    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    // Non-render thread, while uninitialised.
    void SetStreamFormat(const AudioStreamBasicDescription& format) { mStreamFormat = format; }
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }
    bool IsInterleaved() const {
        return (mStreamFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    }
    UInt32 NumberOfBuffers() const { return IsInterleaved() ? 1 : NumberChannels(); }
    UInt32 ChannelsPerBuffer() const { return IsInterleaved() ? NumberChannels() : 1; }
    UInt32 BytesPerBufferFrame() const { return UInt32(sizeof(Float32)) * ChannelsPerBuffer(); }

    // Non-render thread.
    void AllocateBuffer(UInt32 maxFrames) { mIOBuffer.Allocate(mStreamFormat, maxFrames); }
    void DeallocateBuffer() { mIOBuffer.Deallocate(); }
    // Render thread, while initialised.
    AudioBufferList& PrepareBuffer(UInt32 frames) { return mIOBuffer.PrepareBuffer(frames); }
    AudioBufferList& PrepareNullBuffer(UInt32 frames) {
        return mIOBuffer.PrepareNullBuffer(frames);
    }
    AudioBufferList& GetBufferList() { return mIOBuffer.GetBufferList(); }

private:
    AudioStreamBasicDescription mStreamFormat;
    AUBufferList mIOBuffer;
};

class AUScope {
public:
    // Construction thread: makes the elements through the unit's CreateElement.
    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numberOfElements);
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    // Null past the end.
    AUElement* GetElement(AudioUnitElement element) const {
        return element < mElements.size() ? mElements[element].get() : nullptr;
    }
    // Throws kAudioUnitErr_InvalidElement past the end.
    AUElement* SafeGetElement(AudioUnitElement element) const;
    // The largest parameter count of the scope's elements.
    const AUElement* ElementWithMostParameters() const;

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
