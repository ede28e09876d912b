// Included first by every header of the AVX-512 loop, as Avx2Only.h is by the AVX2 one: its
// code has internal linkage throughout, so no caller elsewhere can be linked to it.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512BW__) || \
    !defined(__AVX512VL__)
#error "AVX-512 code: include it only from the files core/CMakeLists.txt builds with -mavx512*"
#endif
