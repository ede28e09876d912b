// Two-lane helpers of the SSE2 loops beside LaneMath.h's: the lanes read out. SSE2 computes
// each lane exactly as the scalar operation would.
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

}  // namespace tolvanexa::lanes
