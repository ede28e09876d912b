// The optimised engines against the straightforward loops, bit for bit, over random settings,
// rates, signals and block sizes. A mismatch reports the first differing sample in hex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FrameLoops.h"
#include "MonoEngine.h"
#include "NoiseSource.h"
#include "Parameters.h"
#include "StereoEngine.h"
#include "reference/ReferenceLoops.h"
#ifdef TOLVANEXA_X86_LOOPS
#include "avx2/Avx2Loops.h"
#include "avx512/Avx512Loops.h"
#endif

namespace {

using namespace tolvanexa;

// Runs the reference loops and each optimised loop on the same signal, controls and starting
// state, then compares their samples and final states as raw bytes. A fixed-seed RandomScenarios
// supplies the signals, block lengths and settings; the compare functions cut the signal into
// blocks and carry the engine state across them. The loop tables name the variants, and those the
// machine cannot run are passed over. The dither tests go below the loops and check the four-lane
// helpers against the scalar functions, lane by lane.
template <typename T>
std::string hex(T v) {
    unsigned long long bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%llx)", double(v), bits);
    return text;
}

template <typename T>
::testing::AssertionResult sameBits(const std::vector<T>& expected, const std::vector<T>& actual) {
    // Comparing bytes rather than values tells 0 from -0 and lets a NaN match itself. The length
    // comes from expected alone, so actual must be at least as long.
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &actual[i], sizeof(T)) != 0)
            return ::testing::AssertionFailure()
                   << "sample " << i << ": reference " << hex(expected[i]) << ", optimised "
                   << hex(actual[i]);
    return ::testing::AssertionSuccess();
}

struct Scenario {
    ParameterArray parameters;
    double sampleRate;
};

// All draws come from one generator, so the order of calls decides the data: an added or moved
// draw changes everything after it. Each loop under test gets a new object with the same seed and
// so meets the same scenarios.
class RandomScenarios {
public:
    explicit RandomScenarios(unsigned seed) : random(seed) {}

    Scenario next() {
        Scenario s{};
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& p : s.parameters) {
            // Of 16 kinds, one gives exactly 0, one exactly 1 and one a value from about -1 to 2,
            // which takes the settings outside their range; a draw of 0.9 there becomes 1.7. The
            // other 13 stay between 0 and 1.
            const auto kind = random() % 16;
            p = kind == 0   ? 0.0f
                : kind == 1 ? 1.0f
                : kind == 2 ? unit(random) * 3.0f - 1.0f
                            : unit(random);
        }
        const double rates[] = {8000, 11025, 22050, 44100, 48000, 88200, 96000, 192000, 768000, 1};
        s.sampleRate = rates[random() % 10];
        return s;
    }

    // Bursts of noise and tones at changing levels, with silence, tiny and huge values and
    // the odd non-finite sample.
    template <typename T>
    std::vector<T> signal(size_t frames) {
        std::vector<T> out(frames);
        std::normal_distribution<double> noise(0.0, 1.0);
        double level = 0.1;
        for (size_t i = 0; i < frames; ++i) {
            // The level is drawn at i = 0 too, so the initial 0.1 is never used. As 97 is odd,
            // later changes fall at varying positions within a vector. Level 0 gives zeros of both
            // signs, since the noise keeps its sign.
            if (i % 97 == 0) {
                const double levels[] = {0.0, 1e-30, 1e-6, 0.001, 0.05, 0.3, 1.0, 4.0};
                level = levels[random() % 8];
            }
            double v = noise(random) * level;
            // Each special value has a chance of 1 in 4000 per sample, so a signal of 6000 frames
            // holds about six of them in all. They replace the sample whatever the current level
            // is.
            const auto rare = random() % 4000;
            if (rare == 0)
                v = std::numeric_limits<double>::quiet_NaN();
            else if (rare == 1)
                v = std::numeric_limits<double>::infinity();
            else if (rare == 2)
                v = 3e38;
            else if (rare == 3)
                v = 1.18e-23;
            out[i] = T(v);
        }
        return out;
    }

    size_t blockSize() {
        // Lengths of 1 to 3, odd lengths and those just past a power of two leave remainders that
        // do not fill a vector. Callers cut the result to the frames still left.
        const size_t sizes[] = {1, 2, 3, 17, 64, 65, 130, 511, 512, 4096};
        return sizes[random() % 10];
    }

    std::mt19937 random;
};

