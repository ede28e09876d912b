// The mono kernel's dither sum, taken in x87 extended precision. Where long double is the x87
// format (x86) the FPU takes it; elsewhere long double is double (Apple's arm64) or quad
// (Linux on aarch64), and SoftExtended takes the same steps with the same bits.
#pragma once

#include <cfloat>
#include <cstdint>

#include "EngineConstants.h"
#include "SharedInline.h"
#include "SoftExtended.h"

namespace tolvanexa {

inline constexpr SoftExtended kDitherStepSoftExtended =
    SoftExtended::fromFields(kDitherStepExtendedExponentField, kDitherStepExtendedSignificand);

// The offset and the sum in Extended, long double or SoftExtended, each step rounded to its 64
// bits: double(state) - kNoiseMidpoint (exact) times the step, then times the power of two,
// then added to the sample. Rounded to double before the caller rounds to float.
template <class Extended>
TOLVANEXA_SHARED_INLINE double extendedDitheredSumIn(Extended step, double x, double scale,
                                                     uint32_t advancedState) {
    const Extended scaled = Extended(double(advancedState) - kNoiseMidpoint) * step;
    const Extended offset = scaled * Extended(scale);
    return double(Extended(x) + offset);
}

TOLVANEXA_SHARED_INLINE double extendedDitheredSum(double x, double scale, uint32_t advancedState) {
#if LDBL_MANT_DIG == 64
    return extendedDitheredSumIn(kDitherStepExtended, x, scale, advancedState);
#else
    return extendedDitheredSumIn(kDitherStepSoftExtended, x, scale, advancedState);
#endif
}

}  // namespace tolvanexa
