// The frame loops vectorised across frames with AVX-512, eight frames to a vector.
#include "Avx512Loops.h"

#include "Avx512Lanes.h"
#include "CpuFeatures.h"
#include "avx2/Avx2Blocks.h"

namespace tolvanexa::avx512 {

using Blocks = avx2::VectorisedBlocks<avx2::EightFrames>;

const FrameLoops kFrameLoops = {"avx512", Blocks::processStereo, Blocks::processStereoDouble,
                                Blocks::processMono, cpuHasAvx512};

}  // namespace tolvanexa::avx512
