// The standard properties every unit answers, and the size rules of property requests.
#include <cmath>
#include <cstring>
#include <vector>

#include "AUBase.h"
#include "AUFastDispatch.h"

namespace {

// These properties name no element (or use the element for something else), so the element
// is not checked before they are answered.
bool ElementIsChecked(AudioUnitPropertyID inID) {
    // For ParameterInfo and ParameterValueStrings the element argument carries a parameter ID, and
    // for FastDispatch a selector. Asking for parameter 5 in a scope with one element must
    // therefore not be refused as a bad element.
    switch (inID) {
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_FastDispatch:
        case kAudioUnitProperty_ElementCount:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_AudioChannelLayout:
        case kAudioUnitProperty_SupportedChannelLayoutTags:
            return false;
        default:
            return true;
    }
}

// Decides who answers: true sends the request to the switches in this file, false to the virtual
// GetPropertyInfo, GetProperty and SetProperty. An ID added here also needs a case in
// DispatchGetPropertyInfo, which otherwise refuses it with kAudioUnitErr_InvalidProperty, so that
// DispatchGetProperty never gets as far as reading the value.
bool IsBaseProperty(AudioUnitPropertyID inID) {
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_FastDispatch:
        case kAudioUnitProperty_StreamFormat:
        case kAudioUnitProperty_ElementCount:
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_LastRenderError:
        case kAudioUnitProperty_SetRenderCallback:
        case kAudioUnitProperty_FactoryPresets:
        case kAudioUnitProperty_PresentPreset:
            return true;
        default:
            return false;
    }
}

// Throws rather than returns, so a case can call it as a plain statement. The dispatch functions
// below do not catch, so the OSStatus passes through them to their caller.
void RequireGlobal(AudioUnitScope inScope) {
    if (inScope != kAudioUnitScope_Global)
        throw static_cast<OSStatus>(kAudioUnitErr_InvalidScope);
}

void RequireInput(AudioUnitScope inScope) {
    if (inScope != kAudioUnitScope_Input)
        throw static_cast<OSStatus>(kAudioUnitErr_InvalidScope);
}

// Property data arrives and leaves through untyped host memory of any alignment.
template <typename T>
void WriteValue(void* outData, const T& value) {
    std::memcpy(outData, &value, sizeof(T));
}

// Copies sizeof(T) bytes without knowing how many were supplied, so each caller compares
// inDataSize first. T has to be a plain type that can be built from its bytes.
template <typename T>
T ReadValue(const void* inData) {
    T value;
    std::memcpy(&value, inData, sizeof(T));
    return value;
}

// The values of the base's own properties that hand the caller a reference to release.
void ReleaseHandedOutReference(AudioUnitPropertyID inID, const UInt8* value) {
    // For the first three properties the value is the reference itself, at offset 0. A preset is a
    // number followed by its name, so there the reference starts further in.
    size_t offset = 0;
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_FactoryPresets:
        case kAudioUnitProperty_ParameterValueStrings:
            break;
        case kAudioUnitProperty_PresentPreset:
            offset = offsetof(AUPreset, presetName);
            break;
        default:
            return;
    }
    // The value sits in a byte vector, so the reference is copied out rather than read through a
    // cast pointer.
    CFTypeRef reference;
    std::memcpy(&reference, value + offset, sizeof reference);
    // CFRelease does not accept null.
    if (reference)
        CFRelease(reference);
}

// The finite test rejects NaN and both infinities; the comparison then rejects 0 and negative
// rates.
bool ValidSampleRate(Float64 rate) {
    return std::isfinite(rate) && rate > 0.0;
}

}  // namespace

