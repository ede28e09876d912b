// One unlinked channel: the state a mono kernel owns and its frame loop over strided samples.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "EngineState.h"

namespace tolvanexa {

// Start values, then a fresh noise seed from rand(). Called on every reset.
void resetMonoEngine(MonoEngineState& state);

// Render thread. Reads source[k * stride] and writes destination[k * stride] for k below
// frameCount, nothing else; source and destination may be the same memory.
void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride);

}  // namespace tolvanexa
