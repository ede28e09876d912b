#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Bits.h"
#include "BlockControls.h"
#include "Parameters.h"

using tolvanexa::kAttack;
using tolvanexa::kGate;
using tolvanexa::kNumberOfParameters;
using tolvanexa::kRelease;
using tolvanexa::kThresh;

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
            deriveBlockControls({k.thresh, k.attack, k.release, k.gate}, k.sampleRate);
        EXPECT_EQ(c.compAmount, k.compAmount);
        EXPECT_EQ(c.attackRate, k.attackRate);
        EXPECT_EQ(c.releaseRate, k.releaseRate);
        EXPECT_EQ(c.gateThreshold, k.gateThreshold);
    }
}

TEST(ControlMapping, MixedSettingsAndScale) {
    const BlockControls c = deriveBlockControls({0.5f, 0.5f, 0.5f, 0.5f}, 44100);
    EXPECT_EQ(c.overallScale, 1.0);
    EXPECT_EQ(c.compAmount, 0.125);
    EXPECT_NEAR(c.gateThreshold, 0.05282, 0.000005);
    EXPECT_EQ(deriveBlockControls({1, 0.5f, 0.5f, 0}, 176400).overallScale, 4.0);
}

// The figures the parameter table and --help quote to users, each to the precision it is
// quoted with, so a change of the formulas cannot leave them behind. Times at 44.1 kHz.
TEST(ControlMapping, QuotedFiguresFollowTheFormulas) {
    constexpr double kMsPerSample = 1000.0 / 44100.0;
    struct Figure {
        const char* what;
        float thresh, attack, release, gate;
        double (*of)(const BlockControls&);
        double quoted, tolerance;
    };
    const auto amount = [](const BlockControls& c) { return c.compAmount; };
    const auto attackMs = [](const BlockControls& c) { return kMsPerSample / c.attackRate; };
    const auto releaseMs = [](const BlockControls& c) { return kMsPerSample / c.releaseRate; };
    const auto gateDbfs = [](const BlockControls& c) { return 20.0 * std::log10(c.gateThreshold); };
    // The envelope falls by releaseRate squared per sample: from 1 to 0 as the gain closes,
    // and from a loud sound's top of 3 down to 1 before that.
    const auto closingMs = [](const BlockControls& c) {
        return kMsPerSample / (c.releaseRate * c.releaseRate);
    };
    const auto holdMs = [](const BlockControls& c) {
        return 2.0 * kMsPerSample / (c.releaseRate * c.releaseRate);
    };
    const Figure kFigures[] = {
        {"amount, Thresh 1", 1.0f, 0.5f, 0.5f, 0.0f, amount, 0.0, 0.0},
        {"amount, Thresh 0.5", 0.5f, 0.5f, 0.5f, 0.0f, amount, 0.125, 0.0},
        {"amount, Thresh 0.2", 0.2f, 0.5f, 0.5f, 0.0f, amount, 2.10, 0.005},
        {"amount, Thresh 0", 0.0f, 0.5f, 0.5f, 0.0f, amount, 8.0, 0.0},
        {"attack window, Attack 0", 1.0f, 0.0f, 0.5f, 0.0f, attackMs, 0.023, 0.0005},
        {"attack window, Attack 0.3", 1.0f, 0.3f, 0.5f, 0.0f, attackMs, 0.39, 0.005},
        {"attack window, Attack 0.5", 1.0f, 0.5f, 0.5f, 0.0f, attackMs, 5.8, 0.05},
        {"attack window, Attack 0.69", 1.0f, 0.69f, 0.5f, 0.0f, attackMs, 226.8, 0.05},
        {"attack window, Attack 1", 1.0f, 1.0f, 0.5f, 0.0f, attackMs, 226.8, 0.05},
        {"release window, Release 0.25 at Attack 0.5", 1.0f, 0.5f, 0.25f, 0.0f, releaseMs, 0.76,
         0.005},
        {"gate closing, Release 0.25 at Attack 0.5", 1.0f, 0.5f, 0.25f, 0.0f, closingMs, 26.0, 0.5},
        {"gate hold, Release 0.25 at Attack 0.5", 1.0f, 0.5f, 0.25f, 0.0f, holdMs, 51.0, 0.5},
        {"gate threshold, Gate 0.3", 1.0f, 0.5f, 0.5f, 0.3f, gateDbfs, -41.8, 0.05},
        {"gate threshold, Gate 0.5", 1.0f, 0.5f, 0.5f, 0.5f, gateDbfs, -24.1, 0.05},
        {"gate threshold, Gate 0.3 at Thresh 0.2", 0.2f, 0.5f, 0.5f, 0.3f, gateDbfs, -73.6, 0.05},
    };
    for (const Figure& f : kFigures)
        EXPECT_NEAR(f.of(deriveBlockControls({f.thresh, f.attack, f.release, f.gate}, 44100)),
                    f.quoted, f.tolerance)
            << f.what;

    // From Attack 0.16 up, a Release at or above Attack leaves the release window at its
    // longest, 2.27 s.
    for (int a = 16; a <= 100; ++a)
        for (int r = a; r <= 100; ++r) {
            const BlockControls c =
                deriveBlockControls({1.0f, float(a) / 100, float(r) / 100, 0.0f}, 44100);
            EXPECT_NEAR(releaseMs(c), 2270.0, 5.0) << "Attack " << a << "%, Release " << r << "%";
        }
}

