// Settings move between this program and hosts as .fxp program files: the standard container
// around the effect's 16-byte chunk, and the plain-parameter form other tools write. The
// starting-point presets shipped in presets/ are such files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bits.h"
#include "Parameters.h"
#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

// Highest byte first, whatever the byte order of the machine: 68 becomes 00 00 00 44 in hex.
void appendBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// Writes exactly `width` bytes, padding with zeros and cutting what is too long. "tight" in 28
// bytes is 5 letters and 23 zeros; a name of 28 letters leaves no zero at its end.
void appendText(std::vector<uint8_t>& bytes, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

using testing_support::bitsOf;

// Builds the bits from single bytes, lowest first, so the result does not depend on the machine's
// byte order. The caller must make sure that four bytes exist from `at` on.
float floatAt(const std::vector<uint8_t>& bytes, std::size_t at) {
    const uint32_t bits = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) |
                          (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The four values in the chunk of a program file this program wrote.
std::vector<float> chunkValues(const std::vector<uint8_t>& bytes) {
    // Seven 4-byte header fields and a 28-byte name make 56 bytes, the chunk length ends at 60,
    // and four floats end at 76. A function that returns a value cannot use ASSERT, so a wrong
    // size is recorded here and the empty result keeps the reads below from running past the end.
    EXPECT_EQ(bytes.size(), 76u);
    if (bytes.size() != 76u)
        return {};
    return {floatAt(bytes, 60), floatAt(bytes, 64), floatAt(bytes, 68), floatAt(bytes, 72)};
}

// Header fields as another tool might fill them, then whatever body it wrote.
std::vector<uint8_t> programFile(const char* kind, uint32_t byteSize, uint32_t count,
                                 uint32_t effectVersion, const std::string& name,
                                 const std::vector<uint8_t>& body) {
    // The arguments are written as given, without checks, so a case can build a header whose sizes
    // and counts do not fit its body.
    std::vector<uint8_t> bytes;
    appendText(bytes, "CcnK", 4);
    // The renderer's own files hold 68 here: the 76 bytes of the file less this field and the one
    // before it.
    appendBigEndian(bytes, byteSize);
    appendText(bytes, kind, 4);
    appendBigEndian(bytes, 1);
    appendText(bytes, "qrm4", 4);
    appendBigEndian(bytes, effectVersion);
    appendBigEndian(bytes, count);
    appendText(bytes, name, 28);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The length in front is big-endian like the header, but the floats behind it are little-endian:
// 0.25f, bits 3E800000, is stored as 00 00 80 3E.
std::vector<uint8_t> littleEndianChunk(const std::vector<float>& values, std::size_t extra) {
    std::vector<uint8_t> body;
    // The length counts the extra bytes too: four values and 8 extra bytes give 24, so a reader
    // cannot count on finding exactly 16.
    appendBigEndian(body, uint32_t(4 * values.size() + extra));
    for (float value : values)
        for (int shift = 0; shift < 32; shift += 8)
            body.push_back(uint8_t(bitsOf(value) >> shift));
    body.insert(body.end(), extra, 0xEE);
    return body;
}

// In this form the values follow the header directly, big-endian and with no length in front.
std::vector<uint8_t> bigEndianParameters(const std::vector<float>& values) {
    std::vector<uint8_t> body;
    for (float value : values)
        appendBigEndian(body, bitsOf(value));
    return body;
}

TEST(PresetFile, WrittenInTheStandardLayout) {
    const std::string folder = scratchFolder();
    const std::string preset = folder + "/tight.fxp";
    const RunResult run = runRenderer({"--thresh", "0.25", "--attack", "0.75", "--release", "0.1",
                                       "--gate", "0.6", "--save-preset", preset});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The name in the header is expected to be the preset's file name without folder and
    // extension.
    const std::vector<uint8_t> expected =
        programFile("FPCh", 68, 1, 1, "tight", littleEndianChunk({0.25f, 0.75f, 0.1f, 0.6f}, 0));
    EXPECT_EQ(readBytes(preset), expected);
}

// Takes the settings through a file twice, once into another preset and once into a render, and
// expects the same values and the same samples as from the options themselves.
TEST(PresetFile, ReadBackGivesTheSameSettingsAndTheSameRender) {
    const std::string folder = scratchFolder();
    const std::string preset = folder + "/p.fxp";
    const std::vector<std::string> settings = {"--thresh",  "0.2",  "--attack", "0.3",
                                               "--release", "0.25", "--gate",   "0.4"};
    std::vector<std::string> save = settings;
    save.insert(save.end(), {"--save-preset", preset});
    ASSERT_EQ(runRenderer(save).exitCode, 0);

    const std::string copy = folder + "/copy.fxp";
    // Loading and saving with no sound file involved shows the values that were read, apart from
    // any effect on audio.
    const RunResult reread = runRenderer({"--preset", preset, "--save-preset", copy});
    ASSERT_EQ(reread.exitCode, 0) << reread.err;
    EXPECT_EQ(chunkValues(readBytes(copy)), (std::vector<float>{0.2f, 0.3f, 0.25f, 0.4f}));

    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 44100, 0, 9));
    std::vector<std::string> byOptions = {input, folder + "/by-options.wav"};
    byOptions.insert(byOptions.end(), settings.begin(), settings.end());
    ASSERT_EQ(runRenderer(byOptions).exitCode, 0);
    const RunResult byPreset = runRenderer({input, folder + "/by-preset.wav", "--preset", preset});
    ASSERT_EQ(byPreset.exitCode, 0) << byPreset.err;
    ASSERT_EQ(runRenderer({input, folder + "/defaults.wav"}).exitCode, 0);

    // Samples, not bytes: the float WAV header carries the time of writing (its PEAK chunk).
    EXPECT_EQ(readSound(folder + "/by-preset.wav").samples,
              readSound(folder + "/by-options.wav").samples);
    // Without this the comparison above would also pass if both runs ignored their settings.
    EXPECT_NE(readSound(folder + "/by-preset.wav").samples,
              readSound(folder + "/defaults.wav").samples);
    EXPECT_NE(byPreset.out.find("Thresh 0.2  Attack 0.3  Release 0.25  Gate 0.4"),
              std::string::npos)
        << byPreset.out;
}

// An existing preset is replaced only when asked: without --force it stays as it was, with it
// the new settings are in the file, saved on their own or beside a render.
TEST(PresetFile, ForceReplacesAnExistingOne) {
    const std::string folder = scratchFolder();
    const std::string preset = folder + "/p.fxp";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeBytes(preset, old);
    const RunResult kept = runRenderer({"--thresh", "0.25", "--save-preset", preset});
    // The refusal has its own exit code, and the unchanged bytes show that the old file was not
    // emptied before the check.
    EXPECT_EQ(kept.exitCode, 4) << kept.err;
    EXPECT_EQ(readBytes(preset), old);

    const RunResult alone = runRenderer({"--thresh", "0.25", "--save-preset", preset, "--force"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    // The parameters not named on the command line are saved with their defaults, 0.5, 0.5 and
    // 0.0.
    EXPECT_EQ(chunkValues(readBytes(preset)), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.0f}));

    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4410, 16, 19));
    const RunResult beside = runRenderer(
        {input, folder + "/out.wav", "--gate", "0.6", "--save-preset", preset, "--force"});
    ASSERT_EQ(beside.exitCode, 0) << beside.err;
    // The threshold is back at its default of 1.0 and not the 0.25 saved a moment ago: the file
    // being replaced is not a source of settings.
    EXPECT_EQ(chunkValues(readBytes(preset)), (std::vector<float>{1.0f, 0.5f, 0.5f, 0.6f}));
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "out.wav", "p.fxp"}));
}

