// The output of the loops vectorised across frames: the float dither of four samples, the mono
// kernel's extended-precision dither with its x87 fallback, and the three ways samples enter
// and leave a chunk.
#pragma once

#ifndef __AVX2__
#error "AVX2 code: include it only from the files core/CMakeLists.txt builds with -mavx2"
#endif
// Internal linkage throughout, so the linker can never pick one of these AVX2 copies for a
// caller elsewhere.

#include <immintrin.h>

#include <cstdint>

#include "EngineConstants.h"
#include "NoiseSource.h"
#include "WideLanes.h"

namespace tolvanexa::wide {
namespace {

// kDitherStep * pow(2, e + 62) for frexp's exponent e of each float (given widened back to
// double), and e = 0 for zero, infinity and NaN. The power of two only moves the exponent
// field of kDitherStep: by the float's field less 960. One added to the field turns zero into
// 1 and the all-ones field of infinity and NaN into the sign bit, so a single comparison finds
// both. Scaling is exact here, so an offset taken with this one product has the bits of the
// step product scaled by the power of two.
inline V4 ditherStep(V4 roundedToFloat) {
    const __m256i field =
        _mm256_and_si256(_mm256_castpd_si256(roundedToFloat), _mm256_set1_epi64x(0x7ffll << 52));
    const __m256i next = _mm256_add_epi64(field, _mm256_set1_epi64x(1ll << 52));
    const __m256i finiteNonZero = _mm256_cmpgt_epi64(next, _mm256_set1_epi64x(1ll << 52));
    const __m256i moved = _mm256_add_epi64(
        next, _mm256_add_epi64(_mm256_castpd_si256(all(kDitherStep)),
                               _mm256_set1_epi64x(
                                   -(int64_t(kDoubleExponentBias - kDitherExponentOffset) << 52))));
    return _mm256_blendv_pd(all(kDitherStep * kDitherScaleOfZeroExponent),
                            _mm256_castsi256_pd(moved), _mm256_castsi256_pd(finiteNonZero));
}

// The stereo float entry's dither before its rounding to float: x plus the offset that the
// advanced noise states and each sample's own exponent give.
inline V4 ditheredSum(V4 x, __m128i noise) {
    const V4 step = ditherStep(_mm256_cvtps_pd(_mm256_cvtpd_ps(x)));
    return _mm256_add_pd(x, _mm256_mul_pd(noiseMinusMidpoint(noise), step));
}

// The mono kernel's dither of four lanes. The offset and the sum are taken in double precision
// first; that sum lies within three units in its last place of the x87 extended one, so
// wherever it is further than that from halfway between two floats, both round to the same
// float. Lanes that come that close (about one in ten million), or leave the normal float
// range, take the x87 path.
inline void storeExtendedDither(float* p, V4 x, __m128i noise) {
    const V4 sum = ditheredSum(x, noise);
    const __m256i bits = _mm256_castpd_si256(sum);
    // The 29 bits a float drops, within 16 of the halfway pattern.
    const __m256i fromHalfway =
        _mm256_sub_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(0x1fffffff)),
                         _mm256_set1_epi64x(0x10000000 - 16));
    const __m256i nearHalfway =
        _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), fromHalfway),
                            _mm256_cmpgt_epi64(_mm256_set1_epi64x(33), fromHalfway));
    // Magnitudes from 2^-125 below 2^127, where floats are normal and finite.
    const __m256i field = _mm256_srli_epi64(_mm256_slli_epi64(bits, 1), 53);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 - 125), field),
                        _mm256_cmpgt_epi64(field, _mm256_set1_epi64x(1023 + 126)));
    _mm_storeu_ps(p, _mm256_cvtpd_ps(sum));
    const int slow = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(nearHalfway, outside)));
    if (slow == 0)
        return;
    alignas(32) double value[4];
    alignas(16) uint32_t state[4];
    _mm256_store_pd(value, x);
    _mm_store_si128(reinterpret_cast<__m128i*>(state), noise);
    for (int i = 0; i < 4; ++i)
        if (slow & (1 << i))
            p[i] = ditherToFloatExtendedAdvanced(value[i], state[i]);
}

// How samples enter the loop and leave it: the stereo float entry with its dither, the
// stereo double entry without, and the mono kernel with its extended-precision dither.
struct FloatDither {
    using Sample = float;
    static V4 load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(float* p, V4 x, __m128i noise) {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(ditheredSum(x, noise)));
    }
};

struct NoDither {
    using Sample = double;
    static V4 load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V4 x, __m128i) { _mm256_storeu_pd(p, x); }
};

struct ExtendedDither {
    using Sample = float;
    static V4 load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(float* p, V4 x, __m128i noise) { storeExtendedDither(p, x, noise); }
};

}  // namespace
}  // namespace tolvanexa::wide
