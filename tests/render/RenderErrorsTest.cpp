// Each way a run can go wrong ends with its documented exit code and one line saying what is
// wrong, and leaves the folder exactly as it was: no partial output, no damaged old file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FourCharCode.h"
#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

using Setup = std::function<std::vector<std::string>(const std::string& folder)>;

// One failing run. The message is a part of the expected error text, so a case can pin down the
// words that matter and leave out paths that change from run to run.
struct ErrorCase {
    const char* name;
    // Makes the files the case needs in the folder it is given and returns the renderer's
    // arguments.
    Setup setup;
    int exitCode;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// A tenth of a second of valid 16-bit stereo at 44100 Hz, so that a case using it fails for its
// own reason and not for its input. Returns the path, which lets the call stand inside an argument
// list.
std::string stereoInput(const std::string& folder) {
    const std::string path = folder + "/in.wav";
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4410, 16, 3));
    return path;
}

// Writes the text as it is, without adding a line end, and returns the path for use inside an
// argument list.
std::string textFile(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// Maps each name in the folder to its contents, so comparing two snapshots shows a file added,
// removed or changed by a single byte. A subfolder cannot be read as bytes and gets an empty
// entry, which still records its name.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : listFolder(folder))
        files[name] = std::filesystem::is_regular_file(folder + "/" + name)
                          ? readBytes(folder + "/" + name)
                          : std::vector<uint8_t>();
    return files;
}

class RenderErrors : public ::testing::TestWithParam<ErrorCase> {};

