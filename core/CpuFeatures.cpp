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

uint64_t extendedControlRegister0() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t(high) << 32 | low;
}

}  // namespace

bool cpuHasAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    if ((ecx & (kOsxsaveBit | kAvxBit)) != (kOsxsaveBit | kAvxBit))
        return false;
    if ((extendedControlRegister0() & kXmmYmmState) != kXmmYmmState)
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & kAvx2Bit) != 0;
}

}  // namespace tolvanexa
