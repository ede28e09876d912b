// The loops vectorised across frames with AVX-512: the AVX2 loop's chunk pipeline with eight
// frames to a vector. x86 builds, where the processor has AVX-512 F, DQ, BW and VL.
#pragma once

#include "FrameLoops.h"

namespace tolvanexa::avx512 {

extern const FrameLoops kFrameLoops;  // "avx512"

}  // namespace tolvanexa::avx512
