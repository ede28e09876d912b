// The level change --gain asks for: a factor on the effect's output, applied before the output
// is measured and written, so the effect's own samples stay as they are.
#pragma once

#include <cmath>
#include <cstddef>

namespace tolvanexa::render {

// Beyond these a gain only turns a file into silence or into full-scale noise.
inline constexpr double kLowestGainDb = -100.0;
inline constexpr double kHighestGainDb = 40.0;

inline double gainFactor(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

// One rounding per sample: the product is taken in double, then stored at the sample's depth.
template <typename Sample>
void applyGain(Sample* samples, std::size_t count, double factor) {
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = Sample(double(samples[i]) * factor);
}

}  // namespace tolvanexa::render
