// The noise of the loops vectorised across frames: a chunk's noise states sixteen lanes at a
// time, each lane's run started by a jump ahead over the steps before it.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "Avx2ChunkScratch.h"
#include "NoiseSource.h"

namespace tolvanexa::avx2 {
namespace {

// A chunk's noise comes sixteen lanes at a time, in two vectors whose chains of steps run side
// by side: each channel's frames are cut into runs of equal length, one lane per run. In each
// vector the lanes of channel 0 come first; the second vector takes the later runs.
template <int kChannels>
struct NoiseRuns {
    static constexpr int kLanesPerChannel = 8 / kChannels;    // in one vector
    static constexpr int kPerChannel = 2 * kLanesPerChannel;  // in both
    static constexpr int kLength = kChunk / kPerChannel;      // a multiple of 4
    static constexpr int run(int vector, int lane) {
        return vector * kLanesPerChannel + lane % kLanesPerChannel;
    }
    static constexpr int channel(int lane) { return lane / kLanesPerChannel; }
};

// The noise step is linear over the bits of the state (shifts and xor), so taking it n times
// is a fixed bit matrix: its column b is n steps from the state 1 << b, and the jump of a state
// is the xor of the columns of its set bits. The table holds those xors for each value of each
// four bits of the state.
struct NoiseJumps {
    uint32_t nibble[8][16][2][8];  // per four bits, their value, per vector, per lane
};

template <int kChannels>
constexpr NoiseJumps noiseJumps() {
    using Runs = NoiseRuns<kChannels>;
    uint32_t column[32][2][8] = {};
    for (int b = 0; b < 32; ++b)
        for (int vector = 0; vector < 2; ++vector)
            for (int lane = 0; lane < 8; ++lane) {
                uint32_t state = 1u << b;
                for (int step = 0; step < Runs::run(vector, lane) * Runs::kLength; ++step)
                    state = advanceNoiseState(state);
                column[b][vector][lane] = state;
            }
    NoiseJumps j{};
    for (int n = 0; n < 8; ++n)
        for (int value = 0; value < 16; ++value)
            for (int vector = 0; vector < 2; ++vector)
                for (int lane = 0; lane < 8; ++lane)
                    for (int bit = 0; bit < 4; ++bit)
                        if (value & (1 << bit))
                            j.nibble[n][value][vector][lane] ^= column[4 * n + bit][vector][lane];
    return j;
}

// Each lane's state taken as many steps as its run starts after the first, for both vectors,
// from the states of the channels whose lanes fill the lower and the upper half.
template <int kChannels>
inline void jumpAhead(uint32_t lower, uint32_t upper, __m256i (&lanes)[2]) {
    static constexpr NoiseJumps kJumps = noiseJumps<kChannels>();
    const auto half = [](const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    lanes[0] = lanes[1] = _mm256_setzero_si256();
    for (int n = 0; n < 8; ++n) {
        const auto& low = kJumps.nibble[n][(lower >> 4 * n) & 15];
        const auto& high = kJumps.nibble[n][(upper >> 4 * n) & 15];
        for (int vector = 0; vector < 2; ++vector)
            lanes[vector] = _mm256_xor_si256(
                lanes[vector], _mm256_inserti128_si256(_mm256_castsi128_si256(half(low[vector])),
                                                       half(high[vector] + 4), 1));
    }
}

}  // namespace
}  // namespace tolvanexa::avx2
