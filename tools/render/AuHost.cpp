/*
 * Loads an Audio Unit, sets it up from an AuSetup and renders float blocks through it, turning
 * failures of the hosting layer into RenderErrors whose exit codes tell plug-in, preset and render
 * trouble apart. The constructor does the whole setup in a fixed order: module, instance, saved
 * state, then single parameters. The other methods then work on that one instance, so the values
 * and state they report come from the unit and not from the setup. Core Foundation objects sit in
 * a small scope guard, because steps between their creation and release can throw.
 */
#include "AuHost.h"

#include <AudioUnit/AudioUnitProperties.h>
#include <CoreFoundation/CoreFoundation.h>
#include <sys/stat.h>
#include <cstring>
#include <fstream>

#include "RenderError.h"
#include "TolvanexaMonoRegistration.h"

namespace tolvanexa::render {

namespace {

// The text in what carries on the sentence begun with the path, as in "Audio Unit 'x.component'
// will not open".
[[noreturn]] void pluginError(const std::string& path, const std::string& what) {
    throw RenderError(kExitPlugin, "Audio Unit '" + path + "' " + what);
}

void check(OSStatus status, const std::string& path, const std::string& what) {
    if (status != noErr)
        pluginError(path, what + " (error " + std::to_string(status) + ")");
}

// What the renderer says when the unit refuses a step of its setup.
std::string refusal(const hosting::AuSetupError& error, const AuSetup& setup) {
    switch (error.step()) {
        case hosting::AuSetupStep::Open:
            return "will not open";
        case hosting::AuSetupStep::StreamFormat:
            // The rate loses any fraction here, so 44100.0 reads as 44100.
            return "refuses " + std::to_string(setup.channels) + " channels at " +
                   std::to_string(int(setup.sampleRate)) + " Hz";
        case hosting::AuSetupStep::MaximumFrames:
            return "refuses blocks of " + std::to_string(setup.blockSize);
        case hosting::AuSetupStep::RenderCallback:
            return "refuses an input callback";
        default:
            return "will not initialise";
    }
}

// Owns one Core Foundation reference and gives it back at the end of the scope, also when an
// exception leaves it.
class CfReleaser {
public:
    explicit CfReleaser(CFTypeRef object) : held(object) {}
    ~CfReleaser() {
        // CFRelease must not be given null, and callers wrap a result before they test it.
        if (held != nullptr)
            CFRelease(held);
    }
    // A copy would release the same reference twice.
    CfReleaser(const CfReleaser&) = delete;
    CfReleaser& operator=(const CfReleaser&) = delete;

private:
    CFTypeRef held;
};

}  // namespace

AuHost::AuHost(const AuSetup& setup) : channels(setup.channels), libraryPath(setup.libraryPath) {
    const std::string& path = setup.libraryPath;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        pluginError(path, "not found (build it, or give --au LIB.so)");
    // A bare ".component" does not count as a bundle. The length test also keeps size() - 10 from
    // wrapping for a short path such as "lib.so".
    const bool bundle = path.size() > 10 && path.compare(path.size() - 10, 10, ".component") == 0;
    try {
        component = std::make_unique<hosting::AuComponent>(hosting::AuModuleChoice{
            bundle ? hosting::AuModuleForm::BundleEntry : hosting::AuModuleForm::Library, path});
        instance = std::make_unique<hosting::AuInstance>(*component, UInt32(channels),
                                                         setup.sampleRate, UInt32(setup.blockSize));
    } catch (const hosting::LoadError& error) {
        pluginError(path, error.reason());
    } catch (const hosting::AuSetupError& error) {
        pluginError(path,
                    refusal(error, setup) + " (error " + std::to_string(error.status()) + ")");
    }
    // Restored state goes in before the single parameters, which it could otherwise overwrite.
    if (!setup.classInfoPath.empty())
        restoreClassInfo(setup.classInfoPath);
    // An empty slot leaves the unit's value alone; a given 0.0 is still set, since the test is for
    // presence.
    for (int i = 0; i < kNumberOfParameters; ++i)
        if (const auto& value = setup.parameters[std::size_t(i)])
            check(instance->setParameter(AudioUnitParameterID(i), *value), path,
                  std::string("refuses ") + kParameterTable[i].name);
}

// The instance is uninitialised and closed, then the module unregistered, as the members go.
AuHost::~AuHost() = default;

void AuHost::restoreClassInfo(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw RenderError(kExitPreset,
                          "cannot read preset '" + path + "': " + std::strerror(errno));
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
    const CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    const CfReleaser releaseData(data);
    const CFPropertyListRef list = CFPropertyListCreateWithData(
        kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr, nullptr);
    const CfReleaser releaseList(list);
    if (list == nullptr)
        throw RenderError(kExitPreset, "'" + path + "' is not an XML property list");
    // The property's value is the reference itself, so the call takes the address of list and the
    // size of a pointer.
    const OSStatus status = AudioUnitSetProperty(instance->unit(), kAudioUnitProperty_ClassInfo,
                                                 kAudioUnitScope_Global, 0, &list, sizeof list);
    // Not left to check(), which would exit with the plug-in's code instead of the preset's.
    if (status != noErr)
        throw RenderError(kExitPreset, "'" + path + "' is not a preset of this Audio Unit (error " +
                                           std::to_string(status) + ")");
}

// Const for the host object, yet it changes the unit: the present preset is renamed before the
// state is read, so that the state can carry the name.
std::vector<uint8_t> AuHost::classInfoPreset(const std::string& name) const {
    const CFStringRef presetName =
        CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
    const CfReleaser releaseName(presetName);
    // Number -1 marks a user preset, as opposed to a factory preset's index.
    const AUPreset present{-1, presetName};
    AudioUnitSetProperty(instance->unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                         0, &present, sizeof present);

    CFPropertyListRef list = nullptr;
    UInt32 size = sizeof list;
    check(AudioUnitGetProperty(instance->unit(), kAudioUnitProperty_ClassInfo,
                               kAudioUnitScope_Global, 0, &list, &size),
          libraryPath, "gives no state to save");
    const CfReleaser releaseList(list);
    const CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, list,
                                                    kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    const CfReleaser releaseData(data);
    if (data == nullptr)
        pluginError(libraryPath, "gave a state that cannot be written as a property list");
    const UInt8* bytes = CFDataGetBytePtr(data);
    // The bytes are copied into the result before releaseData frees the buffer they lie in.
    return std::vector<uint8_t>(bytes, bytes + CFDataGetLength(data));
}

ParameterArray AuHost::parameters() const {
    ParameterArray values{};
    for (int i = 0; i < kNumberOfParameters; ++i)
        instance->getParameter(AudioUnitParameterID(i), values[std::size_t(i)]);
    return values;
}

std::string AuHost::description() const {
    return std::string("AU ") + kTolvanexaMonoName;
}

void AuHost::process(const float* const* inputs, float* const* outputs, int frames) {
    const OSStatus status = instance->render(inputs, outputs, UInt32(frames));
    if (status != noErr)
        throw RenderError(kExitRenderFailed,
                          "the Audio Unit failed to render (error " + std::to_string(status) + ")");
}

// Reached only if a caller passes doubles despite the form; checkFormCombination already turns
// --double away for the Audio Unit.
void AuHost::process(const double* const*, double* const*, int) {
    throw RenderError(kExitUsage, "the Audio Unit form has no 64-bit path");
}

}  // namespace tolvanexa::render
