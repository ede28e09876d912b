// A sample rate of 0, below 0 or not finite is refused with kAudioUnitErr_InvalidPropertyValue,
// on either bus and through either property, initialised or not; the unit keeps its rate and
// its gate keeps working.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AuPlugin.h"
#include "BuiltAuModule.h"
#include "Parameters.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

using hosting::AuComponent;
using hosting::AuInstance;

const AuComponent& component() {
    static const AuComponent registered{hosting::chosenAuModule()};
    return registered;
}

// These need more than one kind of check: -0.0 compares equal to 0.0, NaN makes every ordered
// comparison false, so a test for rate <= 0 lets it through, and positive infinity is above 0.
constexpr Float64 kBadRates[] = {0.0,
                                 -44100.0,
                                 -0.0,
                                 std::numeric_limits<Float64>::quiet_NaN(),
                                 std::numeric_limits<Float64>::infinity(),
                                 -std::numeric_limits<Float64>::infinity()};

// Uses EXPECT because the ASSERT macros return without a value and so can't be used in a function
// that returns one. A failed read is recorded and the test goes on.
Float64 sampleRateOf(AudioUnit unit, AudioUnitScope scope) {
    Float64 rate = 0.0;
    UInt32 size = sizeof rate;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, scope, 0, &rate, &size),
              noErr);
    return rate;
}

// Six rates, two scopes and two properties make 24 attempts, and each must be refused. The bad
// rate goes in directly as the sample rate and again inside a two-channel stream format. Nothing
// is restored between attempts, so callers check afterwards that the earlier rate survived.
void offerBadRates(AudioUnit unit) {
    for (Float64 bad : kBadRates) {
        SCOPED_TRACE(testing::Message() << "rate " << bad);
        const AudioStreamBasicDescription format = hosting::floatFormat(bad, 2);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, scope, 0, &bad,
                                           sizeof bad),
                      kAudioUnitErr_InvalidPropertyValue);
            EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                           sizeof format),
                      kAudioUnitErr_InvalidPropertyValue);
        }
    }
}

// Gate on, fast release: a quiet input is shut within a few frames, a loud one opens it.
void expectGateWorks(AuInstance& unit) {
    // A failing ASSERT leaves only this helper, not the test that called it, so the tests make
    // this their last step.
    const float kGating[kNumberOfParameters] = {1.0f, 0.5f, 0.0f, 0.5f};
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        ASSERT_EQ(unit.setParameter(id, kGating[id]), noErr);
    // Rendering is in place, so each of the four blocks takes the previous block's output as its
    // input. The channels start with opposite signs, and their magnitudes are added so that they
    // can't cancel: 0.001 + 0.001 = 0.002 at first, which must end below 2e-7, a fall of at least
    // 80 dB.
    std::vector<float> left(512, 0.001f), right(512, -0.001f);
    float* channels[2] = {left.data(), right.data()};
    for (int block = 0; block < 4; ++block)
        ASSERT_EQ(unit.render(channels, channels, 512), noErr);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_LT(std::fabs(left[i]) + std::fabs(right[i]), 2e-7f) << "frame " << i;

    // Looks at the peak and not at every frame, since the gate starts this block shut and may take
    // some frames to open. One left sample above 0.3, from an input of 0.5, is enough.
    std::vector<float> loudLeft(512, 0.5f), loudRight(512, 0.5f);
    float* loud[2] = {loudLeft.data(), loudRight.data()};
    ASSERT_EQ(unit.render(loud, loud, 512), noErr);
    float largest = 0.0f;
    for (float x : loudLeft)
        largest = std::fmax(largest, std::fabs(x));
    EXPECT_GT(largest, 0.3f);
}

TEST(AuSampleRate, InvalidRatesAreRefusedWhileInitialised) {
    AuInstance unit(component(), 2, 48000.0, 512);
    offerBadRates(unit.unit());
    EXPECT_EQ(sampleRateOf(unit.unit(), kAudioUnitScope_Input), 48000.0);
    EXPECT_EQ(sampleRateOf(unit.unit(), kAudioUnitScope_Output), 48000.0);
    expectGateWorks(unit);
}

// Here a refusal can't be put down to the unit being initialised, only to the value offered. The
// rate is read after AudioUnitInitialize, so this also shows that the unit comes back up at 96000
// and not at one of the refused rates.
TEST(AuSampleRate, InvalidRatesAreRefusedBeforeInitialising) {
    AuInstance unit(component(), 2, 96000.0, 512);
    ASSERT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
    offerBadRates(unit.unit());
    ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
    EXPECT_EQ(sampleRateOf(unit.unit(), kAudioUnitScope_Output), 96000.0);
    expectGateWorks(unit);
}

}  // namespace
}  // namespace tolvanexa::reliability
