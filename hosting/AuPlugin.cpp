/*
 * Sets up one Audio Unit instance as a host would and pulls audio through it. The constructor
 * opens and configures the unit, turning a refused call into an exception that names the step.
 * Each render call then publishes its input pointers, offers the caller's output buffers and calls
 * AudioUnitRender, during which the unit fetches its input through supplyInput. That hand-over
 * goes through a plain member, so render calls on one instance must not overlap.
 */
#include "AuPlugin.h"

#include <cstring>

namespace tolvanexa::hosting {

namespace {

// The list's buffers lie past its declared one-element array.
AudioBuffer* buffersOf(AudioBufferList* list) {
    return list->mBuffers;
}

void require(OSStatus result, AuSetupStep step, const char* call) {
    if (result != noErr)
        throw AuSetupError(step, call, result);
}

}  // namespace

AuComponent::AuComponent(const AuModuleChoice& choice) {
    std::string error;
    module = AuModule::Register(choice, error);
    if (!module)
        throw LoadError(choice.path, "will not load: " + error);
}

AuComponent::~AuComponent() = default;

// The byte counts describe one buffer. Two channels give 4 bytes per frame when each has its own
// buffer, and 8 when interleaved. For linear PCM a packet is one frame, so both sizes are equal.
AudioStreamBasicDescription floatFormat(double sampleRate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked |
                          (interleaved ? 0u : UInt32(kAudioFormatFlagIsNonInterleaved));
    format.mBytesPerFrame = UInt32(sizeof(Float32)) * (interleaved ? channels : 1);
    format.mBytesPerPacket = format.mBytesPerFrame;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

// The message joins call and status, for example "set StreamFormat answered -50".
AuSetupError::AuSetupError(AuSetupStep step, const char* call, OSStatus status)
    : std::runtime_error(std::string(call) + " answered " + std::to_string(status)),
      failedStep(step),
      result(status) {}

// AudioBufferList declares a single buffer, so the memory is sized by hand: the offset of mBuffers
// plus one AudioBuffer per channel, zeroed. outputList points into outputListMemory and therefore
// has to be declared after it.
AuInstance::AuInstance(const AuComponent& component, UInt32 channelCount, double sampleRate,
                       UInt32 maxFrames)
    : channels(channelCount),
      outputListMemory(new unsigned char[offsetof(AudioBufferList, mBuffers) +
                                         sizeof(AudioBuffer) * channelCount]()),
      outputList(reinterpret_cast<AudioBufferList*>(outputListMemory.get())) {
    // Stays outside the try block: if opening fails there is no instance to close.
    require(OpenAComponent(component.component(), &instance), AuSetupStep::Open, "OpenAComponent");
    try {
        const AudioStreamBasicDescription format = floatFormat(sampleRate, channels);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            require(AudioUnitSetProperty(instance, kAudioUnitProperty_StreamFormat, scope, 0,
                                         &format, sizeof format),
                    AuSetupStep::StreamFormat, "set StreamFormat");
        require(AudioUnitSetProperty(instance, kAudioUnitProperty_MaximumFramesPerSlice,
                                     kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames),
                AuSetupStep::MaximumFrames, "set MaximumFramesPerSlice");
        // The unit keeps this object's address for its callbacks, so the object must stay where it
        // is; copying is deleted.
        const AURenderCallbackStruct callback = {supplyInput, this};
        require(AudioUnitSetProperty(instance, kAudioUnitProperty_SetRenderCallback,
                                     kAudioUnitScope_Input, 0, &callback, sizeof callback),
                AuSetupStep::RenderCallback, "set SetRenderCallback");
        require(AudioUnitInitialize(instance), AuSetupStep::Initialize, "AudioUnitInitialize");
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the instance is closed
        // here. Initialising is the last step, so there is never an initialised unit to undo.
        CloseComponent(instance);
        throw;
    }
}

AuInstance::~AuInstance() {
    AudioUnitUninitialize(instance);
    CloseComponent(instance);
}

OSStatus AuInstance::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    return AudioUnitSetParameter(instance, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus AuInstance::getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const {
    return AudioUnitGetParameter(instance, id, kAudioUnitScope_Global, 0, &value);
}

// At 4 bytes a sample, 1073741823 frames still fit the byte count, while 1073741824 make exactly
// 2^32 and are refused before any state changes.
OSStatus AuInstance::render(const float* const* in, float* const* out, UInt32 frames) {
    // A buffer's byte count has 32 bits: a block too long for it cannot be handed over.
    if (UInt64(frames) * sizeof(Float32) > 0xFFFFFFFFu)
        return kAudioUnitErr_TooManyFramesToProcess;
    // Must be set before AudioUnitRender, because supplyInput reads it during that call.
    pendingInput = in;
    // The list is filled again for every block, since the unit may have replaced its pointers in
    // the previous one.
    outputList->mNumberBuffers = channels;
    AudioBuffer* buffers = buffersOf(outputList);
    for (UInt32 c = 0; c < channels; ++c) {
        buffers[c].mNumberChannels = 1;
        buffers[c].mDataByteSize = frames * UInt32(sizeof(Float32));
        buffers[c].mData = out[c];
    }
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = sampleTime;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus result = AudioUnitRender(instance, &flags, &timeStamp, 0, frames, outputList);
    // Time moves on even when the render failed, so the next block starts after this one; the
    // output is then not copied.
    sampleTime += frames;
    if (result != noErr)
        return result;
    // A unit may hand back its own buffers instead of filling the ones offered.
    for (UInt32 c = 0; c < channels; ++c)
        if (buffers[c].mData != out[c])
            std::memcpy(out[c], buffers[c].mData, frames * sizeof(Float32));
    return noErr;
}

// Render thread, inside AudioUnitRender: copies the pending host input into the unit's buffers.
OSStatus AuInstance::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                 UInt32, UInt32 frames, AudioBufferList* data) {
    const AuInstance& self = *static_cast<const AuInstance*>(refCon);
    // Checked first because the loop indexes both the unit's buffers and the host's input by
    // channel.
    if (data->mNumberBuffers != self.channels)
        return paramErr;
    AudioBuffer* buffers = buffersOf(data);
    // A null mData asks for a buffer, so the unit gets the host's input itself without a copy. If
    // it already points at that input, nothing is done. Otherwise the samples are copied with
    // memmove, because in-place rendering can make source and destination overlap.
    for (UInt32 c = 0; c < self.channels; ++c) {
        if (!buffers[c].mData)
            buffers[c].mData = const_cast<float*>(self.pendingInput[c]);
        else if (buffers[c].mData != self.pendingInput[c])
            std::memmove(buffers[c].mData, self.pendingInput[c], frames * sizeof(Float32));
    }
    return noErr;
}

}  // namespace tolvanexa::hosting
