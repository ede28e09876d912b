// Host call orders and sample rates the VST form must live with: a rate that is zero, negative
// or not finite never reaches the engine (the last valid one stays), and rates and block sizes
// may arrive before effOpen or change between any two blocks without a mains change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "BlockControls.h"
#include "BuiltPlugins.h"
#include "Parameters.h"
#include "Signal.h"
#include "StereoEngine.h"
#include "VstPlugin.h"
#include "reference/ReferenceLoops.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

using hosting::VstInstance;
using hosting::VstModule;

const VstModule& module() {
    static const VstModule loaded{hosting::builtVstModulePath()};
    return loaded;
}

// Float stereo blocks for the VST entry, cut from a double signal.
struct FloatStereo {
    std::vector<float> left, right;
    float* channels[2];
    explicit FloatStereo(const Signal& from)
        : left(from.frameCount()), right(from.frameCount()), channels{left.data(), right.data()} {
        for (size_t i = 0; i < from.frameCount(); ++i) {
            left[i] = float(from.at(0, i));
            right[i] = float(from.at(1, i));
        }
    }
    explicit FloatStereo(size_t frames)
        : left(frames), right(frames), channels{left.data(), right.data()} {}
    float** at(size_t frame, float* (&pointers)[2]) {
        pointers[0] = channels[0] + frame;
        pointers[1] = channels[1] + frame;
        return pointers;
    }
    bool operator==(const FloatStereo& other) const {
        return left == other.left && right == other.right;
    }
};

constexpr float kBadRates[] = {0.0f,
                               -44100.0f,
                               -0.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};

// Gate on with a fast release: a quiet input is shut within a few frames.
constexpr ParameterArray kGating = {1.0f, 0.5f, 0.0f, 0.5f};

void setAll(VstInstance& effect, const ParameterArray& values) {
    for (int i = 0; i < kNumberOfParameters; ++i)
        effect.setParameter(i, values[i]);
}

FloatStereo processAll(VstInstance& effect, FloatStereo input, int block) {
    FloatStereo output(input.left.size());
    float* in[2];
    float* out[2];
    for (size_t at = 0; at < input.left.size(); at += size_t(block))
        effect.process(input.at(at, in), output.at(at, out), block);
    return output;
}

TEST(VstSampleRate, InvalidRatesKeepTheLastValidOne) {
    const FloatStereo input(noise(2, 48000, 61, 0.3));
    for (float bad : kBadRates) {
        SCOPED_TRACE(testing::Message() << "rate " << bad);
        std::srand(4);
        VstInstance told(module());
        told.start(48000.0f, 480);
        told.setSampleRate(bad);
        setAll(told, kGating);
        std::srand(4);
        VstInstance valid(module());
        valid.start(48000.0f, 480);
        setAll(valid, kGating);
        EXPECT_TRUE(processAll(told, input, 480) == processAll(valid, input, 480));
    }
}

TEST(VstSampleRate, GateStillClosesAfterAnInvalidRate) {
    for (float bad : kBadRates) {
        SCOPED_TRACE(testing::Message() << "rate " << bad);
        VstInstance effect(module());
        effect.setSampleRate(bad);  // before effOpen, as some hosts do
        effect.start(bad, 512);
        setAll(effect, kGating);
        Signal quiet = noise(2, 4096, 62, 0.001);
        const FloatStereo out = processAll(effect, FloatStereo(quiet), 512);
        // Open at first, shut after a few frames: what is left is the dither alone.
        for (size_t i = 64; i < out.left.size(); ++i) {
            ASSERT_LT(std::fabs(out.left[i]), 1e-7f) << "frame " << i;
            ASSERT_LT(std::fabs(out.right[i]), 1e-7f) << "frame " << i;
        }
        // A loud input opens it again (on every other frame at this rate and release).
        const FloatStereo loud = processAll(effect, FloatStereo(Signal(2, 512, 0.5)), 512);
        float largest = 0.0f;
        for (float x : loud.left)
            largest = std::fmax(largest, std::fabs(x));
        EXPECT_GT(largest, 0.3f);
    }
}

// The engine's expected output block by block from the reference loop, with the controls of
// the rate in force for each block.
struct BlockPlan {
    float sampleRate;
    VstInt32 announcedBlockSize;
    VstInt32 frames;
};

TEST(VstHostSequence, RatesAndBlockSizesChangedBetweenBlocksTakeEffectAtOnce) {
    const std::vector<BlockPlan> plan = {
        {96000.0f, 64, 64},  {96000.0f, 64, 3000},  // a block far larger than announced
        {22050.0f, 64, 17},  {192000.0f, 8192, 1}, {0.0f, 1, 500},  // invalid: 192 kHz stays
        {44100.0f, 7, 4096}, {1.0f, 128, 999},     {768000.0f, 2, 2048},
    };
    constexpr ParameterArray kWorking = {0.2f, 0.3f, 0.2f, 0.3f};
    size_t total = 0;
    for (const BlockPlan& step : plan)
        total += size_t(step.frames);
    const Signal signal = noise(2, total, 63, 0.4);
    FloatStereo input(signal), output(total), expected(total);

    std::srand(12);
    tolvanexa::StereoEngineState reference = tolvanexa::makeStereoEngineState();
    std::srand(12);
    VstInstance effect(module());
    // Rate and block size before effOpen, as some hosts send them.
    effect.setSampleRate(plan[0].sampleRate);
    effect.setBlockSize(plan[0].announcedBlockSize);
    effect.dispatch(effOpen);
    effect.setMains(true);
    setAll(effect, kWorking);

    float rateInForce = 44100.0f;
    size_t at = 0;
    for (const BlockPlan& step : plan) {
        effect.setSampleRate(step.sampleRate);
        effect.setBlockSize(step.announcedBlockSize);
        if (std::isfinite(step.sampleRate) && step.sampleRate > 0.0f)
            rateInForce = step.sampleRate;
        float* in[2];
        float* out[2];
        effect.process(input.at(at, in), output.at(at, out), step.frames);
        const tolvanexa::BlockControls controls =
            tolvanexa::deriveBlockControls(kWorking, double(rateInForce));
        tolvanexa::reference::kFrameLoops.stereo(reference, controls, input.at(at, in),
                                                 expected.at(at, out), step.frames);
        at += size_t(step.frames);
    }
    EXPECT_TRUE(output == expected);
}

}  // namespace
}  // namespace tolvanexa::reliability
