// PassThrough.so: a VST 2.4 effect that copies its input to its output, with the four
// parameters the renderer sets kept as given. render_bench renders through it (--plugin) to
// time the renderer without the effect's work.
#include <atomic>
#include <cstring>

#include "audioeffectx.h"

namespace {

constexpr VstInt32 kParameters = 4;

class VST2SDK_LOCAL PassThrough final : public AudioEffectX {
public:
    explicit PassThrough(audioMasterCallback host) : AudioEffectX(host, 0, kParameters) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(CCONST('p', 's', 't', 'h'));
        canProcessReplacing(true);
        canDoubleReplacing(true);
    }

    // Audio thread: copies only, in place or not.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        copy(inputs, outputs, frames);
    }
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {
        copy(inputs, outputs, frames);
    }

    // Any thread, lock-free; an index outside 0..3 stores nothing.
    void setParameter(VstInt32 index, float value) override {
        if (uint32_t(index) < uint32_t(kParameters))
            values[index].store(value, std::memory_order_relaxed);
    }
    float getParameter(VstInt32 index) override {
        return uint32_t(index) < uint32_t(kParameters)
                   ? values[index].load(std::memory_order_relaxed)
                   : 0.0f;
    }
    bool getEffectName(char* name) override {
        vstCopyText(name, "PassThrough", kVstMaxEffectNameLen);
        return true;
    }

private:
    template <typename Sample>
    static void copy(Sample** inputs, Sample** outputs, VstInt32 frames) {
        if (frames <= 0)
            return;
        for (int c = 0; c < 2; ++c)
            if (inputs[c] != outputs[c])
                std::memmove(outputs[c], inputs[c], size_t(frames) * sizeof(Sample));
    }

    std::atomic<float> values[kParameters] = {};
};

}  // namespace

// Whatever thread the host loads effects on; null without a host callback or a version.
extern "C" __attribute__((visibility("default"))) AEffect* VSTCALLBACK
VSTPluginMain(audioMasterCallback host) {
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return (new PassThrough(host))->getAeffect();
}
