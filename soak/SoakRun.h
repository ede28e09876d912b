// One soak run of one effect: what it is asked to do and what it found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// The first differing sample with both values in hex, for a failure message.
std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, double got,
                     double expected);
std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, float got,
                     float expected);

// The largest envelope a rate allows: the envelope starts at 2 and settles at 3 / scale.
double envelopeCeilingFor(double sampleRate);

// Random parameter values in 0..1, the corners of the range a third of the time.
void pickSettings(uint32_t draw, uint32_t (&random)[4], float (&values)[4]);

class Soak {
public:
    virtual ~Soak() = default;
    // May run on a thread of its own; only the Audio Unit run draws from rand() while it runs.
    virtual SoakReport run() = 0;
};

// Load the module and make the instance, drawing its noise seeds from rand(): call them one
// after the other, before any run starts. Throw std::runtime_error when a module is unusable.
std::unique_ptr<Soak> makeVstSoak(const SoakOptions& options, const SignalPool& signal);
std::unique_ptr<Soak> makeAuSoak(const SoakOptions& options, const SignalPool& signal);

}  // namespace tolvanexa::soak
