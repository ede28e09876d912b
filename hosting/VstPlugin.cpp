/*
 * Opens a VST 2 module, finds its entry function and drives an effect through the record that
 * entry returns. VstModule holds the library handle and VstInstance holds the record, whose
 * function pointers lead into the library, so instances must go first. Most host requests pass
 * through dispatch as opcodes, while parameters and audio use the record's direct function
 * pointers.
 */
#include "VstPlugin.h"

#include <dlfcn.h>

namespace tolvanexa::hosting {

VstIntPtr VSTCALLBACK minimalHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                          float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

VstModule::VstModule(const std::string& path) : modulePath(path), entry(nullptr) {
    // A bare name would send dlopen searching the library path instead of this folder.
    const std::string openedPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle = dlopen(openedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw LoadError(path, std::string("will not load: ") + dlerror());
    entry = reinterpret_cast<VstPluginMainProc>(dlsym(handle, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<VstPluginMainProc>(dlsym(handle, "main"));
    if (!entry) {
        // The destructor will not run after a throw from the constructor, so the handle is
        // released here.
        dlclose(handle);
        throw LoadError(path, "exports no VSTPluginMain: not a VST 2 plug-in");
    }
}

VstModule::~VstModule() {
    dlclose(handle);
}

AEffect* VstModule::createEffect(audioMasterCallback callback) const {
    return entry(callback);
}

VstInstance::VstInstance(const VstModule& module, audioMasterCallback callback)
    : effect(module.createEffect(callback)) {
    if (!effect)
        throw LoadError(module.path(), "made no effect instance");
    // Nothing in such a record can be trusted, not even its dispatcher to close it.
    if (effect->magic != kEffectMagic)
        throw LoadError(module.path(), "returned a record without the VST magic");
}

VstInstance::~VstInstance() {
    dispatch(effClose);
}

VstIntPtr VstInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The rate and block size are set between opening and switching mains on, so the effect knows both
// when it prepares to process.
void VstInstance::start(float rate, VstInt32 blockSize) {
    open();
    setSampleRate(rate);
    setBlockSize(blockSize);
    setMains(true);
}

void VstInstance::setParameter(VstInt32 index, float value) {
    effect->setParameter(effect, index, value);
}

float VstInstance::getParameter(VstInt32 index) const {
    return effect->getParameter(effect, index);
}

// The index of 0 marks the data as a whole bank rather than a single program. The cast is needed
// because dispatch takes a writable pointer.
VstIntPtr VstInstance::setChunk(const void* data, VstInt32 byteSize) {
    return dispatch(effSetChunk, 0, byteSize, const_cast<void*>(data));
}

std::vector<uint8_t> VstInstance::chunk() {
    void* block = nullptr;
    // The effect puts the address of its own memory in block and returns the size. The bytes are
    // copied at once, so the caller's vector does not depend on how long the effect keeps that
    // memory.
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &block);
    if (!block || size <= 0)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void VstInstance::process(const float* const* inputs, float* const* outputs, VstInt32 frames) {
    effect->processReplacing(effect, const_cast<float**>(inputs), const_cast<float**>(outputs),
                             frames);
}

void VstInstance::process(const double* const* inputs, double* const* outputs, VstInt32 frames) {
    // For effects that supply a double-precision routine. The host selects it with
    // setProcessPrecision(true) before processing.
    effect->processDoubleReplacing(effect, const_cast<double**>(inputs),
                                   const_cast<double**>(outputs), frames);
}

}  // namespace tolvanexa::hosting
