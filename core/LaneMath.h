// The few operations whose rule the formulas depend on, for each lane type the loops take:
// double, two lanes of SSE2 (__m128d) and, in the files built with AVX2, four (__m256d).
// Arithmetic itself is written with the operators, which GCC and Clang apply lane by lane with
// each lane rounded exactly as the scalar operation; these helpers keep the library's rules
// for NaN that the vector instructions do not. The vector forms exist where the target has
// the instructions (SSE2 on every x86 target, AVX2 in the files built for it), so the scalar
// forms alone build anywhere.
#pragma once

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "SharedInline.h"

namespace tolvanexa::lanes {

// std::fmax(a, b): a unless b is greater or a is NaN, b when only a is NaN. Spelled out, since
// a call to fmax is a call in every loop. Same as the C library's for every input the levels
// take (they are never -0, where C lets fmax answer either zero).
TOLVANEXA_SHARED_INLINE double fmaxLike(double a, double b) {
    return a > b || b != b ? a : b;
}
// std::fmin(a, 1): a NaN answers 1.
TOLVANEXA_SHARED_INLINE double fminOne(double a) {
    return a < 1.0 ? a : 1.0;
}
TOLVANEXA_SHARED_INLINE double inverseIfPositive(double a) {
    return a > 0.0 ? 1.0 / a : a;
}
// fmax(0, a) for an a that is never -0: 0 for a NaN, as fmax gives.
TOLVANEXA_SHARED_INLINE double positivePart(double a) {
    return a > 0.0 ? a : 0.0;
}

#ifdef __SSE2__
TOLVANEXA_SHARED_INLINE __m128d broadcast(double v) {
    return _mm_set1_pd(v);
}
TOLVANEXA_SHARED_INLINE __m128d absolute(__m128d v) {
    return _mm_andnot_pd(_mm_set1_pd(-0.0), v);
}
TOLVANEXA_SHARED_INLINE __m128d select(__m128d mask, __m128d ifSet, __m128d ifClear) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}
// minpd answers its second operand for a NaN, as fmin(a, 1) does.
TOLVANEXA_SHARED_INLINE __m128d fminOne(__m128d a) {
    return _mm_min_pd(a, _mm_set1_pd(1.0));
}
// maxpd answers its second operand unless the first is greater, as the comparison does.
TOLVANEXA_SHARED_INLINE __m128d positivePart(__m128d a) {
    return _mm_max_pd(a, _mm_setzero_pd());
}
#endif

#ifdef __AVX2__
TOLVANEXA_SHARED_INLINE __m256d fminOne(__m256d a) {
    return _mm256_min_pd(a, _mm256_set1_pd(1.0));
}
#endif

#ifdef __AVX512F__
TOLVANEXA_SHARED_INLINE __m512d fminOne(__m512d a) {
    return _mm512_min_pd(a, _mm512_set1_pd(1.0));
}
#endif

}  // namespace tolvanexa::lanes
