// One loaded plug-in instance as the render loop sees it, whatever its format.
#pragma once

#include <string>

#include "Parameters.h"

namespace tolvanexa::render {

class EffectHost {
public:
    virtual ~EffectHost() = default;

    // Channels per frame the instance takes and gives.
    virtual int channelCount() const = 0;

    // Render loop only, one call at a time, frames at most the block size it was set up with.
    virtual void process(const float* const* inputs, float* const* outputs, int frames) = 0;
    virtual void process(const double* const* inputs, double* const* outputs, int frames) = 0;

    // The four values as the instance reports them back.
    virtual ParameterArray parameters() const = 0;

    // For the summary, e.g. "VST Tolvanexa by corvantide".
    virtual std::string description() const = 0;
};

}  // namespace tolvanexa::render
