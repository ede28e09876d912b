// A NaN or infinity from an upstream plug-in must not take the effect down: the sample is
// taken as silence, so the output stays finite and goes on exactly as for a silent sample.
#include <cstdlib>
#include <limits>

#include "Parameters.h"
#include "PathParam.h"
#include "Signal.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

class NonFiniteInputTest : public EveryPath {};

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 256;
constexpr size_t kFrames = 22050;
// The output must match the silent-sample run this soon after the bad sample.
constexpr size_t kSettleFrames = 441;

struct Settings {
    const char* name;
    float values[4];
};

// Inert, and compressor plus gate both working, with slow and fast stages.
constexpr Settings kSettings[] = {
    {"defaults", {1.0f, 0.5f, 0.5f, 0.0f}},
    {"slow", {0.2f, 0.5f, 0.5f, 0.3f}},
    {"fast", {0.0f, 0.1f, 0.0f, 0.5f}},
};

Signal runWith(EffectPath path, const Settings& settings, Signal input) {
    std::srand(41);
    auto effect = makeEffect(path, kSampleRate, kBlock);
    for (int i = 0; i < kNumberOfParameters; ++i)
        effect->setParameter(i, settings.values[i]);
    Signal output(input.channelCount(), input.frameCount());
    processInBlocks(*effect, input, output, kBlock);
    return output;
}

TEST_P(NonFiniteInputTest, OneBadSampleActsAsSilence) {
    const double kBadValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    // First frame of a block, inside a block, and the last frame of a block.
    const size_t kPositions[] = {size_t(kBlock) * 10, 3001, size_t(kBlock) * 20 - 1};
    const Signal input = noise(2, kFrames, 5, 0.3);
    for (const Settings& settings : kSettings)
        for (double bad : kBadValues)
            for (size_t position : kPositions) {
                SCOPED_TRACE(testing::Message()
                             << settings.name << ", " << bad << " at frame " << position);
                Signal poisoned = input, silent = input;
                poisoned.at(0, position) = bad;
                silent.at(0, position) = 0.0;
                const Signal out = runWith(GetParam(), settings, poisoned);
                const Signal expected = runWith(GetParam(), settings, silent);
                EXPECT_TRUE(allFinite(out));
                EXPECT_EQ(firstDifference(out, expected, position + kSettleFrames, kFrames), -1);
            }
}

TEST_P(NonFiniteInputTest, BadSamplesOnEveryChannelAtOnce) {
    const Settings& settings = kSettings[1];
    Signal poisoned = noise(2, kFrames, 6, 0.3), silent = poisoned;
    const size_t position = 5000;
    for (int c = 0; c < poisoned.channelCount(); ++c) {
        poisoned.at(c, position) = c == 0 ? std::numeric_limits<double>::quiet_NaN()
                                          : -std::numeric_limits<double>::infinity();
        silent.at(c, position) = 0.0;
    }
    const Signal out = runWith(GetParam(), settings, poisoned);
    EXPECT_TRUE(allFinite(out));
    EXPECT_EQ(firstDifference(out, runWith(GetParam(), settings, silent), position + kSettleFrames,
                              kFrames),
              -1);
}

INSTANTIATE_FOR_EVERY_PATH(NonFiniteInputTest);

}  // namespace
}  // namespace tolvanexa::reliability
