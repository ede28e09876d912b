// The Audio Unit form through the same renderer: any channel count, each channel its own
// unlinked kernel sample for sample, and its state saved and restored as .aupreset files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BlockControls.h"
#include "MonoEngine.h"
#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

// One render compared with the kernel. The block size goes both to --block and to the reference
// loop, so both cut the sound at the same frames. The name ends up in the test's name, where
// GoogleTest takes letters and digits but no spaces or dashes.
struct AuCase {
    const char* name;
    int channels;
    int blockSize;
    int sampleRate;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of a dump of the struct's bytes.
void PrintTo(const AuCase& c, std::ostream* os) {
    *os << c.name;
}

// The same four settings twice, once for the kernel and once as options, in the order thresh,
// attack, release, gate. Change both together, or the reference and the renderer run at different
// settings.
constexpr ParameterArray kValues = {0.3f, 0.5f, 0.2f, 0.45f};
const std::vector<std::string> kSettings = {"--thresh",  "0.3", "--attack", "0.5",
                                            "--release", "0.2", "--gate",   "0.45"};

// Initialisation makes one kernel per channel and resets them in channel order, each reset
// drawing its seed from rand() in the renderer's fresh process.
std::vector<double> referenceRender(const AuCase& c, const std::vector<double>& input) {
    // A process that never calls srand() draws as if seeded with 1. Seeding with 1 here gives this
    // process the sequence a fresh renderer sees, whatever earlier tests have drawn.
    std::srand(1);
    // The states outlive the block loop, so each channel carries its own history from one block to
    // the next.
    std::vector<MonoEngineState> states(std::size_t(c.channels));
    for (MonoEngineState& state : states)
        resetMonoEngine(state);
    const std::size_t channels = std::size_t(c.channels);
    // Samples are interleaved, so frame f of channel ch lies at f * channels + ch.
    const std::size_t frames = input.size() / channels;
    std::vector<double> output(input.size());
    std::vector<float> in(std::size_t(c.blockSize)), out(in.size());
    for (std::size_t start = 0; start < frames; start += std::size_t(c.blockSize)) {
        // The last block may be short: 44100 frames in blocks of 512 make 86 full blocks and one
        // of 68.
        const std::size_t n = std::min(frames - start, std::size_t(c.blockSize));
        for (std::size_t ch = 0; ch < channels; ++ch) {
            for (std::size_t i = 0; i < n; ++i)
                in[i] = float(input[(start + i) * channels + ch]);
            // Each block and channel derives its controls from the same values and rate, so what
            // differs between channels is the state and the input.
            const BlockControls controls = deriveBlockControls(kValues, double(c.sampleRate));
            processMono(states[ch], controls, in.data(), out.data(), uint32_t(n), 1);
            // Widening a float to double is exact, so the comparison in the test still sees the
            // kernel's own result.
            for (std::size_t i = 0; i < n; ++i)
                output[(start + i) * channels + ch] = out[i];
        }
    }
    return output;
}

class AudioUnitRender : public ::testing::TestWithParam<AuCase> {};

TEST_P(AudioUnitRender, EachChannelIsItsOwnKernel) {
    const AuCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    const std::string output = folder + "/out.wav";
    std::vector<double> signal = testSignal(c.channels, c.sampleRate, 0, 21);
    // Rounded to float first, the samples in memory are those the float WAV holds, so the
    // reference and the renderer start from identical input.
    for (double& x : signal)
        x = double(float(x));
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels, c.sampleRate, signal);

    std::vector<std::string> arguments = {"--au", input, output, "--block",
                                          std::to_string(c.blockSize)};
    arguments.insert(arguments.end(), kSettings.begin(), kSettings.end());
    const RunResult run = runRenderer(arguments);
    // An assertion rather than an expectation: without a successful run there is no output to read
    // below.
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Sound rendered = readSound(output);
    ASSERT_EQ(rendered.info.channels, c.channels);
    const std::vector<double> expected = referenceRender(c, signal);
    // The loop below indexes both vectors with one counter, so their sizes must agree first. This
    // also requires the output to be exactly as long as the input.
    ASSERT_EQ(rendered.samples.size(), expected.size());
    // Compares exactly, with no tolerance, and stops at the first mismatch. Sample 7 of a stereo
    // file is reported as frame 3, channel 1.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(rendered.samples[i], expected[i])
            << "first mismatch at frame " << i / std::size_t(c.channels) << " channel "
            << i % std::size_t(c.channels) << ": got " << hexBits(rendered.samples[i])
            << ", kernel gives " << hexBits(expected[i]);
}

