// pow for the Windows builds. MinGW-w64's 32-bit runtime computes pow on the x87 unit in
// extended precision, as the calling thread left the unit; its 64-bit runtime rounds integer
// powers to double at each step and takes the others to the x87 unit likewise. Windows and
// hosts built with Microsoft's compiler leave the unit rounding to double precision, our own
// test programs at full precision. Here pow is the long double pow rounded once to double, at
// full precision and rounding to nearest whatever the host left: the bits of the 32-bit
// runtime's pow at full precision, which the 32-bit build has under Wine, at both widths and in
// every host.
#include <cmath>
#include <cstdint>

namespace {

constexpr uint16_t kPrecisionAndRoundingBits = 0x0f00;
constexpr uint16_t kFullPrecisionToNearest = 0x0300;

}  // namespace

extern "C" double pow(double x, double y) {
    // The dither's power of two, once per sample: exact in any precision, so taken directly.
    if (x == 2.0 && y >= -1022.0 && y <= 1023.0) {
        const int n = int(y);
        if (double(n) == y)
            return std::ldexp(1.0, n);
    }
    uint16_t host;
    __asm__ volatile("fnstcw %0" : "=m"(host));
    const uint16_t full = uint16_t((host & ~kPrecisionAndRoundingBits) | kFullPrecisionToNearest);
    __asm__ volatile("fldcw %0" : : "m"(full) : "memory");
    // Rounded to double in memory before the host's setting returns.
    volatile double result = double(powl(x, y));
    __asm__ volatile("fldcw %0" : : "m"(host) : "memory");
    return result;
}
