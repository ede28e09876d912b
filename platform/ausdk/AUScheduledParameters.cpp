// Parameter events scheduled for the next render: immediate values and ramps, each of which
// cuts the render into slices so a change lands on its frame.
#include <algorithm>

#include "AUBase.h"

namespace {

// Immediate offsets are unsigned and ramp starts signed; widening both to 64 bits lets them be
// compared correctly, negative starts included.
SInt64 EventStart(const AudioUnitParameterEvent& event) {
    return event.eventType == kParameterEvent_Immediate
               ? SInt64(event.eventValues.immediate.bufferOffset)
               : SInt64(event.eventValues.ramp.startBufferOffset);
}

// Added in 64 bits, as signed and unsigned 32-bit operands would wrap. A ramp that began 64 frames
// before this render and lasts 256 ends at -64 + 256 = 192.
SInt64 RampEnd(const AudioUnitParameterEvent& event) {
    return SInt64(event.eventValues.ramp.startBufferOffset) +
           SInt64(event.eventValues.ramp.durationInFrames);
}

}  // namespace

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                                   UInt32 inNumEvents) {
    if (inNumEvents == 0)
        return noErr;
    if (!inParameterEvent)
        return paramErr;
    // Subtracting from the capacity avoids the overflow that adding a huge inNumEvents could
    // cause. A batch that does not fit is refused before any of it is queued.
    if (inNumEvents > kMaxScheduledParameterEvents - mScheduledEventCount)
        return kAudioUnitErr_CannotDoInCurrentContext;
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& event = inParameterEvent[i];
        OSStatus result = noErr;
        AUElement* element =
            FindParameterElement(event.scope, event.element, event.parameter, result);
        // Stops at the first event whose parameter is not found; the events before it stay queued.
        if (!element)
            return result;
        if (event.eventType == kParameterEvent_Immediate)
            element->SetParameter(event.parameter, event.eventValues.immediate.value);
        mScheduledEvents[mScheduledEventCount++] = event;
    }
    return noErr;
}

OSStatus AUBase::ProcessForScheduledParams(UInt32 inFramesToProcess, void* inUserData) {
    // Insertion sort by start: stable, so events at one offset apply in scheduled order.
    AudioUnitParameterEvent* events = mScheduledEvents.data();
    // Sorts in place, without the temporary memory std::stable_sort may allocate.
    for (UInt32 i = 1; i < mScheduledEventCount; ++i)
        for (UInt32 j = i; j > 0 && EventStart(events[j]) < EventStart(events[j - 1]); --j)
            std::swap(events[j], events[j - 1]);

    // Slice boundaries: each event's start and each ramp's end inside the render.
    std::array<UInt32, 2 * kMaxScheduledParameterEvents + 2> cuts;
    // Two ends plus at most two cuts per event is exactly the array's size, so addCut needs no
    // bounds check.
    UInt32 cutCount = 0;
    cuts[cutCount++] = 0;
    cuts[cutCount++] = inFramesToProcess;
    const auto addCut = [&](SInt64 frame) {
        // Offsets at or before 0 need no cut, since the first slice applies them anyway; those at
        // or past the end fall outside this render.
        if (frame > 0 && frame < SInt64(inFramesToProcess))
            cuts[cutCount++] = UInt32(frame);
    };
    for (UInt32 i = 0; i < mScheduledEventCount; ++i) {
        addCut(EventStart(events[i]));
        if (events[i].eventType == kParameterEvent_Ramped)
            addCut(RampEnd(events[i]));
    }
    std::sort(cuts.begin(), cuts.begin() + cutCount);
    // Duplicates would make slices of 0 frames. In a 512-frame render, an immediate event at 100
    // and a ramp from 100 to 300 leave 0, 100, 300, 512: three slices. With 0 frames a single cut
    // remains and nothing is processed.
    cutCount = UInt32(std::unique(cuts.begin(), cuts.begin() + cutCount) - cuts.begin());

    for (UInt32 i = 0; i + 1 < cutCount; ++i) {
        ApplyEventsAtSliceStart(cuts[i]);
        const OSStatus result =
            ProcessScheduledSlice(inUserData, cuts[i], cuts[i + 1] - cuts[i], inFramesToProcess);
        if (result != noErr)
            return result;
    }
    return noErr;
}

// Goes through all events again for each slice. Where several set the same parameter, the last in
// sorted order wins, so the list must be sorted first.
void AUBase::ApplyEventsAtSliceStart(UInt32 inSliceStart) {
    const SInt64 sliceStart = inSliceStart;
    for (UInt32 i = 0; i < mScheduledEventCount; ++i) {
        const AudioUnitParameterEvent& event = mScheduledEvents[i];
        if (EventStart(event) > sliceStart)
            continue;
        OSStatus unused = noErr;
        AUElement* element =
            FindParameterElement(event.scope, event.element, event.parameter, unused);
        if (!element)
            continue;
        AudioUnitParameterValue value = 0.0f;
        if (event.eventType == kParameterEvent_Immediate) {
            value = event.eventValues.immediate.value;
        } else if (event.eventType == kParameterEvent_Ramped) {
            const auto& ramp = event.eventValues.ramp;
            // Also catches ramps of 0 frames, whose end equals their start, before the division
            // below.
            if (sliceStart >= RampEnd(event)) {
                value = ramp.endValue;
            } else {
                // Linear from the start value at the ramp's first frame.
                const double progress =
                    double(sliceStart - ramp.startBufferOffset) / double(ramp.durationInFrames);
                // A ramp from 0 to 1 starting at -64 over 256 frames gives 64 / 256 = 0.25 at
                // slice start 0.
                value = AudioUnitParameterValue(ramp.startValue +
                                                (ramp.endValue - ramp.startValue) * progress);
            }
        } else {
            continue;
        }
        element->SetParameter(event.parameter, value);
    }
}

// Does nothing by default; a unit overrides it to render one slice, given its start, its length
// and the whole render's length.
OSStatus AUBase::ProcessScheduledSlice(void*, UInt32, UInt32, UInt32) {
    return noErr;
}
