// Per-channel 32-bit noise state, which the denormal guard (GuardFormula.h) takes its substitute
// from, and the output dither's scalar entries (their formula in DitherFormula.h).
#pragma once

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "EngineConstants.h"
#include "SharedInline.h"

namespace tolvanexa {

// Draws from the C library's rand(); never seeds it. Called while an instance is built or reset.
uint32_t seedNoiseState();

// One xorshift step (13, 17, 5), the only way the state ever moves.
TOLVANEXA_SHARED_INLINE constexpr uint32_t advanceNoiseState(uint32_t state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

#ifdef __SSE2__
// The same step on the states in each 32-bit lane, for the loops that keep them in vectors.
TOLVANEXA_SHARED_INLINE __m128i advanceNoiseStates(__m128i states) {
    states = _mm_xor_si128(states, _mm_slli_epi32(states, 13));
    states = _mm_xor_si128(states, _mm_srli_epi32(states, 17));
    return _mm_xor_si128(states, _mm_slli_epi32(states, 5));
}

#ifdef __AVX2__
TOLVANEXA_SHARED_INLINE __m256i advanceNoiseStates(__m256i states) {
    states = _mm256_xor_si256(states, _mm256_slli_epi32(states, 13));
    states = _mm256_xor_si256(states, _mm256_srli_epi32(states, 17));
    return _mm256_xor_si256(states, _mm256_slli_epi32(states, 5));
}
#endif
#endif

// Adds an offset below one unit in the last place of the sample's own exponent, then rounds
// to float. Advances the state once.
float ditherToFloat(double x, uint32_t& state);

// The mono kernel's form: exponent from frexpf, offset and sum in x87 extended precision
// (ExtendedDitherSum.h).
float ditherToFloatExtended(double x, uint32_t& state);

// The same with the state already advanced for this sample.
float ditherToFloatExtendedAdvanced(double x, uint32_t advancedState);

}  // namespace tolvanexa
