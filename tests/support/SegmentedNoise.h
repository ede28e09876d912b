// The suites' test signal: segments of uniform noise, each at a level drawn from a table and of
// a drawn length, so that gates open and close and the stages see their windows change. Every
// draw is a step of the core's xorshift noise, so no library version moves the signal (the
// golden digests are taken of it).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "NoiseSource.h"

namespace testing_support {

class SegmentedNoise {
public:
    // Segments last shortest to shortest + spread - 1 frames.
    SegmentedNoise(uint32_t seed, std::vector<double> levelTable, uint32_t shortestLength,
                   uint32_t lengthSpread)
        : state(seed ? seed : 1),
          levels(std::move(levelTable)),
          shortest(shortestLength),
          spread(lengthSpread) {}

    double next() {
        nextFrame();
        return sample();
    }

    // next() in two halves, for a caller that draws something of its own for the frame first.
    void nextFrame() {
        if (remaining == 0) {
            level = levels[draw() % levels.size()];
            remaining = shortest + draw() % spread;
        }
        --remaining;
    }
    double sample() { return level * (double(draw()) / 2147483648.0 - 1.0); }

    uint32_t draw() {
        state = tolvanexa::advanceNoiseState(state);
        return state;
    }

private:
    uint32_t state;
    std::vector<double> levels;
    uint32_t shortest, spread;
    uint32_t remaining = 0;
    double level = 0.0;
};

}  // namespace testing_support
