// Instances share nothing: two made from the same rand() state and fed the same signal give
// the same output, however their blocks interleave with each other's and with a third's.
#include <cstdlib>

#include "Parameters.h"
#include "PathParam.h"
#include "Signal.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

class InstanceIndependenceTest : public EveryPath {};

constexpr double kSampleRate = 44100.0;
// The loops below always pass a full kBlock, so kFrames and half of it must be multiples of it:
// 30000 / 300 = 100 blocks, and 15000 / 300 = 50.
constexpr int kBlock = 300;
constexpr size_t kFrames = 30000;
constexpr float kWorking[kNumberOfParameters] = {0.2f, 0.4f, 0.3f, 0.25f};

// Reseeds for every effect, just before makeEffect draws from rand(). Effects made with the same
// seed therefore start alike, however many were made earlier.
std::unique_ptr<EffectUnderTest> seededEffect(EffectPath path, unsigned seed) {
    std::srand(seed);
    auto effect = makeEffect(path, kSampleRate, kBlock);
    for (int i = 0; i < kNumberOfParameters; ++i)
        effect->setParameter(i, kWorking[i]);
    return effect;
}

TEST_P(InstanceIndependenceTest, SameSeedSameOutputWhenInterleaved) {
    Signal input = noise(2, kFrames, 21, 0.5);
    Signal other = noise(2, kFrames, 22, 0.9);

    // This reference run finishes before the other instances exist, so they can't have influenced
    // it.
    auto alone = seededEffect(GetParam(), 8);
    Signal expected(2, kFrames);
    processInBlocks(*alone, input, expected, kBlock);

    auto first = seededEffect(GetParam(), 8);
    auto second = seededEffect(GetParam(), 8);
    // The bystander has its own seed, signal and two changed parameters, and it runs between the
    // other two. Any state shared between instances would then carry foreign values into first or
    // second, where two identical instances alone might hide it.
    auto bystander = seededEffect(GetParam(), 9);
    bystander->setParameter(kThresh, 0.0f);
    bystander->setParameter(kGate, 0.8f);
    Signal outFirst(2, kFrames), outSecond(2, kFrames), outBystander(2, kFrames);
    for (size_t at = 0; at < kFrames; at += kBlock) {
        first->process(input.from(at), outFirst.from(at), kBlock);
        bystander->process(other.from(at), outBystander.from(at), kBlock);
        second->process(input.from(at), outSecond.from(at), kBlock);
    }
    EXPECT_EQ(firstDifference(outFirst, expected, 0, kFrames), -1);
    EXPECT_EQ(firstDifference(outSecond, expected, 0, kFrames), -1);
}

// The reference again runs alone. The survivor then shares the first 50 blocks with an instance of
// another seed, whose output goes to scratch and is not checked.
TEST_P(InstanceIndependenceTest, ClosingOneLeavesTheOtherUntouched) {
    Signal input = noise(2, kFrames, 23, 0.5);
    auto alone = seededEffect(GetParam(), 10);
    Signal expected(2, kFrames);
    processInBlocks(*alone, input, expected, kBlock);

    auto survivor = seededEffect(GetParam(), 10);
    auto closed = seededEffect(GetParam(), 11);
    Signal out(2, kFrames), scratch(2, kFrames);
    const size_t half = kFrames / 2;
    for (size_t at = 0; at < half; at += kBlock) {
        survivor->process(input.from(at), out.from(at), kBlock);
        closed->process(input.from(at), scratch.from(at), kBlock);
    }
    // Destroyed in mid-signal, so that the survivor has 50 more blocks to process. If closing
    // released or reset anything the survivor still uses, its second half would part from the
    // reference.
    closed.reset();
    for (size_t at = half; at < kFrames; at += kBlock)
        survivor->process(input.from(at), out.from(at), kBlock);
    EXPECT_EQ(firstDifference(out, expected, 0, kFrames), -1);
}

INSTANTIATE_FOR_EVERY_PATH(InstanceIndependenceTest);

}  // namespace
}  // namespace tolvanexa::reliability
