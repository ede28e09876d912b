/*
 * Gives an audio unit its common machinery: scopes of elements, the initialise and clean-up cycle,
 * format checks, parameters, listeners, presets and rendering. CreateElements has to run before
 * the scopes are used, and DoInitialize before a render, since it allocates the bus buffers. A
 * render goes from DoRender through RenderChecked, which tests the call and tells the
 * notifications, to RenderInto, which lends the caller's memory to the unit around Render.
 * Initialisation and rendering share mInitialized and mMaxFramesPerSlice. A mutex guards the
 * property listeners.
 */
#include "AUBase.h"

#include <algorithm>
#include <cstring>

#include "AUDenormalFlush.h"

// Only the element counts are stored here. The elements themselves wait for CreateElements.
AUBase::AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance),
      mInitNumInputEls(numInputElements),
      mInitNumOutputEls(numOutputElements),
      mInitNumGroupEls(numGroupElements) {
    mCurrentPreset.presetName = CFSTR("Untitled");
}

AUBase::~AUBase() {
    // The name is either the CFSTR constant, which a release does not affect, or a string that
    // SetPresentPreset retained.
    CFRelease(mCurrentPreset.presetName);
}

// Later calls do nothing. The flag is set last, so if making an element throws, the elements do
// not count as created.
void AUBase::CreateElements() {
    if (mElementsCreated)
        return;
    mGlobalScope.Initialize(this, kAudioUnitScope_Global, 1);
    mInputScope.Initialize(this, kAudioUnitScope_Input, mInitNumInputEls);
    mOutputScope.Initialize(this, kAudioUnitScope_Output, mInitNumOutputEls);
    mGroupScope.Initialize(this, kAudioUnitScope_Group, mInitNumGroupEls);
    // The part scope starts with no elements, so looking one up fails until some are added.
    mPartScope.Initialize(this, kAudioUnitScope_Part, 0);
    mElementsCreated = true;
}

// The buffer loops and GetInput and GetOutput cast elements without a check, so whatever is made
// for the input and output scopes must be an AUInputElement or AUOutputElement, or derive from it.
AUElement* AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement) {
    switch (scope) {
        case kAudioUnitScope_Input:
            return new AUInputElement(this);
        case kAudioUnitScope_Output:
            return new AUOutputElement(this);
        default:
            return new AUElement(this);
    }
}

// ---- lifecycle

OSStatus AUBase::DoInitialize() {
    // Initialising twice succeeds without running Initialize again or touching the buffers.
    if (IsInitialized())
        return noErr;
    const OSStatus result = Initialize();
    if (result != noErr)
        return result;
    // Buffers come after Initialize has accepted the setup, so a refusal there leaves nothing
    // allocated to undo.
    try {
        ReallocateBuffers();
    } catch (...) {
        // mInitialized is still false here, so DoCleanup would return early. The undoing is
        // therefore done directly, including any buffers allocated before the failure, and the
        // exception goes on to the caller.
        Cleanup();
        DeallocateBuffers();
        throw;
    }
    // Set last and with release order, so a thread that reads true with acquire order also sees
    // the finished buffers.
    mInitialized.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::DoCleanup() {
    if (!IsInitialized())
        return;
    Cleanup();
    // The flag falls before the buffers are freed, so a render that starts afterwards is refused
    // by RenderChecked instead of reaching freed memory.
    mInitialized.store(false, std::memory_order_release);
    DeallocateBuffers();
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) {
    return Reset(inScope, inElement);
}

// Each bus buffer is sized for mMaxFramesPerSlice, the same limit that RenderChecked puts on a
// render. Raising the limit without reallocating would let a render outgrow its buffers.
void AUBase::ReallocateBuffers() {
    for (AUScope* scope : {&mInputScope, &mOutputScope})
        for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
            static_cast<AUIOElement*>(scope->GetElement(i))->AllocateBuffer(mMaxFramesPerSlice);
}

void AUBase::DeallocateBuffers() {
    for (AUScope* scope : {&mInputScope, &mOutputScope})
        for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
            static_cast<AUIOElement*>(scope->GetElement(i))->DeallocateBuffer();
}

// ---- scopes and elements

AUScope& AUBase::GetScope(AudioUnitScope inScope) {
    switch (inScope) {
        case kAudioUnitScope_Global:
            return mGlobalScope;
        case kAudioUnitScope_Input:
            return mInputScope;
        case kAudioUnitScope_Output:
            return mOutputScope;
        case kAudioUnitScope_Group:
            return mGroupScope;
        case kAudioUnitScope_Part:
            return mPartScope;
        default:
            // Thrown because a reference cannot stand for failure. Code that must return a status
            // has to check the scope first, as FindParameterElement does, or catch an OSStatus.
            throw static_cast<OSStatus>(kAudioUnitErr_InvalidScope);
    }
}

AUInputElement* AUBase::GetInput(AudioUnitElement inElement) {
    return static_cast<AUInputElement*>(mInputScope.SafeGetElement(inElement));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement inElement) {
    return static_cast<AUOutputElement*>(mOutputScope.SafeGetElement(inElement));
}

AUIOElement* AUBase::GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement) {
    switch (inScope) {
        case kAudioUnitScope_Input:
            return GetInput(inElement);
        case kAudioUnitScope_Output:
            return GetOutput(inElement);
        default:
            throw static_cast<OSStatus>(kAudioUnitErr_InvalidScope);
    }
}

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope inScope,
                                                           AudioUnitElement inElement) {
    // The global scope has no stream of its own, so it answers with the format of output 0.
    if (inScope == kAudioUnitScope_Global)
        return GetOutput(0)->GetStreamFormat();
    return GetIOElement(inScope, inElement)->GetStreamFormat();
}

