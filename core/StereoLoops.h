// The stereo frame loops behind processStereo and processStereoDouble, declared for the
// entries and for the tests that hold each loop to the straightforward one.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "StereoEngine.h"

namespace tolvanexa {

// Two channels side by side in SSE2 lanes; every x86 target.
namespace sse2 {
void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);
}  // namespace sse2

// Vectorised across frames with AVX2: per chunk, the guard and the stage inputs four frames at
// a time, a short sequential pass over the state, then levels, gain reduction, gate and dither
// four frames at a time. x86-64 builds only (TOLVANEXA_WIDE_LOOP).
namespace wide {
bool available();  // true when this processor runs it
void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);
}  // namespace wide

}  // namespace tolvanexa
