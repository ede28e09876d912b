// The Tolvanexa VST 2.4 effect: identity, parameter names, one program name and capability
// answers of its own; parameters, state chunk and both processing entries translated into the
// stereo plug-in object's calls.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "Processor.h"
#include "audioeffectx.h"

class VST2SDK_LOCAL Tolvanexa : public AudioEffectX {
public:
    // Draws the two noise seeds from rand(), left then right: the only place the effect calls it.
    explicit Tolvanexa(audioMasterCallback host);
    ~Tolvanexa() override;

    // Audio thread; the two entries share the engine state and must not overlap.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    // Any thread, lock-free. Stored exactly as given; an index outside 0..3 stores nothing.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    // Host's non-audio threads; they neither allocate nor touch the engine.
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    // The block is the instance's own; it stays valid until the next getChunk or close.
    VstInt32 getChunk(void** data, bool isPreset) override;
    // Clamps each value to 0..1 (a NaN is kept); a null or short block changes nothing.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(const char* text) override;
    VstPlugCategory getPlugCategory() override;

    static constexpr VstInt32 kChunkSize = VstInt32(tolvanexa::kStateChunkSize);

private:
    char programName[kVstMaxProgNameLen + 1] = {};
    // Ordered with a transparent comparison, so a host's text is looked up as it is, with no
    // std::string made for it (most capability texts are too long to be stored inline).
    std::set<std::string, std::less<>> canDoStrings;
    tolvanexa::StereoProcessor processor;
    tolvanexa::StateChunk chunk{};  // what getChunk last handed out
};

// Allocates a zero-cleared instance and builds it; null if memory or construction fails.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