BlockControls controlsOf(const Scenario& s) {
    return deriveBlockControls(s.parameters, s.sampleRate);
}

template <typename Sample, typename Optimised, typename Reference>
void compareStereo(Optimised optimised, Reference reference, Sample scale = 1, int rounds = 150) {
    RandomScenarios scenarios(2024);
    for (int round = 0; round < rounds; ++round) {
        const size_t frames = 6000;
        auto left = scenarios.signal<Sample>(frames);
        auto right = scenarios.signal<Sample>(frames);
        for (size_t i = 0; i < frames; ++i) {
            left[i] *= scale;
            right[i] *= scale;
        }
        std::vector<Sample> expectedL(frames), expectedR(frames);
        std::vector<Sample> actualL(left), actualR(right);  // in place
        // The seed precedes the making of the state, so a round's start depends on its number
        // alone. The optimised side gets a copy instead of a second call, which could draw other
        // random values.
        std::srand(unsigned(round));
        StereoEngineState expectedState = makeStereoEngineState();
        StereoEngineState actualState = expectedState;
        for (size_t at = 0; at < frames;) {
            const size_t block = std::min(scenarios.blockSize(), frames - at);
            // New controls for each block while the states run on: this also tests how a loop
            // picks up a state left under different settings.
            const BlockControls c = controlsOf(scenarios.next());
            // The reference reads the untouched input and writes elsewhere, while the optimised
            // loop overwrites its own copy. An optimised loop that reads a sample after storing
            // over it would show up here.
            const Sample* in[2] = {left.data() + at, right.data() + at};
            Sample* out[2] = {expectedL.data() + at, expectedR.data() + at};
            Sample* io[2] = {actualL.data() + at, actualR.data() + at};
            reference(expectedState, c, in, out, int32_t(block));
            optimised(actualState, c, io, io, int32_t(block));
            at += block;
        }
        SCOPED_TRACE(round);
        ASSERT_TRUE(sameBits(expectedL, actualL));
        ASSERT_TRUE(sameBits(expectedR, actualR));
        // The state is compared as well, because a difference there may not have reached the
        // output yet. A failed ASSERT leaves only this function, so the caller still goes on to
        // the next loop.
        ASSERT_EQ(std::memcmp(&expectedState, &actualState, sizeof expectedState), 0);
    }
}

// Every optimised row of the build's table that runs here, then the public entries. A row this
// processor cannot run is named as skipped.
std::vector<FrameLoops> optimisedLoops() {
    std::vector<FrameLoops> loops;
    for (const FrameLoops* row : allFrameLoops()) {
        if (row == &reference::kFrameLoops)
            continue;
        if (row->runsHere())
            loops.push_back(*row);
        else
            std::printf("%s loop skipped: this processor does not run it\n", row->name);
    }
    loops.push_back({"entry", processStereo, processStereoDouble, processMono, runsEverywhere});
    return loops;
}

TEST(BitIdentity, StereoFloatEntry) {
    for (const FrameLoops& loop : optimisedLoops()) {
        SCOPED_TRACE(loop.name);
        compareStereo<float>([&](auto& s, auto& c, float** in, float** out,
                                 int32_t n) { loop.stereo(s, c, in, out, n); },
                             [](auto& s, auto& c, const float** in, float** out, int32_t n) {
                                 reference::kFrameLoops.stereo(s, c, in, out, n);
                             });
    }
}

// Every stereo loop's double entry against the straightforward one, on the random signals
// scaled by the given factor.
void compareDoubleEntries(double scale, int rounds) {
    for (const FrameLoops& loop : optimisedLoops()) {
        SCOPED_TRACE(loop.name);
        compareStereo<double>([&](auto& s, auto& c, double** in, double** out,
                                  int32_t n) { loop.stereoDouble(s, c, in, out, n); },
                              [](auto& s, auto& c, const double** in, double** out, int32_t n) {
                                  reference::kFrameLoops.stereoDouble(s, c, in, out, n);
                              },
                              scale, rounds);
    }
}