// ---- stream formats

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement,
                         const AudioStreamBasicDescription& format) {
    const UInt32 flags = format.mFormatFlags;
    const bool interleaved = (flags & kAudioFormatFlagIsNonInterleaved) == 0;
    // In a non-interleaved format the byte counts describe one buffer, hence one channel. Stereo
    // in separate buffers needs 4 bytes per frame and passes. Interleaved stereo with 8 bytes
    // matches the size test but fails the last one. Mono passes with either layout.
    const UInt32 channelsPerBuffer = interleaved ? format.mChannelsPerFrame : 1;
    // Native-endian 32-bit floats, one frame per packet. Several channels must come in
    // separate buffers.
    return format.mFormatID == kAudioFormatLinearPCM && format.mFramesPerPacket == 1 &&
           format.mBytesPerPacket == format.mBytesPerFrame && (flags & kAudioFormatFlagIsFloat) &&
           !(flags & kAudioFormatFlagIsBigEndian) && format.mBitsPerChannel == 32 &&
           UInt64(format.mBytesPerFrame) == UInt64(sizeof(Float32)) * channelsPerBuffer &&
           (format.mChannelsPerFrame <= 1 || !interleaved);
}

bool AUBase::StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement) {
    // Bus buffers are allocated at initialisation, so formats are fixed from then until clean-up.
    // The global format is only a view of output 0 and cannot be set.
    if (IsInitialized() || inScope == kAudioUnitScope_Global)
        return false;
    // An input fed by a connection is not writable either. The scope is tested first, so GetInput
    // is not called for an output.
    return !(inScope == kAudioUnitScope_Input && GetInput(inElement)->HasConnection());
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& inNewFormat) {
    // Stores the format without testing it. The tests are in ValidFormat and StreamFormatWritable,
    // and have to come before this call.
    GetIOElement(inScope, inElement)->SetStreamFormat(inNewFormat);
    return noErr;
}

// ---- parameters

AUElement* AUBase::FindParameterElement(AudioUnitScope inScope, AudioUnitElement inElement,
                                        AudioUnitParameterID inID, OSStatus& outResult) {
    // Scopes past Part are stopped here, before GetScope could throw for them. The group scope
    // exists but takes no parameters through this path.
    if (inScope > kAudioUnitScope_Part || inScope == kAudioUnitScope_Group) {
        outResult = kAudioUnitErr_InvalidScope;
        return nullptr;
    }
    AUElement* element = GetScope(inScope).GetElement(inElement);
    if (!element) {
        outResult = kAudioUnitErr_InvalidElement;
        return nullptr;
    }
    if (!element->HasParameter(inID)) {
        outResult = kAudioUnitErr_InvalidParameter;
        return nullptr;
    }
    outResult = noErr;
    return element;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, AudioUnitParameterValue& outValue) {
    OSStatus result = noErr;
    // On failure outValue keeps whatever the caller had in it.
    AUElement* element = FindParameterElement(inScope, inElement, inID, result);
    if (element)
        outValue = element->GetParameter(inID);
    return result;
}

