// The denormal guard, the first step of every frame: near-zero samples become a tiny positive
// value from the channel's noise state, so no denormal reaches the stages. A non-finite sample
// (an upstream fault) is treated like silence too: passed on, it would poison the window sums
// and mute the channel for several seconds. The scalar form and the lane forms of the loops,
// side by side.
#pragma once

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "EngineConstants.h"
#include "SharedInline.h"

namespace tolvanexa {

// Whether a sample of this magnitude passes unchanged; NaN fails both comparisons.
TOLVANEXA_SHARED_INLINE bool guardKeeps(double magnitude) {
    return magnitude >= kDenormalThreshold && magnitude <= kLargestFinite;
}

#ifdef __SSE2__
// The same per lane, as a mask. "Not below" differs from "at least" only for NaN, which fails
// the second comparison, and takes the constant as its second operand, as SSE2 needs.
TOLVANEXA_SHARED_INLINE __m128d guardKeeps(__m128d magnitude) {
    return _mm_and_pd(_mm_cmpnlt_pd(magnitude, _mm_set1_pd(kDenormalThreshold)),
                      _mm_cmple_pd(magnitude, _mm_set1_pd(kLargestFinite)));
}

#ifdef __AVX2__
TOLVANEXA_SHARED_INLINE __m256d guardKeeps(__m256d magnitude) {
    return _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kDenormalThreshold), _CMP_GE_OQ),
                         _mm256_cmp_pd(magnitude, _mm256_set1_pd(kLargestFinite), _CMP_LE_OQ));
}
#endif

#ifdef __AVX512F__
// Eight lanes, as a mask register's bits.
TOLVANEXA_SHARED_INLINE __mmask8 guardKeeps(__m512d magnitude) {
    return _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kDenormalThreshold), _CMP_GE_OQ) &
           _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kLargestFinite), _CMP_LE_OQ);
}
#endif
#endif

// What replaces a sample the guard does not keep, from the channel's state as a double (exact).
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane guardSubstitute(Lane state) {
    return state * kDenormalSubstituteScale;
}

TOLVANEXA_SHARED_INLINE double guardDenormal(double x, uint32_t state) {
    if (guardKeeps(std::fabs(x)))
        return x;
    return guardSubstitute(double(state));
}

}  // namespace tolvanexa