TEST(BitIdentity, StereoDoubleEntry) {
    compareDoubleEntries(1.0, 150);
}

// Samples near the top of the double range, where intermediate results come close to
// overflowing.
TEST(BitIdentity, StereoDoubleEntryNearTheLargestDoubles) {
    // A sample of 12 becomes 1.2e308, still below the limit of about 1.8e308, while the 3e38
    // samples overflow to infinity before they reach the loops.
    compareDoubleEntries(1e307, 40);
}

TEST(BitIdentity, MonoKernelWithStrides) {
    for (const FrameLoops& loop : optimisedLoops()) {
        SCOPED_TRACE(loop.name);
        RandomScenarios scenarios(77);
        for (int round = 0; round < 150; ++round) {
            const uint32_t stride = 1 + uint32_t(round % 3);
            const size_t frames = 5000;
            auto interleaved = scenarios.signal<float>(frames * stride);
            std::vector<float> expected(interleaved.size(), 9.0f), actual(interleaved);
            std::srand(unsigned(round));
            MonoEngineState expectedState;
            resetMonoEngine(expectedState);
            MonoEngineState actualState = expectedState;
            for (size_t at = 0; at < frames;) {
                const size_t block = std::min(scenarios.blockSize(), frames - at);
                const BlockControls c = controlsOf(scenarios.next());
                reference::kFrameLoops.mono(expectedState, c, interleaved.data() + at * stride,
                                            expected.data() + at * stride, uint32_t(block), stride);
                loop.mono(actualState, c, actual.data() + at * stride, actual.data() + at * stride,
                          uint32_t(block), stride);
                at += block;
            }
            for (size_t i = 0; i < expected.size(); ++i)
                if (i % stride != 0)
                    expected[i] = interleaved[i];  // neither loop touches other channels
            SCOPED_TRACE(round);
            ASSERT_TRUE(sameBits(expected, actual));
            ASSERT_EQ(std::memcmp(&expectedState, &actualState, sizeof expectedState), 0);
        }
    }
}

#ifdef TOLVANEXA_X86_LOOPS
// The state one xorshift step before the given one.
uint32_t previousNoiseState(uint32_t y) {
    y ^= (y << 5) ^ (y << 10) ^ (y << 15) ^ (y << 20) ^ (y << 25) ^ (y << 30);
    y ^= y >> 17;
    y ^= (y << 13) ^ (y << 26);
    return y;
}

// The output dither of the loops vectorised across frames, a vector of samples at a time.
struct VectorDither {
    const char* name;
    int lanes;
    const FrameLoops& loops;
    void (*toFloat)(const double* x, const uint32_t* advancedStates, float* out);
    void (*toFloatExtended)(const double* x, const uint32_t* advancedStates, float* out);
};

const VectorDither kVectorDithers[] = {
    {"avx2", 4, avx2::kFrameLoops, avx2::ditherToFloat4, avx2::ditherToFloatExtended4},
    {"avx512", 8, avx512::kFrameLoops, avx512::ditherToFloat8, avx512::ditherToFloatExtended8},
};

// Whether this processor runs the dither's loop; one it does not is named as skipped.
bool runsHere(const VectorDither& dither) {
    if (dither.loops.runsHere())
        return true;
    std::printf("%s dither skipped: this processor does not run the %s loop\n", dither.name,
                dither.name);
    return false;
}

