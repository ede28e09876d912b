/*
 * Pulls input from bus 0 and turns it into output through one kernel per channel, or passes it
 * through when bypassed. Initialize builds the kernels, Render runs them and Cleanup deletes them,
 * so processing needs an initialised unit. Render hands a block to ProcessBufferLists whole, or in
 * slices through ProcessScheduledSlice when parameter changes are scheduled. The action flags
 * travel by reference along that path and carry silence from the source to the kernels and back to
 * the host.
 */
#include "AUEffectBase.h"

#include <cmath>
#include <cstring>

namespace {

// The count comes from the destination, so the source needs at least as many buffers. Bytes are
// per buffer, and equal pointers are skipped because memcpy may not be given overlapping memory.
void CopyBufferContents(const AudioBufferList& from, AudioBufferList& to, UInt32 bytes) {
    for (UInt32 i = 0; i < to.mNumberBuffers; ++i) {
        void* destination = AudioBufferAt(to, i).mData;
        const void* source = AudioBufferAt(from, i).mData;
        if (destination != source)
            std::memcpy(destination, source, bytes);
    }
}

void ZeroBufferContents(AudioBufferList& list, UInt32 bytes) {
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        std::memset(AudioBufferAt(list, i).mData, 0, bytes);
}

// Moves every buffer of a list by frames frames (negative to move back), sized for
// sizeFrames frames.
void ShiftBufferList(AudioBufferList& list, SInt64 frames, UInt32 sizeFrames) {
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer& buffer = AudioBufferAt(list, i);
        // Frames become samples by the channel count: 64 frames of a two-channel buffer move the
        // pointer 128 floats. With sizeFrames 32 the size becomes 32 * 2 * 4 = 256 bytes.
        buffer.mData =
            static_cast<Float32*>(buffer.mData) + frames * SInt64(buffer.mNumberChannels);
        buffer.mDataByteSize = sizeFrames * buffer.mNumberChannels * UInt32(sizeof(Float32));
    }
}

// The timeout in frames, for any tail and latency a unit reports.
UInt32 FramesOf(Float64 seconds, Float64 sampleRate) {
    const Float64 frames = seconds * sampleRate;
    // Written as a negation so that NaN gives 0 too, along with zero and negative values.
    if (!(frames > 0.0))
        return 0;
    // Converting a double beyond the range of UInt32 is undefined, so an endless tail is capped
    // first. Half a second at 44100 gives 22050.
    return frames >= 4294967295.0 ? 4294967295u : UInt32(frames);
}

}  // namespace

AUEffectBase::AUEffectBase(ComponentInstance audioUnit, bool inProcessesInPlace)
    : AUBase(audioUnit, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

// Defined here, where AUKernelBase is complete, because the header has only declared it when the
// class begins and unique_ptr must delete it.
AUEffectBase::~AUEffectBase() = default;

OSStatus AUEffectBase::Initialize() {
    const UInt32 inputChannels = GetInput(0)->NumberChannels();
    const UInt32 outputChannels = GetOutput(0)->NumberChannels();
    // Checked before the kernels are touched, so a refused format leaves the list as it was.
    if (inputChannels != outputChannels || outputChannels == 0)
        return kAudioUnitErr_FormatNotSupported;
    MaintainKernels();
    return noErr;
}

void AUEffectBase::MaintainKernels() {
    const UInt32 channels = GetNumberOfChannels();
    // Surplus kernels go from the end, so the remaining ones keep their channel and state: going
    // from 2 channels to 1 deletes only kernel 1.
    while (mKernelList.size() > channels)
        mKernelList.pop_back();
    // With the room reserved, emplace_back cannot fail to allocate while it holds a raw pointer
    // that nothing owns yet.
    mKernelList.reserve(channels);
    while (mKernelList.size() < channels)
        mKernelList.emplace_back(NewKernel());
    // A null kernel keeps its slot, so the index in the list stays equal to the channel number.
    for (UInt32 i = 0; i < channels; ++i)
        if (mKernelList[i])
            mKernelList[i]->SetChannelNum(i);
}

void AUEffectBase::Cleanup() {
    mKernelList.clear();
}

// Scope and element are ignored: any reset covers all kernels and the silence timeout.
OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
    for (auto& kernel : mKernelList)
        if (kernel)
            kernel->Reset();
    mSilentTimeout.Reset();
    return noErr;
}

