#include "LoopChoice.h"

#include <cstdlib>
#include <cstring>

namespace tolvanexa {

namespace {

// Read during static initialisation, when the module loads; the audio thread never calls
// getenv, takes a lock or waits on a guard.
const FrameLoop kForcedFrameLoop = frameLoopNamed(std::getenv("TOLVANEXA_LOOP"));

}  // namespace

FrameLoop frameLoopNamed(const char* name) {
    if (name == nullptr)
        return FrameLoop::Fastest;
    if (std::strcmp(name, "reference") == 0)
        return FrameLoop::Reference;
    if (std::strcmp(name, "sse2") == 0)
        return FrameLoop::Sse2;
    if (std::strcmp(name, "wide") == 0)
        return FrameLoop::Wide;
    return FrameLoop::Fastest;
}

FrameLoop forcedFrameLoop() {
    return kForcedFrameLoop;
}

}  // namespace tolvanexa
