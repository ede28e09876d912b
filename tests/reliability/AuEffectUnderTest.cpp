// The Audio Unit's render call, two unlinked channels, as an effect under test.
#include <stdexcept>
#include <string>
#include <vector>

#include "AuPlugin.h"
#include "BuiltAuModule.h"
#include "EffectFactories.h"

namespace tolvanexa::reliability {

namespace {

// The static is built on the first call and lives until the process ends, so every AuPath opens
// its instance from one component. If construction throws, the static stays unset and the next
// call tries again.
const hosting::AuComponent& registeredComponent() {
    static const hosting::AuComponent component{hosting::chosenAuModule()};
    return component;
}

// Callers deal in doubles while the unit renders floats, so each block passes through this class's
// own float buffers on the way in and on the way out.
class AuPath : public EffectUnderTest {
public:
    // outputs is copied from inputs, which works because members are initialised in the order they
    // are declared: inputs has to stay before outputs.
    AuPath(double sampleRate, int maxFrames)
        : instance(registeredComponent(), 2, sampleRate, UInt32(maxFrames)),
          inputs(2, std::vector<float>(size_t(maxFrames) + 1)),
          outputs(inputs) {}

    int channelCount() const override { return 2; }
    bool singlePrecision() const override { return true; }

    void setParameter(int index, float value) override {
        const OSStatus result = instance.setParameter(AudioUnitParameterID(index), value);
        if (result != noErr)
            throw std::runtime_error("AudioUnitSetParameter answered " + std::to_string(result));
    }

    float parameter(int index) override {
        AudioUnitParameterValue value = 0.0f;
        const OSStatus result = instance.getParameter(AudioUnitParameterID(index), value);
        if (result != noErr)
            throw std::runtime_error("AudioUnitGetParameter answered " + std::to_string(result));
        return value;
    }

    // Narrows the block to float, renders it, then widens the result. out is written only after a
    // successful render, so when this throws the caller's samples are as they were.
    void process(const double* const* in, double* const* out, int frames) override {
        if (size_t(frames) > inputs[0].size())
            throw std::length_error("more frames than the unit was prepared for");
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                inputs[c][i] = float(in[c][i]);
        // This compares the two arrays of channel pointers, not the channels' own addresses. When
        // they are the same array the unit gets one set of buffers as both source and destination,
        // so its in-place rendering is exercised too, not just the caller's sharing.
        auto& target = in == out ? inputs : outputs;
        const float* source[2] = {inputs[0].data(), inputs[1].data()};
        float* destination[2] = {target[0].data(), target[1].data()};
        const OSStatus result = instance.render(source, destination, UInt32(frames));
        if (result != noErr)
            throw std::runtime_error("AudioUnitRender answered " + std::to_string(result));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = double(target[c][i]);
    }

private:
    hosting::AuInstance instance;
    std::vector<std::vector<float>> inputs, outputs;
};

}  // namespace

std::unique_ptr<EffectUnderTest> makeAuEffect(double sampleRate, int maxFrames) {
    return std::make_unique<AuPath>(sampleRate, maxFrames);
}

}  // namespace tolvanexa::reliability
