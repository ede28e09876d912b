// Our VST effect as a host runs it: the built module loaded once, its entry called for each
// instance, which is opened at the rate and block size, set and switched on.
#pragma once

#include <array>
#include <cstdint>

#include "BuiltPlugins.h"
#include "StereoTarget.h"
#include "VstPlugin.h"

namespace tolvanexa::peers {

class VstTarget final : public StereoTarget {
public:
    // Parameter values in the host's 0..1, in the effect's order (Thresh, Attack, Release, Gate).
    VstTarget(double rate, uint32_t block, const std::array<float, 4>& parameters);

    void run(const float* const inputs[2], float* const outputs[2], uint32_t frames) override;

private:
    hosting::VstInstance instance;
};

}  // namespace tolvanexa::peers
