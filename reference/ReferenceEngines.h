// The straightforward frame loop, written exactly as the arithmetic reads, one frame at a time
// and every step in order, each marked with its name (EngineLoops.h lists where the optimised
// loops take it): one loop over the channels for the stereo engine and the mono kernel, which
// differ only in how they read, dither and store samples. It calls the formulas' scalar forms,
// with frexp and pow per sample. Kept beside the optimised engines: tests and benchmarks
// compare the two bit for bit, and TOLVANEXA_LOOP=reference runs it in the built products.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "MonoEngine.h"
#include "StereoEngine.h"

namespace tolvanexa::reference {

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride);

}  // namespace tolvanexa::reference
