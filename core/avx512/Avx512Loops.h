// The loops vectorised across frames with AVX-512: the AVX2 loop's chunk pipeline with eight
// frames to a vector. x86 builds, where the processor has AVX-512 F, DQ, BW and VL.
#pragma once

#include <cstdint>

#include "FrameLoops.h"

namespace tolvanexa::avx512 {

extern const FrameLoops kFrameLoops;  // "avx512"

// The output dither of eight samples, given their already advanced noise states: the stereo
// float entry's, and the mono kernel's. Only where the processor has AVX-512.
void ditherToFloat8(const double* x, const uint32_t* advancedStates, float* out);
void ditherToFloatExtended8(const double* x, const uint32_t* advancedStates, float* out);

}  // namespace tolvanexa::avx512
