// Four-lane double helpers for the loops vectorised across frames.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "EngineConstants.h"

namespace tolvanexa::avx2 {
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

}  // namespace
}  // namespace tolvanexa::avx2
