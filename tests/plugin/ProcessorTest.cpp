// The plug-in object against the engine entries it wraps: the same output bits on every path,
// the noise seeded only where a format asks for it, and the saved state's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Processor.h"

namespace {

using namespace tolvanexa;

template <typename Sample>
std::vector<Sample> noise(size_t frames, uint32_t seed) {
    std::vector<Sample> out(frames);
    for (Sample& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        sample = Sample(int32_t(seed) / 2147483648.0 * ((seed >> 9) % 3 == 0 ? 0.001 : 0.8));
    }
    return out;
}

template <typename Sample>
bool sameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

constexpr ParameterArray kWorking = {0.2f, 0.3f, 0.1f, 0.4f};
constexpr ParameterArray kOther = {0.0f, 0.0f, 0.5f, 0.5f};

struct StereoBlock {
    int32_t frames;
    const ParameterArray& parameters;
    double rate;
    bool doubles;
    bool inPlace;
};

// One block through the processor and through the engine entry beside it; outputs start as
// 7, so a block that runs no frames shows whether anything was written.
template <typename Sample>
void expectSameBlock(StereoProcessor& processor, StereoEngineState& engine,
                     const StereoBlock& block) {
    const size_t frames = block.frames > 0 ? size_t(block.frames) : 1;
    std::vector<Sample> left = noise<Sample>(frames, 1), right = noise<Sample>(frames, 2);
    std::vector<Sample> outL(frames, Sample(7)), outR = outL, expectL = outL, expectR = outL;
    const Sample* in[2] = {left.data(), right.data()};
    Sample* expected[2] = {expectL.data(), expectR.data()};
    const BlockControls controls = deriveBlockControls(block.parameters, block.rate);
    if constexpr (sizeof(Sample) == 4)
        processStereo(engine, controls, in, expected, block.frames);
    else
        processStereoDouble(engine, controls, in, expected, block.frames);
    Sample* out[2] = {outL.data(), outR.data()};
    if (block.inPlace)
        out[0] = left.data(), out[1] = right.data();
    processor.process(block.parameters, block.rate, in, out, block.frames);
    EXPECT_TRUE(sameBits(block.inPlace ? left : outL, expectL));
    EXPECT_TRUE(sameBits(block.inPlace ? right : outR, expectR));
}

// Blocks of every kind a host sends, the empty and negative ones included, with the settings
// and rate changing between them, alternately on 32- and 64-bit samples and in place.
TEST(Processor, StereoGivesTheEngineEntriesBits) {
    const StereoBlock kBlocks[] = {
        {512, kWorking, 44100, false, false}, {1, kWorking, 44100, true, false},
        {0, kOther, 44100, false, false},     {63, kOther, 44100, false, true},
        {-3, kWorking, 96000, true, false},   {700, kWorking, 96000, true, true},
        {7, kOther, 48000, false, false},
    };
    std::srand(7);
    StereoProcessor processor;
    processor.reset();
    std::srand(7);
    StereoEngineState engine = makeStereoEngineState();
    for (const StereoBlock& block : kBlocks) {
        SCOPED_TRACE(::testing::Message() << block.frames << " frames");
        if (block.doubles)
            expectSameBlock<double>(processor, engine, block);
        else
            expectSameBlock<float>(processor, engine, block);
    }
}

// One channel of an interleaved pair, in place: the other channel's samples stay as they were.
TEST(Processor, MonoRunsItsChannelOfAStridedBufferInPlace) {
    constexpr uint32_t kFrames = 900;
    std::srand(11);
    MonoProcessor processor;
    processor.reset();
    std::srand(11);
    MonoEngineState engine{};
    resetMonoEngine(engine);
    const std::vector<float> original = noise<float>(2 * kFrames, 5);
    std::vector<float> interleaved = original, expected = original;
    for (uint32_t at = 0, frames = 1; at < kFrames; at += frames, frames = frames * 3 + 1) {
        frames = std::min(frames, kFrames - at);
        const ParameterArray& parameters = at < kFrames / 2 ? kWorking : kOther;
        processMono(engine, deriveBlockControls(parameters, 48000), &expected[2 * at],
                    &expected[2 * at], frames, 2);
        processor.process(parameters, 48000, &interleaved[2 * at], &interleaved[2 * at], frames, 2);
    }
    EXPECT_TRUE(sameBits(interleaved, expected));
    for (uint32_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(std::memcmp(&interleaved[2 * k + 1], &original[2 * k + 1], sizeof(float)), 0);
}

// The Audio Unit builds its kernels first and seeds them at its reset, and the VST effect seeds
// once it is built: a processor that drew from rand() on construction would move every seed
// that follows.
TEST(Processor, DrawsFromRandOnlyWhenReset) {
    std::srand(3);
    const int first = std::rand();
    std::rand();
    const int third = std::rand();
    std::srand(3);
    StereoProcessor stereo;
    MonoProcessor mono;
    EXPECT_EQ(std::rand(), first);
    std::srand(3);
    stereo.reset();
    EXPECT_EQ(std::rand(), third) << "one draw for each channel";
}

TEST(Processor, SavesAndRestoresItsValuesAndRefusesShortBlocks) {
    StereoProcessor processor;
    for (int i = 0; i < kNumberOfParameters; ++i)
        EXPECT_EQ(processor.parameter(i), kParameterTable[i].defaultValue);
    processor.setParameter(kGate, 1.5f);
    const StateChunk saved = processor.saveState();
    EXPECT_EQ(processor.parameters()[kGate], 1.5f) << "stored as given";

    processor.setParameter(kThresh, 0.25f);
    EXPECT_FALSE(processor.restoreState(saved.data(), saved.size() - 1));
    EXPECT_FALSE(processor.restoreState(nullptr, saved.size()));
    EXPECT_EQ(processor.parameter(kThresh), 0.25f);
    EXPECT_EQ(processor.parameter(kGate), 1.5f);

    EXPECT_TRUE(processor.restoreState(saved.data(), saved.size()));
    ParameterArray expected = kParameterDefaults;
    expected[kGate] = 1.0f;  // clamped
    EXPECT_EQ(processor.parameters(), expected);
}

}  // namespace
