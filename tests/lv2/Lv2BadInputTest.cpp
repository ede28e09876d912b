// What a careless or hostile host may do to the LV2 form, each answered as the VST effect
// answers it today: no crash, finite output, and the VST float path's bits where it has them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Lv2TestRig.h"
#include "TolvanexaLv2Ports.h"

namespace tolvanexa::lv2test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const ParameterArray kWorking = {0.2f, 0.5f, 0.25f, 0.3f};
const BlockSizes kBlocks = {512};

bool allFinite(const StereoAudio& audio) {
    for (const auto& channel : audio.channel)
        for (float sample : channel)
            if (!std::isfinite(sample))
                return false;
    return true;
}

// An LV2 instance never gets another rate. One that is unusable as the VST effect holds rates
// (a float, finite and positive) runs at the VST effect's rate before any valid one: 44.1 kHz.
TEST(Lv2BadInput, AnUnusableRateRunsAsTheVstEffectBeforeAnyRate) {
    const StereoAudio input = testSignal(6000, 31);
    std::srand(1);
    const Rendered expected = renderVst(input, kWorking, 0.0, kBlocks);
    std::srand(1);
    ASSERT_EQ(firstDifference(renderLv2(input, kWorking, 44100.0, kBlocks, Buffers::kApart).audio,
                              expected.audio),
              "");
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -0.0, -48000.0, std::nan(""), inf, -inf, 1e300, 1e-300}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        std::srand(1);
        const Rendered got = renderLv2(input, kWorking, rate, kBlocks, Buffers::kApart);
        EXPECT_EQ(firstDifference(got.audio, expected.audio), "");
    }
}

TEST(Lv2BadInput, UnconnectedControlsAreTakenAtTheirDefaults) {
    const StereoAudio input = testSignal(6000, 32);
    std::srand(2);
    Lv2Rig rig(48000.0);
    for (uint32_t i = 0; i < uint32_t(kNumberOfParameters); ++i)
        rig.lv2.connect(i, nullptr);
    rig.lv2.connect(lv2::kGainPort, nullptr);  // optional: no meter
    rig.lv2.activate();
    StereoAudio got = input;
    rig.run(got.channel[0].data(), got.channel[1].data(), got.channel[0].data(),
            got.channel[1].data(), uint32_t(input.frames()));
    std::srand(2);
    EXPECT_EQ(firstDifference(got, renderVst(input, kParameterDefaults, 48000.0, kBlocks).audio),
              "");
}

// A run with an audio port unconnected writes nothing and leaves the instance as it was; a
// port index the description does not name is ignored.
TEST(Lv2BadInput, ARunWithAnAudioPortUnconnectedIsSkipped) {
    const StereoAudio input = testSignal(4096, 33);
    std::srand(3);
    Lv2Rig rig(48000.0);
    rig.set(kWorking);
    rig.lv2.activate();
    float stray = 0.5f;
    rig.lv2.connect(lv2::kNumberOfPorts, &stray);
    rig.lv2.connect(1000, &stray);
    StereoAudio got = input;
    float untouched[512];
    std::fill(std::begin(untouched), std::end(untouched), 0.25f);
    rig.gainDb = 99.0f;
    rig.run(nullptr, got.channel[1].data(), untouched, got.channel[1].data(), 512);
    for (float sample : untouched)
        ASSERT_EQ(sample, 0.25f);
    EXPECT_EQ(rig.gainDb, 0.0f);
    EXPECT_EQ(stray, 0.5f);
    for (size_t first = 0; first < input.frames(); first += 512)
        rig.run(got.channel[0].data() + first, got.channel[1].data() + first,
                got.channel[0].data() + first, got.channel[1].data() + first, 512);
    std::srand(3);
    EXPECT_EQ(firstDifference(got, renderVst(input, kWorking, 48000.0, kBlocks).audio), "");
}

// Non-finite input samples are processed as silence, and the meter takes them so.
TEST(Lv2BadInput, NonFiniteSamplesGiveFiniteAudioAndGains) {
    StereoAudio input = testSignal(6000, 34);
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t i = 100; i < input.frames(); i += 377) {
        input.channel[0][i] = kNaN;
        input.channel[1][i + 1] = (i / 377) % 2 ? inf : -inf;
    }
    for (size_t i = 3072; i < 3584; ++i)
        input.channel[0][i] = input.channel[1][i] = kNaN;  // one block of nothing else
    std::srand(4);
    const Rendered expected = renderVst(input, kWorking, 44100.0, kBlocks);
    std::srand(4);
    const Rendered got = renderLv2(input, kWorking, 44100.0, kBlocks, Buffers::kInPlace);
    EXPECT_EQ(firstDifference(got.audio, expected.audio), "");
    EXPECT_TRUE(allFinite(got.audio));
    EXPECT_EQ(got.gainsDb, expected.gainsDb);
    for (float gain : got.gainsDb)
        EXPECT_TRUE(std::isfinite(gain));
}

}  // namespace
}  // namespace tolvanexa::lv2test
