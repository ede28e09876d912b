#include "VstHost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <cstring>

#include "RenderError.h"
#include "aeffectx.h"

namespace tolvanexa::render {

namespace {

constexpr VstIntPtr kProcessLevelOffline = 4;
constexpr VstIntPtr kAutomationOff = 1;
constexpr VstIntPtr kLanguageEnglish = 1;
constexpr int kAutomationStateOpcode = 24;
constexpr int kLanguageOpcode = 38;

[[noreturn]] void pluginError(const std::string& path, const std::string& what) {
    throw RenderError(kExitPlugin, "plug-in '" + path + "' " + what);
}

void copyText(void* destination, const char* text, std::size_t limit) {
    std::strncpy(static_cast<char*>(destination), text, limit);
    static_cast<char*>(destination)[limit] = '\0';
}

// Called by the plug-in from any of its threads (here only the main one); reads fields only,
// never blocks or allocates. The record leads back to its host through resvd1, which the
// interface leaves to hosts.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr,
                                   float) {
    const VstHost* host =
        effect != nullptr ? reinterpret_cast<const VstHost*>(effect->resvd1) : nullptr;
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            return host != nullptr ? VstIntPtr(host->sampleRate()) : 0;
        case audioMasterGetBlockSize:
            return host != nullptr ? host->blockSize() : 0;
        case audioMasterGetCurrentProcessLevel:
            return kProcessLevelOffline;
        case kAutomationStateOpcode:
            return kAutomationOff;
        case kLanguageOpcode:
            return kLanguageEnglish;
        case audioMasterGetVendorString:
            if (ptr != nullptr)
                copyText(ptr, "corvantide", kVstMaxVendorStrLen);
            return ptr != nullptr;
        case audioMasterGetProductString:
            if (ptr != nullptr)
                copyText(ptr, "tolvanexa-render", kVstMaxProductStrLen);
            return ptr != nullptr;
        case audioMasterGetVendorVersion:
            return 1000;
        case audioMasterCanDo:
            return ptr != nullptr &&
                   std::strcmp(static_cast<const char*>(ptr), "startStopProcess") == 0;
        default:
            return 0;
    }
}

std::string textFrom(AEffect* effect, int opcode) {
    char text[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, text, 0.0f);
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace

VstHost::VstHost(const VstSetup& setup) : rate(setup.sampleRate), maximumFrames(setup.blockSize) {
    const std::string& path = setup.libraryPath;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        pluginError(path, "not found (build it, or give --plugin)");
    // A bare name would send dlopen searching the library path instead of this folder.
    const std::string openedPath = path.find('/') == std::string::npos ? "./" + path : path;
    library = dlopen(openedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        pluginError(path, std::string("will not load: ") + dlerror());

    auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr)
        entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "main"));
    if (entry == nullptr) {
        dlclose(library);
        pluginError(path, "exports no VSTPluginMain: not a VST 2 plug-in");
    }
    effect = entry(hostCallback);
    if (effect == nullptr) {
        dlclose(library);
        pluginError(path, "made no effect instance");
    }
    if (effect->magic != kEffectMagic) {
        dlclose(library);
        pluginError(path, "returned a record without the VST magic");
    }
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);

    try {
        if (effect->numInputs != 2 || effect->numOutputs != 2)
            pluginError(path, "has " + std::to_string(effect->numInputs) + " inputs and " +
                                  std::to_string(effect->numOutputs) +
                                  " outputs; this host feeds a stereo pair");
        if ((effect->flags & effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr)
            pluginError(path, "offers no replacing processing");
        if (setup.doublePrecision && ((effect->flags & effFlagsCanDoubleReplacing) == 0 ||
                                      effect->processDoubleReplacing == nullptr))
            pluginError(path, "offers no 64-bit processing (leave out --double)");
        if (effect->numParams < kNumberOfParameters)
            pluginError(path, "has only " + std::to_string(effect->numParams) + " parameters");

        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, float(setup.sampleRate));
        effect->dispatcher(effect, effSetBlockSize, 0, setup.blockSize, nullptr, 0.0f);
        effect->dispatcher(effect, effSetProcessPrecision, 0,
                           setup.doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32,
                           nullptr, 0.0f);
        for (int i = 0; i < kNumberOfParameters; ++i)
            effect->setParameter(effect, i, setup.parameters[std::size_t(i)]);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->dispatcher(effect, effStartProcess, 0, 0, nullptr, 0.0f);
        running = true;

        const std::string name = textFrom(effect, effGetEffectName);
        const std::string vendor = textFrom(effect, effGetVendorString);
        describedAs =
            "VST " + (name.empty() ? path : name) + (vendor.empty() ? "" : " by " + vendor);
    } catch (...) {
        closeEffect();
        throw;
    }
}

VstHost::~VstHost() {
    closeEffect();
}

void VstHost::closeEffect() {
    if (effect != nullptr) {
        if (running) {
            effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    if (library != nullptr) {
        dlclose(library);
        library = nullptr;
    }
}

ParameterSet VstHost::parameters() const {
    ParameterSet values{};
    for (int i = 0; i < kNumberOfParameters; ++i)
        values[std::size_t(i)] = effect->getParameter(effect, i);
    return values;
}

void VstHost::process(const float* const* inputs, float* const* outputs, int frames) {
    effect->processReplacing(effect, const_cast<float**>(inputs), const_cast<float**>(outputs),
                             frames);
}

void VstHost::process(const double* const* inputs, double* const* outputs, int frames) {
    effect->processDoubleReplacing(effect, const_cast<double**>(inputs),
                                   const_cast<double**>(outputs), frames);
}

}  // namespace tolvanexa::render
