// The software x87 extended precision that the mono kernel's dither takes where there is no x87
// (SoftExtended.h), fed through the one formula (ExtendedDitherSum.h). Where long double is the
// x87 format, every input is proved against the FPU, the double before the float rounding and
// the float after it, and the kernel's entry against the software form; on every target the
// results must give the digests recorded from the FPU. A mismatch prints its inputs in hex.
//
// TOLVANEXA_SOFT_EXTENDED_INPUTS and TOLVANEXA_SOFT_EXTENDED_SEED set the count and the seed of
// the random inputs for longer runs by hand (the recorded digest holds for the defaults only).
#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineConstants.h"
#include "ExtendedDitherSum.h"
#include "SoftExtended.h"
#if LDBL_MANT_DIG == 64
#include "NoiseSource.h"
#endif

namespace {

using namespace tolvanexa;

constexpr uint64_t kFractionMask = (uint64_t(1) << 52) - 1;

uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOf(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string hex(uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// The power of two the kernel takes for x: 2^(e + 62) for frexpf's exponent e of x as a float.
double kernelScaleOf(double x) {
    int exponent = 0;
    ::frexpf(float(x), &exponent);
    return std::ldexp(1.0, exponent + kDitherExponentOffset);
}

struct DitherInput {
    double x;
    double scale;
    uint32_t state;  // already advanced
};

// A signalling NaN sample with a NaN offset, which only a NaN or infinite scale gives and no
// caller takes, has two x87 answers: quietened first, if the compiler loads the sample before
// the sum, the larger payload wins; taken as the memory operand of FADD, as GCC and Clang do in
// the kernel and the software form does, the quiet offset wins. Such a sample is quietened.
DitherInput withOneX87Answer(DitherInput in) {
    constexpr uint64_t kQuietBit = uint64_t(1) << 51;
    if (std::isnan(in.x) && !std::isfinite(in.scale))
        in.x = doubleOf(bitsOf(in.x) | kQuietBit);
    return in;
}

// Takes each input through the software form into a digest of its double and float bits and,
// where long double is the x87 format, compares it with the FPU's.
class DitherCheck {
public:
    ::testing::AssertionResult take(const DitherInput& in) {
        const double soft =
            extendedDitheredSumIn(kDitherStepSoftExtended, in.x, in.scale, in.state);
        const uint64_t softBits = bitsOf(soft);
        const uint32_t softFloatBits = bitsOf(float(soft));
        digest_ = (digest_ ^ softBits) * 0x100000001b3u;
        digest_ = (digest_ ^ softFloatBits) * 0x100000001b3u;
        ++count_;
#if LDBL_MANT_DIG == 64
        const double x87 = extendedDitheredSumIn(kDitherStepExtended, in.x, in.scale, in.state);
        if (bitsOf(x87) != softBits || bitsOf(float(x87)) != softFloatBits)
            return mismatch(in, softBits, softFloatBits)
                   << "; x87 " << hex(bitsOf(x87)) << " float " << hex(bitsOf(float(x87)));
        // The kernel's own entry, which takes the scale from pow, where the scale is its own.
        if (bitsOf(in.scale) == bitsOf(kernelScaleOf(in.x))) {
            const float kernel = ditherToFloatExtendedAdvanced(in.x, in.state);
            if (bitsOf(kernel) != softFloatBits)
                return mismatch(in, softBits, softFloatBits)
                       << "; kernel float " << hex(bitsOf(kernel));
        }
#endif
        return ::testing::AssertionSuccess();
    }

    uint64_t digest() const {
        return digest_;
    }
    uint64_t count() const {
        return count_;
    }

private:
    ::testing::AssertionResult mismatch(const DitherInput& in, uint64_t softBits,
                                        uint32_t softFloatBits) const {
        return ::testing::AssertionFailure()
               << "input " << count_ << ": x " << hex(bitsOf(in.x)) << " scale "
               << hex(bitsOf(in.scale)) << " state " << hex(in.state) << ": software "
               << hex(softBits) << " float " << hex(softFloatBits);
    }

    uint64_t digest_ = 0xcbf29ce484222325u;
    uint64_t count_ = 0;
};

// Noise states at the ends of the range and around the midpoint, where the noise offset is 0.
const uint32_t kEdgeStates[] = {0u,          1u,          0x7ffffffeu, 0x7fffffffu,
                                0x80000000u, 0x80000001u, 0xfffffffeu, 0xffffffffu};

// Quiet and signalling, of either sign, and pairs that differ in the sign alone.
const uint64_t kNanBits[] = {0x7ff8000000000000u, 0xfff8000000000000u, 0x7ff8000000000001u,
                             0xfff8000000000001u, 0x7ff0000000000001u, 0xfff0000000000001u,
                             0x7ff4000000000000u, 0xfff7ffffffffffffu, 0x7fffffffffffffffu};

// Samples at the edges: zeros, every power of two and its neighbours, the ends of the double
// and float ranges, the largest float of every binade and the points halfway between floats,
// normal and subnormal, with their neighbours, infinities and NaNs.
std::vector<double> edgeSamples() {
    std::vector<double> samples = {0.0,
                                   DBL_MAX,
                                   DBL_MIN,
                                   doubleOf(kFractionMask),
                                   FLT_MAX,
                                   double(FLT_MIN),
                                   double(FLT_TRUE_MIN),
                                   HUGE_VAL};
    for (int power = -1074; power <= 1023; ++power) {
        const double p = std::ldexp(1.0, power);
        samples.insert(samples.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    for (int power = -126; power <= 127; ++power) {
        const double largestFloat = std::ldexp(2.0 - std::ldexp(1.0, -23), power);
        const uint64_t halfwayBelowNext = bitsOf(largestFloat) | 0x10000000u;
        const uint64_t halfwayAbovePower = bitsOf(std::ldexp(1.0, power)) | 0x10000000u;
        samples.push_back(largestFloat);
        for (int64_t step = -16; step <= 16; ++step)
            samples.insert(samples.end(), {doubleOf(halfwayBelowNext + uint64_t(step)),
                                           doubleOf(halfwayAbovePower + uint64_t(step))});
    }
    // Halfway between float subnormals: (2m + 1) * 2^-150.
    for (uint64_t m : {0u, 1u, 2u, 3u, 0x3fffffu, 0x400000u, 0x7ffffeu, 0x7fffffu}) {
        const uint64_t halfway = bitsOf(std::ldexp(double(2 * m + 1), -150));
        for (int64_t step = -2; step <= 2; ++step)
            samples.push_back(doubleOf(halfway + uint64_t(step)));
    }
    const size_t positive = samples.size();
    for (size_t i = 0; i < positive; ++i)
        samples.push_back(-samples[i]);
    for (uint64_t bits : kNanBits)
        samples.push_back(doubleOf(bits));
    return samples;
}

std::vector<DitherInput> edgeInputs() {
    std::vector<DitherInput> inputs;
    const std::vector<double> samples = edgeSamples();
    // Each sample with the kernel's scale for it.
    for (double x : samples)
        for (uint32_t state : kEdgeStates)
            inputs.push_back({x, kernelScaleOf(x), state});
    // Every scale the kernel takes, 2^(e + 62) for frexpf's exponents e of floats, with samples
    // of that binade and a few others.
    for (int exponent = -148; exponent <= 128; ++exponent) {
        const double scale = std::ldexp(1.0, exponent + kDitherExponentOffset);
        const double power = std::ldexp(1.0, exponent - 1);
        const double halfway = doubleOf(bitsOf(power) | 0x10000000u);
        for (double x : {power, -power, halfway, std::nextafter(halfway, 0.0), 0.0, -0.0, 1.0, -1.5,
                         1e-300, DBL_MAX, double(FLT_MAX)})
            for (uint32_t state : kEdgeStates)
                inputs.push_back({x, scale, state});
    }
    // Scales no caller takes, for the arithmetic's own edges: infinity times zero, infinities
    // of opposite signs, NaNs from either operand or both, offsets far below the double range.
    std::vector<double> specialScales = {
        HUGE_VAL, -HUGE_VAL, 0.0, -0.0, DBL_MAX, DBL_TRUE_MIN, -std::ldexp(1.0, 62), 3.0};
    std::vector<double> specialSamples = {0.0, -0.0, 1.0, -1.0, DBL_TRUE_MIN, HUGE_VAL, -HUGE_VAL};
    for (uint64_t bits : kNanBits) {
        specialScales.push_back(doubleOf(bits));
        specialSamples.push_back(doubleOf(bits));
    }
    for (double scale : specialScales)
        for (double x : specialSamples)
            for (uint32_t state : {0x7fffffffu, 0x80000000u, 0x7ffffffeu, 0u, 0xffffffffu})
                inputs.push_back(withOneX87Answer({x, scale, state}));
    return inputs;
}

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // In [low, high]; the modulo's slight bias does not matter here.
    int64_t in(int64_t low, int64_t high) {
        return low + int64_t(next() % uint64_t(high - low + 1));
    }

private:
    uint64_t state_;
};

// A double with an exponent field in [lowField, highField] and a random sign and fraction, one
// time in four with a random number of low bits cleared: short significands make ties.
double randomDouble(SplitMix64& random, int64_t lowField, int64_t highField) {
    uint64_t fraction = random.next() & kFractionMask;
    if (random.in(0, 3) == 0)
        fraction &= ~uint64_t(0) << random.in(0, 52);
    const uint64_t field = uint64_t(random.in(lowField, highField));
    return doubleOf((random.next() & 1) << 63 | field << 52 | fraction);
}

// Three times in four any state; else a noise offset of few bits, down to a few units.
uint32_t randomState(SplitMix64& random) {
    if (random.in(0, 3) != 0)
        return uint32_t(random.next());
    int64_t noise = int64_t(random.next() >> random.in(33, 63)) << random.in(0, 8);
    if (random.next() & 1)
        noise = -noise;
    return uint32_t(uint64_t(noise + int64_t(kNoiseMidpoint)));
}

double noiseOffsetOf(uint32_t state) {
    return double(state) - kNoiseMidpoint;
}

// A sample whose sum with a small noise offset (at most about 240 units of the double) lands
// near halfway between two floats: normal floats, whose halfway points have the 29 bits a
// float drops at 0x10000000, and subnormal ones, halfway at (2m + 1) * 2^-150.
DitherInput nearHalfwayInput(SplitMix64& random) {
    const int64_t fromHalfway = random.in(-(int64_t(1) << 12), int64_t(1) << 12);
    uint64_t halfway;
    if (random.in(0, 3) != 0) {
        const uint64_t field =
            uint64_t(random.in(kDoubleExponentBias - 126, kDoubleExponentBias + 127));
        halfway = field << 52 | (random.next() & (uint64_t(0x7fffff) << 29)) | 0x10000000u;
    } else {
        halfway = bitsOf(std::ldexp(double(2 * random.in(0, 0x7fffff) + 1), -150));
    }
    const double x = doubleOf((random.next() & 1) << 63 | (halfway + uint64_t(fromHalfway)));
    const int64_t noise = random.in(-(int64_t(1) << 10), int64_t(1) << 10);
    return {x, kernelScaleOf(x), uint32_t(uint64_t(noise + int64_t(kNoiseMidpoint)))};
}

// A sample and a scale that put the offset within 70 binades of the sample either way, so the
// sum aligns them every way; the scale at random otherwise. Subnormal sums come from here.
DitherInput alignedInput(SplitMix64& random) {
    const double x = randomDouble(random, 0, 2046);
    const uint32_t state = randomState(random);
    const double noise = noiseOffsetOf(state);
    if (x == 0.0 || noise == 0.0)
        return {x, randomDouble(random, 0, 2047), state};
    const int64_t scaleExponent =
        int64_t(std::ilogb(x)) + random.in(-70, 70) - std::ilogb(noise) - std::ilogb(kDitherStep);
    const int exponent = int(scaleExponent < -1074  ? -1074
                             : scaleExponent > 1023 ? 1023
                                                    : scaleExponent);
    return {x, std::ldexp(randomDouble(random, kDoubleExponentBias, kDoubleExponentBias), exponent),
            state};
}

// A sample that cancels nearly all of its offset: the offset taken in double precision,
// negated, give or take a few units.
DitherInput cancellingInput(SplitMix64& random) {
    const double scale = randomDouble(random, 1, 2046);
    const uint32_t state = randomState(random);
    const double offset = noiseOffsetOf(state) * kDitherStep * scale;
    const double x = doubleOf(bitsOf(-offset) + uint64_t(random.in(-4, 4)));
    // Near zero the bits may step over into the NaNs; such a case stands for none.
    return {std::isfinite(x) ? x : 1.0, scale, state};
}

DitherInput randomInput(SplitMix64& random) {
    switch (random.in(0, 6)) {
        case 0:
        case 1: {  // the kernel's samples: floats, float subnormals, and up past FLT_MAX
            const double x =
                randomDouble(random, kDoubleExponentBias - 152, kDoubleExponentBias + 130);
            return {x, kernelScaleOf(x), randomState(random)};
        }
        case 2: {  // any double, with the kernel's scale
            const double x = randomDouble(random, 0, 2047);
            return {x, kernelScaleOf(x), randomState(random)};
        }
        case 3:
            return nearHalfwayInput(random);
        case 4:  // any double, any scale
            return withOneX87Answer({randomDouble(random, 0, 2047), randomDouble(random, 0, 2047),
                                     randomState(random)});
        case 5:
            return alignedInput(random);
        default:
            return cancellingInput(random);
    }
}

uint64_t environmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 0) : fallback;
}

constexpr uint64_t kRandomInputs = uint64_t(1) << 22;
constexpr uint64_t kRandomSeed = 29;

// Recorded from the x87 on x86_64.
constexpr uint64_t kEdgeDigest = 0xee6e10e7b395116b;
constexpr uint64_t kRandomDigest = 0xf8c8174a20a0be66;

#if LDBL_MANT_DIG == 64
TEST(SoftExtended, DitherStepHasTheFieldsOfTheLongDouble) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &kDitherStepExtended, 10);  // the 80-bit value; the rest is padding
    uint64_t significand;
    uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    EXPECT_EQ(signAndExponent, kDitherStepExtendedExponentField);
    EXPECT_EQ(significand, kDitherStepExtendedSignificand);
}

