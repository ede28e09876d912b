// Hosts the Audio Unit form through the host-side Audio Unit calls, as an AU host does:
// register the component (the Linux library, or the macOS bundle run through the Mach-O
// loader by its Component Manager entry), open, stream formats, slice size, input callback,
// initialise, parameters, render; and uninitialise, close, unregister at the end.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AuPlugin.h"
#include "EffectHost.h"
#include "Parameters.h"

namespace tolvanexa::render {

struct AuSetup {
    std::string libraryPath;  // a library, or a bundle (.component folder)
    double sampleRate;
    int blockSize;
    int channels;
    std::string classInfoPath;  // an .aupreset restored before the parameters, or empty
    std::array<std::optional<float>, kNumberOfParameters> parameters;  // set after it
};

class AuHost : public EffectHost {
public:
    // Throws RenderError(kExitPlugin) if the component will not open or refuses the setup,
    // RenderError(kExitPreset) if it refuses the .aupreset.
    explicit AuHost(const AuSetup& setup);
    ~AuHost() override;
    AuHost(const AuHost&) = delete;
    AuHost& operator=(const AuHost&) = delete;

    int channelCount() const override { return channels; }
    void process(const float* const* inputs, float* const* outputs, int frames) override;
    void process(const double* const* inputs, double* const* outputs, int frames) override;
    std::string description() const override;
    ParameterArray parameters() const override;

    // The unit's state as an .aupreset (XML property list), named as given.
    std::vector<uint8_t> classInfoPreset(const std::string& name) const;

private:
    void restoreClassInfo(const std::string& path);

    int channels;
    // The component outlives its instance: the instance is closed first.
    std::unique_ptr<hosting::AuComponent> component;
    std::unique_ptr<hosting::AuInstance> instance;
    std::string libraryPath;
};

}  // namespace tolvanexa::render
