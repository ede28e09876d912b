// A minimal Audio Unit host for the tests: registers the built component through the hosting
// library, then opens units, sets formats, feeds input through a render callback and renders
// into host buffers with the raw host calls, so each test sees exactly what it sends.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>

#include <cstddef>
#include <vector>

#include "AuPlugin.h"

using ChannelSamples = std::vector<std::vector<float>>;  // [channel][frame]

// Registered once per test process: the library the build made, or the module that
// TOLVANEXA_AU_MODULE names (the macOS bundle, by its entry or its factory).
Component TestComponent();
// The component's Component Manager entry itself, for requests no host call can send; null
// when the component was registered by its factory.
ComponentRoutineUPP TestComponentEntry();
// Whether instances are opened through the factory's plug-in interface, which answers only
// Audio Unit calls (no Component Manager version or requests of its own).
bool OpenedThroughFactory();

// An open instance, closed when it goes out of scope.
class TestUnit {
public:
    TestUnit();
    ~TestUnit();
    TestUnit(const TestUnit&) = delete;
    TestUnit& operator=(const TestUnit&) = delete;
    operator AudioUnit() const { return mUnit; }

private:
    AudioUnit mUnit = nullptr;
};

using tolvanexa::hosting::floatFormat;
OSStatus SetFormat(AudioUnit unit, AudioUnitScope scope, const AudioStreamBasicDescription& f);
AudioStreamBasicDescription GetFormat(AudioUnit unit, AudioUnitScope scope);
OSStatus SetMaxFrames(AudioUnit unit, UInt32 frames);
OSStatus SetUInt32Property(AudioUnit unit, AudioUnitPropertyID id, UInt32 value);
UInt32 GetUInt32Property(AudioUnit unit, AudioUnitPropertyID id,
                         AudioUnitScope scope = kAudioUnitScope_Global);
Float64 GetFloat64Property(AudioUnit unit, AudioUnitPropertyID id);
// Both buses at one rate and channel count.
OSStatus Configure(AudioUnit unit, Float64 sampleRate, UInt32 channels, bool interleaved = false);
OSStatus SetParameters(AudioUnit unit, const std::vector<float>& values);

// Serves a fixed signal, block after block, through the render callback.
class CallbackInput {
public:
    CallbackInput(ChannelSamples signal, bool interleaved);
    // Sets the callback on the unit's input bus 0.
    OSStatus AttachTo(AudioUnit unit);
    // Flags the served input as silent (the samples are served all the same).
    void SetFlagSilence(bool flag) { mFlagSilence = flag; }
    // Serves from the host's own memory instead of filling the unit's buffers.
    void SetServeOwnBuffers(bool own) { mServeOwnBuffers = own; }
    const ChannelSamples& Signal() const { return mSignal; }
    // The host-owned buffers last served (when serving its own buffers).
    const std::vector<float>& LastServed(size_t buffer) const { return mServed[buffer]; }
    size_t Position() const { return mPosition; }
    UInt32 LastBus() const { return mLastBus; }

private:
    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                           UInt32 inNumberFrames, AudioBufferList* ioData);

    ChannelSamples mSignal;
    bool mInterleaved;
    bool mFlagSilence = false;
    bool mServeOwnBuffers = false;
    std::vector<std::vector<float>> mServed;
    size_t mPosition = 0;
    UInt32 mLastBus = ~0u;
};

// An AudioBufferList with room for a given number of buffers.
class BufferList {
public:
    explicit BufferList(UInt32 buffers);
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(mMemory.data()); }
    AudioBuffer& operator[](UInt32 i) { return (&get()->mBuffers[0])[i]; }

private:
    std::vector<std::max_align_t> mMemory;
};

enum class OutputBuffers { Host, Unit };  // the host's memory, or null pointers

struct RenderResult {
    OSStatus status = noErr;
    AudioUnitRenderActionFlags flags = 0;
    ChannelSamples output;  // [channel][frame], deinterleaved
};

// One render call of frames frames on bus 0.
RenderResult RenderOnce(AudioUnit unit, UInt32 channels, bool interleaved, UInt32 frames,
                        OutputBuffers buffers = OutputBuffers::Host);
// Renders totalFrames frames in blocks of blockFrames (the last may be shorter).
RenderResult RenderAll(AudioUnit unit, UInt32 channels, bool interleaved, size_t totalFrames,
                       UInt32 blockFrames, OutputBuffers buffers = OutputBuffers::Host);
