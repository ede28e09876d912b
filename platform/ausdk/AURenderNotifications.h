// The callbacks a host registers to be told before and after each render of a unit. Host
// threads add and remove them under a lock; the render thread calls them without allocating,
// locking or waiting, from a copy of the list handed over through one atomic exchange.
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <array>
#include <atomic>
#include <mutex>

class AURenderNotifications {
public:
    // Registrations one unit keeps; a host that wants more is answered memFullErr.
    static constexpr UInt32 kCapacity = 32;

    // Host threads. Adding a pair already registered keeps the one registration; a null
    // inProc answers paramErr. Renders that start after this returns call the pair.
    OSStatus Add(AURenderCallback inProc, void* inRefCon);
    // Host threads. A pair that is not registered is nothing to remove: noErr all the same.
    // Renders that start after this returns no longer call the pair. A render already running
    // keeps the list it started with, so it may still call the pair, at most once before and
    // once after: refCon must stay valid until that render has returned. The SDK's own base,
    // which applies list changes at the next render, promises no more.
    OSStatus Remove(AURenderCallback inProc, void* inRefCon);

    // Render thread, at the start of each render: takes the newest list, which every call of
    // Notify until the next BeginRender uses, so each callback told PreRender is told
    // PostRender too.
    void BeginRender();
    // Render thread: calls each registered callback in registration order. Each gets its own
    // copy of inFlags, so neither the caller's flags word nor the next callback sees what one
    // callback writes there; results are ignored. True when any callback was called.
    bool Notify(AudioUnitRenderActionFlags inFlags, const AudioTimeStamp* inTimeStamp,
                UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) const;

private:
    struct Registration {
        AURenderCallback proc;
        void* refCon;
    };
    struct List {
        UInt32 count = 0;
        std::array<Registration, kCapacity> entries{};
    };
    // Host threads, under mLock: hands a copy of mRegistered to the render thread.
    void Publish();

    // Three copies of the list: the host side writes one, the render thread reads one, and the
    // third waits in mHandOver. Each copy belongs to one side at a time; an exchange passes it
    // across, so no copy is ever read while being written.
    static constexpr UInt8 kIndexMask = 0x3;
    static constexpr UInt8 kFresh = 0x4;  // the waiting copy is newer than the render thread's
    std::array<List, 3> mLists{};
    std::atomic<UInt8> mHandOver{1};
    UInt8 mReading = 0;  // render thread only

    std::mutex mLock;    // host threads only
    List mRegistered;    // under mLock: the registrations, oldest first
    UInt8 mWriting = 2;  // under mLock
};
