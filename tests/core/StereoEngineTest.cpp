/*
 * Runs the stereo engine on small known signals and checks samples, gate envelope and state
 * against worked figures. Each test takes a state from seededState, turns four parameters and a
 * sample rate into controls with deriveBlockControls, and passes both to process or processStereo.
 * The state carries the envelope and the noise from call to call, so a test that predicts output
 * from the noise reads it before the frame that uses it. Tests that compare two runs start both
 * from one seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "EngineFixtures.h"
#include "NoiseSource.h"

namespace {

using namespace tolvanexa;
using testing_support::process;
using testing_support::sameState;
using testing_support::seededState;
using Buffer = testing_support::StereoBuffer<float>;

// An input of 0.01 first comes out at 0.05, a gain of 5, then drops to 0.03, which is 0.6 of that.
TEST(StereoEngine, CompressorSettlesOnceThreeAttackWindowsAreFull) {
    StereoEngineState s = seededState(1);
    const BlockControls c = deriveBlockControls({0.0f, 0.5f, 0.5f, 0.0f}, 44100);
    Buffer in(100000, 0.01f, 0.01f), out(100000);
    process(s, c, in, out, 100000);
    for (int i : {0, 1, 100, 255})
        EXPECT_NEAR(out.left[i], 0.05, 0.0005) << i;
    for (int i : {800, 5000, 50000, 99000}) {
        EXPECT_NEAR(out.left[i], 0.03, 0.0003) << i;
        EXPECT_NEAR(out.right[i], out.left[i], 1e-8) << i;
    }
}

TEST(StereoEngine, GateClosesOnSilenceWithinThreeFrames) {
    StereoEngineState s = seededState(2);
    const BlockControls c = deriveBlockControls({1.0f, 0.5f, 0.0f, 1.0f}, 44100);
    // The envelope figures below depend on these two values, so a change in their derivation stops
    // the test here.
    ASSERT_EQ(c.releaseRate, 0.998046875);
    ASSERT_EQ(c.gateThreshold, 1.0);
    Buffer in(1), out(1);
    const double expectedEnvelope[] = {1.0039, 0.0078, 0.0, 0.0};
    for (double envelope : expectedEnvelope) {
        const double substitute = double(s.noiseState[0]) * kDenormalSubstituteScale;
        process(s, c, in, out, 1);
        EXPECT_NEAR(s.gateEnvelope, envelope, 0.0001);
        if (s.gateEnvelope > 0.0) {
            // An envelope above 1 counts as fully open: 1.0039 gives gain 1, while 0.0078 in the
            // next frame scales the sample by 0.0078.
            const double gain = s.gateEnvelope < 1 ? s.gateEnvelope : 1.0;
            EXPECT_NEAR(out.left[0], substitute * gain, 4e-15);
        } else {
            EXPECT_LE(std::fabs(out.left[0]), 5.45e-8f);  // dither alone, not digital silence
        }
    }
}

TEST(StereoEngine, GateSettlesAtThreeQuartersAtFourTimesTheRate) {
    StereoEngineState s = seededState(3);
    const BlockControls c = deriveBlockControls({1.0f, 0.5f, 0.0f, 0.5f}, 176400);
    Buffer in(20000, 0.5f, 0.5f), out(20000);
    process(s, c, in, out, 20000);
    // 0.5 in times an envelope of 0.75 gives the 0.375 expected below.
    EXPECT_NEAR(s.gateEnvelope, 0.75, 1e-9);
    EXPECT_NEAR(out.left.back(), 0.375, 1e-6);
    EXPECT_NEAR(out.right.back(), 0.375, 1e-6);
}

TEST(StereoEngine, GateChattersOnSteadyInputWithReleaseZero) {
    StereoEngineState s = seededState(4);
    const BlockControls c = deriveBlockControls({1.0f, 0.5f, 0.0f, 0.5f}, 44100);
    Buffer in(1000, 0.5f, 0.5f), out(1000);
    process(s, c, in, out, 1000);
    // Open and shut frames alternate, but which parity is open is not assumed: the test looks
    // first, then expects the other frame near zero.
    const bool evenHigh = out.left[998] > 0.3f;
    EXPECT_NEAR(out.left[evenHigh ? 998 : 999], 0.375, 0.01);
    EXPECT_NEAR(out.left[evenHigh ? 999 : 998], 0.0, 0.01);
}

// A loud left channel keeps the shared gate open for the silent right one, while the right
// channel's own levels stay near zero, so it gets the pre-gain and no reduction.
TEST(StereoEngine, LinkedDetectionSharesTheGateButNotTheGainReduction) {
    const BlockControls c = deriveBlockControls({0.0f, 1.0f, 0.3f, 0.5f}, 44100);

    StereoEngineState silent = seededState(5);
    Buffer quiet(20000), quietOut(20000);
    process(silent, c, quiet, quietOut, 20000);
    ASSERT_LT(silent.gateEnvelope, 1.0);  // alone, a silent pair closes the gate

    StereoEngineState s = seededState(5);
    Buffer in(20000, 0.5f, 0.0f), out(1);
    // One frame per call lets the right channel's noise value be read before each frame; the input
    // pointers are moved on by hand below.
    for (int i = 0; i < 20000; ++i) {
        const double substitute = double(s.noiseState[1]) * kDenormalSubstituteScale;
        tolvanexa::processStereo(s, c, in.ptrs(), out.ptrs(), 1);
        // Earlier frames are left to settle. Without reduction the left channel would give 0.5 * 5
        // = 2.5.
        if (i > 1000) {
            ASSERT_GT(s.gateEnvelope, 1.0);
            ASSERT_NEAR(out.right[0], 5.0 * substitute, 1e-13) << i;
            ASSERT_LT(out.left[0], 0.5f);  // compressed
        }
        in.channels[0]++;
        in.channels[1]++;
    }
}

TEST(StereoEngine, EmptyAndNegativeBlocksChangeNothing) {
    StereoEngineState s = seededState(6);
    const StereoEngineState before = s;
    // The 9.0 fill is a marker that a stray write would replace.
    Buffer in(4, 0.25f, 0.25f), out(4, 9.0f, 9.0f);
    const BlockControls c = deriveBlockControls({0.2f, 0.5f, 0.5f, 0.3f}, 44100);
    for (int frames : {0, -1, -1000}) {
        process(s, c, in, out, frames);
        EXPECT_TRUE(sameState(s, before));
        EXPECT_EQ(out.left[0], 9.0f);
        EXPECT_EQ(out.right[3], 9.0f);
    }
}

TEST(StereoEngine, InPlaceAndBlockSplitsGiveTheSameOutput) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    Buffer in(3000);
    for (size_t i = 0; i < in.left.size(); ++i) {
        // Stretches of 300 frames alternate between quiet and loud, so levels keep changing across
        // the block edges.
        const float burst = (i / 300) % 2 ? 1.0f : 0.01f;
        in.left[i] = noise(random) * burst;
        in.right[i] = noise(random) * burst * 0.5f;
    }
    const BlockControls c = deriveBlockControls({0.2f, 0.3f, 0.1f, 0.4f}, 44100);

    StereoEngineState whole = seededState(8);
    Buffer expected(3000);
    process(whole, c, in, expected, 3000);

    StereoEngineState split = seededState(8);
    Buffer inPlace(in);
    int done = 0;
    // These sizes add up to 2000 and include single frames; the last 1000 frames run as one block.
    for (int block : {1, 7, 512, 1, 1000, 479}) {
        float* channels[2] = {inPlace.left.data() + done, inPlace.right.data() + done};
        processStereo(split, c, channels, channels, block);
        done += block;
    }
    ASSERT_EQ(done, 2000);
    float* rest[2] = {inPlace.left.data() + done, inPlace.right.data() + done};
    processStereo(split, c, rest, rest, 1000);

    // Equality is exact, with no tolerance: neither block edges nor shared buffers may alter a
    // single sample.
    EXPECT_EQ(inPlace.left, expected.left);
    EXPECT_EQ(inPlace.right, expected.right);
    EXPECT_TRUE(sameState(split, whole));
}

}  // namespace
