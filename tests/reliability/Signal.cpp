/*
 * Stores test signals as one vector of doubles per channel, fills them with repeatable noise and
 * judges what an effect made of them. Processing code reaches the samples through an array of
 * channel pointers that from() rebuilds at each call, so blocks can start at any frame. The checks
 * read the samples directly and never use those pointers.
 */
#include "Signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace tolvanexa::reliability {

Signal::Signal(int channelCount, size_t frameCount, double value)
    : samples(size_t(channelCount), std::vector<double>(frameCount, value)),
      pointers(size_t(channelCount)) {}

// Copies only the number of pointers, as their values would lead into the other signal's samples.
Signal::Signal(const Signal& other) : samples(other.samples), pointers(other.pointers.size()) {}

Signal& Signal::operator=(const Signal& other) {
    samples = other.samples;
    pointers.resize(other.pointers.size());
    return *this;
}

// The array belongs to the signal and is overwritten by the next call.
double* const* Signal::from(size_t frame) {
    for (size_t c = 0; c < samples.size(); ++c)
        pointers[c] = samples[c].data() + frame;
    return pointers.data();
}

Signal noise(int channelCount, size_t frameCount, uint32_t seed, double amplitude) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal signal(channelCount, frameCount);
    for (size_t i = 0; i < frameCount; ++i)
        for (int c = 0; c < channelCount; ++c)
            signal.at(c, i) = double(float(amplitude) * uniform(generator));  // exact floats
    return signal;
}

bool allFinite(const Signal& signal) {
    for (int c = 0; c < signal.channelCount(); ++c)
        for (size_t i = 0; i < signal.frameCount(); ++i)
            if (!std::isfinite(signal.at(c, i)))
                return false;
    return true;
}

bool anySubnormal(const Signal& signal, bool singlePrecision) {
    for (int c = 0; c < signal.channelCount(); ++c)
        for (size_t i = 0; i < signal.frameCount(); ++i) {
            const double x = signal.at(c, i);
            // For example, 1e-40 is subnormal as a float but normal as a double.
            const bool subnormal = singlePrecision ? std::fpclassify(float(x)) == FP_SUBNORMAL
                                                   : std::fpclassify(x) == FP_SUBNORMAL;
            if (subnormal)
                return true;
        }
    return false;
}

// An empty range gives 0, and a NaN is passed over, so finiteness needs its own check.
double peak(const Signal& signal, size_t first, size_t last) {
    double largest = 0.0;
    for (int c = 0; c < signal.channelCount(); ++c)
        for (size_t i = first; i < last; ++i)
            largest = std::max(largest, std::fabs(signal.at(c, i)));
    return largest;
}

long firstDifference(const Signal& a, const Signal& b, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i)
        for (int c = 0; c < a.channelCount(); ++c) {
            const double x = a.at(c, i), y = b.at(c, i);
            // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match.
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return long(i);
        }
    return -1;
}

}  // namespace tolvanexa::reliability
