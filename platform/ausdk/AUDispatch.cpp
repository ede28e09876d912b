// Unpacks each Audio Unit request from its x86_64 slots and calls the unit; also the
// fast-dispatch functions hosts may call directly.
#include "AUBase.h"
#include "AUFastDispatch.h"

namespace {

// The can-do answers. A unit of API version 2 offers every render request from 14 to 17 (the
// render, its notifications, scheduled parameters).
bool IsDispatched(SInt16 selector) {
    // Open, close and version have no case of their own in ComponentEntryDispatch and reach
    // ComponentBase through its default. A selector added to that switch also needs a line here,
    // or can-do denies a request the unit would answer; AUPlugInFactory::Lookup keeps a third list
    // of the unit selectors.
    switch (selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRenderSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return true;
        default:
            return false;
    }
}

// The index counts the request's arguments from 0 without the unit, so the element in a parameter
// request is 2 here but the fourth argument of FastGetParameter. T has to be the type the caller
// packed, since nothing checks it.
template <typename T>
T Arg(const ComponentParameters* params, size_t index) {
    return ComponentArgument<T>(params, index);
}

// Render thread.
OSStatus RenderUnit(AUBase* unit, AudioUnitRenderActionFlags* ioActionFlags,
                    const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                    AudioBufferList* ioData) {
    // DoRender takes the flags by reference, so a caller that passes null gets a local zero
    // instead. Flags the unit sets there, silence included, are then lost with the local.
    AudioUnitRenderActionFlags noFlags = 0;
    return unit->DoRender(ioActionFlags ? *ioActionFlags : noFlags, inTimeStamp, inBusNumber,
                          inNumberFrames, ioData);
}

// Fast-dispatch functions: the instance storage first, then the request's arguments.
OSStatus FastGetParameter(void* storage, AudioUnitParameterID inID, AudioUnitScope inScope,
                          AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    // The host calls this through a plain function pointer, so an exception must become a result
    // code before it leaves.
    try {
        // outValue is dereferenced to form the reference argument, so null has to be refused
        // before the call.
        if (!storage || !outValue)
            return paramErr;
        // A cast from void* adjusts no address, so the storage has to be the address of the AUBase
        // itself, not of an object that merely holds or derives from it at an offset.
        return static_cast<AUBase*>(storage)->GetParameter(inID, inScope, inElement, *outValue);
    } catch (...) {
        return ComponentResultOfCurrentException();
    }
}

// The arguments after the storage keep the order of slots 0 to 4 in the dispatched request, so
// both routes make the same SetParameter call.
OSStatus FastSetParameter(void* storage, AudioUnitParameterID inID, AudioUnitScope inScope,
                          AudioUnitElement inElement, AudioUnitParameterValue inValue,
                          UInt32 inBufferOffsetInFrames) {
    try {
        if (!storage)
            return paramErr;
        return static_cast<AUBase*>(storage)->SetParameter(inID, inScope, inElement, inValue,
                                                           inBufferOffsetInFrames);
    } catch (...) {
        return ComponentResultOfCurrentException();
    }
}

// Shares RenderUnit with the dispatched render request, so null flags are treated alike on both
// routes.
OSStatus FastRender(void* storage, AudioUnitRenderActionFlags* ioActionFlags,
                    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                    UInt32 inNumberFrames, AudioBufferList* ioData) {
    try {
        if (!storage)
            return paramErr;
        return RenderUnit(static_cast<AUBase*>(storage), ioActionFlags, inTimeStamp,
                          inOutputBusNumber, inNumberFrames, ioData);
    } catch (...) {
        return ComponentResultOfCurrentException();
    }
}

}  // namespace

// The type is lost in the void*, so the caller has to cast back to the exact prototype, with the
// storage as first argument.
void* AUFastDispatchFunction(UInt32 selector) {
    switch (selector) {
        case kAudioUnitGetParameterSelect:
            return reinterpret_cast<void*>(&FastGetParameter);
        case kAudioUnitSetParameterSelect:
            return reinterpret_cast<void*>(&FastSetParameter);
        case kAudioUnitRenderSelect:
            return reinterpret_cast<void*>(&FastRender);
        default:
            return nullptr;
    }
}

