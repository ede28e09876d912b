// Every corner of the parameter table ({min, default, max} of each of the four) at ordinary
// and extreme sample rates: noise and then silence in, finite output with no subnormal out.
#include <cstdlib>

#include "Parameters.h"
#include "PathParam.h"
#include "Signal.h"

namespace tolvanexa::reliability {
namespace {

class ParameterGridTest : public EveryPath {};

constexpr int kBlock = 512;
constexpr size_t kNoiseFrames = 24576;
constexpr size_t kSilentFrames = 24576;

// Corner 0 is the minimum, 1 the default and 2 the maximum. Neither index is checked, so the
// caller keeps corner within 0..2 and parameter within the table.
float cornerValue(int parameter, int corner) {
    const ParameterDescription& description = kParameterTable[parameter];
    const float values[3] = {description.minValue, description.defaultValue, description.maxValue};
    return values[corner];
}

TEST_P(ParameterGridTest, NoiseGivesFiniteOutputWithoutSubnormals) {
    // The silent half begins on a block boundary (24576 is 48 blocks of 512). It gives decaying
    // state 48 blocks in which to sink towards the subnormal range.
    Signal input = noise(2, kNoiseFrames + kSilentFrames, 31, 0.7);
    for (size_t i = kNoiseFrames; i < input.frameCount(); ++i)
        input.at(0, i) = input.at(1, i) = 0.0;

    for (double rate : {1.0, 44100.0, 192000.0, 768000.0})
        for (int combination = 0; combination < 81; ++combination) {
            float values[kNumberOfParameters];
            // Reads combination as four base-3 digits, lowest first: 47 gives the corners 2, 0, 2,
            // 1. 0..80 therefore reaches each of the 81 mixtures once.
            for (int p = 0, rest = combination; p < 4; ++p, rest /= 3)
                values[p] = cornerValue(p, rest % 3);
            SCOPED_TRACE(testing::Message()
                         << rate << " Hz, parameters " << values[kThresh] << " " << values[kAttack]
                         << " " << values[kRelease] << " " << values[kGate]);
            // Seeded before the instance is made, so that a failing combination meets the same
            // std::rand sequence when it is run again.
            std::srand(unsigned(combination));
            auto effect = makeEffect(GetParam(), rate, kBlock);
            for (int p = 0; p < kNumberOfParameters; ++p)
                effect->setParameter(p, values[p]);
            Signal output(2, input.frameCount());
            processInBlocks(*effect, input, output, kBlock);
            ASSERT_TRUE(allFinite(output));
            ASSERT_FALSE(anySubnormal(output, effect->singlePrecision()));
        }
}

INSTANTIATE_FOR_EVERY_PATH(ParameterGridTest);

}  // namespace
}  // namespace tolvanexa::reliability
