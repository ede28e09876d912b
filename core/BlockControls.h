// Per-block coefficients derived from the four parameters and the sample rate.
#pragma once

namespace tolvanexa {

struct BlockControls {
    double overallScale;   // sample rate relative to 44100 Hz
    double compAmount;     // compressor strength, 0 switches it off
    double attackRate;     // per-sample phase step of the attack stage
    double releaseRate;    // per-sample phase step of the release stage and the gate's rate
    double gateThreshold;  // gate level, 0 switches the gate off
};

// Pure; called once per processing call, also for an empty block. Values outside 0..1 are
// taken as they are.
BlockControls deriveBlockControls(float thresh, float attack, float release, float gate,
                                  double sampleRate);

}  // namespace tolvanexa
