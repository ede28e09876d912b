// What the processor and the operating system let the frame loops use.
#pragma once

namespace tolvanexa {

// True where the processor has AVX2 and the operating system saves the YMM registers across
// context switches. Any thread; asks the processor each time (callers keep the answer).
bool cpuHasAvx2();

// True where the processor has AVX-512 F, DQ, BW and VL besides AVX2, and the operating system
// saves the mask and 512-bit registers too.
bool cpuHasAvx512();

}  // namespace tolvanexa