// Gives the size and writability of a property, and also acts as the gatekeeper for reading:
// DispatchGetProperty calls it first and goes on only if it returns noErr. A scope, element or
// support check made here is therefore not repeated in GetBaseProperty.
OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32& outDataSize,
                                         Boolean& outWritable) {
    AUScope& scope = GetScope(inScope);
    // Properties outside the base set leave before the element check and before outWritable is
    // given a value, so the override has to deal with both.
    if (!IsBaseProperty(inID))
        return GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
    // The element returned is not used; the call is made for its check alone.
    if (ElementIsChecked(inID))
        scope.SafeGetElement(inElement);

    // Read-only is the default, and the cases that DispatchSetProperty can handle raise it.
    outWritable = false;
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            RequireGlobal(inScope);
            outDataSize = sizeof(CFPropertyListRef);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_MakeConnection:
            RequireInput(inScope);
            outDataSize = sizeof(AudioUnitConnection);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_SampleRate:
            outDataSize = sizeof(Float64);
            // The scope is tested first, so StreamFormatWritable is not asked about the global
            // scope, where SetStreamFormatProperty refuses any change.
            outWritable =
                inScope != kAudioUnitScope_Global && StreamFormatWritable(inScope, inElement);
            return noErr;
        case kAudioUnitProperty_StreamFormat:
            outDataSize = sizeof(AudioStreamBasicDescription);
            outWritable =
                inScope != kAudioUnitScope_Global && StreamFormatWritable(inScope, inElement);
            return noErr;
        case kAudioUnitProperty_ParameterList: {
            UInt32 count = 0;
            // A null list asks for the count only. Three parameters give 3 * 4 = 12 bytes; a scope
            // without parameters gives a size of 0.
            const OSStatus result = GetParameterList(inScope, nullptr, count);
            outDataSize = count * UInt32(sizeof(AudioUnitParameterID));
            return result;
        }
        case kAudioUnitProperty_ParameterInfo:
            outDataSize = sizeof(AudioUnitParameterInfo);
            return noErr;
        case kAudioUnitProperty_FastDispatch:
            RequireGlobal(inScope);
            // inElement is the selector here. One without a direct function is reported as a bad
            // element, so GetBaseProperty later has a non-null pointer to write.
            if (!AUFastDispatchFunction(inElement))
                return kAudioUnitErr_InvalidElement;
            outDataSize = sizeof(void*);
            return noErr;
        case kAudioUnitProperty_ElementCount:
            outDataSize = sizeof(UInt32);
            return noErr;
        case kAudioUnitProperty_Latency:
            RequireGlobal(inScope);
            outDataSize = sizeof(Float64);
            return noErr;
        case kAudioUnitProperty_TailTime:
            RequireGlobal(inScope);
            // A unit without a tail does not have this property at all, which differs from having
            // one with a tail of 0.
            if (!SupportsTail())
                return kAudioUnitErr_InvalidProperty;
            outDataSize = sizeof(Float64);
            return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            RequireGlobal(inScope);
            outDataSize = sizeof(UInt32);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_ParameterValueStrings: {
            // The null destination asks only whether the parameter has strings, so no array is
            // handed out that somebody would have to release. GetPresets is probed in the same way
            // below.
            const OSStatus result = GetParameterValueStrings(inScope, inElement, nullptr);
            if (result == noErr)
                outDataSize = sizeof(CFArrayRef);
            return result;
        }
        case kAudioUnitProperty_LastRenderError:
            RequireGlobal(inScope);
            outDataSize = sizeof(OSStatus);
            return noErr;
        case kAudioUnitProperty_SetRenderCallback:
            RequireInput(inScope);
            outDataSize = sizeof(AURenderCallbackStruct);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_FactoryPresets: {
            RequireGlobal(inScope);
            const OSStatus result = GetPresets(nullptr);
            if (result == noErr)
                outDataSize = sizeof(CFArrayRef);
            return result;
        }
        case kAudioUnitProperty_PresentPreset:
            RequireGlobal(inScope);
            outDataSize = sizeof(AUPreset);
            outWritable = true;
            return noErr;
        // Reached only by an ID that IsBaseProperty accepts but that has no case above.
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

// On entry *ioDataSize is the capacity of outData, on return the number of bytes written. A null
// outData turns the call into a size query. An error returned after the capacity check sets the
// size to 0, while an exception passes through and leaves it as it was.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData,
                                     UInt32* ioDataSize) {
    if (!ioDataSize)
        return paramErr;
    UInt32 actualSize = 0;
    Boolean writable = false;
    if (!outData) {
        const OSStatus result =
            DispatchGetPropertyInfo(inID, inScope, inElement, actualSize, writable);
        *ioDataSize = actualSize;
        return result;
    }
    // A buffer with no room is an error, not a size query; only a null outData asks for the size.
    if (*ioDataSize == 0)
        return paramErr;
    // The size is settled before any value is produced, so a refused property leaves outData
    // untouched and creates no reference.
    OSStatus result = DispatchGetPropertyInfo(inID, inScope, inElement, actualSize, writable);
    if (result != noErr) {
        *ioDataSize = 0;
        return result;
    }

    // Neither getter is told the capacity, so destination must have room for actualSize bytes.
    // Both branches below see to that.
    const auto answer = [&](void* destination) {
        if (IsBaseProperty(inID))
            return GetBaseProperty(inID, inScope, inElement, destination);
        return GetProperty(inID, inScope, inElement, destination);
    };
    // With enough room the value is written straight into the host's memory. A Float64 read into a
    // 16-byte buffer sets *ioDataSize to 8.
    if (*ioDataSize >= actualSize) {
        result = answer(outData);
        *ioDataSize = result == noErr ? actualSize : 0;
        return result;
    }
    // A short buffer gets the first bytes of the value.
    std::vector<UInt8> whole(actualSize);
    // Here *ioDataSize is at least 1 and below actualSize, so the vector is not empty. The getter
    // writes the full value into it and cannot run past the host's shorter buffer.
    result = answer(whole.data());
    if (result != noErr) {
        *ioDataSize = 0;
        return result;
    }
    // A stream format of 40 bytes read into a 36-byte buffer copies the first 36 and leaves
    // *ioDataSize at 36, which is already the number of bytes delivered.
    std::memcpy(outData, whole.data(), *ioDataSize);
    // A reference cut short reaches the caller as no usable reference: it is released here,
    // or it would never be.
    if (IsBaseProperty(inID))
        ReleaseHandedOutReference(inID, whole.data());
    return noErr;
}

