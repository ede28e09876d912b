// The straightforward frame loop, written exactly as the arithmetic reads, one frame at a time
// and every step in order, each marked with its name (FrameLoops.h lists where the optimised
// loops take it): one loop over the channels for the stereo engine and the mono kernel, which
// differ only in how they read, dither and store samples. It calls the formulas' scalar forms,
// with frexp and pow per sample. Kept beside the optimised loops: tests and benchmarks compare
// the two bit for bit, and TOLVANEXA_LOOP=reference runs it in the built products.
#pragma once

#include "FrameLoops.h"

namespace tolvanexa::reference {

extern const FrameLoops kFrameLoops;  // "reference"; runs everywhere

}  // namespace tolvanexa::reference
