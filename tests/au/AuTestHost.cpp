/*
 * Drives an Audio Unit through the raw host calls on behalf of the tests. The module is loaded
 * once per process, and each TestUnit opens an instance of its component, which a test then
 * configures, connects to a CallbackInput and renders. During RenderOnce the unit pulls its input
 * from CallbackInput::Render, which keeps its own position in the signal, so the successive calls
 * made by RenderAll receive successive stretches of it. The setters hand their status back for the
 * test to judge, while the getters record a test failure themselves.
 */
#include "AuTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AuModule.h"
#include "BuiltAuModule.h"
#include "FailingAllocator.h"

namespace {

namespace hosting = tolvanexa::hosting;

const hosting::AuModule* testModule() {
    // A static local is initialised once, on first use, even with several threads calling. A
    // failed load is therefore reported once and not tried again.
    static const std::unique_ptr<hosting::AuModule> module = [] {
        const hosting::AuModuleChoice choice = hosting::chosenAuModule();
        // A bundle's operator new is its own: its malloc comes here instead.
        macholoader::LoadOptions options;
        options.resolveImport = [](std::string_view library, std::string_view symbol) -> void* {
            return library == "/usr/lib/libSystem.B.dylib" && symbol == "malloc"
                       ? reinterpret_cast<void*>(&FailingMalloc)
                       : nullptr;
        };
        std::string error;
        auto registered = hosting::AuModule::Register(choice, error, options);
        // The failure is not fatal: the null module is kept, and the three accessors below then
        // answer null or false.
        if (!registered)
            ADD_FAILURE() << "cannot load " << choice.path << ": " << error;
        return registered;
    }();
    return module.get();
}

}  // namespace

Component TestComponent() {
    return testModule() ? testModule()->component() : nullptr;
}

ComponentRoutineUPP TestComponentEntry() {
    return testModule() ? testModule()->entry() : nullptr;
}

bool OpenedThroughFactory() {
    return testModule() && testModule()->choice().form == hosting::AuModuleForm::BundleFactory;
}

TestUnit::TestUnit() {
    const OSErr result = OpenAComponent(TestComponent(), &mUnit);
    EXPECT_EQ(result, noErr);
}

TestUnit::~TestUnit() {
    // A null unit means nothing was opened, so there is nothing to close.
    if (mUnit) {
        EXPECT_EQ(CloseComponent(mUnit), noErr);
    }
}

OSStatus SetFormat(AudioUnit unit, AudioUnitScope scope, const AudioStreamBasicDescription& f) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
}

AudioStreamBasicDescription GetFormat(AudioUnit unit, AudioUnitScope scope) {
    AudioStreamBasicDescription format{};
    // Goes in as the room available and comes back as the number of bytes written; the getters
    // below use it the same way.
    UInt32 size = sizeof format;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, &size),
              noErr);
    return format;
}

OSStatus SetMaxFrames(AudioUnit unit, UInt32 frames) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                kAudioUnitScope_Global, 0, &frames, sizeof frames);
}

OSStatus SetUInt32Property(AudioUnit unit, AudioUnitPropertyID id, UInt32 value) {
    return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

UInt32 GetUInt32Property(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope) {
    // Starts from a conspicuous filler, so a call that reports success without writing anything
    // does not pass for a property of 0.
    UInt32 value = 0xDEADBEEF;
    UInt32 size = sizeof value;
    EXPECT_EQ(AudioUnitGetProperty(unit, id, scope, 0, &value, &size), noErr) << "property " << id;
    EXPECT_EQ(size, sizeof value);
    return value;
}

Float64 GetFloat64Property(AudioUnit unit, AudioUnitPropertyID id) {
    Float64 value = -1.0;
    UInt32 size = sizeof value;
    EXPECT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &value, &size), noErr)
        << "property " << id;
    return value;
}

OSStatus Configure(AudioUnit unit, Float64 sampleRate, UInt32 channels, bool interleaved) {
    const AudioStreamBasicDescription format = floatFormat(sampleRate, channels, interleaved);
    // The input bus goes first. If it refuses, the output bus is left alone; if only the output
    // refuses, the input keeps the new format.
    OSStatus result = SetFormat(unit, kAudioUnitScope_Input, format);
    return result != noErr ? result : SetFormat(unit, kAudioUnitScope_Output, format);
}

OSStatus SetParameters(AudioUnit unit, const std::vector<float>& values) {
    // The index in the vector is the parameter ID. The first refusal ends the loop, so with ID 1
    // refused, ID 0 stays set and ID 2 is not touched.
    for (size_t id = 0; id < values.size(); ++id) {
        const OSStatus result = AudioUnitSetParameter(unit, AudioUnitParameterID(id),
                                                      kAudioUnitScope_Global, 0, values[id], 0);
        if (result != noErr)
            return result;
    }
    return noErr;
}

// ---- input

CallbackInput::CallbackInput(ChannelSamples signal, bool interleaved)
    : mSignal(std::move(signal)), mInterleaved(interleaved) {}

OSStatus CallbackInput::AttachTo(AudioUnit unit) {
    // The unit receives a bare pointer to this object, which must therefore stay alive at the same
    // address for as long as the unit may render.
    AURenderCallbackStruct callback{&CallbackInput::Render, this};
    return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                0, &callback, sizeof callback);
}

