/*
 * Checks the noise helpers on their own: seeding from rand(), the guard that replaces near-zero
 * and non-finite samples, the xorshift step, and the dither applied when a double becomes a float.
 * The guard takes the state by value, while the dither functions step it by reference once per
 * call, so the tests copy a state before dithering with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "GuardFormula.h"
#include "NoiseSource.h"

namespace {

using namespace tolvanexa;

TEST(NoiseSource, SeedIsTheWrappedProductOfOneDraw) {
    for (unsigned seed : {1u, 7u, 12345u}) {
        std::srand(seed);
        const uint32_t draw = uint32_t(std::rand());
        // Seeding again replays the draw just read, so seedNoiseState consumes the same value.
        std::srand(seed);
        const uint32_t state = seedNoiseState();
        ASSERT_NE(draw, 0u);
        EXPECT_EQ(state, 0u - draw);  // r * 4294967295 mod 2^32
        EXPECT_GE(state, 16386u);
        EXPECT_NE(seedNoiseState(), state);  // the next channel takes the next draw
    }
}

TEST(NoiseSource, GuardReplacesOnlyNearZeroAndNonFiniteSamples) {
    const uint32_t state = 4294967295u;
    const double substitute = double(state) * 1.18e-17;
    const struct {
        double in;
        bool replaced;
    } cases[] = {
        {1.18e-23, false},
        {-1.18e-23, false},
        {1.17e-23, true},
        {double(1.18e-23f), true},  // the nearest float lies just below the double threshold
        {0.0, true},
        {-0.0, true},
        {1e-30, true},
        {0.5, false},
        {-1e300, false},
        {std::numeric_limits<double>::quiet_NaN(), true},
        {std::numeric_limits<double>::infinity(), true},
        {-std::numeric_limits<double>::infinity(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const double out = guardDenormal(c.in, state);
        if (c.replaced)
            EXPECT_EQ(out, substitute);
        else
            EXPECT_EQ(out, c.in);
    }
    // 4294967295 * 1.18e-17 is about 5.068e-8, the largest substitute, as this is the largest
    // state.
    EXPECT_NEAR(substitute, 5.07e-8, 0.01e-8);
}

TEST(NoiseSource, XorshiftStepMatchesItsDefinition) {
    uint32_t s = 0x12345678u;
    uint32_t expected = s ^ (s << 13);
    expected ^= expected >> 17;
    expected ^= expected << 5;
    EXPECT_EQ(advanceNoiseState(s), expected);
    // By hand: 1 ^ (1 << 13) is 8193, the shift right by 17 adds nothing, and 8193 ^ (8193 << 5)
    // is 270369.
    EXPECT_EQ(advanceNoiseState(1u), 270369u);
}

// The offset stays below 0.92 of one unit in the last place of the sample's exponent, so the
// output is the float nearest x + d: at most one float away, two just below a power of two.
TEST(NoiseSource, DitherStaysBelowOneUnitInTheLastPlace) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    std::uniform_int_distribution<int> exponent(-120, 120);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::ldexp(mantissa(random), exponent(random)) * (i % 2 ? -1 : 1);
        // Setting the lowest bit keeps the state from being zero.
        uint32_t state = uint32_t(random()) | 1u;
        for (bool extended : {false, true}) {
            uint32_t s = state;
            const float out = extended ? ditherToFloatExtended(x, s) : ditherToFloat(x, s);
            EXPECT_EQ(s, advanceNoiseState(state));
            int e = 0;
            std::frexp(double(float(x)), &e);
            // frexp puts the mantissa in [0.5, 1), so for x = 0.75 e is 0 and the float spacing
            // 2^-24. The bound below allows 0.92 of that for the offset and 0.5 for rounding.
            const double ulp = std::ldexp(1.0, e - 24);
            ASSERT_LT(std::fabs(double(out) - x), (0.92 + 0.5) * ulp) << x;
        }
    }
}

TEST(NoiseSource, DitherOfOneCanLandTwoFloatsDown) {
    bool sawTwoDown = false;
    // Floats just below 1 are 2^-24 apart, half the spacing above it, so an offset near -0.92 *
    // 2^-23 rounds to 1 - 2^-23, two floats down.
    for (uint32_t state = 1; state < 200000; state += 7) {
        uint32_t s = state;
        const float out = ditherToFloat(1.0, s);
        EXPECT_GE(out, 0.99999988f);
        EXPECT_LE(out, 1.00000012f);
        sawTwoDown |= out == 0.99999988f;
    }
    EXPECT_TRUE(sawTwoDown);
}

TEST(NoiseSource, ZeroBecomesPureDither) {
    // The states include both sides of 2^31, where a signed reading changes sign.
    for (uint32_t state : {1u, 2147483647u, 2147483648u, 4294967295u, 0xDEADBEEFu}) {
        uint32_t s = state;
        const float out = ditherToFloat(0.0, s);
        EXPECT_LE(std::fabs(out), 5.45e-8f);
    }
}

}  // namespace
