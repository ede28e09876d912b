// Samples the effect lifts to full scale or past it: counted per channel in the summary, clipped
// in integer files with one warning line, kept in float files; --gain moves the whole output by
// its exact factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

// Thresh 0.2 pre-gains by about 2, so clicks at -0.9 dBFS come out well past full scale.
const std::vector<std::string> kLifting = {"--thresh", "0.2"};

// Clicks at -0.9 dBFS of either sign, six samples long, on the left channel only, over a quiet
// noise floor on both, on the 16-bit grid.
std::vector<double> clicks() {
    std::vector<double> signal = testSignal(2, 44100, 16, 21);
    const double click = std::round(std::pow(10.0, -0.9 / 20.0) * 32768.0) / 32768.0;
    for (std::size_t i = 0; i < signal.size(); i += 2)
        signal[i] =
            (i / 2) % 4410 < 6 ? ((i / 2) / 4410 % 2 == 0 ? click : -click) : signal[i] * 0.01;
    for (std::size_t i = 1; i < signal.size(); i += 2)
        signal[i] *= 0.01;
    return signal;
}

std::vector<long long> fullScalePerChannel(const Sound& sound) {
    std::vector<long long> counts(std::size_t(sound.info.channels), 0);
    for (std::size_t i = 0; i < sound.samples.size(); ++i)
        counts[i % counts.size()] += std::fabs(sound.samples[i]) >= 1.0;
    return counts;
}

// The counts of the summary's full-scale line, in channel order.
std::vector<long long> summaryCounts(const std::string& out) {
    const std::size_t at = out.find("  full scale ");
    if (at == std::string::npos)
        return {};
    long long left = -1;
    long long right = -1;
    if (std::sscanf(out.c_str() + at, "  full scale %lld %lld samples", &left, &right) != 2)
        return {};
    return {left, right};
}

enum class Expect { kClippedWithHint, kClippedFloatless, kKept };

struct FullScaleCase {
    const char* name;
    const char* outputName;
    std::vector<std::string> options;
    Expect expect;
    int integerBits;  // the output's depth when it holds integers
    bool lossy;
};

void PrintTo(const FullScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class FullScale : public ::testing::TestWithParam<FullScaleCase> {};

TEST_P(FullScale, CountedAndClippedOrKept) {
    const FullScaleCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, clicks());

    // The effect's output itself, from a float file, tells where full scale is reached.
    std::vector<std::string> arguments = {input, folder + "/float.wav", "--bits", "float"};
    arguments.insert(arguments.end(), kLifting.begin(), kLifting.end());
    ASSERT_EQ(runRenderer(arguments).exitCode, 0);
    const Sound effectOutput = readSound(folder + "/float.wav");
    const std::vector<long long> expected = fullScalePerChannel(effectOutput);
    ASSERT_GT(expected[0], 0) << "the clicks must reach full scale";
    ASSERT_EQ(expected[1], 0) << "the quiet channel must not";

    const std::string output = folder + "/" + c.outputName;
    arguments = {input, output};
    arguments.insert(arguments.end(), kLifting.begin(), kLifting.end());
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string total = std::to_string(expected[0] + expected[1]);
    const bool quiet = run.out.empty();
    if (!quiet) {
        EXPECT_EQ(summaryCounts(run.out), expected) << run.out;
        EXPECT_NE(run.out.find(c.expect == Expect::kKept ? "kept above it in the file"
                                                         : "clipped in the file"),
                  std::string::npos)
            << run.out;
    }
    const Sound written = readSound(output);
    ASSERT_EQ(written.samples.size(), effectOutput.samples.size());
    switch (c.expect) {
        case Expect::kKept:
            EXPECT_TRUE(run.err.empty()) << run.err;
            if (!c.lossy) {
                EXPECT_EQ(written.samples, effectOutput.samples);
            }
            break;
        case Expect::kClippedWithHint:
            EXPECT_EQ(run.err, total +
                                   " samples clipped at full scale; write --bits float to "
                                   "keep them\n");
            break;
        case Expect::kClippedFloatless:
            EXPECT_EQ(run.err, total +
                                   " samples clipped at full scale; FLAC has no float "
                                   "samples: write WAV with --bits float to keep them\n");
            break;
    }
    if (c.integerBits == 0)
        return;
    // Each sample past full scale became the end of the integer range, the same sign.
    const double largest = 1.0 - std::ldexp(1.0, 1 - c.integerBits);
    for (std::size_t i = 0; i < written.samples.size(); ++i) {
        const double x = effectOutput.samples[i];
        if (std::fabs(x) >= 1.0) {
            ASSERT_EQ(written.samples[i], x > 0.0 ? largest : -1.0) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullScale,
    ::testing::Values(
        // A 16-bit input gives a 16-bit output unless asked otherwise.
        FullScaleCase{"Wav16ByDefault", "out.wav", {}, Expect::kClippedWithHint, 16, false},
        FullScaleCase{"Aiff24", "out.aiff", {"--bits", "24"}, Expect::kClippedWithHint, 24, false},
        FullScaleCase{"Flac16", "out.flac", {}, Expect::kClippedFloatless, 16, false},
        // Lost samples are no summary item: the warning stays.
        FullScaleCase{
            "QuietStillWarns", "out.wav", {"--quiet"}, Expect::kClippedWithHint, 16, false},
        FullScaleCase{
            "WavDoubleKeepsThem", "out.wav", {"--bits", "double"}, Expect::kKept, 0, false},
        // The codec takes floats; what it keeps of a click is its own affair.
        FullScaleCase{"OggTakesThemUnclipped", "out.ogg", {}, Expect::kKept, 0, true},
        FullScaleCase{"Mp3TakesThemUnclipped", "out.mp3", {}, Expect::kKept, 0, true}),
    [](const ::testing::TestParamInfo<FullScaleCase>& test) { return test.param.name; });

TEST(FullScale, FloatFileHoldsTheEffectsSamplesPastIt) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, clicks());
    std::vector<std::string> arguments = {input, folder + "/out.wav", "--bits", "float"};
    arguments.insert(arguments.end(), kLifting.begin(), kLifting.end());
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;

    const Sound written = readSound(folder + "/out.wav");
    double peak = 0.0;
    for (double x : written.samples)
        peak = std::max(peak, std::fabs(x));
    // A click at -0.9 dBFS, pre-gained by about 6 dB and hardly reduced yet.
    EXPECT_GT(peak, std::pow(10.0, 4.0 / 20.0));
    EXPECT_EQ(summaryCounts(run.out), fullScalePerChannel(written)) << run.out;
}

