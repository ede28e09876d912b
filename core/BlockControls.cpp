/*
 * Turns four control values and a sample rate into processing coefficients and keeps the latest
 * result. The cache compares the raw bits of its inputs with the stored ones and repeats the power
 * functions only on a difference. The derivation itself holds no state.
 */
#include "BlockControls.h"

#include <cmath>
#include <cstring>

#include "EngineConstants.h"
#include "Parameters.h"

namespace tolvanexa {

BlockControls deriveBlockControls(float thresh, float attack, float release, float gate,
                                  double sampleRate) {
    thresh = controlInput(kThresh, thresh);
    attack = controlInput(kAttack, attack);
    release = controlInput(kRelease, release);
    gate = controlInput(kGate, gate);
    BlockControls c;
    c.overallScale = sampleRate * kInverseOf44100;
    // The even power keeps this at zero or above even for thresh beyond 1, so the square root
    // below stays real.
    c.compAmount = std::pow(1.0 - double(thresh), 6) * 8.0;
    const double rawAttackRate = std::pow(1.0 - double(attack), 8) / c.overallScale;
    const double rawReleaseRate = std::pow(1.0 - double(release), 12) / c.overallScale;
    // The release rate is reduced by half the unclamped attack rate before its own clamp.
    c.releaseRate =
        std::fmin(std::fmax(rawReleaseRate - rawAttackRate * 0.5, kReleaseRateFloor), 1.0);
    c.attackRate = std::fmin(std::fmax(rawAttackRate, kAttackRateFloor), 1.0);
    // A stronger compressor lowers the threshold: gate 0.5 gives 0.0625 at compAmount 0, but
    // 0.0625 cubed, about 0.00024, at 8.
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

// The reference points into the cache, so the next differing call overwrites its values.
const BlockControls& BlockControlsCache::derive(float thresh, float attack, float release,
                                                float gate, double sampleRate) {
    const uint32_t bits[4] = {bitsOf<uint32_t>(thresh), bitsOf<uint32_t>(attack),
                              bitsOf<uint32_t>(release), bitsOf<uint32_t>(gate)};
    const uint64_t rateBits = bitsOf<uint64_t>(sampleRate);
    // Without filled, a first call with all-zero bits would match the initial fields and return
    // zeroed coefficients.
    if (!filled || std::memcmp(bits, parameterBits, sizeof bits) != 0 ||
        rateBits != sampleRateBits) {
        last = deriveBlockControls(thresh, attack, release, gate, sampleRate);
        std::memcpy(parameterBits, bits, sizeof bits);
        sampleRateBits = rateBits;
        filled = true;
    }
    return last;
}

}  // namespace tolvanexa
