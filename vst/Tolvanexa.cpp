#include "Tolvanexa.h"

#include <cstdint>
#include <cstring>
#include <new>

using tolvanexa::kNumberOfParameters;
using tolvanexa::kParameterTable;

namespace {

// Indices arrive signed; taken as unsigned, a negative one lies outside the table too.
bool isParameter(VstInt32 index) {
    return uint32_t(index) < uint32_t(kNumberOfParameters);
}

void storeLittleEndian(unsigned char* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t(at[i]) << (8 * i);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

Tolvanexa::Tolvanexa(audioMasterCallback host)
    : AudioEffectX(host, 0, kNumberOfParameters), engine(tolvanexa::makeStereoEngineState()) {
    canDoStrings.insert("plugAsChannelInsert");
    canDoStrings.insert("plugAsSend");
    canDoStrings.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(CCONST('q', 'r', 'm', '4'));
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    vstCopyText(programName, "Default", kVstMaxProgNameLen);
}

Tolvanexa::~Tolvanexa() = default;

void Tolvanexa::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    const tolvanexa::ParameterArray values = parameters.snapshot();
    const tolvanexa::BlockControls& controls =
        blockControls.derive(values, double(getSampleRate()));
    if (sampleFrames > 0)
        tolvanexa::processStereo(engine, controls, inputs, outputs, sampleFrames);
}

void Tolvanexa::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    const tolvanexa::ParameterArray values = parameters.snapshot();
    const tolvanexa::BlockControls& controls =
        blockControls.derive(values, double(getSampleRate()));
    if (sampleFrames > 0)
        tolvanexa::processStereoDouble(engine, controls, inputs, outputs, sampleFrames);
}

void Tolvanexa::setParameter(VstInt32 index, float value) {
    if (isParameter(index))
        parameters.set(index, value);
}

float Tolvanexa::getParameter(VstInt32 index) {
    return isParameter(index) ? parameters.get(index) : 0.0f;
}

void Tolvanexa::setProgramName(const char* name) {
    vstCopyText(programName, name, kVstMaxProgNameLen);
}

void Tolvanexa::getProgramName(char* name) {
    vstCopyText(name, programName, kVstMaxProgNameLen);
}

void Tolvanexa::getParameterLabel(VstInt32 index, char* label) {
    if (isParameter(index))
        vstCopyText(label, kParameterTable[index].label, kVstMaxParamStrLen);
}

void Tolvanexa::getParameterDisplay(VstInt32 index, char* text) {
    if (isParameter(index))
        float2string(parameters.get(index), text, kVstMaxParamStrLen);
}

void Tolvanexa::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index))
        vstCopyText(text, kParameterTable[index].name, kVstMaxParamStrLen);
}

VstInt32 Tolvanexa::getChunk(void** data, bool) {
    std::memset(chunk, 0, sizeof chunk);
    for (int i = 0; i < kNumberOfParameters; ++i)
        storeLittleEndian(chunk + 4 * i, parameters.get(i));
    *data = chunk;
    return kChunkSize;
}

VstInt32 Tolvanexa::setChunk(void* data, VstInt32 byteSize, bool) {
    if (!data || byteSize < kChunkSize)
        return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < kNumberOfParameters; ++i) {
        float value = loadLittleEndian(bytes + 4 * i);
        if (value < 0.0f)
            value = 0.0f;
        else if (value > 1.0f)
            value = 1.0f;
        parameters.set(i, value);
    }
    return 0;
}

bool Tolvanexa::getEffectName(char* name) {
    vstCopyText(name, "Tolvanexa", kVstMaxEffectNameLen);
    return true;
}

bool Tolvanexa::getVendorString(char* text) {
    vstCopyText(text, "corvantide", kVstMaxVendorStrLen);
    return true;
}

bool Tolvanexa::getProductString(char* text) {
    vstCopyText(text, "corvantide Tolvanexa", kVstMaxProductStrLen);
    return true;
}

VstInt32 Tolvanexa::getVendorVersion() {
    return 1000;
}

VstInt32 Tolvanexa::canDo(const char* text) {
    if (!text)
        return 0;
    return canDoStrings.count(text) != 0 ? 1 : -1;
}

VstPlugCategory Tolvanexa::getPlugCategory() {
    return kPlugCategEffect;
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    void* storage = ::operator new(sizeof(Tolvanexa), std::nothrow);
    if (!storage)
        return nullptr;
    std::memset(storage, 0, sizeof(Tolvanexa));
    try {
        return new (storage) Tolvanexa(audioMaster);  // the close request deletes it
    } catch (...) {
        ::operator delete(storage);
        return nullptr;
    }
}
