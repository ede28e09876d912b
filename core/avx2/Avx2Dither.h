// The output of the loops vectorised across frames: the float dither of four samples, the mono
// kernel's extended-precision dither with its x87 fallback, and the three ways samples enter
// and leave a chunk.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "Avx2Lanes.h"
#include "DitherFormula.h"
#include "EngineConstants.h"
#include "NoiseSource.h"

namespace tolvanexa::avx2 {
namespace {

// The mono kernel's dither of four lanes: the offset and the sum are taken in double precision
// first, and only the lanes that come near halfway between two floats (about one in ten
// million) or leave the normal float range take the x87 path (DitherFormula.h says why).
inline void storeExtendedDither(float* p, V4 x, __m128i noise) {
    const V4 sum = ditheredSumOfFour(x, noise);
    _mm_storeu_ps(p, _mm256_cvtpd_ps(sum));
    const int slow = extendedDitherSlowLanes(sum);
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
        _mm_storeu_ps(p, _mm256_cvtpd_ps(ditheredSumOfFour(x, noise)));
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
}  // namespace tolvanexa::avx2