// The float dither's power of two comes from the exponent of the sample rounded to float, which
// the loops take from bits. Every exponent field, both signs, and the mantissas that decide the
// rounding (a carry through 23 ones, exact ties, one unit either side of them) and random ones;
// the fields around 2^-126 and 2^128 bring subnormal and infinite floats.
TEST(BitIdentity, FloatDitherOverEveryExponent) {
    for (const VectorDither& dither : kVectorDithers) {
        if (!runsHere(dither))
            continue;
        SCOPED_TRACE(dither.name);
        std::mt19937_64 random(11);
        constexpr uint64_t kOnes23 = uint64_t(0x7fffff) << 29, kHalf = uint64_t(1) << 28;
        std::vector<uint64_t> mantissas = {0,
                                           1,
                                           (uint64_t(1) << 52) - 1,
                                           kOnes23,
                                           kOnes23 | (kHalf - 1),
                                           kOnes23 | kHalf,
                                           kOnes23 | (kHalf + 1),
                                           (kOnes23 - (uint64_t(1) << 29)) | kHalf,
                                           (kOnes23 - (uint64_t(1) << 29)) | (kHalf + 1),
                                           kHalf,
                                           kHalf - 1};
        for (int extra = 0; extra < 9; ++extra)
            mantissas.push_back(random() & ((uint64_t(1) << 52) - 1));
        // Each sample with the largest offsets either way and two random ones, so that a step off
        // by a factor of two shows in the float.
        for (uint64_t field = 0; field < 2048; ++field)
            for (uint64_t sign = 0; sign < 2; ++sign)
                for (const uint64_t mantissa : mantissas) {
                    const uint64_t bits = sign << 63 | field << 52 | mantissa;
                    double x[8];
                    for (double& lane : x)
                        std::memcpy(&lane, &bits, sizeof bits);
                    uint32_t states[8] = {1u, 0xffffffffu};
                    for (int lane = 2; lane < 8; ++lane)
                        states[lane] = uint32_t(random()) | 1u;
                    float actual[8];
                    dither.toFloat(x, states, actual);
                    for (int lane = 0; lane < dither.lanes; ++lane) {
                        uint32_t before = previousNoiseState(states[lane]);
                        const float expected = ditherToFloat(x[lane], before);
                        ASSERT_EQ(hex(expected), hex(actual[lane]))
                            << "x " << hex(x[lane]) << " state " << states[lane];
                    }
                }
    }
}

// Samples a dither offset carries to within a few units of halfway between two floats, where
// double and extended precision round apart: the optimised kernel's dither must still match
// the x87 one there.
TEST(BitIdentity, MonoDitherNearHalfwayBetweenFloats) {
    for (const VectorDither& dither : kVectorDithers) {
        if (!runsHere(dither))
            continue;
        SCOPED_TRACE(dither.name);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        int doubleRoundsApart = 0;
        for (int trial = 0; trial < 100000; ++trial) {
            const float f = unit(random) * std::ldexp(1.0f, int(random() % 80) - 40);
            int exponent = 0;
            std::frexp(double(f), &exponent);
            const double halfway = double(f) + std::ldexp(random() % 2 ? 1.0 : -1.0, exponent - 25);
            const uint32_t state = uint32_t(random()) | 1u;
            std::frexp(double(float(halfway)), &exponent);
            const double offset =
                std::ldexp((double(state) - 2147483647.0) * 5.5e-36, exponent + 62);
            // The sum lands on halfway, one unit below and above it, and two units above.
            const double onHalfway = halfway - offset;
            const double near[4] = {onHalfway, std::nextafter(onHalfway, -1e300),
                                    std::nextafter(onHalfway, 1e300),
                                    std::nextafter(std::nextafter(onHalfway, 1e300), 1e300)};
            double x[8];
            uint32_t states[8];
            for (int lane = 0; lane < 8; ++lane) {
                x[lane] = near[lane % 4];
                states[lane] = state;
            }
            float actual[8];
            dither.toFloatExtended(x, states, actual);
            for (int lane = 0; lane < dither.lanes; ++lane) {
                uint32_t before = previousNoiseState(state);
                const float expected = ditherToFloatExtended(x[lane], before);
                ASSERT_EQ(hex(expected), hex(actual[lane]))
                    << "x " << hex(x[lane]) << " state " << state;
                uint32_t again = previousNoiseState(state);
                doubleRoundsApart += ditherToFloat(x[lane], again) != expected;
            }
        }
        EXPECT_GT(doubleRoundsApart, 0);  // the cases where precision decides were reached
    }
}
#endif

}  // namespace
