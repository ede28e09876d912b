// The bit pattern of a sample, for comparisons that must tell every NaN, -0 and rounding apart.
#pragma once

#include <cstdint>
#include <cstring>

namespace testing_support {

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace testing_support
