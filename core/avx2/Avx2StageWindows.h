// The windows of one stage that end inside a chunk, for the loops vectorised across frames.
// The sequential pass only notes where each window ends and what its sums and peak were; the
// window values, and which three of them each frame's level sees, are then found four at a
// time. Short windows, which end in most frames, so cost no more than long ones per frame.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "Avx2ChunkScratch.h"
#include "Avx2Lanes.h"
#include "EngineState.h"
#include "StageFormulas.h"

namespace tolvanexa::avx2 {
namespace {

template <int kChannels>
struct StageWindows {
    // One bit per frame at which a window ends, frames 0 to 31 in the first word: the 32-bit
    // build holds a word in one register.
    uint32_t ended[2] = {};
    static_assert(kChunk == 2 * 32, "a chunk's end bits fill two words");
    int count = 0;  // windows ended in the chunk
    // Each ended window's sums and, for the attack stage, its peak, in order. The slot after
    // the last is written freely; groups of four read up to three slots past it. Left
    // unset until used: clearing them for every block would cost more than a short block.
    alignas(64) double sums[kChunk + 4][kChannels];
    alignas(64) double peak[kChunk + 4];
    // Each channel's window values, oldest first: the chunk's three starting ones (h2, h1, h0),
    // then one per window ended in it, then room for the widest reads past the newest.
    alignas(64) double values[kChannels][3 + kChunk + 2 * kWidestFrames];

    // The chunk starts from the histories in the state, kHistory of each channel.
    template <StageHistory ChannelState::*kHistory>
    void start(const ChannelState (&channels)[kChannels]) {
        for (int c = 0; c < kChannels; ++c) {
            const StageHistory& h = channels[c].*kHistory;
            values[c][0] = h.h2, values[c][1] = h.h1, values[c][2] = h.h0;
        }
        ended[0] = ended[1] = 0;
        count = 0;
    }

    // The three newest values, as the history after the chunk.
    StageHistory history(int channel) const {
        const double* v = values[channel] + count;
        return {v[2], v[1], v[0]};
    }
};

// Four windows' sums of each channel, as lanes.
template <int kChannels>
inline void windowSums(const double (*sums)[kChannels], V4 (&out)[kChannels]);

template <>
inline void windowSums<1>(const double (*sums)[1], V4 (&out)[1]) {
    out[0] = _mm256_load_pd(sums[0]);
}

template <>
inline void windowSums<2>(const double (*sums)[2], V4 (&out)[2]) {
    const V4 first = _mm256_load_pd(sums[0]), second = _mm256_load_pd(sums[2]);
    // Rows {left, right} of windows 0 and 1, then 2 and 3, into windows 0 to 3 per channel.
    out[0] = _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), 0xd8);
    out[1] = _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), 0xd8);
}

// The values of the windows that ended, from their sums (attackWindowValue and
// releaseWindowValue, four windows at a time). Without the gate a window's value is its sum.
template <int kChannels, bool kGate, bool kAttack>
void closeWindows(StageWindows<kChannels>& w, double gateThreshold) {
    const V4 threshold = FourFrames::all(gateThreshold);
    // Slots past the last window take part in its group of four, and values past the newest
    // in the widest reads: both hold zeros rather than what an earlier chunk left.
    for (int k = w.count; k % 4 != 0; ++k) {
        for (double& sum : w.sums[k])
            sum = 0.0;
        w.peak[k] = 0.0;
    }
    for (int k = 0; k < w.count; k += 4) {
        V4 value[kChannels];
        windowSums<kChannels>(w.sums + k, value);
        for (int c = 0; c < kChannels; ++c) {
            if (kGate)
                value[c] = kAttack
                               ? attackWindowValues(value[c], _mm256_load_pd(w.peak + k), threshold)
                               : releaseWindowValues(value[c], threshold);
            _mm256_storeu_pd(w.values[c] + 3 + k, value[c]);
        }
    }
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < kWidestFrames; k += 4)
            _mm256_storeu_pd(w.values[c] + 3 + w.count + k, _mm256_setzero_pd());
}

// For the four frames from f: lane k takes the history of the version of frame f moved on by
// the windows that end in frames f + 1 to f + k. Indexed by those three frames' end bits, as
// 32-bit lane indices into four doubles; plain data, since this file may be loaded on a
// processor that must not run it.
struct VersionSteps {
    int32_t lanes[8][8];
};

constexpr VersionSteps versionSteps() {
    VersionSteps steps{};
    for (int pattern = 0; pattern < 8; ++pattern) {
        int step = 0;
        for (int k = 0; k < 4; ++k) {
            if (k > 0)
                step += (pattern >> (k - 1)) & 1;
            steps.lanes[pattern][2 * k] = 2 * step;
            steps.lanes[pattern][2 * k + 1] = 2 * step + 1;
        }
    }
    return steps;
}

alignas(32) constexpr VersionSteps kVersionSteps = versionSteps();

// Four consecutive window values from `from`, each lane moved on by its frame's windows.
inline __m256i versionStepsOf(FourFrames, int pattern) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kVersionSteps.lanes[pattern]));
}
inline V4 steppedValues(FourFrames, const double* from, __m256i steps) {
    return _mm256_castps_pd(
        _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(from)), steps));
}

// Which history each frame of a group sees, group after group: the version of its first frame
// (the windows ended at or before it) and the end bits of the frames after it in the group,
// taken from the end bits a group at a time.
template <int kChannels, int kFrames>
class GroupVersions {
public:
    explicit GroupVersions(const StageWindows<kChannels>& w) : words{w.ended[0], w.ended[1]} {}

    // For the group from frame f; called for f = 0, kFrames, 2 kFrames, ... in turn. A group
    // never straddles the two words.
    void next(int f) {
        const uint32_t ends = (words[f >> 5] >> (f & 31)) & ((1u << kFrames) - 1);
        version = endedBefore + int(ends & 1);
        pattern = int(ends >> 1);
        endedBefore += __builtin_popcount(ends);
    }

    int version = 0, pattern = 0;

private:
    uint32_t words[2];  // in registers while the levels are stored
    int endedBefore = 0;
};

// A group's frames of a stage for one channel, given its window values from the group's
// version on: the doubled level, each frame from the history it sees.
template <class L>
inline typename L::V versionedLevel(const double* v, int pattern, typename L::V p,
                                    typename L::V rest) {
    if (pattern == 0)
        return doubledStageLevel(L::all(v[2]), L::all(v[1]), L::all(v[0]), p, rest);
    const auto steps = versionStepsOf(L{}, pattern);
    return doubledStageLevel(steppedValues(L{}, v + 2, steps), steppedValues(L{}, v + 1, steps),
                             steppedValues(L{}, v, steps), p, rest);
}

}  // namespace
}  // namespace tolvanexa::avx2