// The checks are expectations, not assertions, so one run reports everything that is wrong with a
// case.
TEST_P(RenderErrors, ExitCodeMessageAndNoFileTouched) {
    const ErrorCase& c = GetParam();
    const std::string folder = scratchFolder();
    // The setup must run before the snapshot, or the files it makes would count as the renderer's.
    const std::vector<std::string> arguments = c.setup(folder);
    const auto before = snapshot(folder);

    const RunResult run = runRenderer(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Position 0 means that nothing, such as a library's own warning, was printed ahead of the
    // message.
    EXPECT_EQ(run.err.find("tolvanexa-render: "), 0u) << run.err;
    // The first line end must also be the last character, which rules out a second line and a
    // missing line end alike.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(snapshot(folder), before);
}

// A program file's header with the given kind and id, then the given bytes.
std::vector<uint8_t> presetBytes(const char (&kind)[5], uint32_t id,
                                 const std::vector<uint8_t>& tail) {
    // The header takes 56 bytes and starts as zeros, so the places not set below, 4 to 7 and 28 to
    // 55, stay zero.
    std::vector<uint8_t> bytes(56 + tail.size(), 0);
    // Stores a word highest byte first: with i = 0 the shift is 24, with i = 3 it is 0.
    const auto put = [&bytes](std::size_t at, uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    put(0, tolvanexa::fourCharCode("CcnK"));
    // The parameter's type, a reference to an array of five, lets only a four-character literal
    // and its terminator compile.
    put(8, tolvanexa::fourCharCode(kind));
    put(12, 1);
    put(16, id);
    put(20, 1);
    put(24, 1);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 56);
    return bytes;
}

// Cases about some other fault in a preset carry this id, so they are not refused as belonging to
// another plug-in.
constexpr uint32_t kEffectId = 0x71726D34;
// With its 20 bytes behind the header a preset is 76 bytes long. Two more cases borrow it as a
// filler, since what they test lies in the header.
const std::vector<uint8_t> kNanChunk = {0, 0,    0, 16, 0, 0,    0xC0, 0x7F, 0, 0,
                                        0, 0x3F, 0, 0,  0, 0x3F, 0,    0,    0, 0};

// Returns a whole command line that is in order except for the preset, so the preset is what the
// run must fail on.
std::vector<std::string> withPreset(const std::string& folder, const std::vector<uint8_t>& bytes) {
    writeBytes(folder + "/p.fxp", bytes);
    return {stereoInput(folder), folder + "/out.wav", "--preset", folder + "/p.fxp"};
}

// The exit codes here fall into groups: 2 for the command line, 3 for the input, 4 for an output
// that cannot be written as asked, 5 for the plug-in and 6 for the preset.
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
                      // The name says WAV but the contents do not, so the extension alone must not
                      // satisfy the renderer.
                      return std::vector<std::string>{textFile(f + "/notes.wav", "hello"),
                                                      f + "/out.wav"};
                  },
                  3, "not a readable audio file"},
        ErrorCase{"InputIsFolder",
                  [](const std::string& f) {
                      // A folder can be there under a sound file's name; the message has to say so
                      // instead of calling it unreadable audio.
                      std::filesystem::create_directory(f + "/sub.wav");
                      return std::vector<std::string>{f + "/sub.wav", f + "/out.wav"};
                  },
                  3, "is a directory"},
        ErrorCase{"ThreeChannelsForTheStereoEffect",
                  [](const std::string& f) {
                      // The file itself is valid. Without --au the renderer uses the stereo
                      // effect, while the Audio Unit form accepts more channels.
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
                // Written with "=", which joins the negative value to its option in one argument.
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gate=-0.1"};
            },
            2, "--gate: -0.1 is outside"},
        ErrorCase{
            "ParameterNotANumber",
            [](const std::string& f) {
                // Starts with a valid number, so the parser must check that it used up the whole
                // text.
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--attack", "0.5x"};
            },
            2, "'0.5x' is not a number"},
        ErrorCase{
            "ParameterNan",
            [](const std::string& f) {
                // The C library's number parsers accept "nan", and it compares false with both
                // ends of a range, so a test for "below 0 or above 1" would not catch it.
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--release", "nan"};
            },
            2, "is not a number"},
        // A gain is finite and within what still makes sense of a file; no unit is written.
        ErrorCase{"GainNotFinite",
                  [](const std::string& f) {
                      // Like "nan", "inf" is accepted by the C library's number parsers, so it
                      // needs a refusal of its own.
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gain",
                                                      "inf"};
                  },
                  2, "--gain: 'inf' is not a gain in dB from -100 to 40"},
        ErrorCase{"GainAbsurd",
                  [](const std::string& f) {
                      // Finite, yet far below -100. The value begins with a dash and stands alone,
                      // so it must be read as the gain and not as another option.
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gain",
                                                      "-1e9"};
                  },
                  2, "--gain: '-1e9' is not a gain"},
        ErrorCase{"GainJustPastTheTop",
                  [](const std::string& f) {
                      // Just above the limit of 40, so a limit that is loosely rounded would show.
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
                      // The option comes last, so there is no argument left to take as its value.
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--gate"};
                  },
                  2, "--gate needs a value"},
        ErrorCase{
            "BlockSizeZero",
            [](const std::string& f) {
                // Zero is a well-formed number, but blocks of no frames would never get through
                // the input.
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
                      // The file exists, so this gets past the "not found" check and fails in the
                      // dynamic loader instead.
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--plugin",
                                                      textFile(f + "/fake.so", "not elf")};
                  },
                  5, "will not load"},
        ErrorCase{"OutputExists",
                  [](const std::string& f) {
                      // Without --force an existing file stays; the snapshot checks that its text
                      // is still "keep me".
                      return std::vector<std::string>{stereoInput(f),
                                                      textFile(f + "/out.wav", "keep me")};
                  },
                  4, "exists (use --force"},
        ErrorCase{"OutputIsInputEvenWithForce",
                  [](const std::string& f) {
                      // The two paths differ as text but lead to one file, so comparing the
                      // strings is not enough. --force allows replacing an old output, not the
                      // input.
                      const std::string in = stereoInput(f);
                      return std::vector<std::string>{in, f + "/./in.wav", "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"OutputIsHardLinkToInput",
                  [](const std::string& f) {
                      // A hard link is a second name for the same file, and no tidying of paths
                      // brings the two together; the files themselves have to be compared.
                      const std::string in = stereoInput(f);
                      std::filesystem::create_hard_link(in, f + "/alias.wav");
                      return std::vector<std::string>{in, f + "/alias.wav", "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"PlotOverTheInput",
                  [](const std::string& f) {
                      // The rule holds for the plot as well as for the sound, though the sound's
                      // own path is fine here.
                      const std::string in = stereoInput(f);
                      return std::vector<std::string>{in, f + "/out.wav", "--plot", in, "--force"};
                  },
                  4, "is the input file"},
        ErrorCase{"SameOutputTwice",
                  [](const std::string& f) {
                      // Neither output exists yet, so there are no files to compare, and the two
                      // spellings have to be recognised from their paths.
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--plot",
                                                      f + "/./out.wav"};
                  },
                  2, "named for two outputs"},
        ErrorCase{"OutputFolderMissing",
                  [](const std::string& f) {
                      // The renderer must not create the missing folders either: the snapshot
                      // would show "no" as a new entry.
                      return std::vector<std::string>{stereoInput(f), f + "/no/such/out.wav"};
                  },
                  4, "cannot write"},
        ErrorCase{
            "BitsForOgg",
            [](const std::string& f) {
                // The value is valid for other formats, but Ogg output is lossy and has no sample
                // width to choose.
                return std::vector<std::string>{stereoInput(f), f + "/out.ogg", "--bits", "16"};
            },
            4, "leave out --bits"},
        ErrorCase{
            "FlacCannotHoldFloat",
            [](const std::string& f) {
                // FLAC stores integer samples, so a format and a sample width that are each known
                // can still be refused as a pair.
                return std::vector<std::string>{stereoInput(f), f + "/out.flac", "--bits", "float"};
            },
            4, "cannot write"},
        ErrorCase{
            "UnknownFormat",
            [](const std::string& f) {
                // The output's extension is a good one; the value of --format is what is refused.
                return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--format", "mp4"};
            },
            2, "'mp4' is not one of wav|aiff|flac|ogg|opus|mp3"},
        // An extension names the format; one that names none this program writes is refused,
        // not written as the input's format under a misleading name.
        ErrorCase{"UnknownExtension",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.m4a"};
                  },
                  2, "cannot write .m4a files"},
        ErrorCase{"BitsForMp3",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.mp3", "--bits",
                                                      "24"};
                  },
                  4, "leave out --bits"},
        ErrorCase{"QualityForLossless",
                  [](const std::string& f) {
                      // The mirror of the --bits cases: lossless output has no quality to trade
                      // for size.
                      return std::vector<std::string>{stereoInput(f), f + "/out.flac",
                                                      "--quality", "0.5"};
                  },
                  4, "--quality is for lossy output"},
        ErrorCase{"QualityOutOfRange",
                  [](const std::string& f) {
                      // Ogg does take a quality, so it is the value that is refused here, as a
                      // command line error.
                      return std::vector<std::string>{stereoInput(f), f + "/out.ogg",
                                                      "--quality", "1.5"};
                  },
                  2, "--quality: '1.5' is not a quality from 0 to 1"},
        // The renderer keeps the input's rate, and these codecs take only some.
        ErrorCase{"OpusAtCdRate",
                  [](const std::string& f) {
                      // The shared input is at 44100 Hz, which is not among the Opus rates, so no
                      // special file is needed.
                      return std::vector<std::string>{stereoInput(f), f + "/out.opus"};
                  },
                  4,
                  "Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz, and the input is at "
                  "44100 Hz"},
        ErrorCase{"Mp3AtStudioRate",
                  [](const std::string& f) {
                      // MP3 does take the shared input's 44100 Hz, so this case writes its own
                      // file: 960 frames, a hundredth of a second at 96000 Hz.
                      writeSound(f + "/in96.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 96000,
                                 testSignal(2, 960, 16, 3));
                      return std::vector<std::string>{f + "/in96.wav", f + "/out.mp3"};
                  },
                  4, "MP3 takes only 8000, 11025, 12000"},
        ErrorCase{"PresetMissing",
                  [](const std::string& f) {
                      return std::vector<std::string>{stereoInput(f), f + "/out.wav", "--preset",
                                                      f + "/none.fxp"};
                  },
                  6, "cannot read preset"},
        ErrorCase{"PresetTooShort",
                  [](const std::string& f) {
                      // The first four characters are right, but six bytes hold no complete
                      // header, so the length must be checked before the fields are read.
                      return withPreset(f, {'C', 'c', 'n', 'K', 0, 0});
                  },
                  6, "too short"},
        ErrorCase{"PresetWithoutHeader",
                  [](const std::string& f) { return withPreset(f, std::vector<uint8_t>(76, 'x')); },
                  6, "no 'CcnK' header"},
        ErrorCase{"PresetOfAnotherPlugin",
                  [](const std::string& f) {
                      // The id's bytes 41, 42, 43 and 44 are the ASCII codes of A, B, C and D,
                      // which is how the message shows it.
                      return withPreset(f, presetBytes("FPCh", 0x41424344, kNanChunk));
                  },
                  6, "another plug-in (id 'ABCD'"},
        ErrorCase{"PresetIsBank",
                  [](const std::string& f) {
                      // The id is the right one; the kind in the header is what makes this a bank.
                      return withPreset(f, presetBytes("FBCh", kEffectId, kNanChunk));
                  },
                  6, "is a bank"},
        ErrorCase{"PresetChunkCutShort",
                  [](const std::string& f) {
                      // Only six bytes follow the header, 62 in all against 76 for the whole
                      // presets above.
                      return withPreset(f, presetBytes("FPCh", kEffectId, {0, 0, 0, 16, 0, 0}));
                  },
                  6, "cut short"},
        ErrorCase{"PresetValueNotANumber",
                  [](const std::string& f) {
                      // Header and length are in order, so the run gets as far as the values and
                      // must name the one at fault.
                      return withPreset(f, presetBytes("FPCh", kEffectId, kNanChunk));
                  },
                  6, "Thresh is not a number"},
        ErrorCase{"DemoInputExists",
                  [](const std::string& f) {
                      // The demo input is a file the renderer writes, so it gets the same
                      // protection from overwriting as any output.
                      return std::vector<std::string>{"--demo-input", textFile(f + "/d.wav", "x")};
                  },
                  4, "exists (use --force"}),
    [](const ::testing::TestParamInfo<ErrorCase>& test) { return test.param.name; });

