// The Tolvanexa LV2 plug-in: its descriptor, the module's only export, and the host's calls
// translated into the stereo plug-in object's. It asks the host for no feature and keeps no
// state beyond its ports.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <new>

#include "BlockGain.h"
#include "Processor.h"
#include "TolvanexaLv2Ports.h"

namespace {

using namespace tolvanexa;
using namespace tolvanexa::lv2;

// The VST effect's rate until a host sets a valid one.
constexpr float kRateBeforeAnyValidOne = 44100.0f;

// The rate as the VST effect holds it, a float, so both Linux forms give the same bits at any
// rate. A rate that is not finite and positive as a float gives what the VST effect does for a
// host that never sets a valid one: 44.1 kHz. An LV2 instance never gets another rate.
double usableRate(double hostRate) {
    if (!(hostRate > 0.0 && hostRate <= double(FLT_MAX)))
        return double(kRateBeforeAnyValidOne);
    const float rate = float(hostRate);
    return rate > 0.0f ? double(rate) : double(kRateBeforeAnyValidOne);
}

// A sample's magnitude as an integer: with the sign cleared, bit patterns order as the
// magnitudes do, as signed integers too, and every finite one lies below infinity's. A
// non-finite sample gives 0: the engine takes it as silence, so the meter does too.
int32_t finiteMagnitudeBits(const float& sample) {
    int32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    bits &= 0x7fffffff;
    return bits < 0x7f800000 ? bits : 0;
}

// The largest finite magnitude, as an integer maximum the compiler vectorises; kept in several
// lanes at once so the maxima do not wait on one another.
double finitePeak(const float* samples, uint32_t frames) {
    constexpr uint32_t kLanes = 16;
    int32_t lanes[kLanes] = {};
    uint32_t i = 0;
    for (; i + kLanes <= frames; i += kLanes)
        for (uint32_t k = 0; k < kLanes; ++k)
            lanes[k] = std::max(lanes[k], finiteMagnitudeBits(samples[i + k]));
    int32_t peak = 0;
    for (; i < frames; ++i)
        peak = std::max(peak, finiteMagnitudeBits(samples[i]));
    for (int32_t lane : lanes)
        peak = std::max(peak, lane);
    float magnitude;
    std::memcpy(&magnitude, &peak, sizeof magnitude);
    return double(magnitude);
}

class TolvanexaLv2 {
public:
    explicit TolvanexaLv2(double hostRate) : sampleRate(usableRate(hostRate)) {}

    // Any time but during a run, the audio thread between runs included; nothing is read from
    // the buffer until a run. An index the description does not name is ignored.
    void connect(uint32_t port, void* data) {
        if (port < uint32_t(kNumberOfParameters))
            controls[port] = static_cast<const float*>(data);
        else if (port == kGainPort)
            gain = static_cast<float*>(data);
        else if (port == kInputLeftPort || port == kInputRightPort)
            inputs[port - kInputLeftPort] = static_cast<const float*>(data);
        else if (port == kOutputLeftPort || port == kOutputRightPort)
            outputs[port - kOutputLeftPort] = static_cast<float*>(data);
    }

    // Outside the audio thread, before the first run and after each deactivate. The noise
    // seeds are drawn from rand() here and nowhere else, left then right, as the VST effect
    // draws them when it is built: an instance instantiated and activated gives what a VST
    // instance built at the same rand() state gives. An instance the host makes and drops
    // without activating draws nothing.
    void activate() { processor.reset(); }

    // Audio thread; no allocation, lock or system call. Each control is read once, in index
    // order; an unconnected one is taken at its default, a value outside 0..1 or not finite as
    // the VST effect takes it. Inputs and outputs may be the same buffers: the input levels
    // are measured before the frames are processed. A block with an audio port unconnected is
    // left alone. Without the meter connected its levels are not measured at all.
    void run(uint32_t frames) {
        ParameterArray values;
        for (int i = 0; i < kNumberOfParameters; ++i)
            values[i] = controls[i] ? *controls[i] : kParameterDefaults[i];
        BlockGain blockGain;
        if (inputs[0] && inputs[1] && outputs[0] && outputs[1]) {
            const double peakIn[2] = {gain ? finitePeak(inputs[0], frames) : 0.0,
                                      gain ? finitePeak(inputs[1], frames) : 0.0};
            process(values, frames);
            if (gain)
                for (int c = 0; c < 2; ++c)
                    blockGain.addChannel(peakIn[c], finitePeak(outputs[c], frames));
        }
        if (gain)
            *gain = blockGain.db();
    }

private:
    // The engine counts frames in an int32_t: a longer run goes through in pieces.
    void process(const ParameterArray& values, uint32_t frames) {
        uint32_t done = 0;
        do {
            const uint32_t piece = std::min(frames - done, uint32_t(INT32_MAX));
            const float* in[2] = {inputs[0] + done, inputs[1] + done};
            float* out[2] = {outputs[0] + done, outputs[1] + done};
            processor.process(values, sampleRate, in, out, int32_t(piece));
            done += piece;
        } while (done < frames);
    }

    StereoProcessor processor;
    const double sampleRate;
    const float* controls[kNumberOfParameters] = {};
    float* gain = nullptr;
    const float* inputs[2] = {};
    float* outputs[2] = {};
};

TolvanexaLv2* self(LV2_Handle handle) {
    return static_cast<TolvanexaLv2*>(handle);
}

// Outside the audio thread. Null only when memory runs out.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
    return new (std::nothrow) TolvanexaLv2(sampleRate);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    self(instance)->connect(port, data);
}

void activate(LV2_Handle instance) {
    self(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames) {
    self(instance)->run(frames);
}

// Outside the audio thread; nothing to stop.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
    delete self(instance);
}

// No extension: the ports are the whole state.
const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

// Any thread the host loads plug-ins on: one plug-in, at index 0.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
