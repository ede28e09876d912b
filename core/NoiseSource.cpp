/*
 * Seeds the noise state and rounds doubles to float with dither, whose offset comes from the state
 * after its xorshift step.
 */
#include "NoiseSource.h"

#include <math.h>

#include <cstdlib>

#include "DitherFormula.h"
#include "ExtendedDitherSum.h"

namespace tolvanexa {

uint32_t seedNoiseState() {
    // Starts below the bound to force a first draw; a zero state would stay zero under xorshift.
    uint32_t state = 1;
    // Unsigned product wraps: a draw r >= 1 gives 2^32 - r; a draw of 0 draws again.
    while (state < 16386u)
        state = uint32_t(std::rand()) * 4294967295u;
    return state;
}

float ditherToFloat(double x, uint32_t& state) {
    int exponent = 0;
    // Rounding first matters near powers of two: 1 - 2^-30 becomes 1.0f, giving exponent 1, not 0.
    std::frexp(double(float(x)), &exponent);
    state = advanceNoiseState(state);
    return float(ditheredSum(x, ditherScaleOf(exponent), double(state) - kNoiseMidpoint));
}

float ditherToFloatExtended(double x, uint32_t& state) {
    state = advanceNoiseState(state);
    return ditherToFloatExtendedAdvanced(x, state);
}

// Moves no state itself: without the caller's step, the previous sample's noise repeats.
float ditherToFloatExtendedAdvanced(double x, uint32_t advancedState) {
    int exponent = 0;
    ::frexpf(float(x), &exponent);
    return float(extendedDitheredSum(x, ditherScaleOf(exponent), advancedState));
}

}  // namespace tolvanexa
