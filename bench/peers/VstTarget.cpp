#include "VstTarget.h"

namespace tolvanexa::peers {

namespace {

const hosting::VstModule& builtModule() {
    static const hosting::VstModule module{hosting::builtVstModulePath()};
    return module;
}

}  // namespace

VstTarget::VstTarget(double rate, uint32_t block, const std::array<float, 4>& parameters)
    : instance(builtModule()) {
    instance.start(float(rate), VstInt32(block));
    for (size_t i = 0; i < parameters.size(); ++i)
        instance.setParameter(VstInt32(i), parameters[i]);
}

void VstTarget::run(const float* const inputs[2], float* const outputs[2], uint32_t frames) {
    // The interface takes the input pointers as non-const; the effect only reads them.
    float* in[2] = {const_cast<float*>(inputs[0]), const_cast<float*>(inputs[1])};
    float* out[2] = {outputs[0], outputs[1]};
    instance.process(in, out, VstInt32(frames));
}

}  // namespace tolvanexa::peers