// The unnamed last argument, the buffer offset, is ignored: the value is set at once, not at a
// later frame.
OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32) {
    OSStatus result = noErr;
    AUElement* element = FindParameterElement(inScope, inElement, inID, result);
    if (element)
        element->SetParameter(inID, inValue);
    return result;
}

OSStatus AUBase::GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outParameterList,
                                  UInt32& outNumParameters) {
    // Elements of one scope may differ in their parameters, so the one with the most speaks for
    // the scope. A scope without elements reports 0.
    const AUElement* element = GetScope(inScope).ElementWithMostParameters();
    outNumParameters = element ? element->GetNumberOfParameters() : 0;
    // A caller can pass a null list to learn the count, then call again with room for that many
    // IDs.
    if (element && outParameterList)
        element->GetParameterList(outParameterList);
    return noErr;
}

// This and the defaults that follow refuse the request, so a unit that has such information must
// supply its own answer.
OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const {
    return kAudioUnitErr_InvalidProperty;
}

// ---- properties no layer handles

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&,
                                 Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                             UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::RemovePropertyValue(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    return kAudioUnitErr_InvalidPropertyValue;
}

// ---- listeners

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                     void* inProcRefCon) {
    if (!inProc)
        return paramErr;
    std::lock_guard<std::mutex> lock(mListenerLock);
    // Duplicates are not filtered: a listener added twice for one property is called twice for
    // each change.
    mListeners.push_back(PropertyListener{inID, inProc, inProcRefCon});
    return noErr;
}

OSStatus AUBase::SetRenderNotification(AURenderCallback inProc, void* inRefCon) {
    return mRenderNotifications.Add(inProc, inRefCon);
}

OSStatus AUBase::RemoveRenderNotification(AURenderCallback inProc, void* inRefCon) {
    return mRenderNotifications.Remove(inProc, inRefCon);
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID inID,
                                        AudioUnitPropertyListenerProc inProc, void* inProcRefCon) {
    std::lock_guard<std::mutex> lock(mListenerLock);
    // Removes each entry that matches property, procedure and context together, so one call also
    // clears duplicates. Finding no match still returns noErr.
    mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(),
                                    [&](const PropertyListener& listener) {
                                        return listener.propertyID == inID &&
                                               listener.proc == inProc &&
                                               listener.refCon == inProcRefCon;
                                    }),
                     mListeners.end());
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement) {
    std::vector<PropertyListener> listeners;
    {
        // Called without the lock held, so a listener may add or remove listeners.
        std::lock_guard<std::mutex> lock(mListenerLock);
        for (const PropertyListener& listener : mListeners)
            if (listener.propertyID == inID)
                listeners.push_back(listener);
    }
    // The calls go by the copy, so a listener removed during this round may still be called once
    // more, and one added during it waits for the next change.
    for (const PropertyListener& listener : listeners)
        listener.proc(listener.refCon, GetComponentInstance(), inID, inScope, inElement);
}

// ---- presets

void AUBase::SetPresentPreset(SInt32 number, CFStringRef name) {
    CFStringRef kept = name ? name : CFSTR("Untitled");
    // Retained before the old name is released, because both may be the same string and releasing
    // first could free it. A null name becomes "Untitled".
    CFRetain(kept);
    CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = AUPreset{number, kept};
}

// ---- render

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                          UInt32 inNumberFrames, AudioBufferList* ioData) {
    // Lives to the end of the function, so it covers the render notifications as well as the
    // render itself.
    AUDenormalFlush flushDenormals;
    const OSStatus result =
        ioData ? RenderChecked(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames, *ioData)
               : OSStatus(paramErr);
    if (result != noErr) {
        OSStatus none = noErr;  // the first error stays until a host reads it
        // Stores the error only if noErr is there now. If one render fails with paramErr and the
        // next with another code, paramErr stays. The exchange is a single atomic step, so a
        // reader on another thread cannot fall between the test and the store.
        mLastRenderError.compare_exchange_strong(none, result);
    }
    // Reached after failures too, so events scheduled for a refused render do not carry over to
    // the next one.
    mScheduledEventCount = 0;  // events belong to this render only
    return result;
}

namespace {

// The caller's list as the output bus needs it: one buffer per stream, each holding the frames
// where it gives memory.
OSStatus CheckOutputBuffers(const AUOutputElement& output, UInt32 inNumberFrames,
                            const AudioBufferList& ioData) {
    if (ioData.mNumberBuffers != output.NumberOfBuffers())
        return paramErr;
    // For example, 512 frames of 4 bytes need 2048 bytes in each buffer. A larger size passes.
    const UInt32 bytes = inNumberFrames * output.BytesPerBufferFrame();
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = AudioBufferAt(ioData, i);
        // A null pointer passes whatever its size, because RenderInto will fill it with the unit's
        // own memory.
        if (buffer.mData && buffer.mDataByteSize < bytes)
            return paramErr;
    }
    return noErr;
}

}  // namespace

