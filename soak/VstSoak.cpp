// The VST module for the whole run, block by block beside the core's stereo engine started
// from the same rand() state: every block of the module must equal the engine's, the engine's
// state must stay within its bounds, and now and then the engine's block is checked against
// the straightforward reference loop run on a copy of its state.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "BlockControls.h"
#include "BuiltPlugins.h"
#include "Parameters.h"
#include "SoakRun.h"
#include "StateBounds.h"
#include "StereoEngine.h"
#include "VstPlugin.h"
#include "reference/ReferenceLoops.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::soak {

namespace {

template <typename Sample>
struct StereoOut {
    StereoOut() = default;
    StereoOut(const StereoOut&) = delete;  // channels point into its own vectors
    std::vector<Sample> left = std::vector<Sample>(kLongestBlock);
    std::vector<Sample> right = std::vector<Sample>(kLongestBlock);
    Sample* channels[2] = {left.data(), right.data()};
};

template <typename Sample>
std::string firstDifference(const char* what, uint64_t block, const StereoOut<Sample>& got,
                            const StereoOut<Sample>& expected, size_t frames) {
    std::string problem;
    for (int c = 0; c < 2 && problem.empty(); ++c)
        problem =
            soak::firstDifference(what, block, c, got.channels[c], expected.channels[c], frames);
    return problem;
}

// One sample type's outputs: the module's, the core's, and the reference loop's.
template <typename Sample>
struct EntryOutputs {
    StereoOut<Sample> module, core, reference;
};

class VstSoak : public Soak {
public:
    VstSoak(const SoakOptions& soakOptions, const SignalPool& pool)
        : Soak(soakOptions, pool, "VST (Tolvanexa.so, float and double entries)", 5000) {
        std::srand(options.seed);
        effect = std::make_unique<hosting::VstInstance>(module);
        std::srand(options.seed);
        engine = makeStereoEngineState();
        effect->start(rate, VstInt32(kLongestBlock));
    }

private:
    std::string changeSettings() override {
        uint32_t random[kNumberOfParameters];
        for (uint32_t& value : random)
            value = draw();
        pickSettings(draw(), random, values);
        if (draw() % 4 == 0) {
            // A preset restore: the chunk's values in 0..1 are stored as they are (the
            // chunk holds little-endian floats).
            effect->setChunk(values.data(), sizeof values);
        } else {
            for (int i = 0; i < kNumberOfParameters; ++i)
                effect->setParameter(i, values[i]);
        }
        return {};
    }

    std::string changeRate() override {
        rate = float(kRates[draw() % (sizeof kRates / sizeof kRates[0])]);
        effect->setSampleRate(rate);  // between blocks, no mains change: hosts do that too
        return {};
    }

    std::string processBlock(uint64_t block, bool checkReference, size_t& frames) override {
        const SignalBlock& in = signal[draw() % signal.size()];
        const size_t offset = draw() % 64;
        frames = draw() % (kLongestBlock - offset + 1);
        const BlockControls controls = deriveBlockControls(values, double(rate));
        envelopeCeiling = std::max(envelopeCeiling, envelopeCeilingFor(controls.overallScale));
        std::string problem;
        if (draw() % 3 == 0) {
            const double* inputs[2] = {in.leftDouble.data() + offset,
                                       in.rightDouble.data() + offset};
            problem = checkEntry(inputs, controls, frames, block, checkReference, doubles);
        } else {
            const float* inputs[2] = {in.left.data() + offset, in.right.data() + offset};
            problem = checkEntry(inputs, controls, frames, block, checkReference, floats);
        }
        if (problem.empty()) {
            const std::string bounds = stereoStateProblem(engine, envelopeCeiling);
            if (!bounds.empty())
                problem =
                    "state out of bounds after block " + std::to_string(block) + ": " + bounds;
        }
        return problem;
    }

    // One block through one entry of the module and of the core, which must agree, and now
    // and then through the reference loop from the core's state before the block.
    template <typename Sample>
    std::string checkEntry(const Sample* const (&inputs)[2], const BlockControls& controls,
                           size_t frames, uint64_t block, bool checkReference,
                           EntryOutputs<Sample>& out) {
        constexpr bool kDouble = sizeof(Sample) == sizeof(double);
        const StereoEngineState before = engine;
        if constexpr (kDouble)
            processStereoDouble(engine, controls, inputs, out.core.channels, int32_t(frames));
        else
            processStereo(engine, controls, inputs, out.core.channels, int32_t(frames));
        effect->process(const_cast<Sample**>(inputs), out.module.channels, VstInt32(frames));
        std::string problem = firstDifference(
            kDouble ? "module against the core (double)" : "module against the core (float)", block,
            out.module, out.core, frames);
        for (int c = 0; c < 2 && problem.empty(); ++c)
            problem = firstNonFinite(block, c, out.module.channels[c], frames);
        if (problem.empty() && checkReference) {
            StereoEngineState copy = before;
            if constexpr (kDouble)
                reference::kFrameLoops.stereoDouble(copy, controls, inputs, out.reference.channels,
                                                    int32_t(frames));
            else
                reference::kFrameLoops.stereo(copy, controls, inputs, out.reference.channels,
                                              int32_t(frames));
            problem = firstDifference(kDouble ? "core against the reference (double)"
                                              : "core against the reference (float)",
                                      block, out.core, out.reference, frames);
            if (problem.empty() && !sameState(copy, engine))
                problem = "core and reference states differ after block " + std::to_string(block);
        }
        return problem;
    }

    hosting::VstModule module{hosting::builtVstModulePath()};
    std::unique_ptr<hosting::VstInstance> effect;
    StereoEngineState engine;
    float rate = 44100.0f;
    EntryOutputs<float> floats;
    EntryOutputs<double> doubles;
};

}  // namespace

std::unique_ptr<Soak> makeVstSoak(const SoakOptions& options, const SignalPool& signal) {
    return std::make_unique<VstSoak>(options, signal);
}

}  // namespace tolvanexa::soak