OSStatus CallbackInput::Render(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                               const AudioTimeStamp*, UInt32 inBusNumber, UInt32 inNumberFrames,
                               AudioBufferList* ioData) {
    auto& self = *static_cast<CallbackInput*>(refCon);
    self.mLastBus = inBusNumber;
    const size_t channels = self.mSignal.size();
    const UInt32 buffers = ioData->mNumberBuffers;
    // Pointers served in one call hold only until the next, which resets every vector.
    if (self.mServeOwnBuffers)
        self.mServed.assign(buffers, std::vector<float>());
    for (UInt32 b = 0; b < buffers; ++b) {
        AudioBuffer& buffer = (&ioData->mBuffers[0])[b];
        const UInt32 perBuffer = buffer.mNumberChannels;
        // Leaves before mPosition moves, so a refused call uses up none of the signal. For 512
        // frames of one channel the buffer must offer at least 2048 bytes.
        if (buffer.mDataByteSize < inNumberFrames * perBuffer * sizeof(float))
            return paramErr;
        // Replaces the unit's pointer with host memory, so the unit gets the samples only if it
        // reads through mData after the callback instead of from the buffer it passed in.
        if (self.mServeOwnBuffers) {
            self.mServed[b].resize(size_t(inNumberFrames) * perBuffer);
            buffer.mData = self.mServed[b].data();
        }
        auto* samples = static_cast<float*>(buffer.mData);
        for (UInt32 k = 0; k < inNumberFrames; ++k)
            for (UInt32 c = 0; c < perBuffer; ++c) {
                // Interleaved input has all channels in one buffer, so the place within the frame
                // selects the channel; otherwise the buffer does. In interleaved stereo, channel 1
                // of frame 3 lands at index 3 * 2 + 1 = 7. Channels the signal lacks and frames
                // past its end are served as zeros.
                const size_t channel = self.mInterleaved ? c : b;
                const size_t frame = self.mPosition + k;
                samples[size_t(k) * perBuffer + c] =
                    channel < channels && frame < self.mSignal[channel].size()
                        ? self.mSignal[channel][frame]
                        : 0.0f;
            }
    }
    // Moves only after the last buffer is filled, so that all buffers of a call start at the same
    // frame.
    self.mPosition += inNumberFrames;
    if (self.mFlagSilence)
        *ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

// ---- rendering

BufferList::BufferList(UInt32 buffers)
    : mMemory((offsetof(AudioBufferList, mBuffers) + buffers * sizeof(AudioBuffer)) /
                  sizeof(std::max_align_t) +
              1) {
    get()->mNumberBuffers = buffers;
}

RenderResult RenderOnce(AudioUnit unit, UInt32 channels, bool interleaved, UInt32 frames,
                        OutputBuffers buffers) {
    // For 2 channels and 256 frames, interleaved output is one buffer of 2048 bytes and the other
    // layout two buffers of 1024 bytes each.
    const UInt32 bufferCount = interleaved ? 1 : channels;
    const UInt32 perBuffer = interleaved ? channels : 1;
    BufferList list(bufferCount);
    // At least one sample per buffer, because data() of an empty vector may be null and a render
    // of 0 frames would then look like a request for the unit's own memory.
    std::vector<std::vector<float>> storage(
        bufferCount, std::vector<float>(std::max<size_t>(1, size_t(frames) * perBuffer), 0.0f));
    for (UInt32 b = 0; b < bufferCount; ++b) {
        list[b].mNumberChannels = perBuffer;
        list[b].mDataByteSize = UInt32(frames * perBuffer * sizeof(float));
        // A null pointer asks the unit to supply the memory; the check after the render expects it
        // to have filled the pointer in.
        list[b].mData = buffers == OutputBuffers::Host ? storage[b].data() : nullptr;
    }
    AudioTimeStamp timeStamp{};
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    RenderResult result;
    result.status = AudioUnitRender(unit, &result.flags, &timeStamp, 0, frames, list.get());
    // After a failure the output stays empty and the buffers are not examined.
    if (result.status != noErr)
        return result;
    result.output.assign(channels, std::vector<float>(frames));
    for (UInt32 b = 0; b < bufferCount; ++b) {
        EXPECT_NE(list[b].mData, nullptr);
        EXPECT_EQ(list[b].mDataByteSize, frames * perBuffer * sizeof(float));
        if (buffers == OutputBuffers::Host) {
            EXPECT_EQ(list[b].mData, storage[b].data()) << "rendered into the host's buffer";
        }
        // Copied out at once, since memory supplied by the unit may be overwritten by its next
        // render.
        const auto* samples = static_cast<const float*>(list[b].mData);
        for (UInt32 k = 0; k < frames; ++k)
            for (UInt32 c = 0; c < perBuffer; ++c)
                result.output[interleaved ? c : b][k] = samples[size_t(k) * perBuffer + c];
    }
    return result;
}

RenderResult RenderAll(AudioUnit unit, UInt32 channels, bool interleaved, size_t totalFrames,
                       UInt32 blockFrames, OutputBuffers buffers) {
    RenderResult all;
    all.output.assign(channels, std::vector<float>());
    // 1000 frames in blocks of 512 become renders of 512 and 488. blockFrames must be at least 1,
    // or done would not advance. With totalFrames at 0 nothing is rendered and the status stays
    // noErr.
    for (size_t done = 0; done < totalFrames;) {
        const auto frames = UInt32(std::min<size_t>(blockFrames, totalFrames - done));
        RenderResult block = RenderOnce(unit, channels, interleaved, frames, buffers);
        // Taken before the status check, so the result carries the flags of the last block tried,
        // even a failed one. The output then holds the blocks that came before it.
        all.flags = block.flags;
        if (block.status != noErr) {
            all.status = block.status;
            return all;
        }
        for (UInt32 c = 0; c < channels; ++c)
            all.output[c].insert(all.output[c].end(), block.output[c].begin(),
                                 block.output[c].end());
        done += frames;
    }
    return all;
}
