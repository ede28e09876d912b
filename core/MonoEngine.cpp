// The mono kernel's engine: reset, and the loop chosen at load (FrameLoops.h). All give the
// same bits.
#include "MonoEngine.h"

#include "FrameLoops.h"

namespace tolvanexa {

void resetMonoEngine(MonoEngineState& s) {
    resetEngineState(s);
}

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    activeFrameLoops().mono(state, controls, source, destination, frameCount, stride);
}

}  // namespace tolvanexa
