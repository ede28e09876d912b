// The plug-in interface a bundle's factory function returns (registration by Info.plist): its
// methods pack their arguments into the request block of the matching selector and send it
// through the same entry dispatch as the Component Manager's requests, so both ways of opening
// behave alike. The interface object is the instance's storage; it holds the unit.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/ComponentRequest.h>

#include <memory>
#include <new>

#include "ComponentBase.h"

template <class Class>
class AUPlugInFactory {
public:
    // Host thread loading the component. Null when out of memory.
    static AudioComponentPlugInInterface* Create() {
        auto* plugIn = new (std::nothrow) PlugIn{};
        if (!plugIn)
            return nullptr;
        plugIn->interface = {&Open, &Close, &Lookup, nullptr};
        return &plugIn->interface;
    }

private:
    struct PlugIn {
        AudioComponentPlugInInterface interface;  // first: hosts hold a pointer to it
        AudioComponentInstance instance;
        Class* unit;
    };
    static_assert(offsetof(PlugIn, interface) == 0, "the interface starts the object");

    static PlugIn* From(void* self) { return static_cast<PlugIn*>(self); }

    // Host thread opening the instance.
    static OSStatus Open(void* self, AudioComponentInstance instance) {
        if (!self || !instance)
            return paramErr;
        PlugIn* plugIn = From(self);
        if (plugIn->unit)
            return kAudioUnitErr_Initialized;  // one unit per interface object
        try {
            ComponentInitLocker lock;
            plugIn->unit = ComponentEntryPoint<Class>::Create(instance).release();
            plugIn->instance = instance;
            return noErr;
        } catch (...) {
            return ComponentResultOfCurrentException();
        }
    }

    // Host thread closing the instance: the close request, then the interface object goes.
    static OSStatus Close(void* self) {
        if (!self)
            return paramErr;
        std::unique_ptr<PlugIn> plugIn(From(self));
        if (!plugIn->unit)
            return noErr;  // never opened
        return Send<kComponentCloseSelect>(plugIn.get());
    }

    template <SInt16 kSelector, typename... Arguments>
    static OSStatus Send(PlugIn* plugIn, Arguments... arguments) {
        ComponentRequest<sizeof...(Arguments)> request(kSelector, plugIn->instance, arguments...);
        return ComponentEntryPoint<Class>::Dispatch(request.parameters(), plugIn->unit);
    }

    // Each method has the prototype of the C function of its selector, the interface object
    // standing for the unit.
    template <SInt16 kSelector, typename... Arguments>
    struct Method {
        static OSStatus Call(void* self, Arguments... arguments) {
            if (!self)
                return paramErr;
            return Send<kSelector>(From(self), arguments...);
        }
    };

    template <typename Function>
    static AudioComponentMethod AsMethod(Function function) {
        return reinterpret_cast<AudioComponentMethod>(reinterpret_cast<void (*)()>(function));
    }

    // Any thread. The selectors the entry dispatches, and no others.
    static AudioComponentMethod Lookup(SInt16 selector) {
        switch (selector) {
            case kAudioUnitInitializeSelect:
                return AsMethod(&Method<kAudioUnitInitializeSelect>::Call);
            case kAudioUnitUninitializeSelect:
                return AsMethod(&Method<kAudioUnitUninitializeSelect>::Call);
            case kAudioUnitGetPropertyInfoSelect:
                return AsMethod(&Method<kAudioUnitGetPropertyInfoSelect, AudioUnitPropertyID,
                                        AudioUnitScope, AudioUnitElement, UInt32*, Boolean*>::Call);
            case kAudioUnitGetPropertySelect:
                return AsMethod(&Method<kAudioUnitGetPropertySelect, AudioUnitPropertyID,
                                        AudioUnitScope, AudioUnitElement, void*, UInt32*>::Call);
            case kAudioUnitSetPropertySelect:
                return AsMethod(
                    &Method<kAudioUnitSetPropertySelect, AudioUnitPropertyID, AudioUnitScope,
                            AudioUnitElement, const void*, UInt32>::Call);
            case kAudioUnitGetParameterSelect:
                return AsMethod(
                    &Method<kAudioUnitGetParameterSelect, AudioUnitParameterID, AudioUnitScope,
                            AudioUnitElement, AudioUnitParameterValue*>::Call);
            case kAudioUnitSetParameterSelect:
                return AsMethod(
                    &Method<kAudioUnitSetParameterSelect, AudioUnitParameterID, AudioUnitScope,
                            AudioUnitElement, AudioUnitParameterValue, UInt32>::Call);
            case kAudioUnitResetSelect:
                return AsMethod(
                    &Method<kAudioUnitResetSelect, AudioUnitScope, AudioUnitElement>::Call);
            case kAudioUnitAddPropertyListenerSelect:
                return AsMethod(&Method<kAudioUnitAddPropertyListenerSelect, AudioUnitPropertyID,
                                        AudioUnitPropertyListenerProc, void*>::Call);
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return AsMethod(
                    &Method<kAudioUnitRemovePropertyListenerWithUserDataSelect, AudioUnitPropertyID,
                            AudioUnitPropertyListenerProc, void*>::Call);
            case kAudioUnitRenderSelect:
                return AsMethod(
                    &Method<kAudioUnitRenderSelect, AudioUnitRenderActionFlags*,
                            const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*>::Call);
            case kAudioUnitAddRenderNotifySelect:
                return AsMethod(
                    &Method<kAudioUnitAddRenderNotifySelect, AURenderCallback, void*>::Call);
            case kAudioUnitRemoveRenderNotifySelect:
                return AsMethod(
                    &Method<kAudioUnitRemoveRenderNotifySelect, AURenderCallback, void*>::Call);
            case kAudioUnitScheduleParametersSelect:
                return AsMethod(&Method<kAudioUnitScheduleParametersSelect,
                                        const AudioUnitParameterEvent*, UInt32>::Call);
            default:
                return nullptr;
        }
    }
};
