// The constants of the frame arithmetic, named once for every loop. Their values, and the
// rounding of the literals, are part of the output bits.
#pragma once

#include <cfloat>
#include <cstdint>

namespace tolvanexa {

// Sample rate: the double nearest 1/44100, multiplied rather than divided so 44100 Hz gives
// exactly 1.
inline constexpr double kInverseOf44100 = 2.2675736961451248e-05;

// The stages' per-sample phase steps never fall below these.
inline constexpr double kReleaseRateFloor = 0.00001;
inline constexpr double kAttackRateFloor = 0.0001;

// Guard: a magnitude below the threshold or above the largest finite double is replaced by
// the channel's noise state times the substitute scale.
inline constexpr double kDenormalThreshold = 1.18e-23;
inline constexpr double kDenormalSubstituteScale = 1.18e-17;
inline constexpr double kLargestFinite = 1.7976931348623157e308;

// Dither: (state - midpoint) * step, scaled by 2^(e + offset) for frexp's exponent e of the
// sample rounded to float.
inline constexpr double kNoiseMidpoint = 2147483647.0;
inline constexpr double kDitherStep = 5.5e-36;
// The mono kernel's form takes the step as the x87 extended value nearest it, not the double
// widened: 5.5e-36L where long double is that format, and its fields for the software form.
inline constexpr uint16_t kDitherStepExtendedExponentField = 0x3f89;
inline constexpr uint64_t kDitherStepExtendedSignificand = 0xe9f1b252f0fee9e2;
#if LDBL_MANT_DIG == 64
inline constexpr long double kDitherStepExtended = 5.5e-36L;
#endif
inline constexpr int kDitherExponentOffset = 62;

// The dither's power of two for e = 0 (zero, infinity and NaN), and the exponent field's bias
// the loops that build it from bits start from.
inline constexpr double kDitherScaleOfZeroExponent = double(uint64_t(1) << kDitherExponentOffset);
inline constexpr int kDoubleExponentBias = 1023;

}  // namespace tolvanexa
