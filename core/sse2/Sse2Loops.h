// A chunk of frames at a time, a sequential pass over the state, then loops over independent
// frames. Stereo: the two channels side by side in SSE2 lanes. Mono: the attack and release
// levels side by side, then two frames side by side. Every x86 target.
#pragma once

#include "FrameLoops.h"

namespace tolvanexa::sse2 {

extern const FrameLoops kFrameLoops;  // "sse2"

}  // namespace tolvanexa::sse2
