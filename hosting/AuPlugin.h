// Registers the built Audio Unit component and drives one instance through the host-side
// Audio Unit calls, non-interleaved 32-bit float on both buses, input from a render callback.
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <memory>
#include <string>

#include "AuModule.h"

namespace tolvanexa::testhost {

// The component library built in this tree.
const char* builtAuModulePath();

// The module TOLVANEXA_AU_MODULE names, else the library built in this tree.
AuModuleChoice chosenAuModule();

class AuComponent {
public:
    // Throws std::runtime_error when the module cannot be registered.
    explicit AuComponent(const AuModuleChoice& choice = chosenAuModule());
    ~AuComponent();
    AuComponent(const AuComponent&) = delete;
    AuComponent& operator=(const AuComponent&) = delete;

    Component component() const { return module->component(); }

private:
    std::unique_ptr<AuModule> module;
};

AudioStreamBasicDescription floatFormat(double sampleRate, UInt32 channels);

class AuInstance {
public:
    // Opens, sets both formats, the slice limit and the input callback, then initialises.
    // Throws std::runtime_error with the failing call's result.
    AuInstance(const AuComponent& component, UInt32 channels, double sampleRate, UInt32 maxFrames);
    ~AuInstance();  // uninitialise, close
    AuInstance(const AuInstance&) = delete;
    AuInstance& operator=(const AuInstance&) = delete;

    AudioUnit unit() const { return instance; }
    UInt32 channelCount() const { return channels; }

    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitParameterValue& value);
    // One render call: in and out hold channelCount() channels of frames samples each and may
    // be the same memory. Allocates nothing.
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

}  // namespace tolvanexa::testhost
