// The stereo engine's entries: the loop vectorised across frames where the processor has it,
// otherwise the two-lane loop. Both give the same bits.
#include "StereoEngine.h"

#include "EngineLoops.h"
#include "NoiseSource.h"

namespace tolvanexa {

StereoEngineState makeStereoEngineState() {
    StereoEngineState s{};
    s.attackPhase = 1.0;  // both stages end a window on the very first frame
    s.attackPeak = 0.0;
    s.releasePhase = 1.0;
    s.gateEnvelope = 2.0;  // open at first
    s.noiseStateL = seedNoiseState();
    s.noiseStateR = seedNoiseState();
    return s;
}

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
#ifdef TOLVANEXA_WIDE_LOOP
    if (wide::available())
        return wide::processStereo(state, controls, inputs, outputs, sampleFrames);
#endif
    sse2::processStereo(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
#ifdef TOLVANEXA_WIDE_LOOP
    if (wide::available())
        return wide::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
#endif
    sse2::processStereoDouble(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace tolvanexa
