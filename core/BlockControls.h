// Per-block coefficients derived from the parameters and the sample rate.
#pragma once

#include <cstdint>

#include "Parameters.h"

namespace tolvanexa {

struct BlockControls {
    double overallScale;   // sample rate relative to 44100 Hz
    double compAmount;     // compressor strength, 0 switches it off
    double attackRate;     // per-sample phase step of the attack stage
    double releaseRate;    // per-sample phase step of the release stage and the gate's rate
    double gateThreshold;  // gate level, 0 switches the gate off
};

// Pure; called once per processing call, also for an empty block. Finite values outside 0..1
// are taken as they are; an infinity or a NaN as controlInput (Parameters.h) maps it, so the
// coefficients are always those of some finite setting.
BlockControls deriveBlockControls(const ParameterArray& raw, double sampleRate);

// The last derivation and what it came from. Hosts keep parameters and sample rate for long
// stretches, and a derivation costs about as much as ten frames of processing. Inputs match
// by their bits, so the result is deriveBlockControls' own for every input, NaN (whatever its
// payload), infinities and -0 included. One per engine, used on its audio thread only.
class BlockControlsCache {
public:
    const BlockControls& derive(const ParameterArray& raw, double sampleRate);

private:
    ParameterArray lastRaw{};  // compared by its bits
    uint64_t sampleRateBits = 0;
    bool filled = false;
    BlockControls last{};
};

}  // namespace tolvanexa