// Each file is flushed to the disk before any takes its final name, so a flush that fails (here
// every fsync, through a preloaded library) ends the run with its code and message and leaves no
// file under a final name, an older one untouched.
struct CommitCase {
    // One run whose flushes start to fail after the given number have succeeded.
    const char* name;
    Setup setup;
    int flushesThatSucceed;
};

void PrintTo(const CommitCase& c, std::ostream* os) {
    *os << c.name;
}

class FailingFlush : public ::testing::TestWithParam<CommitCase> {};

TEST_P(FailingFlush, LeavesNoFileUnderItsFinalName) {
    const std::string folder = scratchFolder();
    const std::vector<std::string> arguments = GetParam().setup(folder);
    // Holds the input and any older output, so equality after the run also means that no temporary
    // file is left.
    const auto before = snapshot(folder);
    // A sanitizer build's runtime refuses to come after a preloaded library unless told.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // The environment for this run: the library to preload, the number of flushes it lets through,
    // and the sanitizer options. The last extends what is already set instead of replacing it, so
    // a sanitizer build keeps its own options.
    const RunSettings settings{
        {},
        {std::string("LD_PRELOAD=") + TOLVANEXA_FAILING_SYNC,
         "TOLVANEXA_SYNCS_THAT_SUCCEED=" + std::to_string(GetParam().flushesThatSucceed),
         "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
             ":verify_asan_link_order=0"}};

    const RunResult run = runRenderer(arguments, settings);
    // Code 1 is for a write that fails once under way; an output refused beforehand gives 4.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Stops at the folder because the file that fails differs by case: the sound, or a plot or
    // preset written beside it.
    EXPECT_EQ(run.err.find("tolvanexa-render: writing '" + folder + "/"), 0u) << run.err;
    // This is the system's text for EIO, the error the preloaded library sets, so the cause must
    // reach the user unchanged.
    EXPECT_NE(run.err.find("failed: Input/output error\n"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commits, FailingFlush,
    ::testing::Values(
        CommitCase{"NewOutput",
                   [](const std::string& f) {
                       return std::vector<std::string>{stereoInput(f), f + "/out.wav"};
                   },
                   0},
        CommitCase{"OverAnOlderOutput",
                   [](const std::string& f) {
                       // --force takes the run past the check for existing files, so the flush is
                       // what stops it; the old text must survive.
                       return std::vector<std::string>{stereoInput(f),
                                                       textFile(f + "/out.wav", "old"), "--force"};
                   },
                   0},
        // Only the last of the three flushes fails: the two files flushed must not be renamed
        // ahead of it.
        CommitCase{"LastOfThreeFiles",
                   [](const std::string& f) {
                       // Sound, plot and preset make three files. Two flushes succeed, so an
                       // output renamed right after its own flush would show up in the snapshot.
                       return std::vector<std::string>{stereoInput(f),  f + "/out.wav",
                                                       "--plot",        f + "/p.png",
                                                       "--save-preset", f + "/p.fxp"};
                   },
                   2},
        CommitCase{
            "PresetAlone",
            [](const std::string& f) {
                // No sound files are named, so the preset's flush is the first and fails at once.
                return std::vector<std::string>{"--thresh", "0.3", "--save-preset", f + "/p.fxp"};
            },
            0}),
    [](const ::testing::TestParamInfo<CommitCase>& test) { return test.param.name; });

// A folder that cannot take an output is found before the first block is read, not after the
// whole render: given an input that never ends, the run still ends at once.
struct OutputOption {
    // A further output to place in a missing folder: the option that asks for it and the file name
    // to use.
    const char* name;
    const char* option;
    const char* file;
};

void PrintTo(const OutputOption& c, std::ostream* os) {
    *os << c.name;
}

class MissingOutputFolder : public ::testing::TestWithParam<OutputOption> {};

TEST_P(MissingOutputFolder, IsFoundBeforeTheRender) {
    const OutputOption& c = GetParam();
    const std::string folder = scratchFolder();
    // Kept outside the scratch folder so that it stays out of the listing checked at the end, and
    // named after the case so that the two cases do not share a file.
    const std::string whole = folder + "/../" + c.name + "-whole.wav";
    writeSound(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100, 16, 6));
    const std::vector<uint8_t> bytes = readBytes(whole);
    // Feeding the input through a pipe lets the test hold back its end, which a regular file could
    // not do.
    InputPipe input(folder + "/in.wav");
    // The folder "none" is never made, while out.wav could be written; the fault is in the second
    // output alone.
    const std::string target = folder + "/none/" + c.file;

    // Started without waiting for it to end, because the test has to feed the pipe while the
    // renderer runs.
    const int child = startRenderer({folder + "/in.wav", folder + "/out.wav", c.option, target});
    // About a thousand of the 44100 frames, enough for the renderer to recognise the file but far
    // from the end it announces.
    input.feed({bytes.begin(), bytes.begin() + 4096});  // the header, and no end
    // The time limit turns a renderer that waits for more input into a failed test instead of one
    // that hangs. An empty result means the time ran out.
    const std::optional<RunResult> run = waitRendererWithin(child, std::chrono::seconds(20));
    // Closed ahead of the assertion, since a failing one leaves the test at once.
    input.close();
    ASSERT_TRUE(run) << "still waiting for input it has nowhere to put";
    EXPECT_EQ(run->exitCode, 4) << run->err;
    EXPECT_EQ(run->err.find("tolvanexa-render: cannot write '" + target + "'"), 0u) << run->err;
    // The pipe's own name is the one entry allowed, so neither out.wav nor a temporary file for it
    // may remain.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, MissingOutputFolder,
                         ::testing::Values(OutputOption{"Plot", "--plot", "levels.png"},
                                           OutputOption{"Preset", "--save-preset", "p.fxp"}),
                         [](const ::testing::TestParamInfo<OutputOption>& test) {
                             return test.param.name;
                         });

// The file is written on a thread of its own while later blocks are still read and processed:
// a write that fails midway must still end the run with its code and message and leave no
// partial output, the old file untouched.
TEST(RenderWriteFailure, MidwayLeavesTheFolderAsItWas) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    // Ten seconds of 16-bit stereo: 441000 frames of 4 bytes are 1764000 bytes, ten times the
    // limit set below, so the write is sure to fail partway.
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 441000, 16, 5));
    const std::string output = folder + "/out.wav";
    // An older file to put at risk. Its three bytes must still be there at the end, even though
    // --force allows replacing it.
    writeBytes(output, {'o', 'l', 'd'});
    const auto before = snapshot(folder);

    // A tenth of the output, many slots in.
    const RunResult run = runRendererWithFileLimit(176400, {input, output, "--force"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("tolvanexa-render: writing '" + output + "' failed"), 0u) << run.err;
    // The writing thread and the rest of the run must not each report the failure: one line in
    // all.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
}  // namespace tolvanexa::render::test
