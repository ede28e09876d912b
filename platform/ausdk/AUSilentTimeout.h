// Keeps a unit's output marked as sounding for a while after its input fell silent, so a
// tail (or latency) of that many frames still reaches the host.
#pragma once

#include <MacTypes.h>

class AUSilentTimeout {
public:
    // Render thread. ioSilence: in, whether the input is silent; out, whether the output
    // may be flagged silent.
    void Process(UInt32 inFramesToProcess, UInt32 inTimeoutFrames, bool& ioSilence) {
        if (!ioSilence) {
            mSilentFrames = 0;
            return;
        }
        if (mSilentFrames < inTimeoutFrames)
            ioSilence = false;
        mSilentFrames += inFramesToProcess;
    }

    void Reset() { mSilentFrames = 0; }

private:
    UInt64 mSilentFrames = 0;
};
