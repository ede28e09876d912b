// Loads a VST 2.4 module the way a host does (dlopen, then its exported entry) and drives one
// instance through the record's function pointers. The renderer, the tests, the soak, the
// fuzzers and the peer benchmark all use it, so they all see exactly what a host sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LoadError.h"
#include "aeffectx.h"

namespace tolvanexa::hosting {

// Whatever thread calls into the effect. Answers only what an effect may ask while it is
// built and run (audioMasterVersion); everything else is "not supported".
VstIntPtr VSTCALLBACK minimalHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);

class VstModule {
public:
    // Host thread. Throws LoadError when the module will not load or exports no entry
    // (VSTPluginMain, or the older main). A bare file name is looked for in the current
    // folder, not on the library path.
    explicit VstModule(const std::string& path);
    ~VstModule();  // unloads: close every instance first
    VstModule(const VstModule&) = delete;
    VstModule& operator=(const VstModule&) = delete;

    // Calls the entry with the given host callback; null if refused.
    AEffect* createEffect(audioMasterCallback callback = minimalHostCallback) const;
    const std::string& path() const { return modulePath; }

private:
    std::string modulePath;
    void* handle;
    VstPluginMainProc entry;
};

class VstInstance {
public:
    // Throws LoadError when the entry gives no record, or one without the VST magic.
    explicit VstInstance(const VstModule& module,
                         audioMasterCallback callback = minimalHostCallback);
    ~VstInstance();  // effClose
    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    AEffect* record() const { return effect; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    void open() { dispatch(effOpen); }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(VstInt32 frames) { dispatch(effSetBlockSize, 0, frames); }
    void setProcessPrecision(bool doublePrecision) {
        dispatch(effSetProcessPrecision, 0,
                 doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
    }
    void setMains(bool on) { dispatch(effMainsChanged, 0, on ? 1 : 0); }
    void startProcess() { dispatch(effStartProcess); }
    void stopProcess() { dispatch(effStopProcess); }
    // effOpen, then mains on: what hosts do before the first block.
    void start(float rate, VstInt32 blockSize);

    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index) const;
    VstIntPtr setChunk(const void* data, VstInt32 byteSize);
    std::vector<uint8_t> chunk();

    // Audio thread. The interface takes the inputs as writable; effects only read them.
    void process(const float* const* inputs, float* const* outputs, VstInt32 frames);
    void process(const double* const* inputs, double* const* outputs, VstInt32 frames);

private:
    AEffect* effect;
};

}  // namespace tolvanexa::hosting
