// The x87 80-bit extended format in software, for targets without an x87: a 64-bit significand
// with its integer bit, rounding to nearest even, and the conversions the FPU makes when it
// takes a double as an operand and stores one. Only what the mono kernel's dither takes
// (ExtendedDitherSum.h): there every operand is a double, the step, or a product of these, so
// exponents stay within a few thousand and the extended range's own overflow and underflow never
// arise; they are not modelled. NaNs follow the FPU: a double enters an operation as a memory
// operand does, a signalling NaN still signalling; of two NaN operands the operation takes the one
// with the larger significand (so a quiet one over a signalling one, and the positive one of two
// equal), and quietens it; an invalid operation gives the negative "indefinite" NaN.
//
// The arithmetic needs a 128-bit integer, which GCC and Clang have on 64-bit targets; 32-bit
// x86 has the x87 and never builds it (core/CMakeLists.txt).
#pragma once

#include <cstdint>

namespace tolvanexa {

class SoftExtended {
public:
    // A positive normal value by its biased exponent field and its significand, integer bit
    // included: the 80-bit format's fields of a constant.
    static constexpr SoftExtended fromFields(uint16_t exponentField, uint64_t significand) {
        return SoftExtended(Kind::finite, false, int32_t(exponentField) - kExponentBias,
                            significand);
    }

    // Exact, as the operand FADD m64 and FMUL m64 take.
    explicit SoftExtended(double value);

    // Rounded to nearest even, as FST m64: once, onto the subnormal grid below the normal range,
    // and to infinity above the largest double. A NaN keeps the high bits of its payload.
    explicit operator double() const;

    // Rounded to 64 bits, nearest even, as FMUL and FADD with precision control at 64 bits.
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator+(SoftExtended a, SoftExtended b);

private:
    enum class Kind : uint8_t { zero, finite, infinity, nan };
    static constexpr int32_t kExponentBias = 16383;

    constexpr SoftExtended(Kind kind, bool negative, int32_t exponent, uint64_t significand)
        : kind_(kind), negative_(negative), exponent_(exponent), significand_(significand) {}

    // The non-zero value (high * 2^64 + low) * 2^(exponent - 127), rounded.
    static SoftExtended rounded(bool negative, int32_t exponent, uint64_t high, uint64_t low);
    // The NaN an operation with at least one NaN operand gives.
    static SoftExtended propagatedNan(SoftExtended a, SoftExtended b);
    static SoftExtended indefinite();

    Kind kind_;
    bool negative_;
    // Finite: the power of two of the integer bit, which is bit 63 of the significand. NaN: the
    // x87 significand, the integer bit, the quiet bit and the payload.
    int32_t exponent_;
    uint64_t significand_;
};

}  // namespace tolvanexa
