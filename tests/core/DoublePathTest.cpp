/*
 * Checks the stereo engine's double-precision entry on its own and against the float one. Most
 * tests build a burst signal, derive one set of block controls, run the engine from seeded states
 * and compare samples or final state. Runs that are compared start from equal seeds, since the
 * noise state decides both the dither and the values put in place of near-silent samples. The
 * state carries over from call to call, so a signal may be split into blocks.
 */
#include <gtest/gtest.h>

#include <random>

#include "EngineFixtures.h"
#include "NoiseSource.h"
#include "Parameters.h"

namespace {

using namespace tolvanexa;
using testing_support::process;
using testing_support::sameState;
using testing_support::seededState;

// Level changes every 400 frames: 0–399 are silent, 400–799 at full level, 800–1199 at 0.02, then
// silence again from 1200. The noise is drawn and scaled as float before the conversion to Sample,
// so one seed gives the float and double buffers the same values.
template <typename Sample>
testing_support::StereoBuffer<Sample> burstSignal(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    testing_support::StereoBuffer<Sample> b(frames);
    for (size_t i = 0; i < frames; ++i) {
        const float level = (i / 400) % 3 == 0 ? 0.0f : ((i / 400) % 3 == 1 ? 1.0f : 0.02f);
        b.left[i] = Sample(noise(random) * level);
        b.right[i] = Sample(noise(random) * level * 0.7f);
    }
    return b;
}

// Each row is Thresh, Attack, Release, Gate; the first leaves both compressor and gate inert.
const ParameterArray kSettings[] = {
    {1.0f, 0.5f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.5f, 0.0f}, {0.2f, 0.3f, 0.1f, 0.4f},
    {0.5f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.6f},
};

// The float entry's output is the double entry's output plus its dither offset.
TEST(DoublePath, GivesExactlyTheValueTheFloatPathDithers) {
    for (const auto& p : kSettings) {
        const BlockControls c = deriveBlockControls(p, 48000);
        auto inFloat = burstSignal<float>(4000, 11);
        auto inDouble = burstSignal<double>(4000, 11);
        testing_support::StereoBuffer<float> outFloat(4000);
        testing_support::StereoBuffer<double> outDouble(4000);
        StereoEngineState a = seededState(12), b = seededState(12);
        // Copied before processing advances the state, so the loop below can replay the same
        // dither sequence.
        uint32_t noiseL = a.noiseState[0], noiseR = a.noiseState[1];
        process(a, c, inFloat, outFloat, 4000);
        process(b, c, inDouble, outDouble, 4000);
        EXPECT_TRUE(sameState(a, b));
        for (size_t i = 0; i < 4000; ++i) {
            // Each call also steps the noise state it is given, so it must run exactly once per
            // channel and frame, in order.
            ASSERT_EQ(ditherToFloat(outDouble.left[i], noiseL), outFloat.left[i]) << i;
            ASSERT_EQ(ditherToFloat(outDouble.right[i], noiseR), outFloat.right[i]) << i;
        }
    }
}

TEST(DoublePath, AlternatingEntriesContinueTheSameState) {
    const BlockControls c = deriveBlockControls({0.1f, 0.4f, 0.2f, 0.5f}, 44100);
    auto inFloat = burstSignal<float>(3000, 21);
    auto inDouble = burstSignal<double>(3000, 21);
    testing_support::StereoBuffer<float> outFloat(3000);
    testing_support::StereoBuffer<double> outDouble(3000);

    StereoEngineState floatOnly = seededState(22);
    process(floatOnly, c, inFloat, outFloat, 3000);

    StereoEngineState alternating = seededState(22);
    // Ten blocks of 300 frames, float for the even ones and double for the odd. The double entry
    // must therefore step the noise as the float entry does, though it adds no dither.
    for (int start = 0, block = 0; start < 3000; start += 300, ++block) {
        const float* inF[2] = {inFloat.left.data() + start, inFloat.right.data() + start};
        float* outF[2] = {outFloat.left.data() + start, outFloat.right.data() + start};
        const double* inD[2] = {inDouble.left.data() + start, inDouble.right.data() + start};
        double* outD[2] = {outDouble.left.data() + start, outDouble.right.data() + start};
        if (block % 2)
            processStereoDouble(alternating, c, inD, outD, 300);
        else
            processStereo(alternating, c, inF, outF, 300);
    }
    EXPECT_TRUE(sameState(alternating, floatOnly));
}

TEST(DoublePath, DefaultsPassSamplesBitForBit) {
    const BlockControls c = deriveBlockControls({1.0f, 0.5f, 0.5f, 0.0f}, 44100);
    auto in = burstSignal<double>(2000, 31);
    // Frame 5 lies in the silent opening, so these two are set by hand: one exactly at the limit
    // below which samples are replaced, one beyond full scale.
    in.left[5] = 1.18e-23;
    in.right[5] = -3.0;
    testing_support::StereoBuffer<double> out(2000);
    StereoEngineState s = seededState(32);
    process(s, c, in, out, 2000);
    for (size_t i = 0; i < 2000; ++i) {
        // Smaller magnitudes, including the silent stretches, come out as noise substitutes and
        // cannot be compared with the input.
        if (std::fabs(in.left[i]) >= 1.18e-23) {
            ASSERT_EQ(out.left[i], in.left[i]) << i;
        }
        if (std::fabs(in.right[i]) >= 1.18e-23) {
            ASSERT_EQ(out.right[i], in.right[i]) << i;
        }
    }
}

TEST(DoublePath, SilenceGivesSubstitutesThenExactZeroOnceTheGateIsShut) {
    const BlockControls c = deriveBlockControls({1.0f, 0.5f, 0.0f, 1.0f}, 44100);
    testing_support::StereoBuffer<double> in(10), out(10);
    StereoEngineState s = seededState(33);
    // Taken before the call, which moves the noise state on.
    const double firstSubstitute = double(s.noiseState[0]) * kDenormalSubstituteScale;
    process(s, c, in, out, 10);
    EXPECT_EQ(out.left[0], firstSubstitute);
    EXPECT_NE(out.left[0], out.right[0]);
    // Starts at 2 because the gate needs the first frames to close; frame 1 is left unchecked.
    for (size_t i = 2; i < 10; ++i)
        EXPECT_EQ(out.left[i], 0.0) << i;
}

TEST(DoublePath, EmptyBlockLeavesNoiseAndBuffersAlone) {
    StereoEngineState s = seededState(34);
    const StereoEngineState before = s;
    // The output is prefilled with a value unlike the input, so a stray write would show.
    testing_support::StereoBuffer<double> in(2, 0.5, 0.5), out(2, 7.0, 7.0);
    process(s, deriveBlockControls({0, 0, 0, 1}, 44100), in, out, 0);
    process(s, deriveBlockControls({0, 0, 0, 1}, 44100), in, out, -5);
    EXPECT_TRUE(sameState(s, before));
    EXPECT_EQ(out.left[0], 7.0);
}

TEST(DoublePath, InPlaceMatchesSeparateBuffers) {
    const BlockControls c = deriveBlockControls({0.3f, 0.2f, 0.2f, 0.3f}, 96000);
    auto in = burstSignal<double>(1500, 41);
    testing_support::StereoBuffer<double> out(1500);
    // A copy, because the second run overwrites its own input.
    auto inPlace = in;
    StereoEngineState a = seededState(42), b = seededState(42);
    process(a, c, in, out, 1500);
    process(b, c, inPlace, inPlace, 1500);
    EXPECT_EQ(inPlace.left, out.left);
    EXPECT_EQ(inPlace.right, out.right);
}

}  // namespace