// The value as two doubles: its rounding to double and the rest, which is exact while the value
// is normal as a double, so that all 64 bits of the significand show.
using Words = std::array<uint64_t, 2>;

template <class Extended>
Words wordsOf(Extended value) {
    const double rounded = double(value);
    return {bitsOf(rounded), bitsOf(double(value + Extended(-rounded)))};
}

std::string hex(const Words& words) {
    return hex(words[0]) + " " + hex(words[1]);
}

// The sum and the product of two operands that are products of two doubles, so that all 64
// bits of their significands are in use.
struct OperandProducts {
    double a1, a2, b1, b2;
};

template <class Extended>
std::array<Words, 2> sumAndProductOf(const OperandProducts& in) {
    const Extended a = Extended(in.a1) * Extended(in.a2);
    const Extended b = Extended(in.b1) * Extended(in.b2);
    return {wordsOf(a + b), wordsOf(a * b)};
}

::testing::AssertionResult sameAsTheFpu(const OperandProducts& in) {
    const std::array<Words, 2> x87 = sumAndProductOf<long double>(in);
    const std::array<Words, 2> soft = sumAndProductOf<SoftExtended>(in);
    if (x87 == soft)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << hex(bitsOf(in.a1)) << " * " << hex(bitsOf(in.a2)) << ") with ("
           << hex(bitsOf(in.b1)) << " * " << hex(bitsOf(in.b2)) << "): x87 sum " << hex(x87[0])
           << " product " << hex(x87[1]) << ", software sum " << hex(soft[0]) << " product "
           << hex(soft[1]);
}

