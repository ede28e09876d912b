#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BlockControls.h"

namespace {

using tolvanexa::BlockControls;
using tolvanexa::deriveBlockControls;

struct ControlCase {
    float thresh, attack, release, gate;
    double sampleRate;
    double compAmount, attackRate, releaseRate, gateThreshold;
};

// Exact where the formulas give exact binary fractions; the gate threshold of the mixed row
// is checked to the precision it is quoted with.
const ControlCase kCases[] = {
    {1.0f, 0.5f, 0.5f, 0.0f, 44100, 0, 0.00390625, 0.00001, 0},  // defaults: both inert
    {0.0f, 0.5f, 0.5f, 0.0f, 44100, 8, 0.00390625, 0.00001, 0},
    {0.0f, 0.0f, 0.0f, 1.0f, 44100, 8, 1, 0.5, 1},
    {1.0f, 0.0f, 0.0f, 0.0f, 22050, 0, 1, 1, 0},        // both raw rates 2: clamped, 2 - 1
    {1.0f, 0.0f, 0.5f, 0.0f, 22050, 0, 1, 0.00001, 0},  // release at its floor
    {1.0f, 1.0f, 0.5f, 0.0f, 44100, 0, 0.0001, 0.000244140625, 0},   // raw attack 0
    {1.0f, 1.0f, 1.0f, 0.0f, 48000, 0, 0.0001, 0.00001, 0},          // both raw rates 0
    {1.5f, 0.5f, 0.5f, 0.0f, 44100, 0.125, 0.00390625, 0.00001, 0},  // pow of a negative base
};

TEST(ControlMapping, WorkedValues) {
    for (const ControlCase& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.thresh << ", " << k.attack << ", " << k.release
                                          << ", " << k.gate << " at " << k.sampleRate);
        const BlockControls c =
            deriveBlockControls(k.thresh, k.attack, k.release, k.gate, k.sampleRate);
        EXPECT_EQ(c.compAmount, k.compAmount);
        EXPECT_EQ(c.attackRate, k.attackRate);
        EXPECT_EQ(c.releaseRate, k.releaseRate);
        EXPECT_EQ(c.gateThreshold, k.gateThreshold);
    }
}

TEST(ControlMapping, MixedSettingsAndScale) {
    const BlockControls c = deriveBlockControls(0.5f, 0.5f, 0.5f, 0.5f, 44100);
    EXPECT_EQ(c.overallScale, 1.0);
    EXPECT_EQ(c.compAmount, 0.125);
    EXPECT_NEAR(c.gateThreshold, 0.05282, 0.000005);
    EXPECT_EQ(deriveBlockControls(1, 0.5f, 0.5f, 0, 176400).overallScale, 4.0);
}

TEST(ControlMapping, NegativeGateActsLikeItsMagnitude) {
    EXPECT_EQ(deriveBlockControls(0.3f, 0.5f, 0.5f, -0.5f, 44100).gateThreshold,
              deriveBlockControls(0.3f, 0.5f, 0.5f, 0.5f, 44100).gateThreshold);
}

TEST(ControlMapping, NotANumberParameterFallsToTheRateFloor) {
    const BlockControls c = deriveBlockControls(NAN, NAN, NAN, NAN, 44100);
    EXPECT_EQ(c.attackRate, 0.0001);  // fmax ignores the NaN operand
    EXPECT_EQ(c.releaseRate, 0.00001);
    EXPECT_TRUE(std::isnan(c.compAmount));
}

// Each step changes one input, or none; the cache must answer what a fresh derivation does,
// down to the bits, including inputs that compare equal but are not the same (0 and -0).
TEST(ControlMapping, CacheAnswersAsAFreshDerivation) {
    struct Inputs {
        float thresh, attack, release, gate;
        double sampleRate;
    };
    const Inputs kSteps[] = {
        {0.2f, 0.5f, 0.5f, 0.3f, 44100},  {0.2f, 0.5f, 0.5f, 0.3f, 44100},
        {0.3f, 0.5f, 0.5f, 0.3f, 44100},  {0.3f, 0.4f, 0.5f, 0.3f, 44100},
        {0.3f, 0.4f, 0.6f, 0.3f, 44100},  {0.3f, 0.4f, 0.6f, 0.0f, 44100},
        {0.3f, 0.4f, 0.6f, -0.0f, 44100}, {0.3f, 0.4f, 0.6f, 0.0f, 48000},
        {0.3f, 0.4f, 0.6f, 0.0f, 0.0},    {0.3f, 0.4f, 0.6f, 0.0f, -0.0},
        {NAN, 0.4f, 0.6f, 0.0f, 48000},   {NAN, 0.4f, 0.6f, 0.0f, 48000},
        {0.3f, 0.4f, 0.6f, 0.0f, 48000},
    };
    tolvanexa::BlockControlsCache cache;
    for (const Inputs& k : kSteps) {
        SCOPED_TRACE(::testing::Message() << k.thresh << ", " << k.attack << ", " << k.release
                                          << ", " << k.gate << " at " << k.sampleRate);
        const BlockControls fresh =
            deriveBlockControls(k.thresh, k.attack, k.release, k.gate, k.sampleRate);
        const BlockControls& cached =
            cache.derive(k.thresh, k.attack, k.release, k.gate, k.sampleRate);
        EXPECT_EQ(std::memcmp(&cached, &fresh, sizeof fresh), 0);
    }
}

}  // namespace
