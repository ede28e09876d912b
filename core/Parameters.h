// The four host parameters: the one table that every form of the effect reads.
#pragma once

#include <array>
#include <atomic>
#include <cmath>

namespace tolvanexa {

// What the controls do, at 44.1 kHz where a time is given (deriveBlockControls in
// BlockControls.cpp holds the formulas; this is what follows from them):
//
// Thresh: compression amount = 8 (1 - Thresh)^6; 1 is off, 0.5 gives 0.125, 0.2 gives 2.10 and
//   0 gives 8. While it is on, the input is lifted by 1 + amount / 2 and then reduced by
//   min(level x amount, 1), the level being the attack and release windows' averages.
// Attack: attack window = 1 / attackRate samples, attackRate = clamp((1 - Attack)^8 /
//   (rate / 44100), 1e-4, 1): Attack 0 is 1 sample (0.023 ms), 0.3 is 0.39 ms, 0.5 is 5.8 ms,
//   and from 0.69 up the window stays at its longest, 226.8 ms.
// Release: release window = 1 / releaseRate samples, releaseRate = clamp((1 - Release)^12 /
//   (rate / 44100) - rawAttackRate / 2, 1e-5, 1), rawAttackRate being attackRate before its
//   clamp. For Attack from 0.16 up, any Release at or above Attack leaves the window at its
//   longest, 2.27 s; Release 0.25 at Attack 0.5 gives 0.76 ms.
// Gate: threshold = (Gate^4)^sqrt(amount + 1) as a linear level, 0 is off. At Thresh 1, Gate
//   0.3 is -41.8 dBFS and 0.5 is -24.1 dBFS; compression lowers it (Gate 0.3 at Thresh 0.2 is
//   -73.6 dBFS). Below the threshold the gate envelope falls by releaseRate^2 per sample, so
//   the gate closes only with Release well below Attack. At Release 0.25 and Attack 0.5,
//   once a loud sound ends the envelope takes about 51 ms to come down from its top (3) to 1,
//   below which it is the gain: from full to closed in about 26 ms more. At the default
//   Release it hardly closes at all.
//
// One row per parameter, in index order (the index is the VST parameter index and the Audio
// Unit parameter ID): identifier, name hosts show, VST label beside the value, command-line
// option, default, minimum, maximum, and what the value means to a user. A macro, so that the
// Audio Unit form can make constant strings of the very same name literals.
#define TOLVANEXA_PARAMETERS(ROW)                                                          \
    ROW(kThresh, "Thresh", "", "thresh", 1.0f, 0.0f, 1.0f,                                 \
        "Compression: 1 is off, lower compresses harder (0.5 gently, 0 hardest).")         \
    ROW(kAttack, "Attack", "", "attack", 0.5f, 0.0f, 1.0f,                                 \
        "Attack window at 44.1 kHz: 0.023 ms at 0, 0.39 ms at 0.3, 5.8 ms at 0.5, 227 ms " \
        "from 0.69 up.")                                                                   \
    ROW(kRelease, "Release", "", "release", 0.5f, 0.0f, 1.0f,                              \
        "Release window at 44.1 kHz, also the gate's speed: 2.27 s at or above Attack "    \
        "(for Attack 0.16 and up); 0.25 at Attack 0.5 is 0.76 ms, and the gate then "      \
        "closes over about 26 ms after a hold of about 51 ms once a loud sound ends.")     \
    ROW(kGate, "Gate", "", "gate", 0.0f, 0.0f, 1.0f,                                       \
        "Gate threshold: 0 is off, 0.3 is -41.8 dBFS, 0.5 is -24.1 dBFS; lower while "     \
        "compressing.")

enum ParameterIndex : int {
#define TOLVANEXA_PARAMETER_INDEX(identifier, ...) identifier,
    TOLVANEXA_PARAMETERS(TOLVANEXA_PARAMETER_INDEX)
#undef TOLVANEXA_PARAMETER_INDEX
    // One past the last index: the count.
    kNumberOfParameters
};

// One value for each parameter, in index order: what the control formulas and the saved state
// take, so a new parameter changes neither's signature.
using ParameterArray = std::array<float, kNumberOfParameters>;

struct ParameterDescription {
    const char* name;    // display name hosts show
    const char* label;   // unit text a VST host shows beside the value
    const char* option;  // lower-case name for command lines
    float defaultValue;
    float minValue;
    float maxValue;
    const char* meaning;  // what the value does, in units a user knows
};

inline constexpr ParameterDescription kParameterTable[kNumberOfParameters] = {
#define TOLVANEXA_PARAMETER_ROW(identifier, name, label, option, defaultValue, minValue, maxValue, \
                                meaning)                                                           \
    {name, label, option, defaultValue, minValue, maxValue, meaning},
    TOLVANEXA_PARAMETERS(TOLVANEXA_PARAMETER_ROW)
#undef TOLVANEXA_PARAMETER_ROW
};

// Every parameter at its default, in index order.
inline constexpr ParameterArray kParameterDefaults = {
#define TOLVANEXA_PARAMETER_DEFAULT(identifier, name, label, option, defaultValue, ...) \
    defaultValue,
    TOLVANEXA_PARAMETERS(TOLVANEXA_PARAMETER_DEFAULT)
#undef TOLVANEXA_PARAMETER_DEFAULT
};

// The value the control formulas take for a stored one. A host may store any float, but an
// infinity or a NaN in the formulas gives infinite or NaN coefficients, which can turn the
// output NaN and stay in the stages' levels for seconds after a valid value returns. So an
// infinity is taken as the end of the range it lies beyond and a NaN as the default; every
// finite value, in range or not, is taken as it is, bit for bit.
inline float controlInput(int index, float value) {
    const ParameterDescription& description = kParameterTable[index];
    if (std::isnan(value))
        return description.defaultValue;
    if (std::isinf(value))
        return value > 0.0f ? description.maxValue : description.minValue;
    return value;
}

// Values are written by host threads while the audio thread reads them, so each one is a
// relaxed atomic: a plain 32-bit move on x86, stored and read back bit for bit, never clamped.
class ParameterValues {
public:
    ParameterValues() {
        for (int i = 0; i < kNumberOfParameters; ++i)
            values[i].store(kParameterTable[i].defaultValue, std::memory_order_relaxed);
    }

    float get(int index) const { return values[index].load(std::memory_order_relaxed); }
    void set(int index, float value) { values[index].store(value, std::memory_order_relaxed); }

    // One read of each, in index order.
    ParameterArray snapshot() const {
        ParameterArray raw;
        for (int i = 0; i < kNumberOfParameters; ++i)
            raw[i] = get(i);
        return raw;
    }

private:
    std::atomic<float> values[kNumberOfParameters];
};

static_assert(std::atomic<float>::is_always_lock_free, "parameters must be lock-free");
static_assert(sizeof(std::atomic<float>) == sizeof(float), "parameters must stay 32-bit words");

}  // namespace tolvanexa
