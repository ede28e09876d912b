/*
 * Turns a loaded effect library into a stereo block processor, and answers the questions the
 * effect asks back. The constructor does most of the work: it loads the library, checks the
 * effect's record, then sets it up and starts it, and a refusal leaves as an exception. After
 * that, process and parameters forward to the instance. Calls from the effect reach a free
 * function that finds its object through a pointer kept in the record, so the object must stay at
 * one address.
 */
#include "VstHost.h"

#include <sys/stat.h>
#include <cstring>

#include "RenderError.h"
#include "VstPlugin.h"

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

// Writes limit + 1 bytes however short the text is, because strncpy pads with zeros up to limit
// and the terminator goes after them; destination needs that much room.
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
            // Answered without needing a host, since VSTPluginMain asks with a null effect and
            // creates nothing if it gets 0.
            return kVstVersion;
        case audioMasterGetSampleRate:
            // The fraction is dropped: 22050.5 is answered as 22050.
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

// The zeroed buffer turns an opcode the effect ignores into an empty string, and the last byte is
// set again in case the effect filled all 256.
std::string textFrom(hosting::VstInstance& instance, int opcode) {
    char text[256] = {};
    instance.dispatch(opcode, 0, 0, text);
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace

VstHost::VstHost(const VstSetup& setup) : rate(setup.sampleRate), maximumFrames(setup.blockSize) {
    const std::string& path = setup.libraryPath;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        pluginError(path, "not found (build it, or give --plugin)");
    try {
        module = std::make_unique<hosting::VstModule>(path);
        instance = std::make_unique<hosting::VstInstance>(*module, hostCallback);
    } catch (const hosting::LoadError& error) {
        pluginError(path, error.reason());
    }
    AEffect* effect = instance->record();
    // Stored before open and the setup calls, during which the effect may already ask for the rate
    // or block size.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);

    if (effect->numInputs != 2 || effect->numOutputs != 2)
        pluginError(path, "has " + std::to_string(effect->numInputs) + " inputs and " +
                              std::to_string(effect->numOutputs) +
                              " outputs; this host feeds a stereo pair");
    if ((effect->flags & effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr)
        pluginError(path, "offers no replacing processing");
    if (setup.doublePrecision && ((effect->flags & effFlagsCanDoubleReplacing) == 0 ||
                                  effect->processDoubleReplacing == nullptr))
        pluginError(path, "offers no 64-bit processing (leave out --double)");
    // Extra parameters are accepted and left as the effect has them; with fewer, the loop below
    // would set indices the effect lacks.
    if (effect->numParams < kNumberOfParameters)
        pluginError(path, "has only " + std::to_string(effect->numParams) + " parameters");

    try {
        instance->open();
        instance->setSampleRate(float(setup.sampleRate));
        instance->setBlockSize(setup.blockSize);
        instance->setProcessPrecision(setup.doublePrecision);
        for (int i = 0; i < kNumberOfParameters; ++i)
            instance->setParameter(i, setup.parameters[std::size_t(i)]);
        instance->setMains(true);
        instance->startProcess();
        running = true;

        const std::string name = textFrom(*instance, effGetEffectName);
        const std::string vendor = textFrom(*instance, effGetVendorString);
        // The name Gain with no vendor gives "VST Gain"; without a name the library path stands
        // in.
        describedAs =
            "VST " + (name.empty() ? path : name) + (vendor.empty() ? "" : " by " + vendor);
    } catch (...) {
        // No destructor runs for an object whose constructor threw, so an effect already started,
        // for example when reading its names fails, has to be stopped here before the members go.
        stopRunning();
        throw;
    }
}

// The instance closes, then the module unloads, as the members go.
VstHost::~VstHost() {
    stopRunning();
}

void VstHost::stopRunning() {
    // Undoes the start in reverse order; the flag makes this a no-op for an effect that never got
    // that far or is already stopped.
    if (running) {
        instance->stopProcess();
        instance->setMains(false);
        running = false;
    }
}

ParameterArray VstHost::parameters() const {
    ParameterArray values{};
    for (int i = 0; i < kNumberOfParameters; ++i)
        values[std::size_t(i)] = instance->getParameter(i);
    return values;
}

void VstHost::process(const float* const* inputs, float* const* outputs, int frames) {
    instance->process(inputs, outputs, frames);
}

// Call this only on a host built with doublePrecision set; otherwise the constructor has not
// checked that the effect has a 64-bit entry.
void VstHost::process(const double* const* inputs, double* const* outputs, int frames) {
    instance->process(inputs, outputs, frames);
}

}  // namespace tolvanexa::render
