// The macOS bundle, run here through the Mach-O loader, renders the very samples the Linux
// library renders: same inputs, settings and block sizes, the outputs compared bit for bit.
// (Noise seeds come from rand(), which the loader gives the bundle from glibc, so the seeds
// match here; on a Mac they come from its own generator.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

struct BundleCase {
    const char* name;
    int channels;
    int blockSize;
    int sampleRate;
    std::vector<std::string> settings;
};

void PrintTo(const BundleCase& c, std::ostream* os) {
    *os << c.name;
}

class BundleRender : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleRender, MatchesTheLibraryBitForBit) {
    const BundleCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    std::vector<double> signal = testSignal(c.channels, c.sampleRate, 0, 33);
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels, c.sampleRate, signal);

    std::vector<Sound> outputs;
    for (const std::string& module : {std::string(), std::string(TOLVANEXA_MAC_BUNDLE_PATH)}) {
        const std::string output = folder + (module.empty() ? "/library.wav" : "/bundle.wav");
        std::vector<std::string> arguments = {"--au"};
        if (!module.empty())
            arguments.push_back(module);
        arguments.insert(arguments.end(), {input, output, "--block", std::to_string(c.blockSize)});
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        const RunResult run = runRenderer(arguments);
        ASSERT_EQ(run.exitCode, 0) << (module.empty() ? "library: " : "bundle: ") << run.err;
        outputs.push_back(readSound(output));
    }
    ASSERT_EQ(outputs[1].info.channels, c.channels);
    ASSERT_EQ(outputs[0].samples.size(), outputs[1].samples.size());
    for (size_t i = 0; i < outputs[0].samples.size(); ++i)
        ASSERT_EQ(hexBits(float(outputs[1].samples[i])), hexBits(float(outputs[0].samples[i])))
            << "sample " << i / size_t(c.channels) << ", channel " << i % size_t(c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BundleRender,
    ::testing::Values(
        BundleCase{"DefaultsMono", 1, 512, 44100, {}},
        BundleCase{"GatedStereo",
                   2,
                   64,
                   48000,
                   {"--thresh", "0.3", "--attack", "0.5", "--release", "0.2", "--gate", "0.45"}},
        BundleCase{"CompressedFiveChannelsOddBlocks",
                   5,
                   997,
                   96000,
                   {"--thresh", "0.1", "--attack", "0.9", "--release", "0.7"}},
        BundleCase{"SingleFrameBlocks", 2, 1, 22050, {"--thresh", "0.5", "--gate", "0.2"}}),
    [](const ::testing::TestParamInfo<BundleCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
}  // namespace tolvanexa::render::test
