// The two VST entries of the loaded module as effects under test.
#include <algorithm>
#include <vector>

#include "BuiltPlugins.h"
#include "EffectFactories.h"
#include "EffectUnderTest.h"
#include "VstPlugin.h"

namespace tolvanexa::reliability {

namespace {

// The module is loaded on the first call and kept until the process exits, so all effects made
// here are instances of one loaded library and must be gone before static destruction.
const hosting::VstModule& loadedModule() {
    static const hosting::VstModule module{hosting::builtVstModulePath()};
    return module;
}

class VstPath : public EffectUnderTest {
public:
    // The VST form takes blocks larger than the size it was told: maxFrames is only announced.
    VstPath(double sampleRate, int maxFrames) : instance(loadedModule()) {
        // Starting the instance here lets a caller set parameters or process as soon as
        // construction ends.
        instance.start(float(sampleRate), maxFrames);
    }
    int channelCount() const override { return 2; }
    void setParameter(int index, float value) override { instance.setParameter(index, value); }
    float parameter(int index) override { return instance.getParameter(index); }

protected:
    hosting::VstInstance instance;
};

class VstFloatPath : public VstPath {
public:
    VstFloatPath(double sampleRate, int maxFrames)
        : VstPath(sampleRate, maxFrames), inputs(2), outputs(2) {}

    bool singlePrecision() const override { return true; }

    void process(const double* const* in, double* const* out, int frames) override {
        for (int c = 0; c < 2; ++c) {
            // Buffers grow but never shrink: after a 512-frame block, a 64-frame one keeps 512
            // entries and uses the first 64. The minimum of one element gives a zero-frame block a
            // real address to pass.
            inputs[c].resize(std::max({inputs[c].size(), size_t(frames), size_t(1)}));
            outputs[c].resize(inputs[c].size());
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                inputs[c][i] = float(in[c][i]);
        // A host that shares its buffers hands the same pointers in and out.
        auto& target = in == out ? inputs : outputs;
        // Take these addresses only after the resizing above, which may move the storage.
        float* inputPointers[2] = {inputs[0].data(), inputs[1].data()};
        float* outputPointers[2] = {target[0].data(), target[1].data()};
        instance.process(inputPointers, outputPointers, frames);
        // In the shared case the results have overwritten inputs, so target, not outputs, is read
        // back.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = double(target[c][i]);
    }

private:
    std::vector<std::vector<float>> inputs, outputs;
};

class VstDoublePath : public VstPath {
public:
    using VstPath::VstPath;

    bool singlePrecision() const override { return false; }

    void process(const double* const* in, double* const* out, int frames) override {
        // The caller's pointers go straight through without a copy, so when in and out are the
        // same array the module itself works in place. The casts only satisfy the non-const
        // parameter types.
        instance.process(const_cast<double**>(in), const_cast<double**>(out), frames);
    }
};

}  // namespace

std::unique_ptr<EffectUnderTest> makeVstEffect(bool doublePrecision, double sampleRate,
                                               int maxFrames) {
    if (doublePrecision)
        return std::make_unique<VstDoublePath>(sampleRate, maxFrames);
    return std::make_unique<VstFloatPath>(sampleRate, maxFrames);
}

}  // namespace tolvanexa::reliability
