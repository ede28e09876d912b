// The frames a vector of the loops vectorised across frames holds: four doubles in AVX2
// registers. The chunk pipeline (Avx2ChunkPipeline.h) is written once over such a set of
// lanes; the AVX-512 loop gives it eight frames (avx512/Avx512Lanes.h). Each member is the
// lane form of one operation, or forwards to the lane form of a formula.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "DitherFormula.h"
#include "GuardFormula.h"

namespace tolvanexa::avx2 {
namespace {

using V4 = __m256d;

struct FourFrames {
    static constexpr int kFrames = 4;
    using V = __m256d;
    using Mask = __m256d;    // all ones in the lanes where a comparison holds
    using States = __m128i;  // the frames' noise states, 32 bits each

    static V all(double v) { return _mm256_set1_pd(v); }
    static V zero() { return _mm256_setzero_pd(); }
    static V load(const double* p) { return _mm256_load_pd(p); }
    static V loadUnaligned(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_store_pd(p, v); }
    static V fromFloats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void storeFloats(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    static V fromDoubles(const double* p) { return _mm256_loadu_pd(p); }
    static void storeDoubles(double* p, V v) { _mm256_storeu_pd(p, v); }
    static States states(const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void storeStates(uint32_t* p, States s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), s);
    }

    static V absolute(V v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static Mask greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V select(Mask m, V ifSet, V ifClear) { return _mm256_blendv_pd(ifClear, ifSet, m); }
    static unsigned bits(Mask m) { return unsigned(_mm256_movemask_pd(m)); }
    static constexpr unsigned kAllBits = 0xf;

    static Mask guardKeeps(V magnitude) { return tolvanexa::guardKeeps(magnitude); }
    static V noiseOffsets(States s) { return fourNoiseOffsets(s); }
    static V ditheredSum(V x, States s) { return ditheredSumOfFour(x, s); }
    static unsigned extendedDitherSlowLanes(V sum) {
        return unsigned(tolvanexa::extendedDitherSlowLanes(sum));
    }
};

}  // namespace
}  // namespace tolvanexa::avx2
