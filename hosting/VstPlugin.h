// Loads the built VST module the way a host does (dlopen, then its exported entry) and drives
// one instance through the record's function pointers. Used by the reliability tests, the
// stress test and the soak, so they all see exactly what a host sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aeffectx.h"

namespace tolvanexa::testhost {

// The module built in this tree.
const char* builtVstModulePath();

class VstModule {
public:
    // Throws std::runtime_error when the module or its entry cannot be found.
    explicit VstModule(const std::string& path = builtVstModulePath());
    ~VstModule();
    VstModule(const VstModule&) = delete;
    VstModule& operator=(const VstModule&) = delete;

    // Calls the entry with a host callback that answers audioMasterVersion; null if refused.
    AEffect* createEffect() const;

private:
    void* handle;
    VstPluginMainProc entry;
};

class VstInstance {
public:
    // Throws std::runtime_error when the entry gives no record.
    explicit VstInstance(const VstModule& module);
    ~VstInstance();  // effClose
    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    AEffect* record() const { return effect; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(VstInt32 frames) { dispatch(effSetBlockSize, 0, frames); }
    void setMains(bool on) { dispatch(effMainsChanged, 0, on ? 1 : 0); }
    // effOpen, then mains on: what hosts do before the first block.
    void start(float rate, VstInt32 blockSize);

    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    VstIntPtr setChunk(const void* data, VstInt32 byteSize);
    std::vector<uint8_t> chunk();

    void process(float** inputs, float** outputs, VstInt32 frames);
    void process(double** inputs, double** outputs, VstInt32 frames);

private:
    AEffect* effect;
};

}  // namespace tolvanexa::testhost
