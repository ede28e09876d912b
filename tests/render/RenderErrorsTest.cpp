// Each way a run can go wrong ends with its documented exit code and one line saying what is
// wrong, and leaves the folder exactly as it was: no partial output, no damaged old file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FourCharCode.h"
#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

using Setup = std::function<std::vector<std::string>(const std::string& folder)>;

struct ErrorCase {
    const char* name;
    Setup setup;
    int exitCode;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

std::string stereoInput(const std::string& folder) {
    const std::string path = folder + "/in.wav";
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4410, 16, 3));
    return path;
}

std::string textFile(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : listFolder(folder))
        files[name] = std::filesystem::is_regular_file(folder + "/" + name)
                          ? readBytes(folder + "/" + name)
                          : std::vector<uint8_t>();
    return files;
}

class RenderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RenderErrors, ExitCodeMessageAndNoFileTouched) {
    const ErrorCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::vector<std::string> arguments = c.setup(folder);
    const auto before = snapshot(folder);

    const RunResult run = runRenderer(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("tolvanexa-render: "), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(snapshot(folder), before);
}

// A program file's header with the given kind and id, then the given bytes.
std::vector<uint8_t> presetBytes(const char (&kind)[5], uint32_t id,
                                 const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> bytes(56 + tail.size(), 0);
    const auto put = [&bytes](std::size_t at, uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    put(0, tolvanexa::fourCharCode("CcnK"));
    put(8, tolvanexa::fourCharCode(kind));
    put(12, 1);
    put(16, id);
    put(20, 1);
    put(24, 1);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 56);
    return bytes;
}

constexpr uint32_t kEffectId = 0x71726D34;
const std::vector<uint8_t> kNanChunk = {0, 0,    0, 16, 0, 0,    0xC0, 0x7F, 0, 0,
                                        0, 0x3F, 0, 0,  0, 0x3F, 0,    0,    0, 0};

std::vector<std::string> withPreset(const std::string& folder, const std::vector<uint8_t>& bytes) {
    writeBytes(folder + "/p.fxp", bytes);
    return {stereoInput(folder), folder + "/out.wav", "--preset", folder + "/p.fxp"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderErrors,
    ::testing::Values(
        ErrorCase{"MissingInput",
                  [](const std::string& f) {
                      return std::vector<std::string>{f + "/none.wav", f + "/out.wav"};
                  },
                  3, "cannot open input"},
        ErrorCase{"InputNotAudio",
                  [](const std::string& f) {
                      return std::vector<std::string>{textFile(f + "/notes.wav", "hello"),
                                                      f + "/out.wav"};
                  },
                  3, "not a readable audio file"},
        ErrorCase{"InputIsFolder",
                  [](const std::string& f) {
                      std::filesystem::create_directory(f + "/sub.wav");
                      return std::vector<std::string>{f + "/sub.wav", f + "/out.wav"};
                  },
                  3, "is a directory"},
        ErrorCase{"ThreeChannelsForTheStereoEffect",
                  [](const std::string& f) {
                      writeSound(f + "/in3.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100,
                                 testSignal(3, 1000, 16, 1));
                      return std::vector<std::string>{f + "/in3.wav", f + "/out.wav"};
                  },
                  3, "has 3 channels"},
        ErrorCase{
            "ParameterAboveRange",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--thresh", "1.5"};
            },
            2, "--thresh: 1.5 is outside 0 to 1"},
        ErrorCase{
            "ParameterBelowRange",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gate=-0.1"};
            },
            2, "--gate: -0.1 is outside"},
        ErrorCase{
            "ParameterNotANumber",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--attack", "0.5x"};
            },
            2, "'0.5x' is not a number"},
        ErrorCase{
            "ParameterNan",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--release", "nan"};
            },
            2, "is not a number"},
        // A gain is finite and within what still makes sense of a file; no unit is written.
        ErrorCase{"GainNotFinite",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gain",
                                                      "inf"};
                  },
                  2, "--gain: 'inf' is not a gain in dB from -100 to 40"},
        ErrorCase{"GainAbsurd",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gain",
                                                      "-1e9"};
                  },
                  2, "--gain: '-1e9' is not a gain"},
        ErrorCase{"GainJustPastTheTop",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav",
                                                      "--gain=40.001"};
                  },
                  2, "--gain: '40.001' is not a gain"},
        ErrorCase{"GainWithUnit",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gain",
                                                      "-6dB"};
                  },
                  2, "--gain: '-6dB' is not a gain"},
        ErrorCase{
            "UnknownParameter",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--ratio", "4"};
            },
            2, "unknown option '--ratio'"},
        ErrorCase{"MissingValue",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gate"};
                  },
                  2, "--gate needs a value"},
        ErrorCase{
            "BlockSizeZero",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--block", "0"};
            },
            2, "--block: '0'"},
        ErrorCase{"OnlyOneFile",
                  [](const std::string& f) { return std::vector<std::string>{stereoInput(f)}; }, 2,
                  "give an input and an output file"},
        ErrorCase{"PluginMissing",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--plugin",
                                                      f + "/absent.so"};
                  },
                  5, "not found"},
        ErrorCase{"PluginNotALibrary",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--plugin",
                                                      textFile(f + "/fake.so", "not elf")};
                  },
                  5, "will not load"},
        ErrorCase{"OutputExists",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f),
                                                      textFile(f + "/out.wav", "keep me")};
                  },
                  4, "exists (use --force"},
        ErrorCase{"OutputIsInputEvenWithForce",
                  [](const std::string& f) {
                      const std::string in = stereoInput(f);
                      return std::vector<std::string>{in, f + "/./in.wav", "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"OutputIsHardLinkToInput",
                  [](const std::string& f) {
                      const std::string in = stereoInput(f);
                      std::filesystem::create_hard_link(in, f + "/alias.wav");
                      return std::vector<std::string>{in, f + "/alias.wav", "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"PlotOverTheInput",
                  [](const std::string& f) {
                      const std::string in = stereoInput(f);
                      return std::vector<std::string>{in, f + "/out.wav", "--plot", in, "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"SameOutputTwice",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--plot",
                                                      f + "/./out.wav"};
                  },
                  2, "named for two outputs"},
        ErrorCase{"OutputFolderMissing",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/no/such/out.wav"};
                  },
                  4, "cannot write"},
        ErrorCase{
            "BitsForOgg",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.ogg", "--bits", "16"};
            },
            4, "leave out --bits"},
        ErrorCase{
            "FlacCannotHoldFloat",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.flac", "--bits", "float"};
            },
            4, "cannot write"},
        ErrorCase{
            "UnknownFormat",
            [](const std::string& f) {
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--format", "mp3"};
            },
            2, "'mp3' is not one of wav|aiff|flac|ogg"},
        ErrorCase{"PresetMissing",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--preset",
                                                      f + "/none.fxp"};
                  },
                  6, "cannot read preset"},
        ErrorCase{"PresetTooShort",
                  [](const std::string& f) {
                      return withPreset(f, {'C', 'c', 'n', 'K', 0, 0});
                  },
                  6, "too short"},
        ErrorCase{"PresetWithoutHeader",
                  [](const std::string& f) { return withPreset(f, std::vector<uint8_t>(76, 'x')); },
                  6, "no 'CcnK' header"},
        ErrorCase{"PresetOfAnotherPlugin",
                  [](const std::string& f) {
                      return withPreset(f, presetBytes("FPCh", 0x41424344, kNanChunk));
                  },
                  6, "another plug-in (id 'ABCD'"},
        ErrorCase{"PresetIsBank",
                  [](const std::string& f) {
                      return withPreset(f, presetBytes("FBCh", kEffectId, kNanChunk));
                  },
                  6, "is a bank"},
        ErrorCase{"PresetChunkCutShort",
                  [](const std::string& f) {
                      return withPreset(f, presetBytes("FPCh", kEffectId, {0, 0, 0, 16, 0, 0}));
                  },
                  6, "cut short"},
        ErrorCase{"PresetValueNotANumber",
                  [](const std::string& f) {
                      return withPreset(f, presetBytes("FPCh", kEffectId, kNanChunk));
                  },
                  6, "Thresh is not a number"},
        ErrorCase{"DemoInputExists",
                  [](const std::string& f) {
                      return std::vector<std::string>{"--demo-input", textFile(f + "/d.wav", "x")};
                  },
                  4, "exists (use --force"}),
    [](const ::testing::TestParamInfo<ErrorCase>& test) { return test.param.name; });

// The file is written on a thread of its own while later blocks are still read and processed:
// a write that fails midway must still end the run with its code and message and leave no
// partial output, the old file untouched.
TEST(RenderWriteFailure, MidwayLeavesTheFolderAsItWas) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 441000, 16, 5));
    const std::string output = folder + "/out.wav";
    writeBytes(output, {'o', 'l', 'd'});
    const auto before = snapshot(folder);

    // A tenth of the output, many slots in.
    const RunResult run = runRendererWithFileLimit(176400, {input, output, "--force"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("tolvanexa-render: writing '" + output + "' failed"), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
}  // namespace tolvanexa::render::test
