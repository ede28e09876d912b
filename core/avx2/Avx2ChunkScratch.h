// A chunk of frames as the loops vectorised across frames take it: its length, the layout of
// the window sums, and the scratch each pass fills for the passes after it.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "Avx2Lanes.h"

namespace tolvanexa::avx2 {
namespace {

constexpr int kChunk = 64;  // frames per pass; a multiple of every vector's frames
// The most frames any loop's vector holds (AVX-512's eight): reads past the end of an array
// of the chunk's values leave room for one.
constexpr int kWidestFrames = 8;

// All window sums of one frame side by side, the attack sum of each channel and then the release
// sum of each: four lanes for stereo, two for mono. The phases step in lanes of the same shape.
template <int kChannels>
struct SumLanes;

template <>
struct SumLanes<2> {
    using Vector = __m256d;
    static Vector load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    // Each stage's phase beside each of its sums, so that a window's end is a mask over them.
    static Vector phases(double attack, double release) {
        return _mm256_setr_pd(attack, attack, release, release);
    }
    static double attackPhase(Vector phases) { return _mm256_cvtsd_f64(phases); }
    static double releasePhase(Vector phases) {
        return _mm_cvtsd_f64(_mm256_extractf128_pd(phases, 1));
    }
    // Lanes whose window ended, as the phases' ends ask: step back by 1 there.
    static Vector endedLanes(Vector phases) {
        return _mm256_cmp_pd(phases, _mm256_set1_pd(1.0), _CMP_GT_OQ);
    }
    static int endedStages(Vector ended) {  // bit 0 attack, bit 1 release
        const int lanes = _mm256_movemask_pd(ended);
        return (lanes & 1) | ((lanes >> 1) & 2);
    }
    // 1 in the lanes of the stages that ended (bit 0 attack, bit 1 release), else 0: a
    // constant the branch chose, so the phases' chain need not wait for the comparison.
    static Vector stepBack(int ended) {
        switch (ended) {
            case 1:
                return _mm256_setr_pd(1.0, 1.0, 0.0, 0.0);
            case 2:
                return _mm256_setr_pd(0.0, 0.0, 1.0, 1.0);
            default:
                return _mm256_set1_pd(1.0);
        }
    }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    static Vector clear(Vector mask, Vector v) { return _mm256_andnot_pd(mask, v); }
    static void storeAttack(double* to, Vector sums) {
        _mm_store_pd(to, _mm256_castpd256_pd128(sums));
    }
    static void storeRelease(double* to, Vector sums) {
        _mm_store_pd(to, _mm256_extractf128_pd(sums, 1));
    }
    // Frames f to f + 3 of the attack inputs {left, right} and release inputs {left, right},
    // turned into one row per frame.
    static void storeRows(double (*rows)[4], const V4* attack, const V4* release) {
        const V4 attack02 = _mm256_unpacklo_pd(attack[0], attack[1]);
        const V4 attack13 = _mm256_unpackhi_pd(attack[0], attack[1]);
        const V4 release02 = _mm256_unpacklo_pd(release[0], release[1]);
        const V4 release13 = _mm256_unpackhi_pd(release[0], release[1]);
        _mm256_store_pd(rows[0], _mm256_permute2f128_pd(attack02, release02, 0x20));
        _mm256_store_pd(rows[1], _mm256_permute2f128_pd(attack13, release13, 0x20));
        _mm256_store_pd(rows[2], _mm256_permute2f128_pd(attack02, release02, 0x31));
        _mm256_store_pd(rows[3], _mm256_permute2f128_pd(attack13, release13, 0x31));
    }
};

template <>
struct SumLanes<1> {
    using Vector = __m128d;
    static Vector load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_pd(a, b); }
    static Vector phases(double attack, double release) { return _mm_setr_pd(attack, release); }
    static double attackPhase(Vector phases) { return _mm_cvtsd_f64(phases); }
    static double releasePhase(Vector phases) {
        return _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
    }
    static Vector endedLanes(Vector phases) { return _mm_cmpgt_pd(phases, _mm_set1_pd(1.0)); }
    static int endedStages(Vector ended) { return _mm_movemask_pd(ended); }
    static Vector stepBack(int ended) {
        switch (ended) {
            case 1:
                return _mm_setr_pd(1.0, 0.0);
            case 2:
                return _mm_setr_pd(0.0, 1.0);
            default:
                return _mm_set1_pd(1.0);
        }
    }
    static Vector sub(Vector a, Vector b) { return _mm_sub_pd(a, b); }
    static Vector clear(Vector mask, Vector v) { return _mm_andnot_pd(mask, v); }
    static void storeAttack(double* to, Vector sums) { _mm_store_sd(to, sums); }
    static void storeRelease(double* to, Vector sums) { _mm_storeh_pd(to, sums); }
    static void storeRows(double (*rows)[2], const V4* attack, const V4* release) {
        const V4 rows02 = _mm256_unpacklo_pd(attack[0], release[0]);
        const V4 rows13 = _mm256_unpackhi_pd(attack[0], release[0]);
        _mm_store_pd(rows[0], _mm256_castpd256_pd128(rows02));
        _mm_store_pd(rows[1], _mm256_castpd256_pd128(rows13));
        _mm_store_pd(rows[2], _mm256_extractf128_pd(rows02, 1));
        _mm_store_pd(rows[3], _mm256_extractf128_pd(rows13, 1));
    }
};

// Frames f to f + 3 of the stage inputs, one row per frame (SumLanes), for four frames a
// vector.
template <int kChannels>
inline void storeStageRows(FourFrames, double (*rows)[2 * kChannels], const V4* attack,
                           const V4* release) {
    SumLanes<kChannels>::storeRows(rows, attack, release);
}

// Per-chunk scratch: what each pass derives per frame for the passes after it, aligned for
// the widest vectors that read it.
template <int kChannels>
struct ChunkScratch {
    alignas(64) double value[kChannels][kChunk];  // guarded, pre-gained, then reduced
    alignas(64) double detector[kChunk];          // largest guarded magnitude
    alignas(64) double peakMagnitude[kChunk];     // largest pre-gained magnitude
    // Per frame, what each window sum adds, in the order of SumLanes.
    alignas(64) double stageIn[kChunk][2 * kChannels];
    alignas(64) double attackPhase[kChunk], releasePhase[kChunk];
    alignas(64) double gateGain[kChunk];  // envelope while gating, else 1
    // One bit per frame: the detector is above the highest level that the gate envelope can
    // ask of it in this chunk (see GateBounds).
    uint64_t surelyRises = 0;
    alignas(64) double attackLevel[kChannels][kChunk], releaseLevel[kChannels][kChunk];  // twice
    alignas(64) double inverse[kChannels][kChunk];  // of the larger level
    // Each channel's noise states before frame k, and after the last frame at kChunk.
    alignas(64) uint32_t noise[kChannels][kChunk + 4];
};

}  // namespace
}  // namespace tolvanexa::avx2