void AUEffectBase::SetBypassEffect(bool inFlag) {
    // Kernels are reset while bypass still keeps the render thread away from them.
    if (!inFlag && IsBypassEffect() && IsInitialized())
        Reset(kAudioUnitScope_Global, 0);
    // The release pairs with the acquire in IsBypassEffect: a render that sees bypass off also
    // sees the kernels as the reset left them.
    mBypassEffect.store(inFlag, std::memory_order_release);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
    if (inScope == kAudioUnitScope_Global &&
        (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)) {
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
    if (inScope == kAudioUnitScope_Global) {
        UInt32 value = 0;
        if (inID == kAudioUnitProperty_BypassEffect)
            value = IsBypassEffect();
        else if (inID == kAudioUnitProperty_InPlaceProcessing)
            value = ProcessesInPlace();
        else
            return AUBase::GetProperty(inID, inScope, inElement, outData);
        // Four bytes are written with no size to check against, so outData must have room for
        // them.
        std::memcpy(outData, &value, sizeof value);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData,
                                   UInt32 inDataSize) {
    if (inScope == kAudioUnitScope_Global &&
        (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)) {
        // A larger size is accepted and only the first four bytes are read. Any nonzero value
        // counts as on, so 2 reads back as 1.
        if (inDataSize < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value;
        std::memcpy(&value, inData, sizeof value);
        if (inID == kAudioUnitProperty_BypassEffect)
            SetBypassEffect(value != 0);
        else
            SetProcessesInPlace(value != 0);
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags,
                              const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames) {
    AUInputElement* input = GetInput(0);
    if (!input->IsActive())
        return kAudioUnitErr_NoConnection;
    OSStatus result = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (result != noErr)
        return result;

    AudioBufferList& inputList = input->GetBufferList();
    AudioBufferList& outputList = GetOutput(0)->GetBufferList();
    // Read once, since a host may change it during the render and the steps below must agree on
    // it.
    const bool inPlace = ProcessesInPlace();
    // Output buffers borrow the input's memory, which is why the copy and the zeroing below are
    // skipped in place.
    if (inPlace)
        for (UInt32 i = 0; i < outputList.mNumberBuffers; ++i)
            AudioBufferAt(outputList, i).mData = AudioBufferAt(inputList, i).mData;
    const UInt32 bytes = inNumberFrames * GetOutput(0)->BytesPerBufferFrame();

    if (IsBypassEffect()) {
        if (!inPlace)
            CopyBufferContents(inputList, outputList, bytes);
    } else if (HasScheduledParameters()) {
        // The flags' address comes back to ProcessScheduledSlice as inUserData.
        result = ProcessForScheduledParams(inNumberFrames, &ioActionFlags);
    } else {
        result = ProcessBufferLists(ioActionFlags, inputList, outputList, inNumberFrames);
    }

    if ((ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) && !inPlace)
        ZeroBufferContents(outputList, bytes);
    return result;
}

OSStatus AUEffectBase::ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer,
                                             UInt32 inSliceFramesToProcess,
                                             UInt32 inTotalBufferFrames) {
    auto& ioActionFlags = *static_cast<AudioUnitRenderActionFlags*>(inUserData);
    AudioBufferList& inputList = GetInput(0)->GetBufferList();
    AudioBufferList& outputList = GetOutput(0)->GetBufferList();
    // Both lists are moved for the slice and moved back after it, because the next start again
    // counts from the beginning of the buffer.
    ShiftBufferList(inputList, inStartFrameInBuffer, inSliceFramesToProcess);
    ShiftBufferList(outputList, inStartFrameInBuffer, inSliceFramesToProcess);
    const OSStatus result =
        ProcessBufferLists(ioActionFlags, inputList, outputList, inSliceFramesToProcess);
    // The cast comes before the minus, as negating an unsigned 128 would give 4294967168.
    ShiftBufferList(inputList, -SInt64(inStartFrameInBuffer), inTotalBufferFrames);
    ShiftBufferList(outputList, -SInt64(inStartFrameInBuffer), inTotalBufferFrames);
    return result;
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                          const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    // Taken before the flag is overwritten below, where its meaning changes from silent input to
    // silent output.
    bool silentInput = (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    mSilentTimeout.Process(inFramesToProcess,
                           FramesOf(GetLatency() + GetTailTime(), GetSampleRate()), silentInput);
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;

    for (UInt32 k = 0; k < mKernelList.size(); ++k) {
        AUKernelBase* kernel = mKernelList[k].get();
        if (!kernel)
            continue;
        // A fresh copy for each kernel, so one kernel's answer does not reach the next.
        bool ioSilence = silentInput;
        if (inBuffer.mNumberBuffers == 1) {
            // One interleaved buffer: the kernel starts at its channel and strides over the
            // others.
            const AudioBuffer& in = AudioBufferAt(inBuffer, 0);
            // Channel k sits at k, k + mNumberChannels and so on. A mono unit also comes this way,
            // with offset 0 and a stride of 1.
            kernel->Process(static_cast<const Float32*>(in.mData) + k,
                            static_cast<Float32*>(AudioBufferAt(outBuffer, 0).mData) + k,
                            inFramesToProcess, in.mNumberChannels, ioSilence);
        } else {
            kernel->Process(static_cast<const Float32*>(AudioBufferAt(inBuffer, k).mData),
                            static_cast<Float32*>(AudioBufferAt(outBuffer, k).mData),
                            inFramesToProcess, 1, ioSilence);
        }
        // One kernel with sound clears the flag for the whole output, and a later silent one
        // cannot set it again.
        if (!ioSilence)
            ioActionFlags &= ~UInt32(kAudioUnitRenderAction_OutputIsSilence);
    }
    return noErr;
}
