// Two-lane helpers of the SSE2 loops beside LaneMath.h's: lanes in and out and the rounding
// through float. SSE2 computes each lane exactly as the scalar operation would.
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

// The sample rounded to float and widened back, in both lanes.
inline __m128d roundThroughFloat(__m128d v) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

}  // namespace tolvanexa::lanes
