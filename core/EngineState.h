// The state one frame loop carries from block to block, one form in any number of channels:
// two linked ones for the stereo engine, one for the mono kernel.
#pragma once

#include <cstdint>

#include "NoiseSource.h"
#include "StageFormulas.h"

namespace tolvanexa {

// What each channel owns of the two stages: its window values and the sums of the open window.
struct ChannelState {
    StageHistory attackHistory;
    double attackSum;
    StageHistory releaseHistory;
    double releaseSum;
};

template <int kChannels>
struct EngineState {
    ChannelState channel[kChannels];
    double attackPhase;  // window boundaries shared by the channels
    double attackPeak;   // largest magnitude of any channel in the current window
    double releasePhase;
    double gateEnvelope;  // shared by the channels
    // Each channel's noise, side by side: the loops take them as one vector, and the channels
    // above stay free of padding, so states compare bit for bit as whole objects.
    uint32_t noiseState[kChannels];
};

using StereoEngineState = EngineState<2>;
using MonoEngineState = EngineState<1>;

// Start values, then each channel's noise state in turn seeded from rand().
template <int kChannels>
void resetEngineState(EngineState<kChannels>& s) {
    for (ChannelState& channel : s.channel)
        channel = ChannelState{{0.0, 0.0, 0.0}, 0.0, {0.0, 0.0, 0.0}, 0.0};
    s.attackPhase = 1.0;  // both stages end a window on the very first frame
    s.attackPeak = 0.0;
    s.releasePhase = 1.0;
    s.gateEnvelope = 2.0;  // open at first
    for (uint32_t& noise : s.noiseState)
        noise = seedNoiseState();
}

}  // namespace tolvanexa
