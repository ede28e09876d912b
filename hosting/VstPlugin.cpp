#include "VstPlugin.h"

#include <dlfcn.h>

#include <stdexcept>

namespace tolvanexa::testhost {

namespace {

// Whatever thread calls into the effect. Answers only what an effect may ask while it is
// built and run; everything else is "not supported".
VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace

const char* builtVstModulePath() {
    return TOLVANEXA_VST_MODULE_PATH;
}

VstModule::VstModule(const std::string& path)
    : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), entry(nullptr) {
    if (!handle)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    entry = reinterpret_cast<VstPluginMainProc>(dlsym(handle, "VSTPluginMain"));
    if (!entry) {
        dlclose(handle);
        throw std::runtime_error(path + " exports no VSTPluginMain");
    }
}

VstModule::~VstModule() {
    dlclose(handle);
}

AEffect* VstModule::createEffect() const {
    return entry(hostCallback);
}

VstInstance::VstInstance(const VstModule& module) : effect(module.createEffect()) {
    if (!effect)
        throw std::runtime_error("the entry made no effect");
}

VstInstance::~VstInstance() {
    dispatch(effClose);
}

VstIntPtr VstInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void VstInstance::start(float rate, VstInt32 blockSize) {
    dispatch(effOpen);
    setSampleRate(rate);
    setBlockSize(blockSize);
    setMains(true);
}

void VstInstance::setParameter(VstInt32 index, float value) {
    effect->setParameter(effect, index, value);
}

float VstInstance::getParameter(VstInt32 index) {
    return effect->getParameter(effect, index);
}

VstIntPtr VstInstance::setChunk(const void* data, VstInt32 byteSize) {
    return dispatch(effSetChunk, 0, byteSize, const_cast<void*>(data));
}

std::vector<uint8_t> VstInstance::chunk() {
    void* block = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &block);
    if (!block || size <= 0)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void VstInstance::process(float** inputs, float** outputs, VstInt32 frames) {
    effect->processReplacing(effect, inputs, outputs, frames);
}

void VstInstance::process(double** inputs, double** outputs, VstInt32 frames) {
    effect->processDoubleReplacing(effect, inputs, outputs, frames);
}

}  // namespace tolvanexa::testhost