// The operations beyond the operands the dither gives them: significands with every bit set,
// rounding edges of both steps, and sums the dither cannot reach.
TEST(SoftExtended, OperationsOnFullSignificandsMatchTheFpu) {
    // 2^63 + 1, the smallest significand with its last bit set, in two factors.
    const double factor = 119537721.0, cofactor = 77158673929.0;
    const std::vector<OperandProducts> edges = {
        // 1.5 -+ (1 + 2^-63) 2^-64, half a unit of 1.5 and a little more: the last bit of the
        // smaller operand, aligned away, is all that keeps the sum from a tie.
        {1.5, 1.0, -std::ldexp(factor, -64), std::ldexp(cofactor, -63)},
        {1.5, 1.0, std::ldexp(factor, -64), std::ldexp(cofactor, -63)},
        // 2^-1075, halfway between 0 and the smallest subnormal, and just above it.
        {std::ldexp(1.0, -538), std::ldexp(1.0, -537), 0.0, 1.0},
        {std::ldexp(factor, -565), std::ldexp(cofactor, -573), 0.0, 1.0},
        // Halfway between the largest double and 2^1024, which rounds to infinity, and below.
        {DBL_MAX, 1.0, std::ldexp(1.0, 970), 1.0},
        {DBL_MAX, 1.0, std::ldexp(1.0, 969), 1.0},
        {DBL_MAX, 2.0, 1.0, 1.0},
        {DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX},
        {factor, cofactor, -factor, cofactor},  // exact cancellation
        {DBL_TRUE_MIN, DBL_TRUE_MIN, 1.0, -1.0},
    };
    for (const OperandProducts& in : edges)
        EXPECT_TRUE(sameAsTheFpu(in));

    // Random operands: the second product within 70 binades of the first either way, a
    // quarter of them near the bottom of the double range.
    SplitMix64 random(63);
    for (int i = 0; i < 1000000; ++i) {
        const bool tiny = random.in(0, 3) == 0;
        const int64_t low = kDoubleExponentBias - (tiny ? 545 : 500);
        const int64_t high = kDoubleExponentBias + (tiny ? -520 : 500);
        OperandProducts in;
        in.a1 = randomDouble(random, low, high);
        in.a2 = randomDouble(random, low, high);
        in.b1 = std::ldexp(randomDouble(random, kDoubleExponentBias, kDoubleExponentBias),
                           std::ilogb(in.a1) + int(random.in(-70, 70)));
        in.b2 = randomDouble(random, low, high);
        in.b2 = std::ldexp(in.b2, std::ilogb(in.a2) - std::ilogb(in.b2));
        ASSERT_TRUE(sameAsTheFpu(in));
    }
}
#endif

TEST(SoftExtended, EdgesGiveTheX87Bits) {
    DitherCheck check;
    for (const DitherInput& in : edgeInputs())
        ASSERT_TRUE(check.take(in));
    EXPECT_EQ(hex(check.digest()), hex(kEdgeDigest)) << check.count() << " inputs";
}

TEST(SoftExtended, SeededRandomInputsGiveTheX87Bits) {
    const uint64_t count = environmentNumber("TOLVANEXA_SOFT_EXTENDED_INPUTS", kRandomInputs);
    const uint64_t seed = environmentNumber("TOLVANEXA_SOFT_EXTENDED_SEED", kRandomSeed);
    SplitMix64 random(seed);
    DitherCheck check;
    for (uint64_t i = 0; i < count; ++i)
        ASSERT_TRUE(check.take(randomInput(random))) << "seed " << seed;
    if (count == kRandomInputs && seed == kRandomSeed) {
        EXPECT_EQ(hex(check.digest()), hex(kRandomDigest));
    }
}

}  // namespace
