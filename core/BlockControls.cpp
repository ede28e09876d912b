/*
 * Turns the four raw parameters and the sample rate into the coefficients of a block, and
 * recomputes them only when the bits of those inputs change.
 */
#include "BlockControls.h"

#include <cmath>
#include <cstring>

#include "EngineConstants.h"
#include "Parameters.h"

namespace tolvanexa {

BlockControls deriveBlockControls(const ParameterArray& raw, double sampleRate) {
    const float thresh = controlInput(kThresh, raw[kThresh]);
    const float attack = controlInput(kAttack, raw[kAttack]);
    const float release = controlInput(kRelease, raw[kRelease]);
    const float gate = controlInput(kGate, raw[kGate]);
    BlockControls c;
    c.overallScale = sampleRate * kInverseOf44100;
    c.compAmount = std::pow(1.0 - double(thresh), 6) * 8.0;
    const double rawAttackRate = std::pow(1.0 - double(attack), 8) / c.overallScale;
    // With attack and release both 0.5 near 44100 Hz, the raw rates are about 1/256 and 1/4096, so
    // the difference below is negative until clamped.
    const double rawReleaseRate = std::pow(1.0 - double(release), 12) / c.overallScale;
    // The release rate is reduced by half the unclamped attack rate before its own clamp.
    c.releaseRate =
        std::fmin(std::fmax(rawReleaseRate - rawAttackRate * 0.5, kReleaseRateFloor), 1.0);
    c.attackRate = std::fmin(std::fmax(rawAttackRate, kAttackRateFloor), 1.0);
    // Stronger compression lowers the gate level for gates between 0 and 1: thresh 1 gives gate^4,
    // thresh 0 gives gate^12.
    c.gateThreshold = std::pow(std::pow(double(gate), 4), std::sqrt(c.compAmount + 1.0));
    return c;
}

namespace {

template <typename Bits, typename Value>
Bits bitsOf(Value value) {
    static_assert(sizeof(Bits) == sizeof(Value));
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// The reference is to the cache's own member, so a later call with other inputs overwrites what it
// shows.
const BlockControls& BlockControlsCache::derive(const ParameterArray& raw, double sampleRate) {
    const uint64_t rateBits = bitsOf<uint64_t>(sampleRate);
    // Without filled, a first call with all-zero inputs would match the initial fields and return
    // underived zeros.
    if (!filled || std::memcmp(raw.data(), lastRaw.data(), sizeof lastRaw) != 0 ||
        rateBits != sampleRateBits) {
        last = deriveBlockControls(raw, sampleRate);
        lastRaw = raw;
        sampleRateBits = rateBits;
        filled = true;
    }
    return last;
}

}  // namespace tolvanexa