// A call refused by the checks tells no render notification, as in the SDK's own base; once
// they pass, the notifications are told before and after, the render failing or not.
OSStatus AUBase::RenderChecked(AudioUnitRenderActionFlags& ioActionFlags,
                               const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                               UInt32 inNumberFrames, AudioBufferList& ioData) {
    // This test comes first because the later steps rely on buffers that exist only while the unit
    // is initialised.
    if (!IsInitialized())
        return kAudioUnitErr_Uninitialized;
    // The bus buffers hold mMaxFramesPerSlice frames, so a longer render would run past them.
    // Exactly that many is allowed.
    if (inNumberFrames > mMaxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    auto* output = static_cast<AUOutputElement*>(mOutputScope.GetElement(inBusNumber));
    if (!output)
        return kAudioUnitErr_InvalidElement;
    OSStatus result = CheckOutputBuffers(*output, inNumberFrames, ioData);
    if (result != noErr)
        return result;

    mRenderNotifications.BeginRender();
    // A callback may have changed the caller's list, which the render then needs checked again.
    if (mRenderNotifications.Notify(ioActionFlags | kAudioUnitRenderAction_PreRender, inTimeStamp,
                                    inBusNumber, inNumberFrames, &ioData))
        result = CheckOutputBuffers(*output, inNumberFrames, ioData);
    // A list that a callback spoiled skips the render, but control still reaches the second round,
    // so callbacks told of a start are also told of the end.
    if (result == noErr)
        result = RenderInto(*output, ioActionFlags, inTimeStamp, inNumberFrames, ioData);
    // The caller's flags as the render left them (OutputIsSilence, say), marked for after.
    AudioUnitRenderActionFlags after = ioActionFlags | kAudioUnitRenderAction_PostRender;
    if (result != noErr)
        after |= kAudioUnitRenderAction_PostRenderError;
    // The before and after marks go into temporary values and not into ioActionFlags, so the
    // caller gets back only what the render set. The result returned is the render's own, whatever
    // the callbacks do.
    mRenderNotifications.Notify(after, inTimeStamp, inBusNumber, inNumberFrames, &ioData);
    return result;
}

OSStatus AUBase::RenderInto(AUOutputElement& output, AudioUnitRenderActionFlags& ioActionFlags,
                            const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames,
                            AudioBufferList& ioData) {
    // The unit renders into the caller's buffers where it gave some, else into its own.
    AudioBufferList& rendered = output.PrepareBuffer(inNumberFrames);
    // The choice is made for each buffer separately. With a left pointer given and a right one
    // null, the unit writes left into the caller's memory and right into its own.
    // CheckOutputBuffers has already matched the two lists' lengths, so the index fits both.
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
        if (AudioBufferAt(ioData, i).mData)
            AudioBufferAt(rendered, i).mData = AudioBufferAt(ioData, i).mData;

    // Render is not passed the caller's list. The pointers set up just above are how its output
    // reaches the caller's memory.
    const OSStatus result = Render(ioActionFlags, inTimeStamp, inNumberFrames);
    // On failure the caller's list is left as it was given, though samples may already have been
    // written to its memory.
    if (result != noErr)
        return result;

    // Render may have pointed the output at other memory (the input's, in place).
    const UInt32 bytes = inNumberFrames * output.BytesPerBufferFrame();
    // A null pointer receives the address of the produced samples, which belong to the unit and
    // not to the caller. A pointer that differs from the produced one gets a copy. Equal pointers
    // mean the samples are already in place.
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
        AudioBuffer& callers = AudioBufferAt(ioData, i);
        const AudioBuffer& produced = AudioBufferAt(rendered, i);
        if (!callers.mData)
            callers.mData = produced.mData;
        else if (callers.mData != produced.mData)
            std::memcpy(callers.mData, produced.mData, bytes);
        // The size is cut to what was rendered: a buffer offered with 4096 bytes reports 2048
        // after 512 frames of 4 bytes. A caller reusing the list must restore the size before a
        // longer render.
        callers.mDataByteSize = bytes;
        callers.mNumberChannels = produced.mNumberChannels;
    }
    return noErr;
}
