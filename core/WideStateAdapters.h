// The engine state as the loops vectorised across frames work on it, one layout for the stereo
// engine and the mono kernel, and the adapters from and to each engine's own state.
#pragma once

#ifndef __AVX2__
#error "AVX2 code: include it only from the files core/CMakeLists.txt builds with -mavx2"
#endif
// Internal linkage throughout, so the linker can never pick one of these AVX2 copies for a
// caller elsewhere.

#include <cstdint>

#include "MonoEngine.h"
#include "StageFormulas.h"
#include "StereoEngine.h"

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

LoopState<2> loadState(const StereoEngineState& s) {
    return {{{s.attackHistoryL, s.attackHistoryR}},
            {{s.releaseHistoryL, s.releaseHistoryR}},
            {s.attackSumL, s.attackSumR, s.releaseSumL, s.releaseSumR},
            s.attackPhase,
            s.attackPeak,
            s.releasePhase,
            s.gateEnvelope,
            {s.noiseStateL, s.noiseStateR}};
}

void storeState(const LoopState<2>& l, StereoEngineState& s) {
    s.attackHistoryL = l.attackHistory.channel[0];
    s.attackHistoryR = l.attackHistory.channel[1];
    s.releaseHistoryL = l.releaseHistory.channel[0];
    s.releaseHistoryR = l.releaseHistory.channel[1];
    s.attackSumL = l.sums[0];
    s.attackSumR = l.sums[1];
    s.releaseSumL = l.sums[2];
    s.releaseSumR = l.sums[3];
    s.attackPhase = l.attackPhase;
    s.attackPeak = l.attackPeak;
    s.releasePhase = l.releasePhase;
    s.gateEnvelope = l.gateEnvelope;
    s.noiseStateL = l.noise[0];
    s.noiseStateR = l.noise[1];
}

LoopState<1> loadState(const MonoEngineState& s) {
    return {{{s.attackHistory}}, {{s.releaseHistory}}, {s.attackSum, s.releaseSum},
            s.attackPhase,       s.attackPeak,         s.releasePhase,
            s.gateEnvelope,      {s.noiseState}};
}

void storeState(const LoopState<1>& l, MonoEngineState& s) {
    s.attackHistory = l.attackHistory.channel[0];
    s.releaseHistory = l.releaseHistory.channel[0];
    s.attackSum = l.sums[0];
    s.releaseSum = l.sums[1];
    s.attackPhase = l.attackPhase;
    s.attackPeak = l.attackPeak;
    s.releasePhase = l.releasePhase;
    s.gateEnvelope = l.gateEnvelope;
    s.noiseState = l.noise[0];
}

}  // namespace
}  // namespace tolvanexa::wide
