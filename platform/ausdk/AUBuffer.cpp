/*
 * Gives one bus its sample memory as a single zeroed block and describes it through an
 * AudioBufferList built in separately owned memory. Allocate fixes the layout, and the two Prepare
 * methods rewrite the list from that layout without allocating. They dereference mList, which is
 * null before Allocate and after Deallocate.
 */
#include "AUBuffer.h"

#include <cstddef>
#include <new>

void AUBufferList::Allocate(const AudioStreamBasicDescription& format, UInt32 maxFrames) {
    const bool interleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    const UInt32 buffers = interleaved ? 1 : format.mChannelsPerFrame;
    const UInt32 channelsPerBuffer = interleaved ? format.mChannelsPerFrame : 1;
    // AudioBufferList declares a single AudioBuffer, so room for further channels is added by
    // hand.
    const size_t listBytes =
        offsetof(AudioBufferList, mBuffers) + size_t(buffers) * sizeof(AudioBuffer);
    // Both allocations finish before a member changes, so a throwing new leaves the earlier
    // buffers in place.
    std::unique_ptr<UInt8[]> listMemory(new UInt8[listBytes]());
    std::unique_ptr<Float32[]> samples(
        new Float32[size_t(buffers) * channelsPerBuffer * maxFrames]());
    mListMemory = std::move(listMemory);
    mSamples = std::move(samples);
    mList = new (mListMemory.get()) AudioBufferList;
    mList->mNumberBuffers = buffers;
    mNumberBuffers = buffers;
    mChannelsPerBuffer = channelsPerBuffer;
    mBytesPerFrame = UInt32(sizeof(Float32)) * channelsPerBuffer;
    mMaxFrames = maxFrames;
    PrepareBuffer(0);
}

void AUBufferList::Deallocate() {
    mList = nullptr;
    mListMemory.reset();
    mSamples.reset();
    mNumberBuffers = 0;
    mMaxFrames = 0;
}

AudioBufferList& AUBufferList::PrepareBuffer(UInt32 frames) {
    mList->mNumberBuffers = mNumberBuffers;
    for (UInt32 i = 0; i < mNumberBuffers; ++i) {
        AudioBuffer& buffer = AudioBufferAt(*mList, i);
        buffer.mNumberChannels = mChannelsPerBuffer;
        buffer.mDataByteSize = frames * mBytesPerFrame;
        // The stride uses mMaxFrames, not frames: with two mono buffers of 512 frames, buffer 1
        // always starts at sample 512.
        buffer.mData = mSamples.get() + size_t(i) * mChannelsPerBuffer * mMaxFrames;
    }
    return *mList;
}

AudioBufferList& AUBufferList::PrepareNullBuffer(UInt32 frames) {
    PrepareBuffer(frames);
    for (UInt32 i = 0; i < mNumberBuffers; ++i)
        AudioBufferAt(*mList, i).mData = nullptr;
    return *mList;
}
