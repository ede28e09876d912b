#include "SignalPool.h"

#include <cmath>
#include <limits>
#include <random>

namespace tolvanexa::soak {

namespace {

constexpr size_t kBlocks = 96;

float shaped(int kind, size_t i, std::mt19937& generator, float level) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const double t = double(i);
    switch (kind) {
        case 0:  // noise
            return level * uniform(generator);
        case 1:  // a tone
            return level * float(std::sin(t * 0.031 * (1.0 + level)));
        case 2:  // a burst that starts halfway
            return i < kLongestBlock / 2 ? 0.0f : level * uniform(generator);
        case 3:  // an exponential decay
            return level * float(std::exp(-t / 300.0)) * uniform(generator);
        case 4:  // silence
            return 0.0f;
        case 5:  // values around the denormal guard's threshold
            return float(1.18e-23 * (1.0 + uniform(generator)));
        default:  // a constant
            return level;
    }
}

}  // namespace

SignalPool::SignalPool(uint32_t seed) : blocks(kBlocks) {
    std::mt19937 generator(seed);
    for (size_t b = 0; b < kBlocks; ++b) {
        SignalBlock& block = blocks[b];
        const int kind = int(b % 7);
        const float level = float(std::pow(10.0, -double(b % 6)));  // 1 down to 1e-5
        block.left.resize(kLongestBlock);
        block.right.resize(kLongestBlock);
        for (size_t i = 0; i < kLongestBlock; ++i) {
            block.left[i] = shaped(kind, i, generator, level);
            // The right channel sometimes quieter, sometimes silent: linked detection at work.
            block.right[i] =
                b % 3 == 0 ? 0.0f : shaped(int((size_t(kind) + b) % 7), i, generator, level);
        }
        if (b % 17 == 5) {  // now and then one sample from a faulty upstream plug-in
            block.left[b * 37 % kLongestBlock] = std::numeric_limits<float>::quiet_NaN();
            block.right[b * 53 % kLongestBlock] = std::numeric_limits<float>::infinity();
        }
        block.leftDouble.assign(block.left.begin(), block.left.end());
        block.rightDouble.assign(block.right.begin(), block.right.end());
    }
}

}  // namespace tolvanexa::soak
