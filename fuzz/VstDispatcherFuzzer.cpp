// The VST dispatcher as a host may drive it: any opcode with any index, value and float, and a
// pointer that is what the interface allows for that opcode (a buffer of exactly the size the
// request may fill, a NUL-terminated text, a chunk of the stated size, a place for a pointer)
// or, for requests the effect does not answer, null or a zeroed scratch block. effClose comes
// only at the end. Parameter calls and processing blocks are mixed in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BuiltPlugins.h"
#include "VstPlugin.h"

namespace {

using tolvanexa::hosting::VstModule;

const VstModule* module = nullptr;

// Text a request writes: N characters and a NUL. The buffer is exactly that long, so a write
// past the limit leaves the allocation.
size_t textOutputBytes(VstInt32 opcode) {
    switch (opcode) {
        case effGetProgramName:
        case effGetProgramNameIndexed:
            return kVstMaxProgNameLen + 1;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            return kVstMaxParamStrLen + 1;
        case effGetEffectName:
            return kVstMaxEffectNameLen + 1;
        case effGetVendorString:
            return kVstMaxVendorStrLen + 1;
        case effGetProductString:
            return kVstMaxProductStrLen + 1;
        default:
            return 0;
    }
}

bool takesText(VstInt32 opcode) {
    return opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter;
}

// Requests whose value, not only their pointer, carries an address (speaker arrangements).
bool valueIsAddress(VstInt32 opcode) {
    return opcode == effSetSpeakerArrangement || opcode == effGetSpeakerArrangement;
}

void dispatchOne(AEffect* effect, FuzzedDataProvider& data) {
    VstInt32 opcode = data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-2, 82)
                                         : data.ConsumeIntegral<VstInt32>();
    if (opcode == effClose)
        opcode = effOpen;
    const VstInt32 index = data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-2, 6)
                                              : data.ConsumeIntegral<VstInt32>();
    VstIntPtr value = data.ConsumeIntegral<VstIntPtr>();
    const float opt = data.ConsumeFloatingPoint<float>();

    // Speaker arrangements and other structures are at most a few kilobytes.
    std::vector<unsigned char> scratch(4096), valueScratch(4096);
    std::vector<char> text;
    void* block = nullptr;
    void* ptr = nullptr;
    if (const size_t bytes = textOutputBytes(opcode)) {
        text.assign(bytes, '\x7f');
        ptr = text.data();
    } else if (takesText(opcode)) {
        const std::string given = data.ConsumeRandomLengthString(64);
        text.assign(given.begin(), given.end());
        text.push_back('\0');
        ptr = text.data();
    } else if (opcode == effGetChunk) {
        ptr = &block;
    } else if (opcode == effSetChunk) {
        const std::vector<uint8_t> chunk =
            data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 40));
        text.assign(chunk.begin(), chunk.end());
        value = VstIntPtr(text.size());
        ptr = text.empty() ? nullptr : text.data();
    } else if (data.ConsumeBool()) {
        ptr = scratch.data();
    }
    if (valueIsAddress(opcode))
        value = reinterpret_cast<VstIntPtr>(valueScratch.data());

    const VstIntPtr result = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (opcode == effGetChunk && result > 0 && block) {
        // The host reads the whole block the effect reports.
        std::vector<unsigned char> copy(static_cast<unsigned char*>(block),
                                        static_cast<unsigned char*>(block) + result);
        (void)copy;
    }
}

void processOne(AEffect* effect, FuzzedDataProvider& data) {
    const VstInt32 frames = data.ConsumeIntegralInRange<VstInt32>(-2, 1100);
    const size_t length = size_t(frames > 0 ? frames : 1);
    const bool inPlace = data.ConsumeBool();
    if (data.ConsumeBool()) {
        std::vector<float> l(length, 0.25f), r(length, -0.25f), ol(length), orr(length);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        effect->processReplacing(effect, in, inPlace ? in : out, frames);
    } else {
        std::vector<double> l(length, 0.25), r(length, -0.25), ol(length), orr(length);
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {ol.data(), orr.data()};
        effect->processDoubleReplacing(effect, in, inPlace ? in : out, frames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new VstModule(tolvanexa::hosting::builtVstModulePath());  // kept for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    AEffect* effect = module->createEffect();
    if (!effect)
        __builtin_trap();  // the host answers audioMasterVersion: there must be an effect
    while (data.remaining_bytes() > 0) {
        switch (data.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                effect->setParameter(effect, data.ConsumeIntegralInRange<VstInt32>(-1, 5),
                                     data.ConsumeFloatingPoint<float>());
                break;
            case 1:
                effect->getParameter(effect, data.ConsumeIntegral<VstInt32>());
                break;
            case 2:
                processOne(effect, data);
                break;
            default:
                dispatchOne(effect, data);
                break;
        }
    }
    if (effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f) != 1)
        __builtin_trap();
    return 0;
}
