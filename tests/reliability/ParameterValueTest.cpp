// Values a host may send although they lie outside 0..1 (they are stored as given): none may
// crash, hang, give non-finite output or leave lasting damage. What each gives while it is set
// is part of the table: the effect either passes the signal or silences it (full gain reduction
// or a closed gate). Once the host puts a valid value back, the output returns to that of an
// undisturbed instance within the stages' windows. An infinity or a NaN is stored as given but
// processed as the end of the range it lies beyond or as the default.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Bits.h"
#include "Parameters.h"
#include "PathParam.h"
#include "Signal.h"

using tolvanexa::kAttack;
using tolvanexa::kGate;
using tolvanexa::kNumberOfParameters;
using tolvanexa::kRelease;
using tolvanexa::kThresh;

namespace tolvanexa::reliability {
namespace {

class ParameterValueTest : public EveryPath {};

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 441;
// Slow stages, the worst case for recovery: release windows of 100000 frames.
constexpr float kBaseline[kNumberOfParameters] = {0.3f, 0.5f, 0.5f, 0.2f};
constexpr size_t kHeldFrames = 22050;
constexpr size_t kRecoveryFrames = 441000;
constexpr size_t kCheckedFrames = 22050;  // the last half second

enum class Gives { kSignal, kSilence, kNonFinite };

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
    int parameter;
    float value;
    Gives gives;
};

constexpr Case kCases[] = {
    {kThresh, kNaN, Gives::kSignal},
    {kThresh, kInf, Gives::kSignal},    // as 1: no compression
    {kThresh, -kInf, Gives::kSilence},  // as 0: full compression
    {kThresh, 1e30f, Gives::kSilence},
    {kThresh, -1e30f, Gives::kSilence},
    {kThresh, -0.0f, Gives::kSilence},
    {kAttack, kNaN, Gives::kSignal},
    {kAttack, kInf, Gives::kSignal},
    {kAttack, -kInf, Gives::kSignal},
    {kAttack, 1e30f, Gives::kSignal},
    {kAttack, -1e30f, Gives::kSignal},
    {kAttack, -0.0f, Gives::kSignal},
    {kRelease, kNaN, Gives::kSignal},
    {kRelease, kInf, Gives::kSignal},
    {kRelease, -kInf, Gives::kSignal},
    {kRelease, 1e30f, Gives::kSignal},
    {kRelease, -1e30f, Gives::kSignal},
    {kRelease, -0.0f, Gives::kSignal},
    // An infinite or huge Gate shuts the gate only as its envelope decays, by releaseRate
    // squared per frame: at this Release that takes hours.
    {kGate, kNaN, Gives::kSignal},
    {kGate, kInf, Gives::kSignal},
    {kGate, -kInf, Gives::kSignal},
    {kGate, 1e30f, Gives::kSignal},
    {kGate, -1e30f, Gives::kSignal},
    {kGate, -0.0f, Gives::kSignal},
};

Gives classify(const Signal& output, size_t first, size_t last) {
    if (!allFinite(output))
        return Gives::kNonFinite;
    return peak(output, first, last) < 1e-6 ? Gives::kSilence : Gives::kSignal;
}

std::unique_ptr<EffectUnderTest> baselineEffect(EffectPath path) {
    std::srand(17);
    auto effect = makeEffect(path, kSampleRate, kBlock);
    for (int i = 0; i < kNumberOfParameters; ++i)
        effect->setParameter(i, kBaseline[i]);
    return effect;
}

TEST_P(ParameterValueTest, OutOfRangeValuesGiveTheirOutcomeAndLeaveNoDamage) {
    Signal held = noise(2, kHeldFrames, 51, 0.25);
    Signal after = noise(2, kRecoveryFrames, 52, 0.25);
    auto undisturbed = baselineEffect(GetParam());
    Signal expectedHeld(2, kHeldFrames), expectedAfter(2, kRecoveryFrames);
    processInBlocks(*undisturbed, held, expectedHeld, kBlock);
    processInBlocks(*undisturbed, after, expectedAfter, kBlock);

    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " = " << c.value);
        auto effect = baselineEffect(GetParam());
        effect->setParameter(c.parameter, c.value);
        Signal out(2, kHeldFrames);
        processInBlocks(*effect, held, out, kBlock);
        EXPECT_EQ(int(classify(out, kHeldFrames / 2, kHeldFrames)), int(c.gives));

