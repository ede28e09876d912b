// The engine state as the loops vectorised across frames work on it, one layout for the stereo
// engine and the mono kernel, and the adapters from and to each engine's own state.
#pragma once

#ifndef __AVX2__
#error "AVX2 code: include it only from the files core/CMakeLists.txt builds with -mavx2"
#endif
// Internal linkage throughout, so the linker can never pick one of these AVX2 copies for a
// caller elsewhere.

#include <cstdint>

#include "EngineState.h"
#include "StageFormulas.h"

namespace tolvanexa::wide {
namespace {

// One stage's three window values for every channel.
template <int kChannels>
struct StageHistories {
    StageHistory channel[kChannels];
};

// The engine state the loop works on, whichever form it comes from.
template <int kChannels>
struct LoopState {
    StageHistories<kChannels> attackHistory, releaseHistory;
    double sums[2 * kChannels];  // attack per channel, then release per channel
    double attackPhase, attackPeak, releasePhase, gateEnvelope;
    uint32_t noise[kChannels];
};

template <int kChannels>
LoopState<kChannels> loadState(const EngineState<kChannels>& s) {
    LoopState<kChannels> l;
    for (int c = 0; c < kChannels; ++c) {
        l.attackHistory.channel[c] = s.channel[c].attackHistory;
        l.releaseHistory.channel[c] = s.channel[c].releaseHistory;
        l.sums[c] = s.channel[c].attackSum;
        l.sums[kChannels + c] = s.channel[c].releaseSum;
        l.noise[c] = s.noiseState[c];
    }
    l.attackPhase = s.attackPhase;
    l.attackPeak = s.attackPeak;
    l.releasePhase = s.releasePhase;
    l.gateEnvelope = s.gateEnvelope;
    return l;
}

template <int kChannels>
void storeState(const LoopState<kChannels>& l, EngineState<kChannels>& s) {
    for (int c = 0; c < kChannels; ++c) {
        s.channel[c].attackHistory = l.attackHistory.channel[c];
        s.channel[c].releaseHistory = l.releaseHistory.channel[c];
        s.channel[c].attackSum = l.sums[c];
        s.channel[c].releaseSum = l.sums[kChannels + c];
        s.noiseState[c] = l.noise[c];
    }
    s.attackPhase = l.attackPhase;
    s.attackPeak = l.attackPeak;
    s.releasePhase = l.releasePhase;
    s.gateEnvelope = l.gateEnvelope;
}

}  // namespace
}  // namespace tolvanexa::wide
