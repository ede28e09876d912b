// Instances opened through a factory's plug-in interface: the component's entry is a bridge
// that turns each request block back into a call of the interface's method, so every host
// call of the stand-in reaches plug-in interface instances unchanged. The interface object is
// the instance's storage.
#include <AudioUnit/AudioComponentRegistration.h>
#include <AudioUnit/AudioUnit.h>

#include <algorithm>
#include <cstring>

#include "ComponentRecords.h"

namespace {

constexpr size_t kMaxArguments = 9;  // ComplexRender's

// Every Audio Unit call's arguments are integers or pointers, one register or stack slot each
// under the System V convention, so passing every slot as a long reaches any method; extra
// arguments are ignored by the callee. SetParameter's Float32 travels in a vector register and
// takes its own prototype.
OSStatus callMethod(AudioComponentMethod method, void* self, const ComponentParameters* request) {
    long a[kMaxArguments] = {};
    const size_t count = std::min<size_t>(request->paramSize / sizeof(long), kMaxArguments);
    std::memcpy(a,
                reinterpret_cast<const unsigned char*>(request) +
                    offsetof(ComponentParameters, params) + sizeof(long),
                count * sizeof(long));
    const auto function = reinterpret_cast<void (*)()>(method);
    if (request->what == kAudioUnitSetParameterSelect) {
        Float32 value = 0.0f;
        std::memcpy(&value, &a[3], sizeof value);
        using SetParameter = OSStatus (*)(void*, UInt32, UInt32, UInt32, Float32, UInt32);
        return reinterpret_cast<SetParameter>(function)(self, UInt32(a[0]), UInt32(a[1]),
                                                        UInt32(a[2]), value, UInt32(a[4]));
    }
    using Integers = OSStatus (*)(void*, long, long, long, long, long, long, long, long, long);
    return reinterpret_cast<Integers>(function)(self, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                a[7], a[8]);
}

ComponentResult open(ComponentInstance instance) {
    if (!instance)
        return paramErr;
    const ComponentDescription& d = instance->component.description;
    const AudioComponentDescription description = {d.componentType, d.componentSubType,
                                                   d.componentManufacturer, d.componentFlags,
                                                   d.componentFlagsMask};
    AudioComponentPlugInInterface* plugIn = instance->component.factory(&description);
    if (!plugIn)
        return memFullErr;
    const OSStatus result = plugIn->Open(plugIn, instance);
    if (result != noErr) {
        plugIn->Close(plugIn);
        return result;
    }
    SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(plugIn));
    return noErr;
}

ComponentResult plugInEntry(ComponentParameters* request, Handle storage) {
    auto instance = reinterpret_cast<ComponentInstance>(request->params[0]);
    auto* plugIn = reinterpret_cast<AudioComponentPlugInInterface*>(storage);
    switch (request->what) {
        case kComponentOpenSelect:
            return open(instance);
        case kComponentCloseSelect:
            // After a failed open nothing was stored: nothing to close.
            return plugIn ? plugIn->Close(plugIn) : ComponentResult(noErr);
        case kComponentCanDoSelect:
            return plugIn && plugIn->Lookup(SInt16(request->params[1])) ? 1 : 0;
        case kComponentVersionSelect:
            return badComponentSelector;
        default:
            break;
    }
    if (!plugIn)
        return badComponentInstance;
    const AudioComponentMethod method = plugIn->Lookup(request->what);
    return method ? callMethod(method, plugIn, request) : badComponentSelector;
}

}  // namespace

Component RegisterComponentFactory(const ComponentDescription* description,
                                   AudioComponentFactoryFunction factory) {
    if (!factory)
        return nullptr;
    ComponentDescription copy = description ? *description : ComponentDescription{};
    Component component = RegisterComponent(&copy, &plugInEntry, 0, nullptr, nullptr, nullptr);
    if (component)
        component->factory = factory;
    return component;
}
