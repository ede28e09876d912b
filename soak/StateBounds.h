// What the engines' states must stay within however long they run: phases in (0, 1], the gate
// envelope between 0 and its ceiling, window sums and values and peaks finite, not negative and
// no larger than the loudest pre-gained input allows, and noise states never 0.
#pragma once

#include <string>

#include "MonoEngine.h"
#include "StereoEngine.h"

namespace tolvanexa::soak {

// envelopeCeiling: max(2, 3 / smallest overallScale used so far), where the envelope settles.
// Empty when every field is within bounds, else the first field out of them and its value.
std::string stereoStateProblem(const StereoEngineState& state, double envelopeCeiling);
std::string monoStateProblem(const MonoEngineState& state, double envelopeCeiling);

// Field by field and bit for bit (the mono state has padding a byte compare would read).
bool sameState(const StereoEngineState& a, const StereoEngineState& b);
bool sameState(const MonoEngineState& a, const MonoEngineState& b);

}  // namespace tolvanexa::soak