// The block sizes cover both endings: 300 divides 44100 frames evenly into 147 blocks, while 1024
// leaves 896 of 48000 frames for a short last block.
INSTANTIATE_TEST_SUITE_P(Channels, AudioUnitRender,
                         ::testing::Values(AuCase{"Mono", 1, 512, 44100},
                                           AuCase{"StereoUnlinked", 2, 300, 44100},
                                           AuCase{"SixChannels", 6, 1024, 48000}),
                         [](const ::testing::TestParamInfo<AuCase>& test) {
                             return test.param.name;
                         });

// Turns each three bytes into four digits of six bits. A single byte 0x4D becomes the group
// 0x4D0000 and the text "TQ=="; no bytes give an empty text.
std::string base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t present = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < present ? bytes[i + k] : 0u);
        // A group with n bytes present needs n + 1 digits to carry them; the remaining places are
        // padding.
        for (std::size_t d = 0; d < 4; ++d)
            text += d <= present ? kDigits[(group >> (18 - 6 * d)) & 63] : '=';
    }
    return text;
}

// The global parameters as the unit's saved state holds them: scope, element, count, then
// (id, value) pairs, all big-endian.
std::vector<uint8_t> stateData(const std::vector<float>& values) {
    std::vector<uint8_t> bytes;
    // Writes the highest byte first whatever the machine's own byte order, so 0x3F000000 goes out
    // as 3F 00 00 00.
    const auto put = [&bytes](uint32_t word) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(word >> shift));
    };
    put(0);
    put(0);
    // Three words precede the pairs, so four parameters take 12 + 4 * 8 = 44 bytes.
    put(uint32_t(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        // Copies the float's bit pattern, where a cast would convert the value: 0.5f gives
        // 0x3F000000.
        std::memcpy(&bits, &values[i], sizeof bits);
        // The position in the vector is the parameter's id, so callers must pass the values in
        // parameter order.
        put(uint32_t(i));
        put(bits);
    }
    return bytes;
}

// A preset as another host might write it: keys in its own order, extra keys of its own.
std::string foreignPreset(uint32_t subtype, const std::vector<float>& values) {
    // Type and manufacturer are fixed, and the subtype decides which unit the preset belongs to.
    // Line breaks and tabs surround the Base64 text, so a reader has to skip them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>version</key>\n\t<integer>0</integer>\n"
           "\t<key>type</key>\n\t<integer>1635083896</integer>\n"
           "\t<key>subtype</key>\n\t<integer>" +
           std::to_string(subtype) +
           "</integer>\n"
           "\t<key>manufacturer</key>\n\t<integer>1131574900</integer>\n"
           "\t<key>name</key>\n\t<string>Drum room</string>\n"
           "\t<key>data</key>\n\t<data>\n\t" +
           base64(stateData(values)) +
           "\n\t</data>\n"
           "</dict>\n</plist>\n";
}

// The preset holds this in decimal, as 1416394349.
constexpr uint32_t kSubtype = 0x546C766D;  // 'Tlvm'

// Reads the values from byte 60 on, four bytes each, and ignores a remainder shorter than four. A
// file of 76 bytes gives four values, one of fewer than 64 none.
std::vector<float> fxpValues(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<float> values;
    for (std::size_t at = 60; at + 4 <= bytes.size(); at += 4) {
        // Lowest byte first here, unlike the big-endian words of stateData(): CD CC 4C 3E is
        // 0x3E4CCCCD, which is 0.2f.
        const uint32_t bits = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) |
                              (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

TEST(AudioUnitPreset, ForeignPresetLoadsAndOptionsGoOnTop) {
    const std::string folder = scratchFolder();
    const std::string preset = folder + "/room.aupreset";
    const std::string text = foreignPreset(kSubtype, {0.2f, 0.4f, 0.6f, 0.8f});
    writeBytes(preset, std::vector<uint8_t>(text.begin(), text.end()));

    const RunResult plain =
        runRenderer({"--au", "--preset", preset, "--save-preset", folder + "/plain.fxp"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Exact equality is right here, since a float that is only stored and loaded keeps its bits.
    EXPECT_EQ(fxpValues(folder + "/plain.fxp"), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}));

    const RunResult over = runRenderer(
        {"--au", "--preset", preset, "--gate", "0.1", "--save-preset", folder + "/over.fxp"});
    ASSERT_EQ(over.exitCode, 0) << over.err;
    // The option replaces the fourth value alone; the other three still come from the preset.
    EXPECT_EQ(fxpValues(folder + "/over.fxp"), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.1f}));
}

