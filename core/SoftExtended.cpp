#include "SoftExtended.h"

#include <cstring>
#include <utility>

namespace tolvanexa {

namespace {

// Products and aligned sums; the compilers' own type, which -Wpedantic does not know.
__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
constexpr uint64_t kQuietBit = uint64_t(1) << 62;
constexpr uint64_t kDoubleFractionMask = (uint64_t(1) << 52) - 1;
constexpr uint64_t kDoubleInfinityBits = uint64_t(0x7ff) << 52;
constexpr int kDoubleExponentBias = 1023;
// The bits a double's significand lacks of the extended one.
constexpr int kDroppedForDouble = 11;

int leadingZeros(Wide value) {  // value != 0
    const uint64_t high = uint64_t(value >> 64);
    return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(uint64_t(value));
}

// value >> shift, with every bit shifted out folded into the lowest bit kept. A sum keeps 63
// bits below its rounding point, so the folded bit only tells a value just off halfway from
// one exactly there, which is all rounding to nearest needs of it.
Wide shiftedRightSticky(Wide value, int64_t shift) {
    if (shift == 0)
        return value;
    if (shift >= 128)
        return value != 0;
    return (value >> shift) | Wide((value << (128 - shift)) != 0);
}

// value / 2^shift rounded to nearest even, for shift >= 1.
uint64_t roundedShiftRight(uint64_t value, int shift) {
    if (shift > 64)
        return 0;  // below half a unit
    if (shift == 64)
        return value > kIntegerBit ? 1 : 0;  // half a unit is 2^63
    const uint64_t kept = value >> shift;
    const uint64_t rest = value & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    return kept + (rest > half || (rest == half && (kept & 1) != 0));
}

double doubleOfBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

SoftExtended::SoftExtended(double value) : SoftExtended(Kind::zero, false, 0, 0) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    negative_ = (bits >> 63) != 0;
    const int field = int(bits >> 52) & 0x7ff;
    const uint64_t fraction = bits & kDoubleFractionMask;
    if (field != 0) {  // normal, infinite or NaN (quiet or signalling as it came)
        kind_ = field != 0x7ff ? Kind::finite : fraction == 0 ? Kind::infinity : Kind::nan;
        exponent_ = field - kDoubleExponentBias;
        significand_ = kIntegerBit | fraction << kDroppedForDouble;
    } else if (fraction != 0) {  // subnormal: normal in the extended format
        const int shift = __builtin_clzll(fraction);
        kind_ = Kind::finite;
        exponent_ = 1 - kDoubleExponentBias - 52 + 63 - shift;
        significand_ = fraction << shift;
    }
}

SoftExtended::operator double() const {
    const uint64_t sign = uint64_t(negative_) << 63;
    switch (kind_) {
        case Kind::zero:
            return doubleOfBits(sign);
        case Kind::infinity:
            return doubleOfBits(sign | kDoubleInfinityBits);
        case Kind::nan:  // the quiet bit and the payload's high bits
            return doubleOfBits(sign | kDoubleInfinityBits |
                                ((significand_ >> kDroppedForDouble) & kDoubleFractionMask));
        case Kind::finite:
            break;
    }
    const int64_t field = int64_t(exponent_) + kDoubleExponentBias;
    if (field >= 0x7ff)
        return doubleOfBits(sign | kDoubleInfinityBits);
    // A normal result's integer bit carries into the field, one past its stored value, as does
    // a rounding up to the next power of two, past the largest double to infinity; a subnormal
    // one rounds to the grid of 2^-1074 and may round up to the smallest normal.
    const uint64_t magnitude =
        field >= 1
            ? (uint64_t(field - 1) << 52) + roundedShiftRight(significand_, kDroppedForDouble)
            : roundedShiftRight(significand_, int(kDroppedForDouble + 1 - field));
    return doubleOfBits(sign | magnitude);
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
    using Kind = SoftExtended::Kind;
    if (a.kind_ == Kind::nan || b.kind_ == Kind::nan)
        return SoftExtended::propagatedNan(a, b);
    const bool negative = a.negative_ != b.negative_;
    if (a.kind_ == Kind::infinity || b.kind_ == Kind::infinity) {
        if (a.kind_ == Kind::zero || b.kind_ == Kind::zero)
            return SoftExtended::indefinite();
        return SoftExtended(Kind::infinity, negative, 0, kIntegerBit);
    }
    if (a.kind_ == Kind::zero || b.kind_ == Kind::zero)
        return SoftExtended(Kind::zero, negative, 0, 0);
    // Two significands in [2^63, 2^64) give a product in [2^126, 2^128).
    const Wide product = Wide(a.significand_) * b.significand_;
    return SoftExtended::rounded(negative, a.exponent_ + b.exponent_ + 1, uint64_t(product >> 64),
                                 uint64_t(product));
}

SoftExtended operator+(SoftExtended a, SoftExtended b) {
    using Kind = SoftExtended::Kind;
    if (a.kind_ == Kind::nan || b.kind_ == Kind::nan)
        return SoftExtended::propagatedNan(a, b);
    if (a.kind_ == Kind::infinity) {
        if (b.kind_ == Kind::infinity && a.negative_ != b.negative_)
            return SoftExtended::indefinite();
        return a;
    }
    if (b.kind_ == Kind::infinity)
        return b;
    if (b.kind_ == Kind::zero) {  // zeros of opposite signs sum to +0 when rounding to nearest
        if (a.kind_ == Kind::zero)
            return SoftExtended(Kind::zero, a.negative_ && b.negative_, 0, 0);
        return a;
    }
    if (a.kind_ == Kind::zero)
        return b;
    if (a.exponent_ < b.exponent_ ||
        (a.exponent_ == b.exponent_ && a.significand_ < b.significand_))
        std::swap(a, b);
    // The larger magnitude's significand at bits 126 to 63, bit 127 free for a carry, and the
    // smaller one aligned to it: exact up to a shift of 63, sticky beyond.
    const Wide larger = Wide(a.significand_) << 63;
    const Wide smaller =
        shiftedRightSticky(Wide(b.significand_) << 63, int64_t(a.exponent_) - b.exponent_);
    Wide sum;
    if (a.negative_ == b.negative_) {
        sum = larger + smaller;
    } else if (larger == smaller) {
        return SoftExtended(Kind::zero, false, 0, 0);  // exact cancellation: +0
    } else {
        sum = larger - smaller;
    }
    return SoftExtended::rounded(a.negative_, a.exponent_ + 1, uint64_t(sum >> 64), uint64_t(sum));
}

SoftExtended SoftExtended::rounded(bool negative, int32_t exponent, uint64_t high, uint64_t low) {
    Wide value = Wide(high) << 64 | low;
    const int shift = leadingZeros(value);
    value <<= shift;
    uint64_t kept = uint64_t(value >> 64);
    const uint64_t rest = uint64_t(value);
    const uint64_t half = uint64_t(1) << 63;
    exponent -= shift;
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        if (++kept == 0) {  // rounded up to the next power of two
            kept = kIntegerBit;
            ++exponent;
        }
    }
    return SoftExtended(Kind::finite, negative, exponent, kept);
}

SoftExtended SoftExtended::propagatedNan(SoftExtended a, SoftExtended b) {
    // The quiet bit makes a quiet NaN's significand the larger of a quiet and a signalling one.
    SoftExtended chosen = b;
    if (b.kind_ != Kind::nan ||
        (a.kind_ == Kind::nan &&
         (a.significand_ > b.significand_ || (a.significand_ == b.significand_ && !a.negative_))))
        chosen = a;
    chosen.significand_ |= kQuietBit;
    return chosen;
}

SoftExtended SoftExtended::indefinite() {
    return SoftExtended(Kind::nan, true, 0, kIntegerBit | kQuietBit);
}

}  // namespace tolvanexa
