// Eight frames to a vector, in AVX-512 registers: the lanes the AVX-512 loop gives the chunk
// pipeline of the loops vectorised across frames (avx2/Avx2ChunkPipeline.h), as FourFrames
// (avx2/Avx2Lanes.h) does for AVX2. Comparisons give mask registers.
#pragma once

#include "Avx512Only.h"

#include <immintrin.h>

#include <cstdint>

#include "DitherFormula.h"
#include "GuardFormula.h"
#include "avx2/Avx2ChunkScratch.h"
#include "avx2/Avx2StageWindows.h"

namespace tolvanexa::avx2 {
namespace {

struct EightFrames {
    static constexpr int kFrames = 8;
    using V = __m512d;
    using Mask = __mmask8;
    using States = __m256i;

    static V all(double v) { return _mm512_set1_pd(v); }
    static V zero() { return _mm512_setzero_pd(); }
    static V load(const double* p) { return _mm512_load_pd(p); }
    static void store(double* p, V v) { _mm512_store_pd(p, v); }
    static V fromFloats(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    static void storeFloats(float* p, V v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
    static V fromDoubles(const double* p) { return _mm512_loadu_pd(p); }
    static void storeDoubles(double* p, V v) { _mm512_storeu_pd(p, v); }
    static States states(const uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void storeStates(uint32_t* p, States s) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), s);
    }

    static V absolute(V v) { return _mm512_abs_pd(v); }
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    static Mask greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static V select(Mask m, V ifSet, V ifClear) { return _mm512_mask_blend_pd(m, ifClear, ifSet); }
    static unsigned bits(Mask m) { return unsigned(m); }
    static constexpr unsigned kAllBits = 0xff;

    static Mask guardKeeps(V magnitude) { return tolvanexa::guardKeeps(magnitude); }
    static V noiseOffsets(States s) { return eightNoiseOffsets(s); }
    static V ditheredSum(V x, States s) { return ditheredSumOfEight(x, s); }
    static unsigned extendedDitherSlowLanes(V sum) {
        return unsigned(tolvanexa::extendedDitherSlowLanes(sum));
    }
};

// The stage inputs of eight frames as rows: the first four frames' and the last four's, each
// as FourFrames lays them out.
template <int kChannels>
inline void storeStageRows(EightFrames, double (*rows)[2 * kChannels], const __m512d* attack,
                           const __m512d* release) {
    V4 low[2][kChannels], high[2][kChannels];
    for (int c = 0; c < kChannels; ++c) {
        low[0][c] = _mm512_castpd512_pd256(attack[c]);
        high[0][c] = _mm512_extractf64x4_pd(attack[c], 1);
        low[1][c] = _mm512_castpd512_pd256(release[c]);
        high[1][c] = _mm512_extractf64x4_pd(release[c], 1);
    }
    SumLanes<kChannels>::storeRows(rows, low[0], low[1]);
    SumLanes<kChannels>::storeRows(rows + 4, high[0], high[1]);
}

// For the eight frames from f, lane k's history moved on by the windows that end in frames
// f + 1 to f + k, indexed by those seven frames' end bits: one byte a lane, widened to the
// permutation's 64-bit indices.
struct EightFrameSteps {
    uint8_t lanes[128][8];
};

constexpr EightFrameSteps eightFrameSteps() {
    EightFrameSteps steps{};
    for (int pattern = 0; pattern < 128; ++pattern) {
        int step = 0;
        for (int k = 0; k < 8; ++k) {
            if (k > 0)
                step += (pattern >> (k - 1)) & 1;
            steps.lanes[pattern][k] = uint8_t(step);
        }
    }
    return steps;
}

alignas(64) constexpr EightFrameSteps kEightFrameSteps = eightFrameSteps();

inline __m512i versionStepsOf(EightFrames, int pattern) {
    return _mm512_cvtepu8_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kEightFrameSteps.lanes[pattern])));
}

// Eight consecutive window values from `from`, each lane moved on by its frame's windows.
inline __m512d steppedValues(EightFrames, const double* from, __m512i steps) {
    return _mm512_permutexvar_pd(steps, _mm512_loadu_pd(from));
}

}  // namespace
}  // namespace tolvanexa::avx2
