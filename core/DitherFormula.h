// The output dither, the last step of every frame: an offset below one unit in the last place
// of the sample's own exponent, (state - midpoint) * step * 2^(e + offset) for frexp's
// exponent e of the sample rounded to float, added before the rounding. The scalar forms and
// the lane forms of the loops, side by side; the power of two comes from pow in the scalar
// entries and from the exponent bits in the loops, which is the same value. The mono kernel's
// extended-precision sum is in ExtendedDitherSum.h.
#pragma once

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "EngineConstants.h"
#include "LaneMath.h"
#include "SharedInline.h"

namespace tolvanexa {

// The power of two for frexp's exponent of the sample rounded to float.
TOLVANEXA_SHARED_INLINE double ditherScaleOf(int frexpExponent) {
    return std::pow(2.0, double(frexpExponent + kDitherExponentOffset));
}

// The sample plus its offset, given the power of two and double(state) - kNoiseMidpoint of the
// advanced state. Lane is double or __m128d.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane ditheredSum(Lane x, Lane scale, Lane noiseOffset) {
    return x + scale * (noiseOffset * kDitherStep);
}

// Where the mono kernel's dither may be taken in double precision: the double sum lies within
// three units in its last place of the x87 extended one, so wherever it is further than that
// from halfway between two floats, both round to the same float. Lanes whose sum has the 29
// bits a float drops within kNearHalfwayBits of the halfway pattern, or whose magnitude leaves
// 2^-125 to 2^127 (where floats are normal and finite), take the x87 form instead.
constexpr uint32_t kDroppedBitsMask = 0x1fffffff;
constexpr uint32_t kHalfwayPattern = 0x10000000;
constexpr uint32_t kNearHalfwayBits = 16;
constexpr int kLowestFastExponentField = kDoubleExponentBias - 125;
constexpr int kHighestFastExponentField = kDoubleExponentBias + 126;

