// The kernel called directly, as the effect base calls it: interleaved strides, in place,
// empty calls and the silence flag. No host format reaches a stride above 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "BlockControls.h"
#include "MonoEngine.h"
#include "Parameters.h"
#include "TolvanexaMono.h"

using tolvanexa::kNumberOfParameters;

namespace {

// Runs kernels made by a TolvanexaMono unit on plain buffers and requires their output to equal,
// sample for sample, what processMono gives for the same settings. The two sides can only agree if
// they start from the same state, so rand() is reseeded with this value before each side's resets,
// which then follow in the same order. The fixture supplies the unit, the matching controls and
// the reference run.
constexpr unsigned kSeed = 31;
constexpr size_t kFrames = 700;
// Far outside what Channel generates here, at most 0.9 either way, so an overwritten guard sample
// stands out.
constexpr float kUntouched = -123.0f;

// The remainder runs from 0 to 2000, so samples lie between -scale and scale. With scale 0.9 and
// salt 1, frame 0 gives 0.9 * 0.001 - 0.9 = -0.8991. 7919 and 2001 share no factor, so no value of
// the remainder recurs within 700 frames.
std::vector<float> Channel(size_t frames, float scale, unsigned salt) {
    std::vector<float> samples(frames);
    for (size_t k = 0; k < frames; ++k)
        samples[k] = scale * float(((k * 7919 + salt) % 2001)) / 1000.0f - scale;
    return samples;
}

class KernelStride : public ::testing::Test {
protected:
    KernelStride() : unit(nullptr) {
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            unit.SetParameter(id, parameters[id]);
    }

    // The caller owns the kernel. The order of calls after a reseed matters, since the engine
    // states must be reset in that same order.
    std::unique_ptr<AUKernelBase> NewResetKernel() {
        std::unique_ptr<AUKernelBase> kernel(unit.NewKernel());
        kernel->Reset();
        return kernel;
    }

    // Advances s, so a caller needs a freshly reset state for each comparison.
    std::vector<float> Reference(const std::vector<float>& input, tolvanexa::MonoEngineState& s) {
        std::vector<float> output(input.size());
        tolvanexa::processMono(s, controls, input.data(), output.data(), uint32_t(input.size()), 1);
        return output;
    }

    const tolvanexa::ParameterArray parameters = {0.2f, 0.3f, 0.1f, 0.5f};
    TolvanexaMono unit;
    // Must stay declared after parameters, which it is derived from. The tests set no rate on the
    // unit, so 44100 has to match what its kernels use.
    const tolvanexa::BlockControls controls = tolvanexa::deriveBlockControls(parameters, 44100.0);
};

}  // namespace

TEST_F(KernelStride, InterleavedChannelsStayApartAndEachMatchesTheEngine) {
    const std::vector<float> left = Channel(kFrames, 0.9f, 1), right = Channel(kFrames, 0.01f, 2);
    // The 4 extra samples are a guard area behind the last interleaved frame.
    std::vector<float> buffer(2 * kFrames + 4, kUntouched);
    for (size_t k = 0; k < kFrames; ++k) {
        buffer[2 * k] = left[k];
        buffer[2 * k + 1] = right[k];
    }
    std::srand(kSeed);
    auto kernel0 = NewResetKernel();
    auto kernel1 = NewResetKernel();
    bool silence = true;
    kernel0->Process(buffer.data(), buffer.data(), kFrames, 2, silence);
    EXPECT_TRUE(silence) << "the flag comes back as it went in";
    // Checked before kernel1 runs, because that call overwrites channel 1 in place.
    for (size_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(buffer[2 * k + 1], right[k]) << "kernel 0 touched channel 1 at frame " << k;
    silence = false;
    kernel1->Process(buffer.data() + 1, buffer.data() + 1, kFrames, 2, silence);
    EXPECT_FALSE(silence);
    for (size_t i = 2 * kFrames; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kUntouched) << "written past the last frame";

    std::srand(kSeed);
    // Reset in the order the kernels were: s0 pairs with kernel0 and s1 with kernel1.
    tolvanexa::MonoEngineState s0{}, s1{};
    tolvanexa::resetMonoEngine(s0);
    tolvanexa::resetMonoEngine(s1);
    const std::vector<float> expected0 = Reference(left, s0), expected1 = Reference(right, s1);
    for (size_t k = 0; k < kFrames; ++k) {
        ASSERT_EQ(buffer[2 * k], expected0[k]) << "channel 0 frame " << k;
        ASSERT_EQ(buffer[2 * k + 1], expected1[k]) << "channel 1 frame " << k;
    }
}

TEST_F(KernelStride, InPlaceEqualsSeparateBuffersAndEmptyCallsChangeNothing) {
    const std::vector<float> input = Channel(kFrames, 0.7f, 3);
    std::srand(kSeed);
    auto separate = NewResetKernel();
    std::srand(kSeed);
    auto inPlace = NewResetKernel();

    std::vector<float> out(kFrames), shared = input;
    bool silence = false;
    // Only this kernel gets the empty call, so if it advanced the state, the outputs compared
    // below would differ.
    separate->Process(input.data(), out.data(), 0, 1, silence);  // nothing, state included
    separate->Process(input.data(), out.data(), kFrames, 1, silence);
    inPlace->Process(shared.data(), shared.data(), kFrames, 1, silence);
    EXPECT_EQ(out, shared);

    // Comparing with the engine as well catches an error that both kernels share.
    std::srand(kSeed);
    tolvanexa::MonoEngineState state{};
    tolvanexa::resetMonoEngine(state);
    EXPECT_EQ(Reference(input, state), out);
}
