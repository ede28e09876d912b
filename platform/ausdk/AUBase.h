// Base of every Audio Unit: scopes and elements, properties, parameters and their scheduled
// events, stream formats, initialisation, render checks and notifications, saved state and
// property listeners.
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "AUInputElement.h"
#include "AURenderNotifications.h"
#include "AUScopeElement.h"
#include "ComponentBase.h"

class AUBase : public ComponentBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    // The longest slice a host may ask for: a buffer's byte count (mDataByteSize) has 32 bits,
    // and every format ValidFormat takes has 4 bytes a frame in each buffer, so frames times
    // bytes a frame, wherever a render works it out, stays within 32 bits.
    static constexpr UInt32 kLargestMaxFramesPerSlice = UInt32(0xFFFFFFFFu / sizeof(Float32));
    // Events one render may carry; storage is fixed so scheduling never allocates.
    static constexpr UInt32 kMaxScheduledParameterEvents = 256;

    AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    // Open request's thread: makes the elements unless they exist already.
    void PostConstructor() override { CreateElements(); }
    // Close request's thread: uninitialises first.
    void PreDestructor() override { DoCleanup(); }
    void CreateElements();
    // Global elements hold parameters only; input and output elements are buses.
    virtual AUElement* CreateElement(AudioUnitScope scope, AudioUnitElement element);

    // Every request but open: unpacks the arguments and calls the operation below. Null
    // storage answers paramErr, an unknown selector badComponentSelector.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

    // ---- Requests as they arrive from the entry.
    // Non-render threads.
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    // outData may be null (a size query); ioDataSize is the caller's buffer size.
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    OSStatus DispatchRemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement);
    OSStatus AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                 void* inProcRefCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                    void* inProcRefCon);
    // Host threads, the render thread's lock-free list behind them (see AURenderNotifications).
    // A null proc answers paramErr, a full list memFullErr; adding a registered pair again
    // keeps one, removing an unregistered one answers noErr.
    OSStatus SetRenderNotification(AURenderCallback inProc, void* inRefCon);
    OSStatus RemoveRenderNotification(AURenderCallback inProc, void* inRefCon);
    // Render thread: no allocation, no lock, no exception. The render notifications are
    // called around the render of a call that passes the checks.
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
    // Render thread, before the render the events belong to: immediate values take effect at
    // once, and every event cuts that render into slices. No allocation, lock or exception.
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumEvents);

    // ---- Operations a unit overrides.
    // Non-render threads.
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope, AudioUnitElement) { return noErr; }
    // Properties no layer below handles: the base answers kAudioUnitErr_InvalidProperty.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    virtual OSStatus RemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement);
    // outParameterList may be null to ask for the count only.
    virtual OSStatus GetParameterList(AudioUnitScope inScope,
                                      AudioUnitParameterID* outParameterList,
                                      UInt32& outNumParameters);
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    // outStrings null asks only whether the strings exist.
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope,
                                              AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef inData);
    virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                             const AudioStreamBasicDescription& inNewFormat);
    virtual bool StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                        const AudioStreamBasicDescription& inPrevFormat,
                                        const AudioStreamBasicDescription& inNewFormat);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    // Any thread; lock-free for parameters of existing elements.
    virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                  UInt32 inBufferOffsetInFrames);
    // Render thread: fill the output bus 0 for inNumberFrames frames.
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags,
                            const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames) = 0;
    // Render thread: one slice of a render cut by scheduled events; the parameter values
    // have been brought to the slice's start.
    virtual OSStatus ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer,
                                           UInt32 inSliceFramesToProcess,
                                           UInt32 inTotalBufferFrames);

    // ---- Accessors.
    bool IsInitialized() const { return mInitialized.load(std::memory_order_acquire); }
    // Throws kAudioUnitErr_InvalidScope for a scope the unit does not have.
    AUScope& GetScope(AudioUnitScope inScope);
    AUElement* Globals() { return mGlobalScope.SafeGetElement(0); }
    // Throw kAudioUnitErr_InvalidElement for a bus the unit does not have.
    AUInputElement* GetInput(AudioUnitElement inElement);
    AUOutputElement* GetOutput(AudioUnitElement inElement);
    AUIOElement* GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement);
    // Global scope: output bus 0's.
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope inScope,
                                                       AudioUnitElement inElement);
    // Output bus 0's sample rate. Any thread.
    Float64 GetSampleRate() { return GetOutput(0)->GetStreamFormat().mSampleRate; }
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
    // Render thread.
    bool HasScheduledParameters() const { return mScheduledEventCount > 0; }
    // Tells the listeners of inID. Non-render threads.
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement);

protected:
    // Render thread: cuts the render at the scheduled events and calls ProcessScheduledSlice
    // for each slice.
    OSStatus ProcessForScheduledParams(UInt32 inFramesToProcess, void* inUserData);

private:
    struct PropertyListener {
        AudioUnitPropertyID propertyID;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    OSStatus RenderChecked(AudioUnitRenderActionFlags& ioActionFlags,
                           const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                           UInt32 inNumberFrames, AudioBufferList& ioData);
    OSStatus RenderInto(AUOutputElement& output, AudioUnitRenderActionFlags& ioActionFlags,
                        const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames,
                        AudioBufferList& ioData);
    OSStatus GetBaseProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, void* outData);
    OSStatus SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                     const AudioStreamBasicDescription& inFormat);
    void ReallocateBuffers();
    void DeallocateBuffers();
    // The element holding inID, or null and the reason in outResult. Never throws.
    AUElement* FindParameterElement(AudioUnitScope inScope, AudioUnitElement inElement,
                                    AudioUnitParameterID inID, OSStatus& outResult);
    void ApplyEventsAtSliceStart(UInt32 inSliceStart);
    void SetPresentPreset(SInt32 number, CFStringRef name);

    const UInt32 mInitNumInputEls;
    const UInt32 mInitNumOutputEls;
    const UInt32 mInitNumGroupEls;
    bool mElementsCreated = false;
    std::atomic<bool> mInitialized{false};
    UInt32 mMaxFramesPerSlice = kDefaultMaxFramesPerSlice;
    AUScope mGlobalScope;
    AUScope mInputScope;
    AUScope mOutputScope;
    AUScope mGroupScope;
    AUScope mPartScope;
    AUPreset mCurrentPreset{-1, nullptr};
    std::atomic<OSStatus> mLastRenderError{noErr};
    std::array<AudioUnitParameterEvent, kMaxScheduledParameterEvents> mScheduledEvents{};
    UInt32 mScheduledEventCount = 0;
    AURenderNotifications mRenderNotifications;
    std::mutex mListenerLock;  // never taken on the render thread
    std::vector<PropertyListener> mListeners;
};
