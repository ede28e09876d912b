// Marks the small helpers that the loops compiled for wider instruction sets (avx2/Avx2Loops.cpp)
// share with every other loop. They are always inlined: an out-of-line copy built in that file
// could be the one the linker keeps for every caller, and would then fault on processors
// without those instructions.
#pragma once

#define TOLVANEXA_SHARED_INLINE inline __attribute__((always_inline))
