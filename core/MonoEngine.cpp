// The mono kernel's engine: reset, and the loop vectorised across frames where the processor
// has it, otherwise the two-lane loop, unless TOLVANEXA_LOOP forces one. All give the same bits.
#include "MonoEngine.h"

#include "EngineLoops.h"
#include "LoopChoice.h"
#include "ReferenceEngines.h"

namespace tolvanexa {

void resetMonoEngine(MonoEngineState& s) {
    resetEngineState(s);
}

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    switch (forcedFrameLoop()) {
        case FrameLoop::Reference:
            return reference::processMono(state, controls, source, destination, frameCount, stride);
        case FrameLoop::Sse2:
            return sse2::processMono(state, controls, source, destination, frameCount, stride);
        case FrameLoop::Fastest:
        case FrameLoop::Wide:
            break;
    }
#ifdef TOLVANEXA_WIDE_LOOP
    if (wide::available())
        return wide::processMono(state, controls, source, destination, frameCount, stride);
#endif
    sse2::processMono(state, controls, source, destination, frameCount, stride);
}

}  // namespace tolvanexa
