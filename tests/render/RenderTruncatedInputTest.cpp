// An input whose header promises more audio than the file holds (a copy or download cut short)
// renders what it holds, and says so on stderr even with --quiet, as for clipped samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

struct TruncatedCase {
    const char* name;
    const char* fileName;
    int format;
    int frameBytes;  // stereo
    bool throughPipe;
};

void PrintTo(const TruncatedCase& c, std::ostream* os) {
    *os << c.name;
}

class TruncatedInput : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedInput, RendersWhatItHoldsAndWarns) {
    const TruncatedCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string whole = folder + "/../" + c.name + "-whole-" + c.fileName;
    writeSound(whole, c.format, 2, 44100, testSignal(2, 10000, 16, 14));
    std::vector<uint8_t> bytes = readBytes(whole);
    // The audio comes last: the final 4000 frames go.
    bytes.resize(bytes.size() - std::size_t(4000 * c.frameBytes));
    const std::string input = folder + "/" + c.fileName;
    const std::string output = folder + "/out.wav";

    RunResult run;
    if (c.throughPipe) {
        InputPipe pipe(input);
        const int child = startRenderer({input, output, "--quiet"});
        EXPECT_TRUE(pipe.feed(bytes));
        pipe.close();
        run = waitRenderer(child);
    } else {
        writeBytes(input, bytes);
        run = runRenderer({input, output, "--quiet"});
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "input '" + input +
                           "' is cut short: its header promises 10000 frames, the file held "
                           "6000; the output ends there too\n");
    EXPECT_EQ(readSound(output).info.frames, 6000);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TruncatedInput,
    ::testing::Values(
        TruncatedCase{"Wav16", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, false},
        TruncatedCase{"Aiff24", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 6, false},
        // A pipe gives no file length, so the header's count is all there is to go by.
        TruncatedCase{"WavFloatFromAPipe", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8, true}),
    [](const ::testing::TestParamInfo<TruncatedCase>& test) { return test.param.name; });

}  // namespace
}  // namespace tolvanexa::render::test
