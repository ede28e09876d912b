// What a unit should output, computed with the core's straightforward mono loop, one state per
// channel, reset in channel order after srand(seed), as the unit's kernels are when it
// initialises. Whichever loop the component runs is held to it bit for bit.
#pragma once

#include <cstddef>
#include <vector>

#include "AuTestHost.h"
#include "MonoEngine.h"
#include "Parameters.h"

using tolvanexa::kAttack;
using tolvanexa::kGate;
using tolvanexa::kNumberOfParameters;
using tolvanexa::kRelease;
using tolvanexa::kThresh;

using ParameterSet = tolvanexa::ParameterArray;

inline constexpr ParameterSet kDefaultParameters = tolvanexa::kParameterDefaults;
// Every stage active: compression, fast windows, an audible gate.
inline constexpr ParameterSet kActiveParameters = {0.3f, 0.2f, 0.1f, 0.45f};

class ReferenceUnit {
public:
    ReferenceUnit(unsigned seed, size_t channels);
    // Fresh start values and seeds, as a unit's reset after srand(seed).
    void Reset(unsigned seed);
    // Frames [start, start + frames) of every channel of input, appended to output.
    void Process(const ParameterSet& parameters, double sampleRate, const ChannelSamples& input,
                 size_t start, size_t frames, ChannelSamples& output);
    ChannelSamples ProcessAll(const ParameterSet& parameters, double sampleRate,
                              const ChannelSamples& input);

private:
    std::vector<tolvanexa::MonoEngineState> mChannels;
};

// Seeded bursts: loud and quiet stretches, so the compressor and the gate both act.
ChannelSamples TestSignal(size_t channels, size_t frames, unsigned seed);

// Bit-for-bit equality; reports the first mismatch with both values in hex.
void ExpectSameSamples(const ChannelSamples& expected, const ChannelSamples& actual);
