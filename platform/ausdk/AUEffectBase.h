// Base of effect units: one input and one output bus with equal channel counts, one kernel
// per channel, bypass and in-place processing.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "AUBase.h"
#include "AUSilentTimeout.h"

class AUKernelBase;

class AUEffectBase : public AUBase {
public:
    AUEffectBase(ComponentInstance audioUnit, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    // Non-render threads.
    // Checks the channel counts, then makes or deletes kernels until there is one per output
    // channel, numbered from 0. Does not reset them.
    OSStatus Initialize() override;
    void Cleanup() override;
    // Resets every kernel.
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    // Global BypassEffect and InPlaceProcessing, each a UInt32 of 0 or 1.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, const void* inData,
                         UInt32 inDataSize) override;

    // Render thread.
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp,
                    UInt32 inNumberFrames) override;
    // One kernel call per channel over inFramesToProcess frames.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 inFramesToProcess);

    // Initialisation thread: a new kernel for one channel, owned by this base from then on.
    // Null leaves that channel unprocessed.
    virtual AUKernelBase* NewKernel() { return nullptr; }

    // Global-scope parameters. Any thread, lock-free; an ID not held throws
    // kAudioUnitErr_InvalidParameter.
    using AUBase::GetParameter;
    using AUBase::SetParameter;
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) {
        return Globals()->GetParameter(paramID);
    }
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value) {
        Globals()->SetParameter(paramID, value);
    }

    bool IsBypassEffect() const { return mBypassEffect.load(std::memory_order_acquire); }
    // Non-render thread. Turning bypass off on an initialised unit resets the kernels first.
    void SetBypassEffect(bool inFlag);
    bool ProcessesInPlace() const { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inProcessesInPlace) {
        mProcessesInPlace.store(inProcessesInPlace, std::memory_order_relaxed);
    }
    UInt32 GetNumberOfChannels() { return GetOutput(0)->NumberChannels(); }

protected:
    OSStatus ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer,
                                   UInt32 inSliceFramesToProcess,
                                   UInt32 inTotalBufferFrames) override;

private:
    void MaintainKernels();

    std::vector<std::unique_ptr<AUKernelBase>> mKernelList;
    // Set from host threads while the render thread reads them once per render.
    std::atomic<bool> mBypassEffect{false};
    std::atomic<bool> mProcessesInPlace;
    AUSilentTimeout mSilentTimeout;
};

// One channel's processing, owned by the effect that made it.
class AUKernelBase {
public:
    explicit AUKernelBase(AUEffectBase* inAudioUnit) : mAudioUnit(inAudioUnit) {}
    virtual ~AUKernelBase() = default;
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;

    // The thread of the request that resets the unit.
    virtual void Reset() {}
    // Render thread. Reads inSourceP[k * inNumChannels] and writes inDestP[k * inNumChannels]
    // for k below inFramesToProcess; the two may be the same memory. ioSilence arrives true
    // when the input is silent; leaving it true lets the output be flagged silent.
    virtual void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                         UInt32 inNumChannels, bool& ioSilence) = 0;

    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) {
        return mAudioUnit->GetParameter(paramID);
    }
    Float64 GetSampleRate() { return mAudioUnit->GetSampleRate(); }
    void SetChannelNum(UInt32 inChannelNum) { mChannelNum = inChannelNum; }
    UInt32 GetChannelNum() const { return mChannelNum; }

protected:
    AUEffectBase* const mAudioUnit;

private:
    UInt32 mChannelNum = 0;
};
