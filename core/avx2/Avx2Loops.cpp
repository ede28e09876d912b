// The frame loops vectorised across frames with AVX2, four frames to a vector.
#include "Avx2Loops.h"

#include "Avx2Blocks.h"
#include "CpuFeatures.h"

namespace tolvanexa::avx2 {

void ditherToFloat4(const double* x, const uint32_t* advancedStates, float* out) {
    FloatDither<FourFrames>::store(out, _mm256_loadu_pd(x), FourFrames::states(advancedStates));
}

void ditherToFloatExtended4(const double* x, const uint32_t* advancedStates, float* out) {
    storeExtendedDither<FourFrames>(out, _mm256_loadu_pd(x), FourFrames::states(advancedStates));
}

const FrameLoops kFrameLoops = {"avx2", VectorisedBlocks<FourFrames>::processStereo,
                                VectorisedBlocks<FourFrames>::processStereoDouble,
                                VectorisedBlocks<FourFrames>::processMono, cpuHasAvx2};

}  // namespace tolvanexa::avx2