#ifdef __SSE2__
// double(state) - kNoiseMidpoint for the unsigned states in the low two 32-bit lanes, exact:
// the signed view of state ^ 2^31 is state - 2^31.
TOLVANEXA_SHARED_INLINE __m128d twoNoiseOffsets(__m128i states) {
    const __m128i flipped = _mm_xor_si128(states, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm_add_pd(_mm_cvtepi32_pd(flipped), _mm_set1_pd(1.0));
}

// The loops' form: kDitherStep times the power of two, for samples rounded to float and widened
// back, so that the offset takes one product instead of two. The power of two only moves the
// exponent field of kDitherStep: by the float's field less 960. One added to the field turns
// zero into 1 and the all-ones field of infinity and NaN into the sign bit, so a single
// comparison finds both. Scaling is exact here, so an offset taken with this one product has
// the bits of the step product scaled by the power of two.
constexpr int64_t kDitherFieldOne = int64_t(1) << 52;
constexpr int64_t kDitherStepFieldShift =
    -(int64_t(kDoubleExponentBias - kDitherExponentOffset) << 52);

// Two lanes. SSE2 has no 64-bit comparison; the field plus one sits in the high 32 bits of
// each lane, whose low 32 bits are zero, so the comparison of the high halves decides.
TOLVANEXA_SHARED_INLINE __m128d scaledDitherSteps(__m128d roundedToFloat) {
    const __m128i field =
        _mm_and_si128(_mm_castpd_si128(roundedToFloat), _mm_set1_epi64x(0x7ffll << 52));
    const __m128i next = _mm_add_epi64(field, _mm_set1_epi64x(kDitherFieldOne));
    const __m128i finiteNonZero = _mm_shuffle_epi32(
        _mm_cmpgt_epi32(next, _mm_set1_epi64x(kDitherFieldOne)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i moved =
        _mm_add_epi64(next, _mm_add_epi64(_mm_castpd_si128(_mm_set1_pd(kDitherStep)),
                                          _mm_set1_epi64x(kDitherStepFieldShift)));
    return lanes::select(_mm_castsi128_pd(finiteNonZero), _mm_castsi128_pd(moved),
                         _mm_set1_pd(kDitherStep * kDitherScaleOfZeroExponent));
}

// ditheredSum of two samples, given double(state) - kNoiseMidpoint of their advanced states.
TOLVANEXA_SHARED_INLINE __m128d ditheredSumOfTwo(__m128d x, __m128d noiseOffsets) {
    const __m128d step = scaledDitherSteps(_mm_cvtps_pd(_mm_cvtpd_ps(x)));
    return _mm_add_pd(x, _mm_mul_pd(noiseOffsets, step));
}

// The mono kernel's dither of two samples taken as ditheredSumOfTwo in double precision.
// Answers the lanes (bit 0 low, bit 1 high) that must take the x87 form
// (ditherToFloatExtendedAdvanced). SSE2 compares 32-bit halves: the 29 bits a float drops sit
// in the low half of each lane, the exponent field in the high half.
TOLVANEXA_SHARED_INLINE int extendedDitherSlowLanes(__m128d sum) {
    const __m128i bits = _mm_castpd_si128(sum);
    const __m128i fromHalfway =
        _mm_sub_epi32(_mm_and_si128(bits, _mm_set1_epi32(int(kDroppedBitsMask))),
                      _mm_set1_epi32(int(kHalfwayPattern - kNearHalfwayBits)));
    const __m128i nearHalfway = _mm_andnot_si128(
        _mm_cmpgt_epi32(_mm_setzero_si128(), fromHalfway),
        _mm_cmpgt_epi32(_mm_set1_epi32(int(2 * kNearHalfwayBits + 1)), fromHalfway));
    const __m128i field = _mm_srli_epi32(_mm_slli_epi32(bits, 1), 21);
    const __m128i outside =
        _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(kLowestFastExponentField), field),
                     _mm_cmpgt_epi32(field, _mm_set1_epi32(kHighestFastExponentField)));
    const int near = _mm_movemask_ps(_mm_castsi128_ps(nearHalfway));  // low halves: bits 0, 2
    const int out = _mm_movemask_ps(_mm_castsi128_ps(outside));       // high halves: bits 1, 3
    const int lanes = (near & 0x5) | ((out >> 1) & 0x5);
    return (lanes & 1) | (lanes >> 1);
}

#ifdef __AVX2__
// double(state) - kNoiseMidpoint for four unsigned states, exact.
TOLVANEXA_SHARED_INLINE __m256d fourNoiseOffsets(__m128i states) {
    const __m128i flipped = _mm_xor_si128(states, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(1.0));
}

// Four lanes, as the two above.
TOLVANEXA_SHARED_INLINE __m256d scaledDitherSteps(__m256d roundedToFloat) {
    const __m256i field =
        _mm256_and_si256(_mm256_castpd_si256(roundedToFloat), _mm256_set1_epi64x(0x7ffll << 52));
    const __m256i next = _mm256_add_epi64(field, _mm256_set1_epi64x(kDitherFieldOne));
    const __m256i finiteNonZero = _mm256_cmpgt_epi64(next, _mm256_set1_epi64x(kDitherFieldOne));
    const __m256i moved =
        _mm256_add_epi64(next, _mm256_add_epi64(_mm256_castpd_si256(_mm256_set1_pd(kDitherStep)),
                                                _mm256_set1_epi64x(kDitherStepFieldShift)));
    return _mm256_blendv_pd(_mm256_set1_pd(kDitherStep * kDitherScaleOfZeroExponent),
                            _mm256_castsi256_pd(moved), _mm256_castsi256_pd(finiteNonZero));
}

// ditheredSum of four samples, given their advanced states.
TOLVANEXA_SHARED_INLINE __m256d ditheredSumOfFour(__m256d x, __m128i advancedStates) {
    const __m256d step = scaledDitherSteps(_mm256_cvtps_pd(_mm256_cvtpd_ps(x)));
    return _mm256_add_pd(x, _mm256_mul_pd(fourNoiseOffsets(advancedStates), step));
}

// extendedDitherSlowLanes of four sums, one bit per lane.
TOLVANEXA_SHARED_INLINE int extendedDitherSlowLanes(__m256d sum) {
    const __m256i bits = _mm256_castpd_si256(sum);
    const __m256i fromHalfway =
        _mm256_sub_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(kDroppedBitsMask)),
                         _mm256_set1_epi64x(kHalfwayPattern - kNearHalfwayBits));
    const __m256i nearHalfway = _mm256_andnot_si256(
        _mm256_cmpgt_epi64(_mm256_setzero_si256(), fromHalfway),
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * kNearHalfwayBits + 1), fromHalfway));
    const __m256i field = _mm256_srli_epi64(_mm256_slli_epi64(bits, 1), 53);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(kLowestFastExponentField), field),
                        _mm256_cmpgt_epi64(field, _mm256_set1_epi64x(kHighestFastExponentField)));
    return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(nearHalfway, outside)));
}
#endif
#endif

}  // namespace tolvanexa
