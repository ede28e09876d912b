// What a successful run hands the user besides the audio: the plot, the summary, the demo
// signal and the help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

// Reads four bytes with the highest first, so 00 00 05 78 gives 5 * 256 + 120 = 1400. There is no
// bounds check: the caller makes sure that at + 3 lies inside the vector.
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
    // A PNG begins with an 8-byte signature, then a 4-byte length and a 4-byte type for the header
    // chunk, then width at 16 and height at 20. More than 24 bytes are needed before those fields
    // can be read.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(bigEndianAt(png, 16), 1400u);
    EXPECT_EQ(bigEndianAt(png, 20), 800u);
    EXPECT_NE(run.out.find("plot      " + plot), std::string::npos) << run.out;
    // The exact listing also fails if the run leaves a temporary file beside the output or the
    // plot.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "levels.png", "out.wav"}));
}

// The level points of the plot script a stand-in gnuplot was given: time, input and output
// peak and gain of each, and the range given to the gain axis.
struct PlotData {
    std::vector<std::vector<double>> points;
    double gainBottom = 0.0;
};

PlotData plotData(const std::string& script) {
    PlotData data;
    const std::size_t begin = script.find("$levels << EOD\n");
    const std::size_t end = script.find("EOD\n", begin + 15);
    std::istringstream lines(script.substr(begin + 15, end - begin - 15));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<double> point(4);
        if (fields >> point[0] >> point[1] >> point[2] >> point[3])
            data.points.push_back(point);
    }
    const std::size_t bottom = script.find("gainBottom = ");
    if (bottom != std::string::npos)
        data.gainBottom = std::strtod(script.c_str() + bottom + 13, nullptr);
    return data;
}

