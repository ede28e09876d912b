// The formulas of a frame that come in more than one form: each lane form against the scalar
// form bit for bit, and the facts the fast loops assume about the gate envelope's law held to
// the law itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Bits.h"
#include "BlockControls.h"
#include "GateEnvelopeStep.h"
#include "StageFormulas.h"

namespace {

using namespace tolvanexa;

using testing_support::bitsOf;

// Gate laws over every rate the engines are tested at and release rates across their range,
// from the floor to 1.
std::vector<GateLaw> gateLaws() {
    std::vector<GateLaw> laws;
    for (double rate : {1.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0})
        for (double releaseRate : {0.00001, 0.0003, 0.01, 0.2, 0.76, 1.0}) {
            BlockControls c{};
            c.overallScale = rate * kInverseOf44100;
            c.releaseRate = releaseRate;
            c.gateThreshold = 0.00814;
            laws.emplace_back(c);
        }
    return laws;
}

// Envelopes a gate can hold: 0 up to far above where rises settle, and the law's own edges.
std::vector<double> envelopes(const GateLaw& law, std::mt19937_64& random) {
    const double ceiling = gateRiseCeiling(law);
    std::vector<double> e = {0.0,
                             1e-300,
                             law.releaseSquared,
                             1.0,
                             2.0,
                             3.0,
                             ceiling,
                             std::nextafter(ceiling, 0.0),
                             std::nextafter(ceiling, 1e300)};
    std::uniform_real_distribution<double> below(0.0, ceiling), above(ceiling, 1e3 * ceiling);
    for (int i = 0; i < 2000; ++i) {
        e.push_back(below(random));
        e.push_back(above(random));
        e.push_back(std::ldexp(below(random), -int(random() % 60)));
    }
    return e;
}

TEST(GateLaw, TheShortcutAt44100HzHasTheBitsOfTheWrittenRise) {
    for (const GateLaw& law : gateLaws()) {
        if (!law.unitScale)
            continue;
        GateLaw written = law;
        written.unitScale = false;
        std::mt19937_64 random(1);
        for (double e : envelopes(law, random))
            ASSERT_EQ(bitsOf(gateRise(e, law)), bitsOf(gateRise(e, written))) << e;
    }
}

TEST(GateLaw, RisesNeverPassTheCeilingAndComeDownFromAboveIt) {
    for (const GateLaw& law : gateLaws()) {
        SCOPED_TRACE(law.overallScale);
        const double ceiling = gateRiseCeiling(law);
        std::mt19937_64 random(2);
        for (double e : envelopes(law, random)) {
            const double risen = gateRise(e, law);
            if (e <= ceiling)
                ASSERT_LE(risen, ceiling) << e;
            else
                ASSERT_LE(risen, e) << e;
        }
        // Where rises settle, from below and from above.
        for (double e : {0.0, 0.5 * ceiling, 7.0 * ceiling}) {
            for (int step = 0; step < 5000; ++step)
                e = gateRise(e, law);
            EXPECT_LE(e, ceiling);
            EXPECT_GT(e, 0.999999 * ceiling);
        }
    }
}

TEST(GateLaw, FallsStayWithinTheirBound) {
    for (const GateLaw& law : gateLaws()) {
        SCOPED_TRACE(law.releaseRate);
        std::mt19937_64 random(3);
        for (double start : envelopes(law, random)) {
            double e = start;
            for (int frames = 1; frames <= 64; ++frames) {
                e = gateFall(e, law);
                ASSERT_LE(start - e, gateFallWithin(law, frames)) << start << " " << frames;
            }
        }
    }
}

#ifdef __SSE2__
double lowLane(__m128d v) {
    return _mm_cvtsd_f64(v);
}

TEST(GateLaw, TheVectorFormsHaveTheScalarBits) {
    for (const GateLaw& law : gateLaws()) {
        std::mt19937_64 random(4);
        for (double e : envelopes(law, random)) {
            const __m128d lane = _mm_set_sd(e);
            ASSERT_EQ(bitsOf(lowLane(gateRise(lane, law))), bitsOf(gateRise(e, law))) << e;
            ASSERT_EQ(bitsOf(lowLane(gateFall(lane, law))), bitsOf(gateFall(e, law))) << e;
            ASSERT_EQ(bitsOf(lowLane(gateRiseLevel(lane, law))), bitsOf(gateRiseLevel(e, law)))
                << e;
        }
    }
}

// Both lanes of the SSE2 window values against the scalar ones, around the threshold.
TEST(StageWindowValues, TheVectorFormsHaveTheScalarBits) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0.0, 2.0);
    for (int i = 0; i < 100000; ++i) {
        const double threshold = i % 7 == 0 ? 0.0 : unit(random) * 1e-3;
        const double sum[2] = {unit(random) * 1e-3, i % 5 == 0 ? threshold : unit(random) * 1e-3};
        const double peak = i % 11 == 0 ? threshold : unit(random) * 1e-3;
        const __m128d sums = _mm_set_pd(sum[1], sum[0]), thresholds = _mm_set1_pd(threshold);
        double attack[2], release[2];
        _mm_storeu_pd(attack, attackWindowValues(sums, _mm_set1_pd(peak), thresholds));
        _mm_storeu_pd(release, releaseWindowValues(sums, thresholds));
        for (int lane = 0; lane < 2; ++lane) {
            ASSERT_EQ(bitsOf(attack[lane]), bitsOf(attackWindowValue(sum[lane], peak, threshold)));
            ASSERT_EQ(bitsOf(release[lane]), bitsOf(releaseWindowValue(sum[lane], threshold)));
        }
    }
}
#endif

}  // namespace
