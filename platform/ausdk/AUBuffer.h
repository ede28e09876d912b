// The sample memory of one input or output bus, allocated when the unit initialises.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <memory>

// The i-th buffer of a list whose mBuffers holds mNumberBuffers entries.
inline AudioBuffer& AudioBufferAt(AudioBufferList& list, UInt32 i) {
    return (&list.mBuffers[0])[i];
}
inline const AudioBuffer& AudioBufferAt(const AudioBufferList& list, UInt32 i) {
    return (&list.mBuffers[0])[i];
}

class AUBufferList {
public:
    // Non-render thread. One buffer per channel (one in all for interleaved formats), each
    // holding maxFrames frames.
    void Allocate(const AudioStreamBasicDescription& format, UInt32 maxFrames);
    void Deallocate();

    // Render thread; only after Allocate. Points every buffer at the list's own memory.
    AudioBufferList& PrepareBuffer(UInt32 frames);
    // Render thread; only after Allocate. Null data pointers, for a source that answers with
    // its own buffers.
    AudioBufferList& PrepareNullBuffer(UInt32 frames);

    AudioBufferList& GetBufferList() { return *mList; }
    UInt32 ChannelsPerBuffer() const { return mChannelsPerBuffer; }
    UInt32 NumberOfBuffers() const { return mNumberBuffers; }
    UInt32 BytesPerFrame() const { return mBytesPerFrame; }

private:
    std::unique_ptr<UInt8[]> mListMemory;
    std::unique_ptr<Float32[]> mSamples;
    AudioBufferList* mList = nullptr;
    UInt32 mNumberBuffers = 0;
    UInt32 mChannelsPerBuffer = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mMaxFrames = 0;
};