// A preset file as bytes, any options given along with it, and the four values that should result,
// in the order threshold, attack, release, gate.
struct ForeignPreset {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> options;
    std::vector<float> expected;
};

void PrintTo(const ForeignPreset& c, std::ostream* os) {
    *os << c.name;
}

class ForeignPresets : public ::testing::TestWithParam<ForeignPreset> {};

// Has the renderer load the foreign file and save it again, because chunkValues() can read only
// the renderer's own 76-byte layout. The options are added last and take part in the saved result.
TEST_P(ForeignPresets, Load) {
    const ForeignPreset& c = GetParam();
    const std::string folder = scratchFolder();
    writeBytes(folder + "/other.fxp", c.bytes);
    std::vector<std::string> arguments = {"--preset", folder + "/other.fxp", "--save-preset",
                                          folder + "/back.fxp"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(chunkValues(readBytes(folder + "/back.fxp")), c.expected);
}

// The loose header case has a chunk length of 24, of which the first 16 bytes are the values and
// the other 8 must be ignored. The plain form differs in its kind, has no chunk length and swaps
// the byte order of the floats.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ForeignPresets,
    ::testing::Values(
        // Hosts disagree on byteSize and on the count field of the chunk form, pad names to
        // the full 28 bytes, and some append bytes of their own after the chunk.
        ForeignPreset{"ChunkFormLooseHeader",
                      programFile("FPCh", 0, 4, 1000, "A name of exactly 28 letters",
                                  littleEndianChunk({0.125f, 0.875f, 0.0625f, 0.5f}, 8)),
                      {},
                      {0.125f, 0.875f, 0.0625f, 0.5f}},
        ForeignPreset{
            "PlainParameterForm",
            programFile("FxCk", 72, 4, 1, "plain", bigEndianParameters({0.3f, 0.6f, 0.9f, 0.05f})),
            {},
            {0.3f, 0.6f, 0.9f, 0.05f}},
        // The effect clamps a restored chunk into 0..1; the file carries the same rule.
        ForeignPreset{
            "OutOfRangeValuesClamped",
            programFile("FPCh", 68, 1, 1, "wide", littleEndianChunk({-0.25f, 2.0f, 0.3f, 1.0f}, 0)),
            {},
            {0.0f, 1.0f, 0.3f, 1.0f}},
        ForeignPreset{
            "OptionsOverrideThePreset",
            programFile("FPCh", 68, 1, 1, "base", littleEndianChunk({0.1f, 0.2f, 0.3f, 0.4f}, 0)),
            {"--gate", "0.9", "--thresh", "1"},
            {1.0f, 0.2f, 0.3f, 0.9f}}),
    [](const ::testing::TestParamInfo<ForeignPreset>& test) { return test.param.name; });

