// However a host cuts the signal into blocks, and whether it shares its buffers, the output is
// the one the effect gives for the signal in blocks of the largest size.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "Parameters.h"
#include "PathParam.h"
#include "Signal.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

class BlockSizeTest : public EveryPath {};

constexpr double kSampleRate = 48000.0;
constexpr int kMaxFrames = 4096;
constexpr float kWorking[kNumberOfParameters] = {0.1f, 0.3f, 0.2f, 0.2f};

// makeEffect draws its noise seeds from rand(), so srand has to come right before it. With the
// same seed each time, two effects differ only in how they are fed, and their outputs can be
// compared sample by sample.
std::unique_ptr<EffectUnderTest> workingEffect(EffectPath path) {
    std::srand(77);
    auto effect = makeEffect(path, kSampleRate, kMaxFrames);
    for (int i = 0; i < kNumberOfParameters; ++i)
        effect->setParameter(i, kWorking[i]);
    return effect;
}

// Frames 0 onwards in the given block sizes, repeated until the signal is used up.
Signal processInSizes(EffectPath path, Signal input, const std::vector<int>& sizes) {
    // A new effect for each run means that every run starts from the same state.
    auto effect = workingEffect(path);
    Signal output(input.channelCount(), input.frameCount());
    size_t first = 0;
    // The sizes are used in rotation and the last block is shortened to fit. With {0, 7, 0, 0, 13,
    // 1} a round covers 21 frames, so 12288 frames take 585 rounds and leave 3: an empty call,
    // then 7 cut down to 3. At least one size must be above 0, or the loop never ends.
    for (size_t call = 0; first < input.frameCount(); ++call) {
        const size_t frames =
            std::min(size_t(sizes[call % sizes.size()]), input.frameCount() - first);
        effect->process(input.from(first), output.from(first), int(frames));
        first += frames;
    }
    return output;
}

// The range includes 0, so empty blocks turn up among the others. A fixed seed gives the same list
// on every run with the same standard library.
std::vector<int> randomSizes(uint32_t seed, int count, int largest) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> size(0, largest);
    std::vector<int> sizes(static_cast<size_t>(count));
    for (int& s : sizes)
        s = size(generator);
    return sizes;
}

// The reference is three full blocks of 4096 frames. It is checked for NaN and infinity first, so
// that the cuts are not compared with a broken output.
TEST_P(BlockSizeTest, AnyCutGivesTheSingleBlockOutput) {
    const size_t frames = 3 * kMaxFrames;
    const Signal input = noise(2, frames, 9, 0.4);
    const Signal whole = processInSizes(GetParam(), input, {kMaxFrames});
    ASSERT_TRUE(allFinite(whole));

    struct Cut {
        const char* name;
        std::vector<int> sizes;
    };
    const Cut cuts[] = {
        {"single frames", {1}},
        {"empty blocks between odd ones", {0, 7, 0, 0, 13, 1}},
        {"growing past every earlier block", {1, 2, 3, 5, 8, 13, 64, 255, 1024, kMaxFrames}},
        {"largest then smallest", {kMaxFrames, 1, kMaxFrames - 1, 2}},
        {"random", randomSizes(3, 4000, 37)},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        EXPECT_EQ(firstDifference(processInSizes(GetParam(), input, cut.sizes), whole, 0, frames),
                  -1);
    }
}

// The signal is exactly as long as the sizes add up to, so no block is shortened and the list
// isn't repeated. With 3000 sizes averaging 350, that is about a million frames.
TEST_P(BlockSizeTest, ThousandsOfRandomBlocks) {
    const std::vector<int> sizes = randomSizes(11, 3000, 700);
    size_t frames = 0;
    for (int s : sizes)
        frames += size_t(s);
    const Signal input = noise(2, frames, 10, 0.4);
    EXPECT_EQ(firstDifference(processInSizes(GetParam(), input, sizes),
                              processInSizes(GetParam(), input, {kMaxFrames}), 0, frames),
              -1);
}

// The separate-buffer result has to be computed first, because the loop below overwrites the input
// with the output. 20000 frames make 60 blocks of 333 and a last one of 20.
TEST_P(BlockSizeTest, SharedInputAndOutputBuffers) {
    const size_t frames = 20000;
    Signal shared = noise(2, frames, 12, 0.4);
    const Signal separate = processInSizes(GetParam(), shared, {333});

    auto effect = workingEffect(GetParam());
    for (size_t first = 0; first < frames; first += 333) {
        const int n = int(std::min(size_t(333), frames - first));
        effect->process(shared.from(first), shared.from(first), n);
    }
    EXPECT_EQ(firstDifference(shared, separate, 0, frames), -1);
}

// An empty call comes before and after each of the five blocks, so two fall in a row between
// blocks. If a call with 0 frames advanced the noise or the gate, the later output would differ
// from the plain run.
TEST_P(BlockSizeTest, EmptyBlocksLeaveTheStateAlone) {
    const Signal input = noise(2, 5000, 13, 0.4);
    const Signal plain = processInSizes(GetParam(), input, {1000});

    auto effect = workingEffect(GetParam());
    Signal in = input, out(2, 5000);
    for (size_t first = 0; first < 5000; first += 1000) {
        effect->process(in.from(first), out.from(first), 0);
        effect->process(in.from(first), out.from(first), 1000);
        effect->process(in.from(first), out.from(first), 0);
    }
    EXPECT_EQ(firstDifference(out, plain, 0, 5000), -1);
}

INSTANTIATE_FOR_EVERY_PATH(BlockSizeTest);

}  // namespace
}  // namespace tolvanexa::reliability
