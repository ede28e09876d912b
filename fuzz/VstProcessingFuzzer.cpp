// Processing with whatever a host sets in between: parameter values of any bits (through
// setParameter and through chunks of random bytes and sizes), any sample rate, mains changes,
// and blocks of random size, sample format, buffer sharing and content, NaN and infinity
// included. Besides the sanitizers' checks: with every parameter in 0..1 or not finite (taken
// as a range end or the default), a rate from 1 Hz to 768 kHz and input samples that are
// either small or not finite, every output is finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "BuiltPlugins.h"
#include "Parameters.h"
#include "VstPlugin.h"

namespace {

using tolvanexa::kNumberOfParameters;
using tolvanexa::hosting::VstInstance;
using tolvanexa::hosting::VstModule;

const VstModule* module = nullptr;

struct HostView {
    float sampleRate = 44100.0f;  // the effect keeps the last valid rate, as tracked here
};

double sampleFrom(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return data.ConsumeBool() ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity();
        case 2:
            return 0.0;
        case 3:
            return 1e-40;
        default:
            return data.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
    }
}

// In range most often; otherwise any finite value, a NaN or an infinity.
float parameterFrom(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return data.ConsumeBool() ? std::numeric_limits<float>::infinity()
                                      : -std::numeric_limits<float>::infinity();
        case 2:
            return data.ConsumeFloatingPoint<float>();
        default:
            return data.ConsumeFloatingPointInRange<float>(0.0f, 1.0f);
    }
}

bool outputMustBeFinite(VstInstance& effect, const HostView& host) {
    for (VstInt32 i = 0; i < kNumberOfParameters; ++i) {
        const float value = effect.getParameter(i);
        if (std::isfinite(value) && !(value >= 0.0f && value <= 1.0f))
            return false;
    }
    return host.sampleRate >= 1.0f && host.sampleRate <= 768000.0f;
}

template <typename Sample>
void processBlock(VstInstance& effect, FuzzedDataProvider& data, const HostView& host) {
    const VstInt32 frames = data.ConsumeIntegralInRange<VstInt32>(-1, 2048);
    const size_t length = size_t(frames > 0 ? frames : 1);
    std::vector<Sample> left(length), right(length), outLeft(length), outRight(length);
    // A short pattern from the input, repeated over the block.
    std::vector<Sample> pattern(data.ConsumeIntegralInRange<size_t>(1, 16));
    for (Sample& s : pattern)
        s = Sample(sampleFrom(data));
    for (size_t i = 0; i < length; ++i) {
        left[i] = pattern[i % pattern.size()];
        right[i] = pattern[(i + 1) % pattern.size()];
    }
    Sample* in[2] = {left.data(), right.data()};
    Sample* out[2] = {outLeft.data(), outRight.data()};
    Sample** destination = data.ConsumeBool() ? in : out;
    const bool checked = outputMustBeFinite(effect, host);
    effect.process(in, destination, frames);
    if (!checked)
        return;
    for (VstInt32 i = 0; i < frames; ++i)
        if (!std::isfinite(destination[0][i]) || !std::isfinite(destination[1][i]))
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new VstModule(tolvanexa::hosting::builtVstModulePath());  // kept for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    VstInstance effect(*module);  // closed when the input is used up
    HostView host;
    effect.dispatch(effOpen);
    while (data.remaining_bytes() > 0) {
        switch (data.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {
                const VstInt32 index = data.ConsumeIntegralInRange<VstInt32>(-1, 4);
                effect.setParameter(index, parameterFrom(data));
                break;
            }
            case 1: {
                std::vector<uint8_t> chunk =
                    data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 24));
                effect.dispatch(effSetChunk, data.ConsumeBool(), VstIntPtr(chunk.size()),
                                chunk.empty() ? nullptr : chunk.data());
                break;
            }
            case 2: {
                const float rate = data.ConsumeBool()
                                       ? data.ConsumeFloatingPointInRange<float>(1.0f, 768000.0f)
                                       : data.ConsumeFloatingPoint<float>();
                effect.setSampleRate(rate);
                if (std::isfinite(rate) && rate > 0.0f)
                    host.sampleRate = rate;
                break;
            }
            case 3:
                effect.setMains(data.ConsumeBool());
                break;
            case 4:
                effect.setBlockSize(data.ConsumeIntegral<VstInt32>());
                break;
            case 5:
                processBlock<float>(effect, data, host);
                break;
            default:
                processBlock<double>(effect, data, host);
                break;
        }
    }
    return 0;
}
