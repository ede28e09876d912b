#include "AURenderNotifications.h"

#include <algorithm>

OSStatus AURenderNotifications::Add(AURenderCallback inProc, void* inRefCon) {
    if (!inProc)
        return paramErr;
    std::lock_guard<std::mutex> lock(mLock);
    Registration* const begin = mRegistered.entries.data();
    Registration* const end = begin + mRegistered.count;
    if (std::any_of(begin, end, [&](const Registration& r) {
            return r.proc == inProc && r.refCon == inRefCon;
        }))
        return noErr;
    if (mRegistered.count == kCapacity)
        return memFullErr;
    mRegistered.entries[mRegistered.count++] = Registration{inProc, inRefCon};
    Publish();
    return noErr;
}

OSStatus AURenderNotifications::Remove(AURenderCallback inProc, void* inRefCon) {
    std::lock_guard<std::mutex> lock(mLock);
    Registration* const begin = mRegistered.entries.data();
    Registration* const end = begin + mRegistered.count;
    Registration* const kept = std::remove_if(begin, end, [&](const Registration& r) {
        return r.proc == inProc && r.refCon == inRefCon;
    });
    if (kept == end)
        return noErr;
    mRegistered.count = UInt32(kept - begin);
    Publish();
    return noErr;
}

void AURenderNotifications::Publish() {
    mLists[mWriting] = mRegistered;
    // Release: the copy is complete before the render thread can take it. Acquire: the copy
    // handed back was last read by the render thread before it gave it up.
    mWriting = mHandOver.exchange(UInt8(mWriting | kFresh), std::memory_order_acq_rel) & kIndexMask;
}

void AURenderNotifications::BeginRender() {
    // Only this thread clears kFresh, so a copy seen waiting is still waiting at the exchange.
    if (mHandOver.load(std::memory_order_relaxed) & kFresh)
        mReading = mHandOver.exchange(mReading, std::memory_order_acq_rel) & kIndexMask;
}

bool AURenderNotifications::Notify(AudioUnitRenderActionFlags inFlags,
                                   const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                   UInt32 inNumberFrames, AudioBufferList* ioData) const {
    const List& list = mLists[mReading];
    for (UInt32 i = 0; i < list.count; ++i) {
        AudioUnitRenderActionFlags flags = inFlags;
        list.entries[i].proc(list.entries[i].refCon, &flags, inTimeStamp, inBusNumber,
                             inNumberFrames, ioData);
    }
    return list.count > 0;
}
