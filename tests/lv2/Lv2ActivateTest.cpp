// Where the LV2 form draws its noise seeds: activate() draws them from rand() as the VST effect
// does when it is built, and nothing else does, so a host's instantiate, activate and run give
// what a VST host's construction and processing give from the same rand() state; and a
// deactivate and activate start the history afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Lv2TestRig.h"

namespace tolvanexa::lv2test {
namespace {

constexpr double kRate = 48000.0;
const ParameterArray kWorking = {0.2f, 0.5f, 0.25f, 0.3f};
const BlockSizes kBlocks = {256};

Rendered runActivated(Lv2Rig& rig, const StereoAudio& input) {
    Rendered rendered;
    rendered.audio = input;
    for (size_t first = 0; first < input.frames(); first += kBlocks[0]) {
        float* out[2] = {rendered.audio.channel[0].data() + first,
                         rendered.audio.channel[1].data() + first};
        rig.run(out[0], out[1], out[0], out[1],
                uint32_t(std::min<size_t>(kBlocks[0], input.frames() - first)));
    }
    return rendered;
}

TEST(Lv2Activate, InstancesNeverActivatedDrawNothing) {
    const StereoAudio input = testSignal(8192, 21);
    std::srand(5);
    auto dropped = std::make_unique<Lv2Rig>(kRate);
    Lv2Rig rig(kRate);
    dropped.reset();
    rig.set(kWorking);
    rig.lv2.activate();
    const Rendered got = runActivated(rig, input);
    std::srand(5);
    EXPECT_EQ(firstDifference(got.audio, renderVst(input, kWorking, kRate, kBlocks).audio), "");
}

TEST(Lv2Activate, ReactivatingStartsAfreshAndDrawsNewSeeds) {
    const StereoAudio input = testSignal(8192, 22);
    std::srand(6);
    Lv2Rig rig(kRate);
    rig.set(kWorking);
    rig.lv2.activate();
    runActivated(rig, testSignal(5000, 23));
    rig.lv2.deactivate();

    // Drawn afresh at the rand() state activate() finds, as by a VST instance built there.
    std::srand(9);
    rig.lv2.activate();
    const Rendered got = runActivated(rig, input);
    std::srand(9);
    EXPECT_EQ(firstDifference(got.audio, renderVst(input, kWorking, kRate, kBlocks).audio), "");
}

}  // namespace
}  // namespace tolvanexa::lv2test