// The shipped presets are what their generator writes today, and each loads and acts.
class StartingPreset : public ::testing::TestWithParam<const char*> {};

TEST_P(StartingPreset, IsWhatTheGeneratorWritesAndRenders) {
    const std::string name = GetParam();
    const std::string shipped = std::string(TOLVANEXA_PRESETS) + "/" + name + ".fxp";
    const std::string folder = scratchFolder();
    // The generator gets the renderer's path and the scratch folder as arguments, so it writes its
    // presets there and the shipped ones stay as they are for the comparison.
    const std::string command = std::string("bash '") + TOLVANEXA_PRESET_GENERATOR + "' '" +
                                TOLVANEXA_RENDER_PROGRAM + "' '" + folder + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = readBytes(shipped);
    EXPECT_EQ(bytes, readBytes(folder + "/" + name + ".fxp"))
        << "run scripts/make-presets.sh and commit presets/";

    const std::vector<float> values = chunkValues(bytes);
    // Must stop the test here: the values are indexed below, and chunkValues() returns none for a
    // file of the wrong size.
    ASSERT_EQ(values.size(), 4u);
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 44100, 0, 17));
    const RunResult run = runRenderer({input, folder + "/out.wav", "--preset", shipped});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    char settings[128];
    // %g rounds to six significant digits, which hides the float's error: 0.3f widened to double
    // is 0.300000012 but prints as 0.3, the form expected in the summary.
    std::snprintf(settings, sizeof settings, "Thresh %g  Attack %g  Release %g  Gate %g",
                  double(values[kThresh]), double(values[kAttack]), double(values[kRelease]),
                  double(values[kGate]));
    EXPECT_NE(run.out.find(settings), std::string::npos) << run.out;
    ASSERT_EQ(runRenderer({input, folder + "/defaults.wav"}).exitCode, 0);
    // A preset that loads but leaves the sound as the defaults do would fail here.
    EXPECT_NE(readSound(folder + "/out.wav").samples, readSound(folder + "/defaults.wav").samples);
}

INSTANTIATE_TEST_SUITE_P(Shipped, StartingPreset, ::testing::Values("drums", "vocal", "gentle-bus"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             // GoogleTest does not take a hyphen in a test name, so "gentle-bus"
                             // becomes "gentlebus"; the names must still differ from each other
                             // after that.
                             std::string name = test.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace tolvanexa::render::test
