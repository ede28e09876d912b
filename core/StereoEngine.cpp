// The stereo engine's entries: the loop vectorised across frames where the processor has it,
// otherwise the two-lane loop, unless TOLVANEXA_LOOP forces one. All give the same bits.
#include "StereoEngine.h"

#include "EngineLoops.h"
#include "LoopChoice.h"
#include "ReferenceEngines.h"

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
    switch (forcedFrameLoop()) {
        case FrameLoop::Reference:
            // The return matters: running on to the calls below would advance the state twice for
            // one block.
            return reference::processStereo(state, controls, inputs, outputs, sampleFrames);
        case FrameLoop::Sse2:
            return sse2::processStereo(state, controls, inputs, outputs, sampleFrames);
        // A forced Wide takes the same path as Fastest, so where wide::available() is false it
        // still ends in the SSE2 loop.
        case FrameLoop::Fastest:
        case FrameLoop::Wide:
            break;
    }
#ifdef TOLVANEXA_WIDE_LOOP
    // Must be asked before the call, since AVX2 instructions fault on a processor without them.
    if (wide::available())
        return wide::processStereo(state, controls, inputs, outputs, sampleFrames);
#endif
    sse2::processStereo(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    // Keep this choice in step with processStereo, or a host switching entries would switch loops
    // too.
    switch (forcedFrameLoop()) {
        case FrameLoop::Reference:
            return reference::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
        case FrameLoop::Sse2:
            return sse2::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
        case FrameLoop::Fastest:
        case FrameLoop::Wide:
            break;
    }
#ifdef TOLVANEXA_WIDE_LOOP
    if (wide::available())
        return wide::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
#endif
    // Also the only unforced path in builds without TOLVANEXA_WIDE_LOOP.
    sse2::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace tolvanexa