        effect->setParameter(c.parameter, kBaseline[c.parameter]);
        Signal outAfter(2, kRecoveryFrames);
        processInBlocks(*effect, after, outAfter, kBlock);
        const size_t from = kRecoveryFrames - kCheckedFrames;
        ASSERT_TRUE(allFinite(outAfter));
        const double level = peak(outAfter, from, kRecoveryFrames);
        const double expectedLevel = peak(expectedAfter, from, kRecoveryFrames);
        EXPECT_GT(level, 0.5 * expectedLevel);
        EXPECT_LT(level, 2.0 * expectedLevel);
    }
}

TEST_P(ParameterValueTest, NegativeZeroActsAsZero) {
    Signal input = noise(2, kHeldFrames, 53, 0.25);
    for (int parameter = 0; parameter < kNumberOfParameters; ++parameter) {
        SCOPED_TRACE(testing::Message() << "parameter " << parameter);
        Signal outputs[2] = {Signal(2, kHeldFrames), Signal(2, kHeldFrames)};
        const float zeros[2] = {0.0f, -0.0f};
        for (int z = 0; z < 2; ++z) {
            auto effect = baselineEffect(GetParam());
            effect->setParameter(parameter, zeros[z]);
            processInBlocks(*effect, input, outputs[z], kBlock);
        }
        EXPECT_EQ(firstDifference(outputs[0], outputs[1], 0, kHeldFrames), -1);
    }
}

using testing_support::bitsOf;

// Each non-finite value and the setting it is processed as.
struct Stand {
    int parameter;
    float value;
    float processedAs;
};

constexpr Stand kStands[] = {
    {kThresh, kInf, 1.0f},  {kThresh, -kInf, 0.0f},  {kThresh, kNaN, 1.0f},   // default 1
    {kAttack, kInf, 1.0f},  {kAttack, -kInf, 0.0f},  {kAttack, kNaN, 0.5f},   // default 0.5
    {kRelease, kInf, 1.0f}, {kRelease, -kInf, 0.0f}, {kRelease, kNaN, 0.5f},  // default 0.5
    {kGate, kInf, 1.0f},    {kGate, -kInf, 0.0f},    {kGate, kNaN, 0.0f},     // default 0
};

// Beside an instance seeded alike that gets the stand-in value instead, before and after a
// stretch under the bad value: the output matches bit for bit throughout, so the bad value
// left nothing behind, and the host reads back what it stored.
TEST_P(ParameterValueTest, NonFiniteValuesActAsTheirStandIns) {
    constexpr size_t kLeadFrames = 4410;
    const Signal segments[3] = {noise(2, kLeadFrames, 54, 0.25), noise(2, kHeldFrames, 55, 0.25),
                                noise(2, kHeldFrames, 56, 0.25)};
    for (const Stand& stand : kStands) {
        SCOPED_TRACE(testing::Message() << "parameter " << stand.parameter << " = " << stand.value);
        auto effect = baselineEffect(GetParam());
        auto standIn = baselineEffect(GetParam());
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(testing::Message() << "segment " << s);
            if (s == 1) {
                effect->setParameter(stand.parameter, stand.value);
                standIn->setParameter(stand.parameter, stand.processedAs);
                EXPECT_EQ(bitsOf(effect->parameter(stand.parameter)), bitsOf(stand.value));
            } else if (s == 2) {
                effect->setParameter(stand.parameter, kBaseline[stand.parameter]);
                standIn->setParameter(stand.parameter, kBaseline[stand.parameter]);
            }
            Signal input = segments[s];
            Signal out(2, input.frameCount()), expected(2, input.frameCount());
            processInBlocks(*effect, input, out, kBlock);
            processInBlocks(*standIn, input, expected, kBlock);
            EXPECT_TRUE(allFinite(out));
            EXPECT_EQ(firstDifference(out, expected, 0, input.frameCount()), -1);
        }
    }
}

INSTANTIATE_FOR_EVERY_PATH(ParameterValueTest);

}  // namespace
}  // namespace tolvanexa::reliability
