// Values a host may send although they lie outside 0..1 (they are stored as given): none may
// crash, hang or leave lasting damage. What each gives while it is set is part of the table:
// the effect either passes the signal, silences it (full gain reduction or a closed gate), or,
// for an infinite Thresh alone, gives non-finite output. Once the host puts a valid value back,
// the output returns to that of an undisturbed instance within the stages' windows.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "PathParam.h"
#include "Signal.h"

namespace tolvanexa::reliability {
namespace {

class ParameterValueTest : public EveryPath {};

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 441;
// Slow stages, the worst case for recovery: release windows of 100000 frames.
constexpr float kBaseline[4] = {0.3f, 0.5f, 0.5f, 0.2f};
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
    {0, kNaN, Gives::kSignal},
    {0, kInf, Gives::kNonFinite},
    {0, -kInf, Gives::kNonFinite},
    {0, 1e30f, Gives::kSilence},
    {0, -1e30f, Gives::kSilence},
    {0, -0.0f, Gives::kSilence},
    {1, kNaN, Gives::kSignal},
    {1, kInf, Gives::kSignal},
    {1, -kInf, Gives::kSignal},
    {1, 1e30f, Gives::kSignal},
    {1, -1e30f, Gives::kSignal},
    {1, -0.0f, Gives::kSignal},
    {2, kNaN, Gives::kSignal},
    {2, kInf, Gives::kSignal},
    {2, -kInf, Gives::kSignal},
    {2, 1e30f, Gives::kSignal},
    {2, -1e30f, Gives::kSignal},
    {2, -0.0f, Gives::kSignal},
    // An infinite or huge Gate shuts the gate only as its envelope decays, by releaseRate
    // squared per frame: at this Release that takes hours.
    {3, kNaN, Gives::kSignal},
    {3, kInf, Gives::kSignal},
    {3, -kInf, Gives::kSignal},
    {3, 1e30f, Gives::kSignal},
    {3, -1e30f, Gives::kSignal},
    {3, -0.0f, Gives::kSignal},
};

Gives classify(const Signal& output, size_t first, size_t last) {
    if (!allFinite(output))
        return Gives::kNonFinite;
    return peak(output, first, last) < 1e-6 ? Gives::kSilence : Gives::kSignal;
}

std::unique_ptr<EffectUnderTest> baselineEffect(EffectPath path) {
    std::srand(17);
    auto effect = makeEffect(path, kSampleRate, kBlock);
    for (int i = 0; i < 4; ++i)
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
    for (int parameter = 0; parameter < 4; ++parameter) {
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

INSTANTIATE_FOR_EVERY_PATH(ParameterValueTest);

}  // namespace
}  // namespace tolvanexa::reliability