// Full scale is reached at exactly 1.0 in magnitude. At the defaults the 64-bit path passes
// every sample through unchanged, so a 16-bit file's -32768 (-1.0 exactly) and a float file's
// +1.0 and -1.0 are counted, and 32767 or the float just below 1.0 are not.
struct ExactCase {
    const char* name;
    int format;
    std::vector<double> peaks;  // on the left channel, every 441 frames in turn
    long long counted;          // of the 100 peaks
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactFullScale : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactFullScale, IsCounted) {
    const ExactCase& c = GetParam();
    const std::string folder = scratchFolder();
    std::vector<double> signal = testSignal(2, 44100, 16, 23);
    for (double& x : signal)
        x = std::round(x * 0.01 * 32768.0) / 32768.0;
    for (std::size_t frame = 0, peak = 0; frame < 44100; frame += 441, ++peak)
        signal[2 * frame] = c.peaks[peak % c.peaks.size()];
    const std::string input = folder + "/in.wav";
    writeSound(input, c.format, 2, 44100, signal);

    const RunResult run = runRenderer({input, folder + "/out.wav", "--double"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summaryCounts(run.out), (std::vector<long long>{c.counted, 0})) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Peaks, ExactFullScale,
    ::testing::Values(
        ExactCase{"Int16Extremes", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {-1.0, 32767.0 / 32768.0}, 50},
        ExactCase{"FloatBothSigns",
                  SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                  {1.0, -1.0, double(std::nextafter(1.0f, 0.0f))},
                  67}),
    [](const ::testing::TestParamInfo<ExactCase>& test) { return test.param.name; });

struct GainCase {
    const char* name;
    const char* gainDb;
    bool doublePrecision;
};

void PrintTo(const GainCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(OutputGain, ScalesEverySampleByItsFactor) {
    const GainCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    const int format = SF_FORMAT_WAV | (c.doublePrecision ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    std::vector<double> signal = testSignal(2, 30000, 0, 13);
    if (!c.doublePrecision)
        for (double& x : signal)
            x = double(float(x));
    writeSound(input, format, 2, 44100, signal);

    std::vector<std::string> arguments = {input, folder + "/plain.wav", "--thresh", "0.3", "--gate",
                                          "0.3"};
    if (c.doublePrecision)
        arguments.push_back("--double");
    ASSERT_EQ(runRenderer(arguments).exitCode, 0);
    arguments[1] = folder + "/gained.wav";
    arguments.insert(arguments.end(), {"--gain", c.gainDb});
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  gain      " + std::string(c.gainDb) + " dB after the effect\n"),
              std::string::npos)
        << run.out;

    const double factor = std::pow(10.0, std::strtod(c.gainDb, nullptr) / 20.0);
    const Sound plain = readSound(folder + "/plain.wav");
    const Sound gained = readSound(folder + "/gained.wav");
    ASSERT_EQ(gained.samples.size(), plain.samples.size());
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
        const double product = plain.samples[i] * factor;
        const double expected = c.doublePrecision ? product : double(float(product));
        ASSERT_EQ(gained.samples[i], expected)
            << "sample " << i << ": got " << hexBits(gained.samples[i]) << ", "
            << hexBits(plain.samples[i]) << " times the factor gives " << hexBits(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Gains, OutputGain,
                         ::testing::Values(GainCase{"MinusSixFloat", "-6", false},
                                           GainCase{"PlusThreeAndAHalfDouble", "3.5", true},
                                           // Factor 1: the effect's own bits.
                                           GainCase{"ZeroFloat", "0", false}),
                         [](const ::testing::TestParamInfo<GainCase>& test) {
                             return test.param.name;
                         });

}  // namespace
}  // namespace tolvanexa::render::test
