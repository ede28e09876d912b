/*
 * Adapts a stereo processor to the plug-in interface. Parameter calls pass an index check and then
 * reach the processor, audio calls hand it a copy of the values with the current rate, and chunk
 * calls save or restore its state. The factory at the end reports failure as null, so no exception
 * from construction reaches the module's entry.
 */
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

}  // namespace

Tolvanexa::Tolvanexa(audioMasterCallback host) : AudioEffectX(host, 0, kNumberOfParameters) {
    processor.reset();
    canDoStrings.insert("plugAsChannelInsert");
    canDoStrings.insert("plugAsSend");
    canDoStrings.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    // Hosts recognise the effect in saved projects by this number, so changing it would cut those
    // projects off from it.
    setUniqueID(CCONST('q', 'r', 'm', '4'));
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    vstCopyText(programName, "Default", kVstMaxProgNameLen);
}

Tolvanexa::~Tolvanexa() = default;

// The values first, then the rate.
void Tolvanexa::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    // Copied once per block, so a setParameter from another thread during the block does not alter
    // the values handed over here.
    const tolvanexa::ParameterArray values = processor.parameters();
    processor.process(values, double(getSampleRate()), inputs, outputs, sampleFrames);
}

void Tolvanexa::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    const tolvanexa::ParameterArray values = processor.parameters();
    processor.process(values, double(getSampleRate()), inputs, outputs, sampleFrames);
}

void Tolvanexa::setParameter(VstInt32 index, float value) {
    if (isParameter(index))
        processor.setParameter(index, value);
}

float Tolvanexa::getParameter(VstInt32 index) {
    return isParameter(index) ? processor.parameter(index) : 0.0f;
}

void Tolvanexa::setProgramName(const char* name) {
    vstCopyText(programName, name, kVstMaxProgNameLen);
}

void Tolvanexa::getProgramName(char* name) {
    vstCopyText(name, programName, kVstMaxProgNameLen);
}

// For an index outside the table the caller's buffer stays untouched, here and in the two methods
// below.
void Tolvanexa::getParameterLabel(VstInt32 index, char* label) {
    if (isParameter(index))
        vstCopyText(label, kParameterTable[index].label, kVstMaxParamStrLen);
}

void Tolvanexa::getParameterDisplay(VstInt32 index, char* text) {
    if (isParameter(index))
        float2string(processor.parameter(index), text, kVstMaxParamStrLen);
}

void Tolvanexa::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index))
        vstCopyText(text, kParameterTable[index].name, kVstMaxParamStrLen);
}

VstInt32 Tolvanexa::getChunk(void** data, bool) {
    // Kept in a member because the host receives only a pointer; a local copy would be gone on
    // return.
    chunk = processor.saveState();
    *data = chunk.data();
    return kChunkSize;
}

VstInt32 Tolvanexa::setChunk(void* data, VstInt32 byteSize, bool) {
    // Tested before the conversion, as a negative size such as -1 would become a huge std::size_t.
    if (byteSize > 0)
        processor.restoreState(data, std::size_t(byteSize));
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
    // A listed text gives 1 and an unlisted one -1, a definite no, while the null text above gives
    // 0. The match is exact, so "plugAsSend" gives 1 and "plugassend" -1.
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
    // Placement new does not free the storage when the constructor throws, so the handler has to
    // do it.
    try {
        return new (storage) Tolvanexa(audioMaster);  // the close request deletes it
    } catch (...) {
        ::operator delete(storage);
        return nullptr;
    }
}