// Nothing is caught here, unlike in the fast functions: an exception from the unit goes on to
// whoever called the dispatch. The unit is required for every selector, even for can-do and
// version.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* This) {
    if (!params || !This)
        return paramErr;
    switch (params->what) {
        case kAudioUnitInitializeSelect:
            return This->DoInitialize();
        case kAudioUnitUninitializeSelect:
            This->DoCleanup();
            return noErr;
        case kAudioUnitGetPropertyInfoSelect: {
            // The unit fills locals, which lets the caller pass null for either output and still
            // get the other.
            UInt32 dataSize = 0;
            Boolean writable = false;
            const OSStatus result = This->DispatchGetPropertyInfo(
                Arg<AudioUnitPropertyID>(params, 0), Arg<AudioUnitScope>(params, 1),
                Arg<AudioUnitElement>(params, 2), dataSize, writable);
            if (result != noErr)
                return result;  // the caller's size and flag stay as they were
            if (auto* outDataSize = Arg<UInt32*>(params, 3))
                *outDataSize = dataSize;
            if (auto* outWritable = Arg<Boolean*>(params, 4))
                *outWritable = writable;
            return noErr;
        }
        case kAudioUnitGetPropertySelect:
            // The size slot holds a pointer here, whereas the set request below carries the size
            // by value.
            return This->DispatchGetProperty(
                Arg<AudioUnitPropertyID>(params, 0), Arg<AudioUnitScope>(params, 1),
                Arg<AudioUnitElement>(params, 2), Arg<void*>(params, 3), Arg<UInt32*>(params, 4));
        case kAudioUnitSetPropertySelect: {
            const auto id = Arg<AudioUnitPropertyID>(params, 0);
            const auto scope = Arg<AudioUnitScope>(params, 1);
            const auto element = Arg<AudioUnitElement>(params, 2);
            const auto* data = Arg<const void*>(params, 3);
            const auto size = Arg<UInt32>(params, 4);
            // Null data with size 0 is the request to remove a value. Null data with size 4, or
            // real data with size 0, contradicts itself and ends in paramErr, so
            // DispatchSetProperty gets only a pointer with a nonzero size.
            if (!data && size == 0)
                return This->DispatchRemovePropertyValue(id, scope, element);
            if (!data || size == 0)
                return paramErr;
            return This->DispatchSetProperty(id, scope, element, data, size);
        }
        case kAudioUnitGetParameterSelect: {
            // Read ahead of the other arguments because GetParameter wants a reference, which
            // cannot be formed from null.
            auto* outValue = Arg<AudioUnitParameterValue*>(params, 3);
            if (!outValue)
                return paramErr;
            return This->GetParameter(Arg<AudioUnitParameterID>(params, 0),
                                      Arg<AudioUnitScope>(params, 1),
                                      Arg<AudioUnitElement>(params, 2), *outValue);
        }
        case kAudioUnitSetParameterSelect:
            return This->SetParameter(
                Arg<AudioUnitParameterID>(params, 0), Arg<AudioUnitScope>(params, 1),
                Arg<AudioUnitElement>(params, 2), Arg<AudioUnitParameterValue>(params, 3),
                Arg<UInt32>(params, 4));
        case kAudioUnitResetSelect:
            return This->DoReset(Arg<AudioUnitScope>(params, 0), Arg<AudioUnitElement>(params, 1));
        case kAudioUnitAddPropertyListenerSelect:
            return This->AddPropertyListener(Arg<AudioUnitPropertyID>(params, 0),
                                             Arg<AudioUnitPropertyListenerProc>(params, 1),
                                             Arg<void*>(params, 2));
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            // Takes the same three arguments as adding, so the procedure and its user data
            // together name the listener to remove.
            return This->RemovePropertyListener(Arg<AudioUnitPropertyID>(params, 0),
                                                Arg<AudioUnitPropertyListenerProc>(params, 1),
                                                Arg<void*>(params, 2));
        case kAudioUnitAddRenderNotifySelect:
            return This->SetRenderNotification(Arg<AURenderCallback>(params, 0),
                                               Arg<void*>(params, 1));
        case kAudioUnitRemoveRenderNotifySelect:
            return This->RemoveRenderNotification(Arg<AURenderCallback>(params, 0),
                                                  Arg<void*>(params, 1));
        case kAudioUnitRenderSelect:
            return RenderUnit(This, Arg<AudioUnitRenderActionFlags*>(params, 0),
                              Arg<const AudioTimeStamp*>(params, 1), Arg<UInt32>(params, 2),
                              Arg<UInt32>(params, 3), Arg<AudioBufferList*>(params, 4));
        case kAudioUnitScheduleParametersSelect:
            // Slot 0 points to the events and slot 1 holds their number.
            return This->ScheduleParameter(Arg<const AudioUnitParameterEvent*>(params, 0),
                                           Arg<UInt32>(params, 1));
        case kComponentCanDoSelect:
            // The bool becomes the result itself: 1 for a selector that is offered, 0 for one that
            // is not. A caller must not read the 1 as an error code.
            return IsDispatched(Arg<SInt16>(params, 0));
        default:
            // Open, close, version and selectors unknown to this switch end up here.
            return ComponentBase::ComponentEntryDispatch(params, This);
    }
}
