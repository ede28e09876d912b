// One stereo effect under measurement, called as a host's audio callback would call it.
#pragma once

#include <cstdint>

namespace tolvanexa::peers {

class StereoTarget {
public:
    virtual ~StereoTarget() = default;
    // Processes `frames` frames (at most the block size it was made for) out of place.
    virtual void run(const float* const inputs[2], float* const outputs[2], uint32_t frames) = 0;
};

}  // namespace tolvanexa::peers
