// An input bus and where its audio comes from: a render callback or another unit's output.
#pragma once

#include "AUScopeElement.h"

class AUInputElement : public AUIOElement {
public:
    explicit AUInputElement(AUBase* audioUnit) : AUIOElement(audioUnit) {}

    // Non-render threads. A null source unit or a null callback disconnects; either kind of
    // source replaces the other.
    void SetConnection(const AudioUnitConnection& connection);
    void SetInputCallback(AURenderCallback proc, void* refCon);

    bool IsActive() const { return mSource != Source::None; }
    bool HasConnection() const { return mSource == Source::Connection; }

    // Render thread. Fills GetBufferList() with frames of input: a callback gets this bus's
    // own buffers, a connected unit answers with its own. A source that leaves a buffer
    // missing or short fails with paramErr, so nothing reads past what it supplied.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp,
                       AudioUnitElement inElement, UInt32 inNumberFrames);

private:
    enum class Source { None, Connection, Callback };
    Source mSource = Source::None;
    AudioUnitConnection mConnection{};
    AURenderCallbackStruct mCallback{};
};

class AUOutputElement : public AUIOElement {
public:
    explicit AUOutputElement(AUBase* audioUnit) : AUIOElement(audioUnit) {}
};
