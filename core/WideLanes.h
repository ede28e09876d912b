// Four-lane double helpers for the loops vectorised across frames.
#pragma once

#ifndef __AVX2__
#error "AVX2 code: include it only from the files core/CMakeLists.txt builds with -mavx2"
#endif
// Internal linkage throughout, so the linker can never pick one of these AVX2 copies for a
// caller elsewhere.

#include <immintrin.h>

#include <cstdint>

#include "EngineConstants.h"

namespace tolvanexa::wide {
namespace {

using V4 = __m256d;

inline V4 all(double v) {
    return _mm256_set1_pd(v);
}
inline V4 absolute(V4 v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

inline __m128i fourStates(const uint32_t* states) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(states));
}

// double(state) - kNoiseMidpoint for four unsigned states, exact.
inline V4 noiseMinusMidpoint(__m128i states) {
    const __m128i flipped = _mm_xor_si128(states, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), all(1.0));
}

}  // namespace
}  // namespace tolvanexa::wide
