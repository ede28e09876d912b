#include "BurstSignal.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace tolvanexa::bench {

namespace {

// Uniform in [0, 1) from the generator's raw 32 bits: the same numbers with any standard
// library, unlike the distributions, whose algorithms are left to each library.
double unit(std::mt19937& random) {
    return double(random() >> 8) * 0x1p-24;
}

float decibelsToGain(double decibels) {
    return float(std::pow(10.0, decibels / 20.0));
}

}  // namespace

BurstSignal::BurstSignal(double rate, double seconds, size_t block) {
    const size_t frames = size_t(rate * seconds) / block * block;
    left.resize(frames);
    right.resize(frames);
    std::mt19937 levels(20261225), noiseLeft(1), noiseRight(2);
    bool burst = false;
    size_t segmentEnd = 0;
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        if (i == segmentEnd) {
            burst = !burst;
            const double milliseconds =
                burst ? 50.0 + 350.0 * unit(levels) : 20.0 + 180.0 * unit(levels);
            peak = decibelsToGain(burst ? -30.0 * unit(levels) : -60.0);
            segmentEnd = i + 1 + size_t(milliseconds * 0.001 * rate);
        }
        left[i] = peak * float(2.0 * unit(noiseLeft) - 1.0);
        right[i] = peak * float(2.0 * unit(noiseRight) - 1.0);
    }
}

}  // namespace tolvanexa::bench
