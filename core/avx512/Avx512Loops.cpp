// The frame loops vectorised across frames with AVX-512, eight frames to a vector.
#include "Avx512Loops.h"

#include "Avx512Lanes.h"
#include "CpuFeatures.h"
#include "avx2/Avx2Blocks.h"
#include "avx2/Avx2Dither.h"

namespace tolvanexa::avx512 {

using avx2::EightFrames;
using Blocks = avx2::VectorisedBlocks<EightFrames>;

// Reads and writes exactly eight elements through unaligned accesses, so callers need no alignment
// but must never pass a shorter tail.
void ditherToFloat8(const double* x, const uint32_t* advancedStates, float* out) {
    avx2::FloatDither<EightFrames>::store(out, _mm512_loadu_pd(x),
                                          EightFrames::states(advancedStates));
}

void ditherToFloatExtended8(const double* x, const uint32_t* advancedStates, float* out) {
    // Lanes flagged slow are redone one by one from x, so a mask of 0x05 rewrites only out[0] and
    // out[2].
    avx2::storeExtendedDither<EightFrames>(out, _mm512_loadu_pd(x),
                                           EightFrames::states(advancedStates));
}

// Const at namespace scope would be internal; the header's extern declaration gives this table
// external linkage.
const FrameLoops kFrameLoops = {"avx512", Blocks::processStereo, Blocks::processStereoDouble,
                                Blocks::processMono, cpuHasAvx512};

}  // namespace tolvanexa::avx512
