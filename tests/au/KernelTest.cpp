// The mono kernel's own behaviour, seen through the unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "AuTestHost.h"
#include "NoiseSource.h"
#include "ReferenceUnit.h"
#include "StereoEngine.h"

namespace {

constexpr unsigned kSeed = 2024;

RenderResult RenderThrough(AudioUnit unit, const ChannelSamples& signal, Float64 rate,
                           const ParameterSet& parameters, unsigned seed) {
    CallbackInput input(signal, false);
    EXPECT_EQ(Configure(unit, rate, UInt32(signal.size())), noErr);
    EXPECT_EQ(SetParameters(unit, {parameters.begin(), parameters.end()}), noErr);
    EXPECT_EQ(input.AttachTo(unit), noErr);
    std::srand(seed);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    return RenderAll(unit, UInt32(signal.size()), false, signal[0].size(), 512);
}

}  // namespace

// A loud channel beside a silent one: the silent channel's gate and windows follow it alone,
// where a linked detector would hold its gate open with the loud channel.
TEST(Kernel, ChannelsAreNeverLinked) {
    const size_t frames = 4096;
    ChannelSamples signal = TestSignal(2, frames, 5);
    for (float& sample : signal[0])
        sample = std::copysign(0.8f, sample);
    signal[1].assign(frames, 0.0f);
    const ParameterSet gated = {1.0f, 0.3f, 0.2f, 0.6f};

    TestUnit unit;
    const RenderResult rendered = RenderThrough(unit, signal, 44100.0, gated, kSeed);
    ASSERT_EQ(rendered.status, noErr);
    ReferenceUnit alone(kSeed, 2);
    ExpectSameSamples(alone.ProcessAll(gated, 44100.0, signal), rendered.output);

    std::srand(kSeed);
    tolvanexa::StereoEngineState linked = tolvanexa::makeStereoEngineState();
    ChannelSamples stereo(2, std::vector<float>(frames));
    const float* inputs[] = {signal[0].data(), signal[1].data()};
    float* outputs[] = {stereo[0].data(), stereo[1].data()};
    tolvanexa::processStereo(linked, tolvanexa::deriveBlockControls(gated, 44100.0), inputs,
                             outputs, int32_t(frames));
    EXPECT_NE(stereo[1], rendered.output[1]) << "the input must tell linked from unlinked";
}

// At the defaults neither stage acts: each sample comes back as itself or a neighbouring
// float, moved only by the dither.
TEST(Kernel, DefaultsChangeSamplesByAtMostTheDither) {
    const ChannelSamples signal = TestSignal(1, 3000, 8);
    TestUnit unit;
    const RenderResult rendered = RenderThrough(unit, signal, 48000.0, kDefaultParameters, kSeed);
    ASSERT_EQ(rendered.status, noErr);
    for (size_t k = 0; k < signal[0].size(); ++k) {
        const float in = signal[0][k];
        const float out = rendered.output[0][k];
        EXPECT_TRUE(out == in || out == std::nextafter(in, 2.0f) ||
                    out == std::nextafter(in, -2.0f))
            << "frame " << k << ": " << in << " became " << out;
    }
}

// Initialising makes one kernel per channel, reset in channel order; a new channel count
// after uninitialising makes the kernels anew, again numbered from 0.
TEST(Kernel, KernelsAreRemadeForANewChannelCount) {
    TestUnit unit;
    const ChannelSamples six = TestSignal(6, 1200, 21);
    const RenderResult first = RenderThrough(unit, six, 44100.0, kActiveParameters, kSeed);
    ASSERT_EQ(first.status, noErr);
    ReferenceUnit sixReference(kSeed, 6);
    ExpectSameSamples(sixReference.ProcessAll(kActiveParameters, 44100.0, six), first.output);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    const ChannelSamples two = TestSignal(2, 1200, 22);
    const RenderResult second = RenderThrough(unit, two, 44100.0, kActiveParameters, kSeed + 1);
    ASSERT_EQ(second.status, noErr);
    ReferenceUnit twoReference(kSeed + 1, 2);
    ExpectSameSamples(twoReference.ProcessAll(kActiveParameters, 44100.0, two), second.output);
}

// The dither's offset and sum are formed in extended precision. Found by a search over the
// core: at this frame the closing gate leaves a working value whose dithered sum falls on a
// tie between two doubles, which the extended sum settles one way and a double sum the other.
TEST(Kernel, ExtendedPrecisionDitherSettlesATieADoubleSumWouldNot) {
    constexpr unsigned kSeedOfTheCase = 7;
    constexpr size_t kFrame = 8611;
    constexpr float kInputAtFrame = 0x1.515118p-1f;
    constexpr double kWorkingValue = 0x1.d861f2554952bp-3;  // the gate's gain times the input
    constexpr uint32_t kNoiseStateBefore = 1220431363u;
    constexpr float kExtendedResult = 0x1.d861f4p-3f;
    constexpr float kDoubleResult = 0x1.d861f2p-3f;
    const ParameterSet closingGate = {1.0f, 1.0f, 0.3f, 1.0f};

    uint32_t state = kNoiseStateBefore;
    ASSERT_EQ(tolvanexa::ditherToFloat(kWorkingValue, state), kDoubleResult);
    state = kNoiseStateBefore;
    ASSERT_EQ(tolvanexa::ditherToFloatExtended(kWorkingValue, state), kExtendedResult);

    ChannelSamples signal(1, std::vector<float>(kFrame + 1, 0.5f));
    signal[0][kFrame] = kInputAtFrame;
    TestUnit unit;
    const RenderResult rendered = RenderThrough(unit, signal, 44100.0, closingGate, kSeedOfTheCase);
    ASSERT_EQ(rendered.status, noErr);
    EXPECT_EQ(rendered.output[0][kFrame], kExtendedResult);
    ReferenceUnit reference(kSeedOfTheCase, 1);
    ExpectSameSamples(reference.ProcessAll(closingGate, 44100.0, signal), rendered.output);
}
