// The output of the loops vectorised across frames, for any set of lanes (Avx2Lanes.h): the
// float dither, the mono kernel's extended-precision dither with its x87 fallback, and the
// three ways samples enter and leave a chunk.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cstdint>

#include "Avx2Lanes.h"
#include "NoiseSource.h"

namespace tolvanexa::avx2 {
namespace {

// The mono kernel's dither of a vector of frames: the offset and the sum are taken in double
// precision first, and only the lanes that come near halfway between two floats (about one in
// ten million) or leave the normal float range take the x87 path (DitherFormula.h says why).
template <class L>
inline void storeExtendedDither(float* p, typename L::V x, typename L::States noise) {
    const typename L::V sum = L::ditheredSum(x, noise);
    L::storeFloats(p, sum);
    const unsigned slow = L::extendedDitherSlowLanes(sum);
    if (slow == 0)
        return;
    alignas(64) double value[L::kFrames];
    alignas(64) uint32_t state[L::kFrames];
    L::storeDoubles(value, x);
    L::storeStates(state, noise);
    for (int i = 0; i < L::kFrames; ++i)
        if (slow & (1u << i))
            p[i] = ditherToFloatExtendedAdvanced(value[i], state[i]);
}

// How samples enter the loop and leave it: the stereo float entry with its dither, the
// stereo double entry without, and the mono kernel with its extended-precision dither.
template <class L>
struct FloatDither {
    using Lanes = L;
    using Sample = float;
    static typename L::V load(const float* p) { return L::fromFloats(p); }
    static void store(float* p, typename L::V x, typename L::States noise) {
        L::storeFloats(p, L::ditheredSum(x, noise));
    }
};

template <class L>
struct NoDither {
    using Lanes = L;
    using Sample = double;
    static typename L::V load(const double* p) { return L::fromDoubles(p); }
    static void store(double* p, typename L::V x, typename L::States) { L::storeDoubles(p, x); }
};

template <class L>
struct ExtendedDither {
    using Lanes = L;
    using Sample = float;
    static typename L::V load(const float* p) { return L::fromFloats(p); }
    static void store(float* p, typename L::V x, typename L::States noise) {
        storeExtendedDither<L>(p, x, noise);
    }
};

}  // namespace
}  // namespace tolvanexa::avx2
