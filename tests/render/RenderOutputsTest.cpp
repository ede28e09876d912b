// What a successful run hands the user besides the audio: the plot, the summary, the demo
// signal and the help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

uint32_t bigEndianAt(const std::vector<uint8_t>& bytes, std::size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
           (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
}

TEST(RenderOutputs, PlotIsAPictureAndTheSummaryNamesIt) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, testSignal(2, 88200, 24, 4));
    const std::string plot = folder + "/levels.png";
    const RunResult run = runRenderer(
        {input, folder + "/out.wav", "--thresh", "0.2", "--gate", "0.5", "--plot", plot});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<uint8_t> png = readBytes(plot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(bigEndianAt(png, 16), 1400u);
    EXPECT_EQ(bigEndianAt(png, 20), 800u);
    EXPECT_NE(run.out.find("plot      " + plot), std::string::npos) << run.out;
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "levels.png", "out.wav"}));
}

TEST(RenderOutputs, EmptyInputGivesEmptyOutputAndAPlot) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {});
    const RunResult run =
        runRenderer({input, folder + "/out.wav", "--plot", folder + "/p.png", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_EQ(readSound(folder + "/out.wav").info.frames, 0);
    EXPECT_GT(readBytes(folder + "/p.png").size(), 8u);
}

TEST(RenderOutputs, SummaryReportsLevelsAndReduction) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    // Left a steady half-scale square wave, right silent.
    std::vector<double> signal(2 * 44100, 0.0);
    for (std::size_t i = 0; i < signal.size(); i += 2)
        signal[i] = (i / 2) % 100 < 50 ? 0.5 : -0.5;
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, signal);

    const RunResult plain = runRenderer({input, folder + "/plain.wav"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("        1      -6.0      -6.0      -6.0      -6.0\n"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("        2      -inf"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("largest gain reduction 0.0 dB"), std::string::npos) << plain.out;

    const RunResult squeezed = runRenderer({input, folder + "/squeezed.wav", "--thresh", "0"});
    ASSERT_EQ(squeezed.exitCode, 0) << squeezed.err;
    EXPECT_EQ(squeezed.out.find("largest gain reduction 0.0 dB"), std::string::npos)
        << squeezed.out;

    const RunResult quiet = runRenderer({input, folder + "/quiet.wav", "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.empty() && quiet.err.empty()) << quiet.out << quiet.err;
}

TEST(RenderOutputs, DemoInputIsTheSameEveryTime) {
    const std::string folder = scratchFolder();
    ASSERT_EQ(runRenderer({"--demo-input", folder + "/a.wav"}).exitCode, 0);
    ASSERT_EQ(runRenderer({"--demo-input", folder + "/b.wav"}).exitCode, 0);
    EXPECT_EQ(readBytes(folder + "/a.wav"), readBytes(folder + "/b.wav"));

    const Sound demo = readSound(folder + "/a.wav");
    EXPECT_EQ(demo.info.channels, 2);
    EXPECT_EQ(demo.info.samplerate, 44100);
    EXPECT_GT(demo.info.frames, 44100 * 4);
    double peak = 0.0;
    for (double x : demo.samples)
        peak = std::max(peak, std::fabs(x));
    // Loud hits with headroom: enough for the compressor to act, nowhere near clipping.
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(peak, 0.9);
}

// Any name the folder takes is taken, up to the usual limit of 255 bytes: the hidden temporary
// file beside it gets a name that fits too.
class LongOutputName : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongOutputName, IsWritten) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4410, 16, 8));
    const std::string name = std::string(GetParam() - 4, 'n') + ".wav";
    const RunResult run = runRenderer({input, folder + "/" + name, "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readSound(folder + "/" + name).info.frames, 4410);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", name}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongOutputName, ::testing::Values(239, 240, 255));

TEST(RenderOutputs, HelpListsParametersAndExitCodes) {
    const RunResult run = runRenderer({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    for (const char* text : {"--thresh", "--attack", "--release", "--gate", "--preset",
                             "--save-preset", "--plot", "--au", "--double", "--block", "--bits",
                             "--gain", "Exit codes:", "  6  preset", "Examples:"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvanexa::render::test
