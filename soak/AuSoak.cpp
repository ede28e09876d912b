// The Audio Unit through the host calls for the whole run, two channels, beside one core mono
// engine per channel reset from the same rand() state: every render must equal the engines'
// blocks, their states must stay within bounds, and now and then each engine's block is
// checked against the reference loop run on a copy of its state. A rate change goes the way
// a host must take: uninitialise, new formats, initialise (which resets the kernels).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "AuPlugin.h"
#include "BlockControls.h"
#include "BuiltAuModule.h"
#include "MonoEngine.h"
#include "Parameters.h"
#include "SoakRun.h"
#include "StateBounds.h"
#include "reference/ReferenceLoops.h"

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::soak {

namespace {

constexpr int kChannels = 2;

using Channels = std::vector<std::vector<float>>;

// For each block the unit renders both channels in one call, then each engine repeats its channel
// alone; values and rate must match what the unit was given.
class AuSoak : public Soak {
public:
    AuSoak(const SoakOptions& soakOptions, const SignalPool& pool)
        : Soak(soakOptions, pool, "AU (TolvanexaMono.so through AudioUnitRender, 2 channels)",
               20000),
          out(kChannels, std::vector<float>(kLongestBlock)),
          expected(out),
          checked(out) {
        // Building the unit draws its noise seeds from rand(). Seeding again with the same number
        // below gives the engines, reset in channel order, the same draws.
        std::srand(options.seed);
        unit = std::make_unique<hosting::AuInstance>(component, kChannels, rate,
                                                     UInt32(kLongestBlock));
        std::srand(options.seed);
        for (MonoEngineState& engine : engines)
            resetMonoEngine(engine);  // as the unit's initialisation resets its kernels
    }

private:
    std::string changeSettings() override {
        uint32_t random[kNumberOfParameters];
        // One number per parameter is drawn even where pickSettings uses just its lowest bit, so
        // every change takes the same count from the generator.
        for (uint32_t& value : random)
            value = draw();
        pickSettings(draw(), random, values);
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            if (unit->setParameter(id, values[id]) != noErr)
                return "AudioUnitSetParameter refused parameter " + std::to_string(id);
        return {};
    }

    std::string changeRate() override {
        rate = kRates[draw() % (sizeof kRates / sizeof kRates[0])];
        const AudioStreamBasicDescription format = hosting::floatFormat(rate, kChannels);
        AudioUnit au = unit->unit();
        if (AudioUnitUninitialize(au) != noErr)
            return "AudioUnitUninitialize failed";
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            if (AudioUnitSetProperty(au, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                     sizeof format) != noErr)
                return "the unit refused the rate " + std::to_string(rate);
        // The new seed comes from the run's own generator, so options.seed still fixes the
        // sequence. It is set right before initialising, as the kernels draw from rand() there,
        // and once more for the engines.
        const unsigned seed = draw();
        std::srand(seed);
        if (AudioUnitInitialize(au) != noErr)
            return "AudioUnitInitialize failed at " + std::to_string(rate) + " Hz";
        std::srand(seed);
        for (MonoEngineState& engine : engines)
            resetMonoEngine(engine);
        return {};
    }

    std::string processBlock(uint64_t block, bool checkReference, size_t& frames) override {
        const SignalBlock& in = signal[draw() % signal.size()];
        // The offset of 0 to 63 samples varies where in the pool's block the input starts. The
        // length is drawn from what remains: at offset 63 it is at most 4033, so reading stays
        // within the 4096 samples.
        const size_t offset = draw() % 64;
        // A render call always has frames.
        frames = 1 + draw() % (kLongestBlock - offset);
        const float* inputs[kChannels] = {in.left.data() + offset, in.right.data() + offset};
        float* outputs[kChannels] = {out[0].data(), out[1].data()};
        if (unit->render(inputs, outputs, UInt32(frames)) != noErr)
            return "AudioUnitRender failed in block " + std::to_string(block);

        const BlockControls controls = deriveBlockControls(values, rate);
        // The ceiling only rises: a state may still be on its way down from a level that earlier
        // settings allowed. An overallScale of 0.5 raises it to about 6, and a later 1 leaves it
        // there.
        envelopeCeiling = std::max(envelopeCeiling, envelopeCeilingFor(controls.overallScale));
        for (int c = 0; c < kChannels; ++c) {
            // processMono advances the state in place, so the reference needs this copy to start
            // from the same point.
            const MonoEngineState before = engines[c];
            processMono(engines[c], controls, inputs[c], expected[c].data(), UInt32(frames), 1);
            std::string problem = firstDifference("unit against the core", block, c, out[c].data(),
                                                  expected[c].data(), frames);
            // Agreement alone would let the same NaN through on both sides. The pool holds a few
            // non-finite samples, and even those must not show in the output.
            if (problem.empty())
                problem = firstNonFinite(block, c, out[c].data(), frames);
            if (problem.empty() && checkReference) {
                MonoEngineState copy = before;
                reference::kFrameLoops.mono(copy, controls, inputs[c], checked[c].data(),
                                            UInt32(frames), 1);
                problem = firstDifference("core against the reference", block, c,
                                          expected[c].data(), checked[c].data(), frames);
                // Equal output can hide a state that has already drifted and would show only in
                // later blocks.
                if (problem.empty() && !sameState(copy, engines[c]))
                    problem =
                        "core and reference states differ after block " + std::to_string(block);
            }
            if (problem.empty()) {
                const std::string bounds = monoStateProblem(engines[c], envelopeCeiling);
                if (!bounds.empty())
                    problem = "channel " + std::to_string(c) + " state out of bounds after block " +
                              std::to_string(block) + ": " + bounds;
            }
            if (!problem.empty())
                return problem;
        }
        return {};
    }

    // Declared before the unit, which is built from it and so is destroyed first.
    hosting::AuComponent component{hosting::chosenAuModule()};
    std::unique_ptr<hosting::AuInstance> unit;
    MonoEngineState engines[kChannels] = {};
    double rate = 44100.0;
    Channels out, expected, checked;
};

}  // namespace

// Both arguments are kept by reference and must outlive the run.
std::unique_ptr<Soak> makeAuSoak(const SoakOptions& options, const SignalPool& signal) {
    return std::make_unique<AuSoak>(options, signal);
}

}  // namespace tolvanexa::soak