TEST(ControlMapping, NegativeGateActsLikeItsMagnitude) {
    EXPECT_EQ(deriveBlockControls({0.3f, 0.5f, 0.5f, -0.5f}, 44100).gateThreshold,
              deriveBlockControls({0.3f, 0.5f, 0.5f, 0.5f}, 44100).gateThreshold);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing_support::bitsOf;

float withBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What the formulas take for each parameter: an infinity as the end of the range it lies
// beyond, any NaN (quiet or signalling, either sign) as the default.
TEST(ControlInput, NonFiniteValuesTakeTheRangeEndOrTheDefault) {
    struct Row {
        int parameter;
        float minusInfinity, plusInfinity, notANumber;
    };
    const Row kRows[] = {
        {kThresh, 0.0f, 1.0f, 1.0f},
        {kAttack, 0.0f, 1.0f, 0.5f},
        {kRelease, 0.0f, 1.0f, 0.5f},
        {kGate, 0.0f, 1.0f, 0.0f},
    };
    const float kNaNs[] = {kNaN, -kNaN, withBits(0x7f800001u), withBits(0xffc12345u)};
    for (const Row& row : kRows) {
        SCOPED_TRACE(::testing::Message() << "parameter " << row.parameter);
        EXPECT_EQ(bitsOf(tolvanexa::controlInput(row.parameter, -kInf)), bitsOf(row.minusInfinity));
        EXPECT_EQ(bitsOf(tolvanexa::controlInput(row.parameter, kInf)), bitsOf(row.plusInfinity));
        for (float nan : kNaNs)
            EXPECT_EQ(bitsOf(tolvanexa::controlInput(row.parameter, nan)), bitsOf(row.notANumber));
    }
}

// In range or not, a finite value reaches the formulas with its own bits.
TEST(ControlInput, FiniteValuesPassUnchanged) {
    const float kFinite[] = {0.0f,
                             -0.0f,
                             0.3f,
                             1.0f,
                             1.5f,
                             -0.25f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             -1e-40f};
    for (int parameter = 0; parameter < tolvanexa::kNumberOfParameters; ++parameter)
        for (float value : kFinite) {
            SCOPED_TRACE(::testing::Message() << "parameter " << parameter << " = " << value);
            EXPECT_EQ(bitsOf(tolvanexa::controlInput(parameter, value)), bitsOf(value));
        }
}

// A non-finite value on any one parameter derives, bit for bit, the controls of its mapped
// value, so no coefficient is ever infinite or NaN because of it.
TEST(ControlMapping, NonFiniteParameterDerivesAsItsMappedValue) {
    const tolvanexa::ParameterArray kSetting = {0.3f, 0.4f, 0.2f, 0.5f};
    for (int parameter = 0; parameter < tolvanexa::kNumberOfParameters; ++parameter)
        for (float bad : {-kInf, kInf, kNaN}) {
            SCOPED_TRACE(::testing::Message() << "parameter " << parameter << " = " << bad);
            tolvanexa::ParameterArray given = kSetting, mapped = kSetting;
            given[parameter] = bad;
            mapped[parameter] = tolvanexa::controlInput(parameter, bad);
            const BlockControls c = deriveBlockControls(given, 48000);
            const BlockControls expected = deriveBlockControls(mapped, 48000);
            EXPECT_EQ(std::memcmp(&c, &expected, sizeof c), 0);
            for (double field :
                 {c.overallScale, c.compAmount, c.attackRate, c.releaseRate, c.gateThreshold})
                EXPECT_TRUE(std::isfinite(field));
        }
    // Every parameter NaN at once is the default setting.
    const BlockControls c = deriveBlockControls({kNaN, kNaN, kNaN, kNaN}, 44100);
    EXPECT_EQ(c.compAmount, 0.0);
    EXPECT_EQ(c.attackRate, 0.00390625);
    EXPECT_EQ(c.releaseRate, 0.00001);
    EXPECT_EQ(c.gateThreshold, 0.0);
}

// Each step changes one input, or none; the cache must answer what a fresh derivation does,
// down to the bits, including inputs that compare equal but are not the same (0 and -0).
TEST(ControlMapping, CacheAnswersAsAFreshDerivation) {
    struct Inputs {
        float thresh, attack, release, gate;
        double sampleRate;
    };
    const Inputs kSteps[] = {
        {0.2f, 0.5f, 0.5f, 0.3f, 44100},
        {0.2f, 0.5f, 0.5f, 0.3f, 44100},
        {0.3f, 0.5f, 0.5f, 0.3f, 44100},
        {0.3f, 0.4f, 0.5f, 0.3f, 44100},
        {0.3f, 0.4f, 0.6f, 0.3f, 44100},
        {0.3f, 0.4f, 0.6f, 0.0f, 44100},
        {0.3f, 0.4f, 0.6f, -0.0f, 44100},
        {0.3f, 0.4f, 0.6f, 0.0f, 48000},
        {0.3f, 0.4f, 0.6f, 0.0f, 0.0},
        {0.3f, 0.4f, 0.6f, 0.0f, -0.0},
        {NAN, 0.4f, 0.6f, 0.0f, 48000},
        {NAN, 0.4f, 0.6f, 0.0f, 48000},
        {0.3f, 0.4f, 0.6f, 0.0f, 48000},
        // An infinity and the end it stands for derive alike but are different inputs.
        {0.3f, kInf, 0.6f, 0.0f, 48000},
        {0.3f, 1.0f, 0.6f, 0.0f, 48000},
        {0.3f, -kInf, 0.6f, 0.0f, 48000},
        {0.3f, 0.4f, 0.6f, 0.0f, 48000},
    };
    tolvanexa::BlockControlsCache cache;
    for (const Inputs& k : kSteps) {
        SCOPED_TRACE(::testing::Message() << k.thresh << ", " << k.attack << ", " << k.release
                                          << ", " << k.gate << " at " << k.sampleRate);
        const BlockControls fresh =
            deriveBlockControls({k.thresh, k.attack, k.release, k.gate}, k.sampleRate);
        const BlockControls& cached =
            cache.derive({k.thresh, k.attack, k.release, k.gate}, k.sampleRate);
        EXPECT_EQ(std::memcmp(&cached, &fresh, sizeof fresh), 0);
    }
}

}  // namespace
