// .aupreset files as the renderer reads them: arbitrary bytes through the XML property-list
// reader, then whatever it makes of them into the unit's ClassInfo restore, then a render.
// What the reader accepts, the writer must write so that the reader accepts it again.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <vector>

#include "AuPlugin.h"
#include "BuiltAuModule.h"

namespace {

using tolvanexa::hosting::AuComponent;
using tolvanexa::hosting::AuInstance;

constexpr UInt32 kFrames = 64;
AuInstance* unit = nullptr;

CFPropertyListRef parse(const UInt8* bytes, size_t size) {
    CFDataRef data = CFDataCreate(nullptr, bytes, CFIndex(size));
    CFPropertyListRef list =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const AuComponent component{tolvanexa::hosting::chosenAuModule()};
    unit = new AuInstance(component, 2, 44100.0, kFrames);  // kept for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    CFPropertyListRef list = parse(bytes, size);
    if (!list)
        return 0;
    if (CFDataRef written =
            CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, nullptr)) {
        CFPropertyListRef again =
            parse(CFDataGetBytePtr(written), size_t(CFDataGetLength(written)));
        if (!again)
            __builtin_trap();
        CFRelease(again);
        CFRelease(written);
    }
    const OSStatus restored = AudioUnitSetProperty(unit->unit(), kAudioUnitProperty_ClassInfo,
                                                   kAudioUnitScope_Global, 0, &list, sizeof list);
    CFRelease(list);
    if (restored == noErr) {
        std::vector<float> left(kFrames, 0.3f), right(kFrames, -0.3f);
        float* channels[2] = {left.data(), right.data()};
        if (unit->render(channels, channels, kFrames) != noErr)
            __builtin_trap();
    }
    return 0;
}
