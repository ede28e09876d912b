// Registers an Audio Unit module and drives one instance through the host-side Audio Unit
// calls, non-interleaved 32-bit float on both buses, input from a render callback.
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "AuModule.h"
#include "LoadError.h"

namespace tolvanexa::hosting {

class AuComponent {
public:
    // Host thread. Throws LoadError ("will not load: ...") when the module cannot be
    // registered.
    explicit AuComponent(const AuModuleChoice& choice);
    ~AuComponent();
    AuComponent(const AuComponent&) = delete;
    AuComponent& operator=(const AuComponent&) = delete;

    Component component() const { return module->component(); }

private:
    std::unique_ptr<AuModule> module;
};

// 32-bit float samples, one channel to a buffer or all of them in one.
AudioStreamBasicDescription floatFormat(double sampleRate, UInt32 channels,
                                        bool interleaved = false);

// The host call of AuInstance's setup that the unit refused.
enum class AuSetupStep { Open, StreamFormat, MaximumFrames, RenderCallback, Initialize };

class AuSetupError : public std::runtime_error {
public:
    AuSetupError(AuSetupStep step, const char* call, OSStatus status);
    AuSetupStep step() const { return failedStep; }
    OSStatus status() const { return result; }

private:
    AuSetupStep failedStep;
    OSStatus result;
};

class AuInstance {
public:
    // Host thread. Opens, sets both formats, the slice limit and the input callback, then
    // initialises. Throws AuSetupError with the failing call and its result.
    AuInstance(const AuComponent& component, UInt32 channels, double sampleRate, UInt32 maxFrames);
    ~AuInstance();  // uninitialise, close
    AuInstance(const AuInstance&) = delete;
    AuInstance& operator=(const AuInstance&) = delete;

    AudioUnit unit() const { return instance; }
    UInt32 channelCount() const { return channels; }

    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    // Audio thread, one call at a time: in and out hold channelCount() channels of frames
    // samples each and may be the same memory. Allocates nothing. More frames than a buffer's
    // 32-bit byte count can describe are refused with kAudioUnitErr_TooManyFramesToProcess.
    OSStatus render(const float* const* in, float* const* out, UInt32 frames);

private:
    static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags,
                                const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                AudioBufferList* data);

    AudioUnit instance = nullptr;
    UInt32 channels;
    const float* const* pendingInput = nullptr;
    std::unique_ptr<unsigned char[]> outputListMemory;
    AudioBufferList* outputList;
    double sampleTime = 0.0;
};

}  // namespace tolvanexa::hosting
