// The stereo test signal of the benchmarks that host a built effect: white noise bursts of 50
// to 400 ms, each at a peak level drawn from -30 to 0 dBFS, between gaps of 20 to 200 ms at
// -60 dBFS; each channel its own noise, both under the same levels. Fixed by its seeds, so every
// row and every run processes the same samples at a given rate.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvanexa::bench {

class BurstSignal {
public:
    // `seconds` of signal at `rate`, cut to a whole number of `block`-frame blocks.
    BurstSignal(double rate, double seconds, size_t block);

    size_t frames() const { return left.size(); }
    const float* channel(int index) const { return index == 0 ? left.data() : right.data(); }

private:
    std::vector<float> left, right;
};

}  // namespace tolvanexa::bench