// A file long enough that the plot's points are merged in pairs to keep their number bounded:
// each merged point holds the largest peaks and the deepest gain reduction of the two it merges,
// as the first part of the same file, too short to be merged, shows them. So the plot shows the
// largest reduction the summary reports, and the gain axis reaches down to it.
TEST(RenderOutputs, MergedPlotPointsKeepTheDeepestReduction) {
    const std::string folder = scratchFolder();
    const std::string standIn = folder + "/bin/gnuplot";
    std::filesystem::create_directory(folder + "/bin");
    const std::string keep = "#!/bin/sh\nexec cat > \"$0.script\"\n";
    writeBytes(standIn, std::vector<uint8_t>(keep.begin(), keep.end()));
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    // 100 s at 8 kHz: 10000 intervals of 10 ms, past the 8192 points the plot keeps before it
    // merges. Bursts every 0.5 s, the gate closed between them over a floor at -54 dBFS, and in
    // one gap 20 frames at -48 dBFS: the deepest reduction, in one interval between shallower
    // ones.
    constexpr int kFrames = 800000;
    constexpr int kUnmergedFrames = 320000;
    std::mt19937 random(24);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> signal(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const bool burst = i % 4000 < 1600;
        const double floor = i >= 82000 && i < 82020 ? 0.004 : 0.002;
        for (int c = 0; c < 2; ++c) {
            const double x =
                burst ? 0.3 * std::sin(0.2 * i) + 0.1 * noise(random) : floor * noise(random);
            signal[2 * std::size_t(i) + std::size_t(c)] = std::round(x * 32768.0) / 32768.0;
        }
    }
    const auto plotOf = [&](const std::vector<double>& samples, const std::string& name) {
        const std::string input = folder + "/" + name + ".wav";
        writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, samples);
        const RunResult run =
            runRenderer({input, folder + "/" + name + "-out.wav", "--thresh", "0.3", "--release",
                         "0.25", "--gate", "0.5", "--plot", folder + "/" + name + ".png"},
                        {{}, {"PATH=" + folder + "/bin:" + std::getenv("PATH")}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> script = readBytes(standIn + ".script");
        return std::make_pair(run, plotData(std::string(script.begin(), script.end())));
    };
    const auto [run, merged] = plotOf(signal, "long");
    signal.resize(2 * kUnmergedFrames);
    const PlotData unmerged = plotOf(signal, "short").second;

    ASSERT_EQ(unmerged.points.size(), std::size_t(kUnmergedFrames / 80));
    ASSERT_GT(merged.points.size(), unmerged.points.size() / 2);
    EXPECT_LT(merged.points.size(), 8192u) << "merged";
    for (std::size_t i = 0; i < unmerged.points.size() / 2; ++i) {
        const std::vector<double>& a = unmerged.points[2 * i];
        const std::vector<double>& b = unmerged.points[2 * i + 1];
        const std::vector<double> expected = {merged.points[i][0], std::max(a[1], b[1]),
                                              std::max(a[2], b[2]), std::min(a[3], b[3])};
        ASSERT_EQ(merged.points[i], expected) << "point " << i;
    }
    double deepest = 0.0;
    for (const std::vector<double>& point : merged.points)
        deepest = std::min(deepest, point[3]);
    const std::size_t at = run.out.find("largest gain reduction ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const double reported = std::strtod(run.out.c_str() + at + 23, nullptr);
    EXPECT_GT(reported, 70.0) << "the gate closes over the spike";
    EXPECT_NEAR(-deepest, reported, 0.06) << run.out;
    EXPECT_LE(merged.gainBottom, deepest);
}

TEST(RenderOutputs, EmptyInputGivesEmptyOutputAndAPlot) {
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    // No samples at all: the file has a valid header and zero frames. The run must count this as
    // success, with a readable output of zero frames and a plot that is more than a bare 8-byte
    // signature.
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
    // Each period is 50 frames at 0.5 and 50 at -0.5, so one second holds 441 whole periods. The
    // magnitude is 0.5 throughout, which makes peak and RMS the same: 20 * log10(0.5) = -6.02,
    // printed as -6.0.
    for (std::size_t i = 0; i < signal.size(); i += 2)
        signal[i] = (i / 2) % 100 < 50 ? 0.5 : -0.5;
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, signal);

    const RunResult plain = runRenderer({input, folder + "/plain.wav"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("        1      -6.0      -6.0      -6.0      -6.0\n"),
              std::string::npos)
        << plain.out;
    // The silent channel has level zero, whose logarithm is minus infinity; the summary must print
    // that rather than fail.
    EXPECT_NE(plain.out.find("        2      -inf"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("largest gain reduction 0.0 dB"), std::string::npos) << plain.out;

    // The same input with the threshold at 0 must show some reduction, which proves that the 0.0
    // dB above is measured and not a fixed text.
    const RunResult squeezed = runRenderer({input, folder + "/squeezed.wav", "--thresh", "0"});
    ASSERT_EQ(squeezed.exitCode, 0) << squeezed.err;
    EXPECT_EQ(squeezed.out.find("largest gain reduction 0.0 dB"), std::string::npos)
        << squeezed.out;

    // On success --quiet must silence both streams, not only the summary on standard output.
    const RunResult quiet = runRenderer({input, folder + "/quiet.wav", "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.empty() && quiet.err.empty()) << quiet.out << quiet.err;
}

TEST(RenderOutputs, DemoInputIsTheSameEveryTime) {
    const std::string folder = scratchFolder();
    ASSERT_EQ(runRenderer({"--demo-input", folder + "/a.wav"}).exitCode, 0);
    ASSERT_EQ(runRenderer({"--demo-input", folder + "/b.wav"}).exitCode, 0);
    // Whole files are compared, so the header has to match as well as the samples.
    EXPECT_EQ(readBytes(folder + "/a.wav"), readBytes(folder + "/b.wav"));

    const Sound demo = readSound(folder + "/a.wav");
    EXPECT_EQ(demo.info.channels, 2);
    EXPECT_EQ(demo.info.samplerate, 44100);
    // More than four seconds at 44100 Hz, that is over 176400 frames.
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
    // EXPECT rather than ASSERT lets one run report every missing text. The spaces in the exit
    // code entry are part of the match, so they pin the layout of that table too.
    for (const char* text : {"--thresh", "--attack", "--release", "--gate", "--preset",
                             "--save-preset", "--plot", "--au", "--double", "--block", "--bits",
                             "--gain", "Exit codes:", "  6  preset", "Examples:"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvanexa::render::test
