// The varied signal of the soak: a pool of prepared blocks (noise at many levels, tones,
// bursts, decays, silence, near-denormal values and the odd NaN or infinity an upstream
// plug-in may pass) from which each processing call takes one, so the run spends its time in
// the effects rather than in making signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvanexa::soak {

inline constexpr size_t kLongestBlock = 4096;
// No input sample is larger than this in magnitude, unless it is not finite.
inline constexpr double kLargestInput = 1.0;

struct SignalBlock {
    std::vector<float> left, right;
    std::vector<double> leftDouble, rightDouble;  // the same values
};

class SignalPool {
public:
    explicit SignalPool(uint32_t seed);
    size_t size() const { return blocks.size(); }
    const SignalBlock& operator[](size_t index) const { return blocks[index]; }

private:
    std::vector<SignalBlock> blocks;
};

}  // namespace tolvanexa::soak
