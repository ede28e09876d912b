/*
 * Holds at most one source for an input bus and pulls audio from it, checking the resulting
 * buffers before an effect reads them.
 */
#include "AUInputElement.h"

void AUInputElement::SetConnection(const AudioUnitConnection& connection) {
    mConnection = connection;
    mCallback = AURenderCallbackStruct{};
    // Set from the pointer, so a connection without a source unit leaves the bus inactive.
    mSource = connection.sourceAudioUnit ? Source::Connection : Source::None;
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) {
    mCallback = AURenderCallbackStruct{proc, refCon};
    mConnection = AudioUnitConnection{};
    mSource = proc ? Source::Callback : Source::None;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp* inTimeStamp, AudioUnitElement inElement,
                                   UInt32 inNumberFrames) {
    // Stays the answer when neither branch runs, that is, with no source set.
    OSStatus result = kAudioUnitErr_NoConnection;
    if (mSource == Source::Callback) {
        AudioBufferList& list = PrepareBuffer(inNumberFrames);
        result = mCallback.inputProc(mCallback.inputProcRefCon, &ioActionFlags, inTimeStamp,
                                     inElement, inNumberFrames, &list);
    } else if (mSource == Source::Connection) {
        AudioBufferList& list = PrepareNullBuffer(inNumberFrames);
        // The source is asked for its own output number; inElement matters only to a callback.
        result = AudioUnitRender(mConnection.sourceAudioUnit, &ioActionFlags, inTimeStamp,
                                 mConnection.sourceOutputNumber, inNumberFrames, &list);
    }
    if (result != noErr)
        return result;

    const AudioBufferList& list = GetBufferList();
    const UInt32 bytes = inNumberFrames * BytesPerBufferFrame();
    // The source could alter the list, so its shape is checked again. At 4 bytes per frame, 512
    // frames need 2048 bytes in each buffer; more is accepted, less is refused.
    if (list.mNumberBuffers != NumberOfBuffers())
        return paramErr;
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = AudioBufferAt(list, i);
        if (!buffer.mData || buffer.mDataByteSize < bytes ||
            buffer.mNumberChannels != ChannelsPerBuffer())
            return paramErr;
    }
    return noErr;
}
