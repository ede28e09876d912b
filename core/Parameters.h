// The four host parameters: the one table that every form of the effect reads.
#pragma once

#include <atomic>
#include <cmath>

namespace tolvanexa {

enum ParameterIndex : int {
    kParameterA = 0,  // Thresh
    kParameterB = 1,  // Attack
    kParameterC = 2,  // Release
    kParameterD = 3,  // Gate
    kNumberOfParameters = 4
};

struct ParameterDescription {
    const char* name;    // display name hosts show
    const char* option;  // lower-case name for command lines
    float defaultValue;
    float minValue;
    float maxValue;
};

inline constexpr ParameterDescription kParameterTable[kNumberOfParameters] = {
    {"Thresh", "thresh", 1.0f, 0.0f, 1.0f},
    {"Attack", "attack", 0.5f, 0.0f, 1.0f},
    {"Release", "release", 0.5f, 0.0f, 1.0f},
    {"Gate", "gate", 0.0f, 0.0f, 1.0f},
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

private:
    std::atomic<float> values[kNumberOfParameters];
};

static_assert(std::atomic<float>::is_always_lock_free, "parameters must be lock-free");
static_assert(sizeof(std::atomic<float>) == sizeof(float), "parameters must stay 32-bit words");

}  // namespace tolvanexa
