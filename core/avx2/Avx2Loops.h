// Vectorised across frames with AVX2: per chunk, the guard and the stage inputs four frames at
// a time, a short sequential pass over the state, then levels, gain reduction, gate and output
// four frames at a time. x86 builds, where the processor has AVX2.
#pragma once

#include <cstdint>

#include "FrameLoops.h"

namespace tolvanexa::avx2 {

extern const FrameLoops kFrameLoops;  // "avx2"

// The output dither of four samples, given their already advanced noise states: the stereo
// float entry's, and the mono kernel's. Only where the processor has AVX2.
void ditherToFloat4(const double* x, const uint32_t* advancedStates, float* out);
void ditherToFloatExtended4(const double* x, const uint32_t* advancedStates, float* out);

}  // namespace tolvanexa::avx2
