// Files go through in their own format at the defaults and come back as they went in (the
// effect's dither lies below the last bit of every format but 32-bit ones), or in the format
// the options or the output's name ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

// One row of the round-trip table. The file name is used twice, behind "in_" and "out_", so input
// and output share an extension and the name never asks for a change of format.
struct RoundTripCase {
    const char* name;
    const char* fileName;
    int format;
    // Goes to testSignal, so the samples already sit on the grid of the integer format they are
    // written in.
    int gridBits;      // the samples' integer depth, 0 for float
    // A negative value marks a lossy format: the test then stops after the header checks and
    // compares no samples.
    double tolerance;  // largest difference allowed, relative to the sample (0: exact)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would dump the raw bytes of the row.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Renders with no options at all, so the output's format, rate and length can only come from the
// input and the file name.
TEST_P(DefaultsRoundTrip, GivesTheInputBack) {
    const RoundTripCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in_" + c.fileName;
    const std::string output = folder + "/out_" + c.fileName;
    const std::vector<double> signal = testSignal(2, 30000, c.gridBits, 11);
    writeSound(input, c.format, 2, 48000, signal);

    const RunResult run = runRenderer({input, output});
    // Fatal, because without a finished render there is no output to read below.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << "stderr is no terminal, so nothing belongs there: " << run.err;

    // The reference is the input file read back, not the generated signal: whatever writing into
    // the format changed, such as rounding to float or Vorbis coding, is then not blamed on the
    // render.
    const Sound in = readSound(input);
    const Sound out = readSound(output);
    EXPECT_EQ(out.info.format, in.info.format);
    EXPECT_EQ(out.info.channels, 2);
    EXPECT_EQ(out.info.samplerate, 48000);
    // Fatal, because the loop below indexes the output by the input's sample count.
    ASSERT_EQ(out.info.frames, in.info.frames);
    if (c.tolerance < 0.0)
        return;  // lossy: the container and length are what can be checked
    // The bound scales with the sample: at a tolerance of 2 * 2^-23, a sample of 0.5 may move by
    // 2^-23 at most. A tolerance of 0 demands equality, and a sample of 0 must come back as 0 in
    // every row compared here.
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_LE(std::fabs(out.samples[i] - in.samples[i]), c.tolerance * std::fabs(in.samples[i]))
            << "sample " << i << ": " << in.samples[i] << " became " << out.samples[i];
}

// A float carries 24 bits: one unit in its last place is 2^-23 of the sample at most.
constexpr double kFloatUlp = 1.0 / 8388608.0;

// The lambda makes the row's name the test's suffix, so names must be unique and hold only
// letters, digits and underscores. The -1.0 of the Vorbis row switches the sample comparison off.
INSTANTIATE_TEST_SUITE_P(
    Formats, DefaultsRoundTrip,
    ::testing::Values(
        RoundTripCase{"Wav16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 0.0},
        RoundTripCase{"Wav24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 0.0},
        // 32-bit integers lose their low bits on the way into a float, then get the dither.
        RoundTripCase{"Wav32", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 2 * kFloatUlp},
        RoundTripCase{"WavFloat", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, kFloatUlp},
        RoundTripCase{"Aiff16", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 0.0},
        RoundTripCase{"Aiff24", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 0.0},
        RoundTripCase{"Flac16", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 0.0},
        RoundTripCase{"Flac24", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 0.0},
        RoundTripCase{"OggVorbis", "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, -1.0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& test) { return test.param.name; });

// One row of the conversion table: an input format, the two file names, extra options, and the
// format that must result.
struct ConversionCase {
    const char* name;
    int inputFormat;
    const char* inputName;
    std::vector<std::string> options;
    const char* outputName;
    // Container and sample type only, since the test masks off the other bits, such as byte order,
    // before comparing.
    int expectedFormat;
    // Used for the input and expected again in the output. Opus takes only a few rates, 48000 and
    // 24000 among them but not 44100, hence the different values in its rows.
    int sampleRate;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputFormatChoice : public ::testing::TestWithParam<ConversionCase> {};

// The order of precedence shows in the rows: "--format aiff" wins over "out.wav", "out.flac" wins
// over a WAV input, and plain "out" leaves the input's FLAC in place.
TEST_P(OutputFormatChoice, FollowsOptionsThenNameThenInput) {
    const ConversionCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/" + c.inputName;
    const std::string output = folder + "/" + c.outputName;
    const std::vector<double> signal = testSignal(2, 8000, 16, 5);
    writeSound(input, c.inputFormat, 2, c.sampleRate, signal);

    std::vector<std::string> arguments = {input, output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound out = readSound(output);
    EXPECT_EQ(out.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expectedFormat);
    EXPECT_EQ(out.info.samplerate, c.sampleRate);
    // Holds for the lossy codecs too, so padding left in by an encoder would fail here.
    ASSERT_EQ(out.info.frames, 8000);
    // Whether samples can be compared is decided by the expected type, so a new lossy target must
    // be added to this condition.
    const int subformat = c.expectedFormat & SF_FORMAT_SUBMASK;
    if (subformat == SF_FORMAT_VORBIS || subformat == SF_FORMAT_OPUS ||
        subformat == SF_FORMAT_MPEG_LAYER_III)
        return;  // lossy: the container, rate and length are what can be checked
    // The input sits on the 16-bit grid, so every lossless target holds it exactly.
    const Sound in = readSound(input);
    // The margin of 1e-7 is less than one 24-bit step, 2^-23 or about 1.19e-7, so even a last-bit
    // error in a 24-bit file fails.
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_NEAR(out.samples[i], in.samples[i], 1e-7) << "sample " << i;
}

// Where the name picks the container, the sample type follows the input if it can: 24-bit WAV
// stays 24-bit in FLAC, but float cannot, as FLAC holds only integers. The ".ogg" name alone gives
// Vorbis; "--format opus" puts Opus into the same container.
INSTANTIATE_TEST_SUITE_P(
    Conversions, OutputFormatChoice,
    ::testing::Values(
        ConversionCase{"BitsOption",
                       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       "in.wav",
                       {"--bits", "16"},
                       "out.wav",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       44100},
        ConversionCase{"NameGivesFlac",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                       "in.wav",
                       {},
                       "out.flac",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                       44100},
        ConversionCase{"FloatIntoFlacBecomes24Bit",
                       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       "in.wav",
                       {},
                       "out.flac",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                       44100},
        ConversionCase{"FormatOptionBeatsName",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "in.wav",
                       {"--format", "aiff"},
                       "out.wav",
                       SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                       44100},
        // With --format the name may end as it likes; without an extension the input decides.
        ConversionCase{"FormatOptionForAnyName",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "in.wav",
                       {"--format", "flac"},
                       "out.render",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       44100},
        ConversionCase{"NoExtensionKeepsInputFormat",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       "in.flac",
                       {},
                       "out",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       44100},
        ConversionCase{"FlacIntoOgg",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       "in.flac",
                       {},
                       "out.ogg",
                       SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                       44100},
        ConversionCase{"NameGivesMp3",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "in.wav",
                       {},
                       "out.mp3",
                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                       44100},
        ConversionCase{"NameGivesOpus",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "in.wav",
                       {},
                       "out.opus",
                       SF_FORMAT_OGG | SF_FORMAT_OPUS,
                       48000},
        ConversionCase{"FormatOptionOpusInOgg",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "in.wav",
                       {"--format", "opus", "--quality", "0.2"},
                       "out.ogg",
                       SF_FORMAT_OGG | SF_FORMAT_OPUS,
                       24000},
        ConversionCase{"DoubleBits",
                       SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                       "in.aiff",
                       {"--bits", "double"},
                       "out.aiff",
                       SF_FORMAT_AIFF | SF_FORMAT_DOUBLE,
                       44100}),
    [](const ::testing::TestParamInfo<ConversionCase>& test) { return test.param.name; });

// --quality trades size for sound in every lossy codec: the best is larger than the smallest.
TEST(LossyOutput, QualityTunesTheCodec) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    // One second at 48000 Hz, a rate that all three codecs accept, so one input serves them all.
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, testSignal(2, 48000, 16, 12));
    for (const char* extension : {"ogg", "opus", "mp3"}) {
        // Fresh for each codec and filled in loop order: index 0 is quality 0, index 1 is quality
        // 1.
        std::vector<std::size_t> sizes;
        for (const char* quality : {"0", "1"}) {
            const std::string output = folder + "/q" + quality + "." + extension;
            const RunResult run = runRenderer({input, output, "--quality", quality, "--quiet"});
            // Leaves the whole test on failure, so both sizes exist when they are compared.
            ASSERT_EQ(run.exitCode, 0) << extension << ": " << run.err;
            sizes.push_back(readBytes(output).size());
        }
        // Asks for more than double: 10000 bytes at quality 0 need at least 20001 at quality 1.
        EXPECT_LT(2 * sizes[0], sizes[1]) << extension;
    }
}

// Integer output rounds to the nearest step and clips at full scale instead of wrapping.
TEST(IntegerOutput, ClipsAndRounds) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    const std::string output = folder + "/out.wav";
    // In 16-bit steps the last two are 24576.4 and -8192.6, which round to 24576 and -8193;
    // cutting off the fraction would give -8192. 1.0 is step 32768, one more than the range holds,
    // so it must become 32767, while -1.0 fits exactly.
    const std::vector<double> loud = {
        1.5, -1.5, 1.0, -1.0, 0.75 + 0.4 / 32768, -0.25 - 0.6 / 32768};
    // Float, because an integer file could not carry the 1.5 or the fractions of a step.
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, loud);
    // Without the option the output would stay float like its input, and nothing would be rounded
    // or clipped.
    const RunResult run = runRenderer({input, output, "--bits", "16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound out = readSound(output);
    const std::vector<double> expected = {32767.0, -32768.0, 32767.0, -32768.0, 24576.0, -8193.0};
    ASSERT_EQ(out.samples.size(), expected.size());
    // Scaling by a power of two is exact, so the steps can be compared with plain equality.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(out.samples[i] * 32768.0, expected[i]) << "sample " << i;
}

}  // namespace
}  // namespace tolvanexa::render::test