// Runs only after DispatchGetPropertyInfo has accepted the same request, so scope and element are
// taken as checked and outData as large enough. Values that are references are handed over to the
// caller, who releases them.
OSStatus AUBase::GetBaseProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData) {
    switch (inID) {
        case kAudioUnitProperty_ClassInfo: {
            CFPropertyListRef state = nullptr;
            const OSStatus result = SaveState(&state);
            if (result == noErr)
                WriteValue(outData, state);
            return result;
        }
        case kAudioUnitProperty_SampleRate:
            WriteValue(outData, GetStreamFormat(inScope, inElement).mSampleRate);
            return noErr;
        case kAudioUnitProperty_StreamFormat:
            WriteValue(outData, GetStreamFormat(inScope, inElement));
            return noErr;
        case kAudioUnitProperty_ParameterList: {
            UInt32 count = 0;
            // The first call gets the count that sizes the list, the second fills it. The copy
            // below uses the size of the list, not the count as the second call leaves it.
            GetParameterList(inScope, nullptr, count);
            std::vector<AudioUnitParameterID> list(count);
            const OSStatus result = GetParameterList(inScope, list.data(), count);
            if (!list.empty())  // an empty list has no storage to copy from
                std::memcpy(outData, list.data(), list.size() * sizeof(AudioUnitParameterID));
            return result;
        }
        case kAudioUnitProperty_ParameterInfo: {
            // Written back even on failure: a unit may fill part of it before refusing.
            AudioUnitParameterInfo info{};
            const OSStatus result = GetParameterInfo(inScope, inElement, info);
            WriteValue(outData, info);
            return result;
        }
        case kAudioUnitProperty_FastDispatch:
            WriteValue(outData, AUFastDispatchFunction(inElement));
            return noErr;
        case kAudioUnitProperty_ElementCount:
            WriteValue(outData, GetScope(inScope).GetNumberOfElements());
            return noErr;
        case kAudioUnitProperty_Latency:
            WriteValue(outData, GetLatency());
            return noErr;
        case kAudioUnitProperty_TailTime:
            WriteValue(outData, GetTailTime());
            return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            WriteValue(outData, mMaxFramesPerSlice);
            return noErr;
        case kAudioUnitProperty_ParameterValueStrings: {
            CFArrayRef strings = nullptr;
            const OSStatus result = GetParameterValueStrings(inScope, inElement, &strings);
            if (result == noErr)
                WriteValue(outData, strings);
            return result;
        }
        case kAudioUnitProperty_LastRenderError:
            // Reading clears the error in the same atomic step, so an error stored by a render at
            // that moment is not wiped out unseen. A second read gives noErr until another error
            // is stored. A size query does not come here and clears nothing.
            WriteValue(outData, mLastRenderError.exchange(noErr));
            return noErr;
        case kAudioUnitProperty_FactoryPresets: {
            CFArrayRef presets = nullptr;
            const OSStatus result = GetPresets(&presets);
            if (result == noErr)
                WriteValue(outData, presets);
            return result;
        }
        case kAudioUnitProperty_PresentPreset:
            // CFRetain does not accept null, so mCurrentPreset has to hold a name whenever this is
            // read. If the host's buffer cuts the preset short, ReleaseHandedOutReference balances
            // this retain.
            CFRetain(mCurrentPreset.presetName);  // the caller releases the name
            WriteValue(outData, mCurrentPreset);
            return noErr;
        default:  // write-only: MakeConnection, SetRenderCallback
            return kAudioUnitErr_InvalidProperty;
    }
}

