// Asks CPUID directly rather than through the compiler's processor model, which is not part of
// every runtime the component links (the macOS one has none).
#include "CpuFeatures.h"

#include <cpuid.h>

#include <cstdint>

namespace tolvanexa {

namespace {

constexpr unsigned kOsxsaveBit = 1u << 27;  // CPUID 1, ECX: XGETBV usable
constexpr unsigned kAvxBit = 1u << 28;      // CPUID 1, ECX
constexpr unsigned kAvx2Bit = 1u << 5;      // CPUID 7 sub-leaf 0, EBX
constexpr uint64_t kXmmYmmState = 0x6;      // XCR0 bits 1 and 2: SSE and AVX state saved
// CPUID 7 sub-leaf 0, EBX: AVX-512 F, DQ, BW and VL.
constexpr unsigned kAvx512Bits = 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;
constexpr uint64_t kZmmState = 0xe0;  // XCR0 bits 5 to 7: mask registers and all 512 bits

uint64_t extendedControlRegister0() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t(high) << 32 | low;
}

// CPUID 7's EBX where the operating system saves the given XCR0 state, else 0.
unsigned extendedFeaturesWithState(uint64_t state) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    if ((ecx & (kOsxsaveBit | kAvxBit)) != (kOsxsaveBit | kAvxBit))
        return 0;
    if ((extendedControlRegister0() & state) != state)
        return 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return 0;
    return ebx;
}

}  // namespace

bool cpuHasAvx2() {
    return (extendedFeaturesWithState(kXmmYmmState) & kAvx2Bit) != 0;
}

bool cpuHasAvx512() {
    const unsigned needed = kAvx2Bit | kAvx512Bits;
    return (extendedFeaturesWithState(kXmmYmmState | kZmmState) & needed) == needed;
}

}  // namespace tolvanexa
