// One soak run of one effect: what it is asked to do and what it found.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Parameters.h"
#include "SignalPool.h"

namespace tolvanexa::soak {

struct SoakOptions {
    uint64_t frames = 1000000000;  // per effect: about six hours of audio at 44.1 kHz
    uint32_t seed = 1;
    uint64_t referenceEvery = 1000;  // blocks between comparisons with the reference loop
};

struct SoakReport {
    std::string effect;
    uint64_t frames = 0;
    uint64_t blocks = 0;
    uint64_t referenceChecks = 0;
    uint64_t settingsChanges = 0;
    uint64_t rateChanges = 0;
    double seconds = 0.0;
    std::string failure;  // empty when every check held
};

// The rates a run switches between, the odd ones included.
inline constexpr double kRates[] = {44100.0, 48000.0,  96000.0, 22050.0,  192000.0,
                                    8000.0,  176400.0, 1.0,     768000.0, 88200.0};

// The first differing sample with both values in hex, for a failure message.
std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, double got,
                     double expected);
std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, float got,
                     float expected);

// The first sample of one channel whose bits differ, as a failure message; empty if none.
template <typename Sample>
std::string firstDifference(const char* what, uint64_t block, int channel, const Sample* got,
                            const Sample* expected, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(Sample)) != 0)
            return mismatch(what, block, channel, i, got[i], expected[i]);
    return {};
}

// The first infinite or NaN sample of one channel, as a failure message; empty if none.
template <typename Sample>
std::string firstNonFinite(uint64_t block, int channel, const Sample* samples, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        if (!std::isfinite(samples[i]))
            return mismatch("non-finite output", block, channel, i, samples[i], Sample(0));
    return {};
}

// The largest envelope a rate allows: the envelope starts at 2 and settles at 3 / scale.
double envelopeCeilingFor(double overallScale);

// Random parameter values in 0..1, the corners of the range a third of the time.
void pickSettings(uint32_t draw, uint32_t (&random)[kNumberOfParameters], ParameterArray& values);

// The run common to both effects: random settings and rate changes between blocks of random
// signal and length, every step checked, until the frames are done or a check fails.
class Soak {
public:
    virtual ~Soak() = default;
    // May run on a thread of its own; only the Audio Unit run draws from rand() while it runs.
    SoakReport run();

protected:
    // rateChangeOdds: one block in so many changes the rate first.
    Soak(const SoakOptions& soakOptions, const SignalPool& pool, const char* effectName,
         uint32_t rateChangeOdds);

    uint32_t draw() { return uint32_t(generator()); }

    // Each returns the first failed check, or an empty string.
    virtual std::string changeSettings() = 0;
    virtual std::string changeRate() = 0;
    // frames: how many the block held.
    virtual std::string processBlock(uint64_t block, bool checkReference, size_t& frames) = 0;

    const SoakOptions& options;
    const SignalPool& signal;
    ParameterArray values = kParameterDefaults;  // the parameters as last set
    double envelopeCeiling = 2.0;                // for the smallest overallScale so far

private:
    std::mt19937 generator;
    const char* name;
    uint32_t rateOdds;
};

// Load the module and make the instance, drawing its noise seeds from rand(): call them one
// after the other, before any run starts. Throw std::runtime_error when a module is unusable.
std::unique_ptr<Soak> makeVstSoak(const SoakOptions& options, const SignalPool& signal);
std::unique_ptr<Soak> makeAuSoak(const SoakOptions& options, const SignalPool& signal);

}  // namespace tolvanexa::soak
