// Our LV2 form in lilv gives the VST form's float path bit for bit, and its meter the gain of
// each block: over settings (out of range and non-finite ones too), block sizes, fixed and
// varying with empty runs among them, rates, and buffers apart and in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Lv2TestRig.h"

namespace tolvanexa::lv2test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Setting {
    const char* name;
    ParameterArray values;  // Thresh, Attack, Release, Gate
};

const Setting kSettings[] = {
    {"defaults", kParameterDefaults},
    {"typical", {0.2f, 0.5f, 0.5f, 0.3f}},
    {"gate_closing", {0.2f, 0.5f, 0.25f, 0.3f}},
    {"fastest", {0.0f, 0.0f, 0.0f, 0.5f}},
    {"slow", {0.45f, 0.6f, 0.5f, 0.0f}},
    {"out_of_range", {-0.5f, 1.5f, -2.0f, 3.0f}},
    {"not_finite", {kNaN, -kInf, kInf, kNaN}},
};

const BlockSizes kSchedules[] = {
    {512},
    {1},
    {4096},
    {0, 7, 1, 333, 0, 64, 1023, 2, 0, 4096},
};

// The last cannot be held by a float: both forms run at the float nearest it.
const double kRates[] = {44100.0, 48000.0, 96000.0, 44100.3};

class Lv2Render : public testing::TestWithParam<Setting> {};

TEST_P(Lv2Render, GivesTheVstFloatPathAndItsBlockGains) {
    const StereoAudio input = testSignal(12000, 7);
    for (double rate : kRates)
        for (const BlockSizes& sizes : kSchedules) {
            std::srand(3);
            const Rendered expected = renderVst(input, GetParam().values, rate, sizes);
            for (Buffers buffers : {Buffers::kApart, Buffers::kInPlace}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, first block " << sizes[0] << " of " << sizes.size()
                             << " sizes, "
                             << (buffers == Buffers::kInPlace ? "in place" : "apart"));
                std::srand(3);
                const Rendered got = renderLv2(input, GetParam().values, rate, sizes, buffers);
                ASSERT_EQ(firstDifference(got.audio, expected.audio), "");
                ASSERT_EQ(got.gainsDb, expected.gainsDb);
            }
        }
}

std::string nameOf(const testing::TestParamInfo<Setting>& setting) {
    return setting.param.name;
}

INSTANTIATE_TEST_SUITE_P(, Lv2Render, testing::ValuesIn(kSettings), nameOf);

// The renders above must show the meter at work: gains above and below 0 dB, and 0 dB for
// silent and empty blocks.
TEST(Lv2Meter, ShowsLiftReductionAndSilence) {
    const StereoAudio input = testSignal(12000, 7);
    const Rendered got =
        renderLv2(input, kSettings[2].values, 44100.0, kSchedules[3], Buffers::kApart);
    float lowest = 0.0f, highest = 0.0f;
    size_t zero = 0;
    for (float gain : got.gainsDb) {
        ASSERT_TRUE(std::isfinite(gain));
        lowest = std::min(lowest, gain);
        highest = std::max(highest, gain);
        zero += gain == 0.0f;
    }
    EXPECT_LT(lowest, -20.0f);
    EXPECT_GT(highest, 1.0f);
    EXPECT_GT(zero, 0u);
}

}  // namespace
}  // namespace tolvanexa::lv2test
