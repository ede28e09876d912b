// A render through the hosted library is sample for sample what the engine gives for the same
// input, blocks and settings: nothing lost or altered between file, host and plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BlockControls.h"
#include "RenderTestSupport.h"
#include "StereoEngine.h"

namespace tolvanexa::render::test {
namespace {

// One render, described twice: `settings` goes to the renderer's command line and `parameters`
// straight to the engine. Nothing derives one from the other, so whoever changes an option must
// change the matching value too, and an option left out must appear here with its default.
struct EngineCase {
    const char* name;
    std::vector<std::string> settings;
    ParameterArray parameters;  // what the settings give
    int blockSize;
    bool doublePrecision;
    int channels;
    int sampleRate;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

// The renderer's process builds one instance, whose constructor draws both noise seeds from
// rand() before anything else in that process has called it.
StereoEngineState freshInstanceState() {
    // A process that never calls srand() draws the sequence of srand(1), so this rewinds rand() to
    // where a fresh process starts. It must come right before the state is made, as earlier tests
    // in this process may already have drawn numbers.
    std::srand(1);
    return makeStereoEngineState();
}

// Splits stereo (or mono fed to both sides) into the engine's blocks, as a host must.
std::vector<double> referenceRender(const EngineCase& c, const std::vector<double>& input) {
    // One state serves the whole render, so what the engine remembers carries over from block to
    // block.
    StereoEngineState state = freshInstanceState();
    const std::size_t frames = input.size() / std::size_t(c.channels);
    std::vector<double> output(frames * 2);
    std::vector<float> inL(std::size_t(c.blockSize)), inR(inL.size()), outL(inL.size()),
        outR(inL.size());
    std::vector<double> inLd(inL.size()), inRd(inL.size()), outLd(inL.size()), outRd(inL.size());
    for (std::size_t start = 0; start < frames; start += std::size_t(c.blockSize)) {
        // The last block may be short: 66150 frames in blocks of 512 give 129 full blocks and one
        // of 102.
        const std::size_t n = std::min(frames - start, std::size_t(c.blockSize));
        const BlockControls controls = deriveBlockControls(c.parameters, double(c.sampleRate));
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t frame = (start + i) * std::size_t(c.channels);
            inLd[i] = input[frame];
            // With one channel the offset is 0, so the right side reads the same sample as the
            // left; with two it is 1.
            inRd[i] = input[frame + std::size_t(c.channels - 1)];
            inL[i] = float(inLd[i]);
            inR[i] = float(inRd[i]);
        }
        if (c.doublePrecision) {
            const double* in[] = {inLd.data(), inRd.data()};
            double* out[] = {outLd.data(), outRd.data()};
            processStereoDouble(state, controls, in, out, int32_t(n));
        } else {
            const float* in[] = {inL.data(), inR.data()};
            float* out[] = {outL.data(), outR.data()};
            processStereo(state, controls, in, out, int32_t(n));
            // Widening float to double is exact, so both paths can share one output format and be
            // compared bit by bit later.
            for (std::size_t i = 0; i < n; ++i) {
                outLd[i] = outL[i];
                outRd[i] = outR[i];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            output[2 * (start + i)] = outLd[i];
            output[2 * (start + i) + 1] = outRd[i];
        }
    }
    return output;
}

class RenderMatchesEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(RenderMatchesEngine, SampleForSample) {
    const EngineCase& c = GetParam();
    const std::string folder = scratchFolder();
    const std::string input = folder + "/in.wav";
    const std::string output = folder + "/out.wav";
    // 64-bit float files carry the double path's input and output without any rounding.
    const int format = SF_FORMAT_WAV | (c.doublePrecision ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    // One and a half seconds at the case's own rate, with grid 0 so that the samples are not
    // rounded to integer steps.
    std::vector<double> signal = testSignal(c.channels, c.sampleRate * 3 / 2, 0, 7);
    if (!c.doublePrecision)
        for (double& x : signal)
            x = double(float(x));
    writeSound(input, format, c.channels, c.sampleRate, signal);

    std::vector<std::string> arguments = {input, output, "--block", std::to_string(c.blockSize)};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    if (c.doublePrecision)
        arguments.push_back("--double");
    const RunResult run = runRenderer(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Sound rendered = readSound(output);
    // The output is stereo even for a mono input, which is why the reference is laid out with two
    // channels as well.
    ASSERT_EQ(rendered.info.channels, 2);
    ASSERT_EQ(rendered.info.samplerate, c.sampleRate);
    const std::vector<double> expected = referenceRender(c, signal);
    // Equal lengths make the indexing below valid, and show that no frame was dropped or added at
    // the ends.
    ASSERT_EQ(rendered.samples.size(), expected.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(rendered.samples[i], expected[i])
            << "first mismatch at frame " << i / 2 << " channel " << i % 2 << ": got "
            << hexBits(rendered.samples[i]) << ", engine gives " << hexBits(expected[i]);
        // Finds the input sample behind output sample i. For i = 5, frame 2 on the right, that is
        // index 5 in a stereo input and index 2 in a mono one.
        const double in = signal[(i / 2) * std::size_t(c.channels) +
                                 (i % 2 == 0 ? 0 : std::size_t(c.channels - 1))];
        changed += std::fabs(expected[i] - in) > 1e-3;
    }
    // Settings that leave the sound alone would prove nothing about the parameter path.
    EXPECT_GT(changed, expected.size() / 10);
}

const std::vector<std::string> kCompressAndGate = {"--thresh",  "0.3",  "--attack", "0.2",
                                                   "--release", "0.25", "--gate",   "0.45"};
// Holds the same four numbers as kCompressAndGate, in the order threshold, attack, release, gate;
// change both together.
constexpr ParameterArray kCompressAndGateValues = {0.3f, 0.2f, 0.25f, 0.45f};

// Block size 333 does not divide the 66150 frames and ends on a block of 216, while size 1 makes
// the state cross a block border at every frame. The 96 kHz case names just two options, so its
// 0.5 and 0.0 are the defaults for attack and gate.
INSTANTIATE_TEST_SUITE_P(Renders, RenderMatchesEngine,
                         ::testing::Values(EngineCase{"FloatBlocks512", kCompressAndGate,
                                                      kCompressAndGateValues, 512, false, 2, 44100},
                                           EngineCase{"FloatOddBlocks", kCompressAndGate,
                                                      kCompressAndGateValues, 333, false, 2, 44100},
                                           EngineCase{"FloatSingleFrames", kCompressAndGate,
                                                      kCompressAndGateValues, 1, false, 2, 44100},
                                           EngineCase{"DoublePath", kCompressAndGate,
                                                      kCompressAndGateValues, 512, true, 2, 44100},
                                           EngineCase{"MonoFedToBoth", kCompressAndGate,
                                                      kCompressAndGateValues, 512, false, 1, 44100},
                                           EngineCase{"FileRateReachesEffect",
                                                      {"--thresh", "0", "--release", "0.1"},
                                                      {0.0f, 0.5f, 0.1f, 0.0f},
                                                      256,
                                                      false,
                                                      2,
                                                      96000}),
                         [](const ::testing::TestParamInfo<EngineCase>& test) {
                             return test.param.name;
                         });

}  // namespace
}  // namespace tolvanexa::render::test
