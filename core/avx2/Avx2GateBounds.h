// Bounds on the gate envelope through a chunk, from which most frames' choice between rise and
// fall is known before the envelope is.
#pragma once

#include "Avx2Only.h"

#include <cmath>

#include "Avx2ChunkScratch.h"
#include "GateEnvelopeStep.h"

namespace tolvanexa::avx2 {
namespace {

// The range the gate envelope keeps to through a chunk unless something unusual happens: it
// falls by releaseRate squared per frame at most, and rises no higher than where rises settle
// or where it started. Within the range, the level the detector must exceed lies between the
// two levels of its ends, so most frames' choice between rise and fall is known before the
// envelope is: the envelope can then take it without a branch that sound would make
// unpredictable. Loops that assume the range check it afterwards.
struct GateBounds {
    double lowest, highest;
    double lowestLevel, highestLevel;  // that the detector must exceed at either end
    GateBounds(const GateEnvelopeStep& gate, double start)
        : lowest(std::fmax(start - gateFallWithin(gate.law, kChunk), 0.0)),
          highest(std::fmax(start, gateRiseCeiling(gate.law))),
          lowestLevel(gateRiseLevel(lowest, gate.law)),
          highestLevel(gateRiseLevel(highest, gate.law)) {}
};

}  // namespace
}  // namespace tolvanexa::avx2
