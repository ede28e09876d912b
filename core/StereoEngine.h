// The VST effect's audio path: two channels with linked detection, float and double entries
// on one persistent state.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "EngineState.h"

namespace tolvanexa {

// Start values, then the left and after it the right noise state seeded from rand().
StereoEngineState makeStereoEngineState();

// Audio thread. Reads both samples of a frame before writing it, so outputs may alias inputs.
// A count of 0 or less does nothing.
void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);

// The same loop on 64-bit samples: no dither, but the noise states advance all the same so
// a host may switch entries between blocks without a seam.
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);

}  // namespace tolvanexa
