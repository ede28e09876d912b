// The stereo engine's entries: the loop chosen at load (FrameLoops.h). All give the same bits.
#include "StereoEngine.h"

#include "FrameLoops.h"

namespace tolvanexa {

// Hands each block to exactly one frame loop, which advances the caller's state; the functions
// here keep nothing between calls, so a state from makeStereoEngineState, passed on from block to
// block, is all that links them.
StereoEngineState makeStereoEngineState() {
    StereoEngineState s{};
    resetEngineState(s);
    return s;
}

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    activeFrameLoops().stereo(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    activeFrameLoops().stereoDouble(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace tolvanexa
