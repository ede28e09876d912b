// Two-lane helpers of the SSE2 loops beside LaneMath.h's: lanes in and out, the noise step and
// the dither's power of two. SSE2 computes each lane exactly as the scalar operation would;
// where a scalar library call has its own rule (frexp of zero or infinity) the helper
// reproduces it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "LaneMath.h"

namespace tolvanexa::lanes {

inline double low(__m128d v) {
    return _mm_cvtsd_f64(v);
}
inline double high(__m128d v) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// Two noise states in the low two 32-bit lanes.
inline __m128i advanceNoise(__m128i s) {
    s = _mm_xor_si128(s, _mm_slli_epi32(s, 13));
    s = _mm_xor_si128(s, _mm_srli_epi32(s, 17));
    return _mm_xor_si128(s, _mm_slli_epi32(s, 5));
}

// (double) state - kNoiseMidpoint for each unsigned state, exact: the signed view of
// state ^ 2^31 is state - 2^31.
inline __m128d noiseMinusMidpoint(__m128i s) {
    const __m128i flipped = _mm_xor_si128(s, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm_add_pd(_mm_cvtepi32_pd(flipped), _mm_set1_pd(1.0));
}

// pow(2, e + 62) where e is frexp's exponent of each float: read off the exponent field of
// the float widened to double (float subnormals are normal doubles); zero, infinity and NaN
// have e = 0.
inline __m128d ditherScale(__m128d roundedToFloat) {
    const __m128i field =
        _mm_and_si128(_mm_srli_epi64(_mm_castpd_si128(roundedToFloat), 52), _mm_set1_epi64x(0x7ff));
    // The field sits in the low dword of each 64-bit lane; spread each compare over its lane.
    const __m128i isZero =
        _mm_shuffle_epi32(_mm_cmpeq_epi32(field, _mm_setzero_si128()), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i isMax =
        _mm_shuffle_epi32(_mm_cmpeq_epi32(field, _mm_set1_epi64x(0x7ff)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i special = _mm_or_si128(isZero, isMax);
    // e = field - 1022, and the biased exponent of 2^(e + 62) is e + 62 + 1023 = field + 63.
    const __m128i biased =
        _mm_or_si128(_mm_and_si128(special, _mm_set1_epi64x(1085)),
                     _mm_andnot_si128(special, _mm_add_epi64(field, _mm_set1_epi64x(63))));
    return _mm_castsi128_pd(_mm_slli_epi64(biased, 52));
}

// The sample rounded to float and widened back, in both lanes.
inline __m128d roundThroughFloat(__m128d v) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

}  // namespace tolvanexa::lanes
