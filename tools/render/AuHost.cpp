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

[[noreturn]] void pluginError(const std::string& path, const std::string& what) {
    throw RenderError(kExitPlugin, "Audio Unit '" + path + "' " + what);
}

void check(OSStatus status, const std::string& path, const std::string& what) {
    if (status != noErr)
        pluginError(path, what + " (error " + std::to_string(status) + ")");
}

AudioStreamBasicDescription floatFormat(double sampleRate, int channels) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = sizeof(float);
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = sizeof(float);
    format.mChannelsPerFrame = UInt32(channels);
    format.mBitsPerChannel = 32;
    return format;
}

AudioBufferList& bufferListIn(std::vector<unsigned char>& storage) {
    return *reinterpret_cast<AudioBufferList*>(storage.data());
}

// Called by the unit on the render thread to pull the block being processed; copies only,
// no allocation or lock.
OSStatus provideInput(void* host, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                      UInt32 frames, AudioBufferList* data) {
    const float* const* inputs = static_cast<const AuHost*>(host)->pendingInputs();
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        AudioBuffer& buffer = data->mBuffers[c];
        buffer.mDataByteSize = frames * UInt32(sizeof(float));
        if (buffer.mData == nullptr)
            buffer.mData = const_cast<float*>(inputs[c]);
        else
            std::memcpy(buffer.mData, inputs[c], buffer.mDataByteSize);
    }
    return noErr;
}

class CfReleaser {
public:
    explicit CfReleaser(CFTypeRef object) : held(object) {}
    ~CfReleaser() {
        if (held != nullptr)
            CFRelease(held);
    }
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
    const bool bundle = path.size() > 10 && path.compare(path.size() - 10, 10, ".component") == 0;
    std::string failure;
    module = hosting::AuModule::Register(
        {bundle ? hosting::AuModuleForm::BundleEntry : hosting::AuModuleForm::Library, path},
        failure);
    if (!module)
        pluginError(path, "will not load: " + failure);
    try {
        check(OpenAComponent(module->component(), &unit), path, "will not open");

        const AudioStreamBasicDescription format = floatFormat(setup.sampleRate, channels);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            check(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                       sizeof format),
                  path,
                  "refuses " + std::to_string(channels) + " channels at " +
                      std::to_string(int(setup.sampleRate)) + " Hz");
        const UInt32 maximumFrames = UInt32(setup.blockSize);
        check(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &maximumFrames, sizeof maximumFrames),
              path, "refuses blocks of " + std::to_string(setup.blockSize));
        const AURenderCallbackStruct callback{provideInput, this};
        check(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &callback, sizeof callback),
              path, "refuses an input callback");
        check(AudioUnitInitialize(unit), path, "will not initialise");
        initialized = true;

        if (!setup.classInfoPath.empty())
            restoreClassInfo(setup.classInfoPath);
        for (int i = 0; i < kNumberOfParameters; ++i)
            if (const auto& value = setup.parameters[std::size_t(i)])
                check(AudioUnitSetParameter(unit, AudioUnitParameterID(i), kAudioUnitScope_Global,
                                            0, *value, 0),
                      path, std::string("refuses ") + kParameterTable[i].name);
    } catch (...) {
        close();
        throw;
    }
    outputList.resize(offsetof(AudioBufferList, mBuffers) +
                      std::size_t(channels) * sizeof(AudioBuffer));
    bufferListIn(outputList).mNumberBuffers = UInt32(channels);
}

AuHost::~AuHost() {
    close();
}

void AuHost::close() {
    if (unit != nullptr) {
        if (initialized)
            AudioUnitUninitialize(unit);
        CloseComponent(unit);
        unit = nullptr;
    }
    module.reset();
}

void AuHost::restoreClassInfo(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw RenderError(kExitPreset,
                          "cannot read preset '" + path + "': " + std::strerror(errno));
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
    const CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    const CfReleaser releaseData(data);
    const CFPropertyListRef list = CFPropertyListCreateWithData(
        kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr, nullptr);
    const CfReleaser releaseList(list);
    if (list == nullptr)
        throw RenderError(kExitPreset, "'" + path + "' is not an XML property list");
    const OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo,
                                                 kAudioUnitScope_Global, 0, &list, sizeof list);
    if (status != noErr)
        throw RenderError(kExitPreset, "'" + path + "' is not a preset of this Audio Unit (error " +
                                           std::to_string(status) + ")");
}

std::vector<uint8_t> AuHost::classInfoPreset(const std::string& name) const {
    const CFStringRef presetName =
        CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
    const CfReleaser releaseName(presetName);
    const AUPreset present{-1, presetName};
    AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                         &present, sizeof present);

    CFPropertyListRef list = nullptr;
    UInt32 size = sizeof list;
    check(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &list,
                               &size),
          libraryPath, "gives no state to save");
    const CfReleaser releaseList(list);
    const CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, list,
                                                    kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    const CfReleaser releaseData(data);
    if (data == nullptr)
        pluginError(libraryPath, "gave a state that cannot be written as a property list");
    const UInt8* bytes = CFDataGetBytePtr(data);
    return std::vector<uint8_t>(bytes, bytes + CFDataGetLength(data));
}

ParameterSet AuHost::parameters() const {
    ParameterSet values{};
    for (int i = 0; i < kNumberOfParameters; ++i)
        AudioUnitGetParameter(unit, AudioUnitParameterID(i), kAudioUnitScope_Global, 0,
                              &values[std::size_t(i)]);
    return values;
}

std::string AuHost::description() const {
    return std::string("AU ") + kTolvanexaMonoName;
}

void AuHost::process(const float* const* inputs, float* const* outputs, int frames) {
    inputChannels = inputs;
    AudioBufferList& list = bufferListIn(outputList);
    for (int c = 0; c < channels; ++c)
        list.mBuffers[c] = {1, UInt32(frames) * UInt32(sizeof(float)), outputs[c]};
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = sampleTime;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = AudioUnitRender(unit, &flags, &timeStamp, 0, UInt32(frames), &list);
    if (status != noErr)
        throw RenderError(kExitRenderFailed,
                          "the Audio Unit failed to render (error " + std::to_string(status) + ")");
    // A unit may hand back its own buffers instead of filling the ones offered.
    for (int c = 0; c < channels; ++c)
        if (list.mBuffers[c].mData != outputs[c])
            std::memcpy(outputs[c], list.mBuffers[c].mData, std::size_t(frames) * sizeof(float));
    sampleTime += frames;
}

void AuHost::process(const double* const*, double* const*, int) {
    throw RenderError(kExitUsage, "the Audio Unit form has no 64-bit path");
}

}  // namespace tolvanexa::render