// The first run gets its settings as options and saves them; the second gets nothing but the saved
// preset.
TEST(AudioUnitPreset, SavedStateRestoresTheSameRender) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 44100, 0, 8));
    const std::string preset = folder + "/mine.aupreset";
    std::vector<std::string> byOptions = {"--au", input, folder + "/by-options.wav",
                                          "--save-preset", preset};
    byOptions.insert(byOptions.end(), kSettings.begin(), kSettings.end());
    const RunResult first = runRenderer(byOptions);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<uint8_t> saved = readBytes(preset);
    // The preset's name is taken from its file name without the extension: mine.aupreset gives
    // "mine".
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("<string>mine</string>"),
              std::string::npos);

    const RunResult second =
        runRenderer({"--au", input, folder + "/by-preset.wav", "--preset", preset});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Samples, not bytes: the float WAV header carries the time of writing (its PEAK chunk).
    EXPECT_EQ(readSound(folder + "/by-preset.wav").samples,
              readSound(folder + "/by-options.wav").samples);
    // The settings printed by the second run can have come only from the preset, as no options
    // were given.
    EXPECT_NE(second.out.find("Thresh 0.3  Attack 0.5  Release 0.2  Gate 0.45"), std::string::npos)
        << second.out;
}

// One refused run: the arguments, a preset to write beforehand if the case needs one, and the exit
// code and part of the message expected.
struct AuErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // "@" stands for the scratch folder
    std::string presetText;              // written to @/p.aupreset when not empty
    int exitCode;
    const char* message;
};

void PrintTo(const AuErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioUnitErrors : public ::testing::TestWithParam<AuErrorCase> {};

TEST_P(AudioUnitErrors, ExitCodeAndMessage) {
    const AuErrorCase& c = GetParam();
    const std::string folder = scratchFolder();
    if (!c.presetText.empty())
        writeBytes(folder + "/p.aupreset",
                   std::vector<uint8_t>(c.presetText.begin(), c.presetText.end()));
    writeSound(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
               testSignal(2, 1000, 16, 1));
    // Listed after the test's own files are written, so a difference later is the renderer's
    // doing.
    const auto before = listFolder(folder);
    std::vector<std::string> arguments;
    for (std::string argument : c.arguments) {
        // Replaces a leading "@" only, so "@/in.wav" becomes the scratch folder followed by
        // "/in.wav".
        if (argument[0] == '@')
            argument = folder + argument.substr(1);
        arguments.push_back(argument);
    }
    const RunResult run = runRenderer(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The output must not appear, nor a temporary file stay behind.
    EXPECT_EQ(listFolder(folder), before);
}

// The codes tell the kinds apart: 2 for a wrong command line, 5 for a library that cannot be
// loaded, 6 for a preset that cannot be used.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioUnitErrors,
    ::testing::Values(
        AuErrorCase{"AuPresetNeedsTheAuForm",
                    {"@/in.wav", "@/out.wav", "--preset", "@/p.aupreset"},
                    foreignPreset(kSubtype, {0.5f, 0.5f, 0.5f, 0.5f}),
                    2,
                    "add --au"},
        AuErrorCase{"NoDoublePath",
                    {"--au", "@/in.wav", "@/out.wav", "--double"},
                    "",
                    2,
                    "--double is for the VST form"},
        AuErrorCase{"PresetOfAnotherUnit",
                    {"--au", "@/in.wav", "@/out.wav", "--preset", "@/p.aupreset"},
                    foreignPreset(0x41424344, {0.5f, 0.5f, 0.5f, 0.5f}),
                    6,
                    "not a preset of this Audio Unit"},
        AuErrorCase{"PresetNotAPropertyList",
                    {"--au", "@/in.wav", "@/out.wav", "--preset", "@/p.aupreset"},
                    "<html>no</html>",
                    6,
                    "not an XML property list"},
        AuErrorCase{
            "LibraryMissing", {"--au=@/none.so", "@/in.wav", "@/out.wav"}, "", 5, "not found"}),
    [](const ::testing::TestParamInfo<AuErrorCase>& test) { return test.param.name; });

}  // namespace
}  // namespace tolvanexa::render::test
