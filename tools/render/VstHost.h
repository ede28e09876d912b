// Hosts a VST 2.4 effect library through its exported entry, in the order hosts use: create,
// open, sample rate, block size, precision, parameters, mains on, start; and back down to close.
#pragma once

#include <memory>
#include <string>

#include "EffectHost.h"
#include "Parameters.h"

namespace tolvanexa::hosting {
class VstModule;
class VstInstance;
}  // namespace tolvanexa::hosting

namespace tolvanexa::render {

struct VstSetup {
    std::string libraryPath;
    double sampleRate;
    int blockSize;
    bool doublePrecision;
    ParameterArray parameters;
};

class VstHost : public EffectHost {
public:
    // Throws RenderError(kExitPlugin) saying why the library or the effect is unusable.
    explicit VstHost(const VstSetup& setup);
    ~VstHost() override;
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    int channelCount() const override { return 2; }
    void process(const float* const* inputs, float* const* outputs, int frames) override;
    void process(const double* const* inputs, double* const* outputs, int frames) override;
    std::string description() const override { return describedAs; }
    ParameterArray parameters() const override;

    // What the host callback answers with.
    double sampleRate() const { return rate; }
    int blockSize() const { return maximumFrames; }

private:
    void stopRunning();

    std::unique_ptr<hosting::VstModule> module;
    std::unique_ptr<hosting::VstInstance> instance;
    double rate;
    int maximumFrames;
    bool running = false;
    std::string describedAs;
};

}  // namespace tolvanexa::render