// Cases that finish with break share the notification at the end; the early returns are refusals
// and notify nobody. Sizes are compared with "less than", so surplus bytes from the host are
// accepted and ignored.
OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData,
                                     UInt32 inDataSize) {
    AUScope& scope = GetScope(inScope);
    OSStatus result = noErr;
    if (!IsBaseProperty(inID)) {
        // The size of the data is not checked for these properties; the override receives
        // inDataSize and has to do it.
        result = SetProperty(inID, inScope, inElement, inData, inDataSize);
        if (result == noErr)
            PropertyChanged(inID, inScope, inElement);
        return result;
    }
    if (ElementIsChecked(inID))
        scope.SafeGetElement(inElement);

    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            RequireGlobal(inScope);
            if (inDataSize < sizeof(CFPropertyListRef))
                return kAudioUnitErr_InvalidPropertyValue;
            // The reference still belongs to the caller; it is not released here.
            result = RestoreState(ReadValue<CFPropertyListRef>(inData));
            break;
        case kAudioUnitProperty_MakeConnection: {
            RequireInput(inScope);
            if (inDataSize < sizeof(AudioUnitConnection))
                return kAudioUnitErr_InvalidPropertyValue;
            const auto connection = ReadValue<AudioUnitConnection>(inData);
            // The bus to connect is the one named inside the data. inElement is used only for the
            // element check above and for the notification.
            GetInput(connection.destInputNumber)->SetConnection(connection);
            break;
        }
        case kAudioUnitProperty_SampleRate: {
            if (inDataSize < sizeof(Float64))
                return kAudioUnitErr_InvalidPropertyValue;
            // Only the rate is replaced in a copy of the current format, so a change of rate
            // passes the same checks as a change of the whole format.
            AudioStreamBasicDescription format = GetStreamFormat(inScope, inElement);
            format.mSampleRate = ReadValue<Float64>(inData);
            result = SetStreamFormatProperty(inScope, inElement, format);
            break;
        }
        case kAudioUnitProperty_StreamFormat: {
            // The last field is reserved: hosts may send 36 bytes.
            constexpr UInt32 kUsedBytes = offsetof(AudioStreamBasicDescription, mReserved);
            if (inDataSize < kUsedBytes)
                return kAudioUnitErr_InvalidPropertyValue;
            // Starting from zero leaves mReserved at 0 whatever the host sent or left out.
            // SetStreamFormatProperty compares all the bytes, so a stray value there would make an
            // equal format look different.
            AudioStreamBasicDescription format{};
            std::memcpy(&format, inData, kUsedBytes);
            result = SetStreamFormatProperty(inScope, inElement, format);
            break;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            RequireGlobal(inScope);
            if (inDataSize < sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            // The limit can change only while the unit is uninitialised; a host has to
            // uninitialise it first.
            if (IsInitialized())
                return kAudioUnitErr_Initialized;
            const auto frames = ReadValue<UInt32>(inData);
            if (frames > kLargestMaxFramesPerSlice)
                return kAudioUnitErr_InvalidPropertyValue;
            mMaxFramesPerSlice = frames;
            break;
        }
        case kAudioUnitProperty_SetRenderCallback: {
            RequireInput(inScope);
            if (inDataSize < sizeof(AURenderCallbackStruct))
                return kAudioUnitErr_InvalidPropertyValue;
            const auto callback = ReadValue<AURenderCallbackStruct>(inData);
            // A null inputProc is not an error: it is passed on and disconnects the bus.
            GetInput(inElement)->SetInputCallback(callback.inputProc, callback.inputProcRefCon);
            break;
        }
        case kAudioUnitProperty_PresentPreset: {
            RequireGlobal(inScope);
            if (inDataSize < sizeof(AUPreset))
                return kAudioUnitErr_InvalidPropertyValue;
            const auto preset = ReadValue<AUPreset>(inData);
            // Returns no status, so once the size is right this request succeeds and listeners are
            // told.
            SetPresentPreset(preset.presetNumber, preset.presetName);
            break;
        }
        // The remaining base properties, such as Latency and ParameterList, exist but are
        // read-only, hence this error rather than kAudioUnitErr_InvalidProperty.
        default:
            return kAudioUnitErr_PropertyNotWritable;
    }
    // Success is enough to notify: setting a stream format equal to the current one changes
    // nothing but still reaches the listeners.
    if (result == noErr)
        PropertyChanged(inID, inScope, inElement);
    return result;
}

OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                         const AudioStreamBasicDescription& inFormat) {
    // A rate of 0, below 0 or not finite would make every rate-derived value meaningless
    // (tail and latency become NaN, the kernels' coefficients infinite).
    if (!ValidSampleRate(inFormat.mSampleRate))
        return kAudioUnitErr_InvalidPropertyValue;
    // The rate is tested before this, so a rate of 0 on the global scope reports a bad value, and
    // a usable rate reports that the property is not writable. Past this point the scope can be
    // handed to GetIOElement.
    if (inScope == kAudioUnitScope_Global)
        return kAudioUnitErr_PropertyNotWritable;
    // A copy, not a reference: it serves the comparison below and tells ChangeStreamFormat what is
    // being replaced.
    const AudioStreamBasicDescription previous =
        GetIOElement(inScope, inElement)->GetStreamFormat();
    if (!ValidFormat(inScope, inElement, inFormat))
        return kAudioUnitErr_FormatNotSupported;
    // Comes before the writability test, so a host may send the current format again even when the
    // format is locked. Comparing bytes works because the structure, one Float64 and eight UInt32
    // fields, has no padding.
    if (std::memcmp(&previous, &inFormat, sizeof inFormat) == 0)
        return noErr;
    if (!StreamFormatWritable(inScope, inElement))
        return kAudioUnitErr_PropertyNotWritable;
    return ChangeStreamFormat(inScope, inElement, previous, inFormat);
}

// Has no list of base properties: each ID goes to RemovePropertyValue, and listeners hear of it
// only if that succeeds.
OSStatus AUBase::DispatchRemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement) {
    // Called for its check of the scope; the result is not needed.
    GetScope(inScope);
    const OSStatus result = RemovePropertyValue(inID, inScope, inElement);
    if (result == noErr)
        PropertyChanged(inID, inScope, inElement);
    return result;
}
