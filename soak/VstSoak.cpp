// The VST module for the whole run, block by block beside the core's stereo engine started
// from the same rand() state: every block of the module must equal the engine's, the engine's
// state must stay within its bounds, and now and then the engine's block is checked against
// the straightforward reference loop run on a copy of its state.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BlockControls.h"
#include "ReferenceEngines.h"
#include "SoakRun.h"
#include "StateBounds.h"
#include "StereoEngine.h"
#include "VstPlugin.h"

namespace tolvanexa::soak {

namespace {

constexpr float kRates[] = {44100.0f, 48000.0f,  96000.0f, 22050.0f,  192000.0f,
                            8000.0f,  176400.0f, 1.0f,     768000.0f, 88200.0f};

template <typename Sample>
struct StereoOut {
    std::vector<Sample> left = std::vector<Sample>(kLongestBlock);
    std::vector<Sample> right = std::vector<Sample>(kLongestBlock);
    Sample* channels[2] = {left.data(), right.data()};
};

template <typename Sample>
std::string firstDifference(const char* what, uint64_t block, const StereoOut<Sample>& got,
                            const StereoOut<Sample>& expected, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(&got.channels[c][i], &expected.channels[c][i], sizeof(Sample)) != 0)
                return mismatch(what, block, c, i, got.channels[c][i], expected.channels[c][i]);
    return {};
}

template <typename Sample>
std::string firstNonFinite(uint64_t block, const StereoOut<Sample>& out, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            if (!std::isfinite(out.channels[c][i]))
                return mismatch("non-finite output", block, c, i, out.channels[c][i], Sample(0));
    return {};
}

class VstSoak : public Soak {
public:
    VstSoak(const SoakOptions& soakOptions, const SignalPool& pool)
        : options(soakOptions), signal(pool), generator(soakOptions.seed) {
        std::srand(options.seed);
        effect = std::make_unique<testhost::VstInstance>(module);
        std::srand(options.seed);
        engine = makeStereoEngineState();
        effect->start(rate, VstInt32(kLongestBlock));
        envelopeCeiling = envelopeCeilingFor(rate);
    }

    SoakReport run() override {
        SoakReport report;
        report.effect = "VST (Tolvanexa.so, float and double entries)";
        const auto start = std::chrono::steady_clock::now();
        while (report.frames < options.frames && report.failure.empty()) {
            if (draw() % 200 == 0) {
                changeSettings();
                ++report.settingsChanges;
            }
            if (draw() % 5000 == 0) {
                changeRate();
                ++report.rateChanges;
            }
            const bool checkReference = report.blocks % options.referenceEvery == 0;
            report.failure = processBlock(report.blocks, checkReference);
            report.frames += lastFrames;
            report.referenceChecks += checkReference;
            ++report.blocks;
        }
        report.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return report;
    }

private:
    void changeSettings() {
        uint32_t random[4] = {draw(), draw(), draw(), draw()};
        pickSettings(draw(), random, values);
        if (draw() % 4 == 0) {
            // A preset restore: the chunk's values in 0..1 are stored as they are.
            unsigned char chunk[16];
            std::memcpy(chunk, values, sizeof chunk);  // little-endian floats
            effect->setChunk(chunk, sizeof chunk);
        } else {
            for (int i = 0; i < 4; ++i)
                effect->setParameter(i, values[i]);
        }
    }

    void changeRate() {
        rate = kRates[draw() % (sizeof kRates / sizeof kRates[0])];
        effect->setSampleRate(rate);  // between blocks, no mains change: hosts do that too
        envelopeCeiling = std::max(envelopeCeiling, envelopeCeilingFor(rate));
    }

    std::string processBlock(uint64_t block, bool checkReference) {
        const SignalBlock& in = signal[draw() % signal.size()];
        const size_t offset = draw() % 64;
        const size_t frames = draw() % (kLongestBlock - offset + 1);
        lastFrames = frames;
        const BlockControls controls =
            deriveBlockControls(values[0], values[1], values[2], values[3], double(rate));
        const StereoEngineState before = engine;
        std::string problem;
        if (draw() % 3 == 0) {
            const double* inputs[2] = {in.leftDouble.data() + offset,
                                       in.rightDouble.data() + offset};
            processStereoDouble(engine, controls, inputs, expectedDouble.channels, int32_t(frames));
            effect->process(const_cast<double**>(inputs), outDouble.channels, VstInt32(frames));
            problem = firstDifference("module against the core (double)", block, outDouble,
                                      expectedDouble, frames);
            if (problem.empty())
                problem = firstNonFinite(block, outDouble, frames);
            if (problem.empty() && checkReference) {
                StereoEngineState copy = before;
                reference::processStereoDouble(copy, controls, inputs, referenceDouble.channels,
                                               int32_t(frames));
                problem = firstDifference("core against the reference (double)", block,
                                          expectedDouble, referenceDouble, frames);
                if (problem.empty() && !sameState(copy, engine))
                    problem =
                        "core and reference states differ after block " + std::to_string(block);
            }
        } else {
            const float* inputs[2] = {in.left.data() + offset, in.right.data() + offset};
            processStereo(engine, controls, inputs, expectedFloat.channels, int32_t(frames));
            effect->process(const_cast<float**>(inputs), outFloat.channels, VstInt32(frames));
            problem = firstDifference("module against the core (float)", block, outFloat,
                                      expectedFloat, frames);
            if (problem.empty())
                problem = firstNonFinite(block, outFloat, frames);
            if (problem.empty() && checkReference) {
                StereoEngineState copy = before;
                reference::processStereo(copy, controls, inputs, referenceFloat.channels,
                                         int32_t(frames));
                problem = firstDifference("core against the reference (float)", block,
                                          expectedFloat, referenceFloat, frames);
                if (problem.empty() && !sameState(copy, engine))
                    problem =
                        "core and reference states differ after block " + std::to_string(block);
            }
        }
        if (problem.empty()) {
            const std::string bounds = stereoStateProblem(engine, envelopeCeiling);
            if (!bounds.empty())
                problem =
                    "state out of bounds after block " + std::to_string(block) + ": " + bounds;
        }
        return problem;
    }

    uint32_t draw() { return uint32_t(generator()); }

    const SoakOptions& options;
    const SignalPool& signal;
    std::mt19937 generator;
    testhost::VstModule module;
    std::unique_ptr<testhost::VstInstance> effect;
    StereoEngineState engine;
    float values[4] = {1.0f, 0.5f, 0.5f, 0.0f};
    float rate = 44100.0f;
    double envelopeCeiling;
    size_t lastFrames = 0;
    StereoOut<float> outFloat, expectedFloat, referenceFloat;
    StereoOut<double> outDouble, expectedDouble, referenceDouble;
};

}  // namespace

std::unique_ptr<Soak> makeVstSoak(const SoakOptions& options, const SignalPool& signal) {
    return std::make_unique<VstSoak>(options, signal);
}

}  // namespace tolvanexa::soak
