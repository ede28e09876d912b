// Render notifications as a host registers them: told before and after each render that passes
// the checks, in the order registered, with the render's own arguments.
#include <gtest/gtest.h>

#include <vector>

#include "AuTestHost.h"
#include "ReferenceUnit.h"

namespace {

constexpr UInt32 kChannels = 2;
constexpr float kUntouched = 7.0f;  // in the host's buffers before a render; no output is 7

// What one notification saw.
struct Notice {
    int listener;
    AudioUnitRenderActionFlags flags;
    const AudioTimeStamp* timeStamp;
    UInt32 bus;
    UInt32 frames;
    const AudioBufferList* list;
    const void* firstData;  // the list's first buffer as the callback found it
    float firstSample;      // and its first sample, where it has one
};

using Log = std::vector<Notice>;

// One registration's refCon. Notify and NotifyAgain are two procs, so one listener makes two
// pairs.
struct Listener {
    // Listeners of one test share a log, so its order is the order in which they were called.
    Log* log;
    int id;
    bool dropsABuffer = false;  // takes one buffer out of the caller's list before the render
    // Before the render, from the render thread: removes itself from this unit and adds next.
    AudioUnit editedUnit = nullptr;
    Listener* next = nullptr;

    // The API takes a plain function pointer, so the procs are static and find their listener
    // through refCon.
    static OSStatus Notify(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                           UInt32 inNumberFrames, AudioBufferList* ioData) {
        auto& self = *static_cast<Listener*>(refCon);
        return self.Record(self.id, ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames,
                           ioData);
    }
    static OSStatus NotifyAgain(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                UInt32 inNumberFrames, AudioBufferList* ioData) {
        auto& self = *static_cast<Listener*>(refCon);
        // The 10 keeps the two procs of one listener apart in the log: listener 0 appears as 0
        // through Notify and as 10 through NotifyAgain.
        return self.Record(self.id + 10, ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames,
                           ioData);
    }

private:
    // Logs the arguments as they arrived, then makes the changes the test asked for. The entry has
    // to come first, since the steps after it alter both the list and the flags word.
    OSStatus Record(int who, AudioUnitRenderActionFlags* ioActionFlags,
                    const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                    AudioBufferList* ioData) {
        const void* data = ioData->mBuffers[0].mData;
        // Before a render into the unit's own buffers mData is still null, and with zero frames
        // there is no sample to read; 0 stands in for both.
        const float first = data && inNumberFrames ? *static_cast<const float*>(data) : 0.0f;
        log->push_back(Notice{who, *ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames, ioData,
                              data, first});
        // Limited to the call before the render, so the count drops once per render: a stereo list
        // goes from 2 buffers to 1 and no longer fits the unit.
        if (dropsABuffer && (*ioActionFlags & kAudioUnitRenderAction_PreRender))
            ioData->mNumberBuffers -= 1;
        // Also once per render, while the unit is in the middle of telling its listeners. Only the
        // Notify pair is removed; a NotifyAgain registration of the same listener would stay.
        if (editedUnit && (*ioActionFlags & kAudioUnitRenderAction_PreRender)) {
            AudioUnitRemoveRenderNotify(editedUnit, &Listener::Notify, this);
            if (next)
                AudioUnitAddRenderNotify(editedUnit, &Listener::Notify, next);
        }
        // Neither the caller nor the next listener may see this, and the result is ignored.
        *ioActionFlags |= kAudioOfflineUnitRenderAction_Complete;
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
};

// A registration is the pair of proc and listener address, so a listener must stay where it is for
// as long as it is registered.
OSStatus Add(AudioUnit unit, Listener& listener, AURenderCallback proc = &Listener::Notify) {
    return AudioUnitAddRenderNotify(unit, proc, &listener);
}

OSStatus Remove(AudioUnit unit, Listener& listener, AURenderCallback proc = &Listener::Notify) {
    return AudioUnitRemoveRenderNotify(unit, proc, &listener);
}

// A stereo unit, initialised, with its input attached unless told otherwise.
struct NotifiedUnit {
    // Without an input the unit still initialises, and the missing source comes to light at the
    // first render. The checks are EXPECT because gtest's fatal ASSERT returns from the function,
    // which a constructor does not allow.
    explicit NotifiedUnit(bool withInput = true) : input(TestSignal(kChannels, 8192, 5), false) {
        EXPECT_EQ(Configure(unit, 44100.0, kChannels), noErr);
        if (withInput) {
            EXPECT_EQ(input.AttachTo(unit), noErr);
        }
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    }
    TestUnit unit;
    CallbackInput input;
};

// One render call whose arguments the test keeps, so the notifications can be held to them.
struct StereoRender {
    // Each channel has one sample more than its buffer declares: 64 frames give 65 floats of
    // storage but an mDataByteSize of 256. With OutputBuffers::Unit the pointers are null, which
    // asks the unit to supply the memory, and storage goes unused.
    explicit StereoRender(UInt32 inFrames, OutputBuffers buffers = OutputBuffers::Host)
        : frames(inFrames), storage(kChannels, std::vector<float>(inFrames + 1, kUntouched)) {
        timeStamp.mSampleTime = 1234.0;
        timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (UInt32 c = 0; c < kChannels; ++c)
            list[c] = AudioBuffer{1, UInt32(frames * sizeof(float)),
                                  buffers == OutputBuffers::Host ? storage[c].data() : nullptr};
    }
    // Passes the addresses of this object's own time stamp and list, which is what lets a test
    // compare the pointers a listener received with them.
    OSStatus Run(AudioUnit unit, AudioUnitRenderActionFlags* ioFlags, UInt32 bus = 0) {
        return AudioUnitRender(unit, ioFlags, &timeStamp, bus, frames, list.get());
    }

    UInt32 frames;
    AudioTimeStamp timeStamp{};
    BufferList list{kChannels};
    std::vector<std::vector<float>> storage;
};

// The listeners told, in order, of the notices carrying flag.
std::vector<int> ListenersTold(const Log& log, AudioUnitRenderActionFlags flag) {
    // Tests one bit and ignores the others, so a notice carrying PostRender together with
    // PostRenderError or a silence bit still counts as told after the render.
    std::vector<int> listeners;
    for (const Notice& notice : log)
        if (notice.flags & flag)
            listeners.push_back(notice.listener);
    return listeners;
}

}  // namespace

TEST(RenderNotify, TellsEachRenderBeforeAndAfterWithItsArguments) {
    struct Case {
        const char* name;
        // Passes a null pointer in place of the flags word. The listeners must get a valid word
        // all the same, since Record reads and writes it unconditionally.
        bool nullFlags;
        AudioUnitRenderActionFlags callerFlags;
        OutputBuffers buffers;
        bool silentInput;
    };
    const Case cases[] = {
        {"no flags", false, 0, OutputBuffers::Host, false},
        {"the caller's flags", false, kAudioOfflineUnitRenderAction_Render, OutputBuffers::Host,
         false},
        {"no flags word", true, 0, OutputBuffers::Host, false},
        {"into the unit's buffers", false, 0, OutputBuffers::Unit, false},
        {"silent input", false, 0, OutputBuffers::Host, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifiedUnit notified;
        notified.input.SetFlagSilence(c.silentInput);
        // Two listeners, so one's writing to its flags would show in the other's.
        Log log;
        Listener first{&log, 0}, second{&log, 1};
        ASSERT_EQ(Add(notified.unit, first), noErr);
        ASSERT_EQ(Add(notified.unit, second), noErr);
        // An ordinary block, the shortest one, and 1156, the most this unit accepts at its default
        // setting; the refusals further down use 1157. Together they take 1221 of the input's 8192
        // frames.
        for (UInt32 frames : {64u, 1u, 1156u}) {
            SCOPED_TRACE(::testing::Message() << frames << " frames");
            log.clear();
            // Made anew for each size, so the buffers hold kUntouched again and output of the
            // previous render cannot pass for this one's.
            StereoRender render(frames, c.buffers);
            AudioUnitRenderActionFlags flags = c.callerFlags;
            ASSERT_EQ(render.Run(notified.unit, c.nullFlags ? nullptr : &flags), noErr)
                << "the listeners' results are not the render's";
            // What the render itself leaves in the word: the caller's bits, plus the silence bit
            // when the source flagged its input silent. The bit that Record sets must not be in
            // it.
            const AudioUnitRenderActionFlags rendered =
                c.callerFlags |
                (c.silentInput ? UInt32(kAudioUnitRenderAction_OutputIsSilence) : 0u);
            if (!c.nullFlags) {
                EXPECT_EQ(flags, rendered) << "the caller's word carries no notification's bits";
            }
            // Two listeners told twice each. The order is 0 before, 1 before, 0 after, 1 after, so
            // n >= 2 gives the phase and n % 2 the listener.
            ASSERT_EQ(log.size(), 4u);
            for (size_t n = 0; n < log.size(); ++n) {
                const Notice& notice = log[n];
                const bool after = n >= 2;
                SCOPED_TRACE(::testing::Message()
                             << "listener " << notice.listener << (after ? " after" : " before"));
                EXPECT_EQ(notice.listener, int(n % 2));
                EXPECT_EQ(notice.timeStamp, &render.timeStamp);
                EXPECT_EQ(notice.bus, 0u);
                EXPECT_EQ(notice.frames, frames);
                EXPECT_EQ(notice.list, render.list.get());
                if (!after) {
                    // Exact equality, not a bit test: had the first listener's write reached the
                    // second, the Complete bit would show here.
                    EXPECT_EQ(notice.flags, c.callerFlags | kAudioUnitRenderAction_PreRender);
                    EXPECT_EQ(notice.firstData,
                              c.buffers == OutputBuffers::Host ? render.storage[0].data() : nullptr)
                        << "the caller's list as given";
                    if (c.buffers == OutputBuffers::Host) {
                        EXPECT_EQ(notice.firstSample, kUntouched) << "nothing rendered yet";
                    }
                } else {
                    EXPECT_EQ(notice.flags, rendered | kAudioUnitRenderAction_PostRender)
                        << "the flags as the render left them";
                    // The list is the same object as before the render, but its null pointers have
                    // been filled in when the unit supplies the buffers.
                    EXPECT_NE(notice.firstData, nullptr) << "the buffers the output is in";
                    EXPECT_EQ(notice.firstData, render.list[0].mData);
                    // The notice took its sample while the callback ran, so a match with the
                    // buffer now shows that the output was already in place by then.
                    EXPECT_EQ(notice.firstSample, *static_cast<const float*>(render.list[0].mData))
                        << "the output is there";
                    EXPECT_NE(notice.firstSample, kUntouched);
                }
            }
        }
    }
}

TEST(RenderNotify, EveryPairIsToldOnceInTheOrderRegistered) {
    NotifiedUnit notified;
    Log log;
    Listener a{&log, 0}, b{&log, 1};
    // Renders once and requires the same listeners in the same order on both sides. The size check
    // catches notices the two filters would miss, those carrying neither flag. Its ASSERT leaves
    // the lambda only, so the test goes on after a failure.
    const auto toldAround = [&](const std::vector<int>& expected) {
        log.clear();
        StereoRender render(32);
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(render.Run(notified.unit, &flags), noErr);
        EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PreRender), expected);
        EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PostRender), expected);
        EXPECT_EQ(log.size(), 2 * expected.size());
    };

    ASSERT_EQ(Add(notified.unit, a), noErr);
    ASSERT_EQ(Add(notified.unit, b), noErr);
    // The same listener with another proc is a pair of its own, logged as 10; the repeat of the
    // first pair on the next line adds nothing and moves nothing.
    ASSERT_EQ(Add(notified.unit, a, &Listener::NotifyAgain), noErr);
    EXPECT_EQ(Add(notified.unit, a), noErr) << "again: the one registration kept";
    toldAround({0, 1, 10});
    // A second render gives the same result, so registrations are not used up by being told.
    toldAround({0, 1, 10});

    ASSERT_EQ(Remove(notified.unit, b), noErr);
    toldAround({0, 10});
    // Coming back puts b at the end, not in its old place between 0 and 10.
    ASSERT_EQ(Add(notified.unit, b), noErr);
    toldAround({0, 10, 1});
    // The listener matches but the proc does not, so b's Notify registration has to survive; the
    // next list still contains 1.
    EXPECT_EQ(Remove(notified.unit, b, &Listener::NotifyAgain), noErr) << "never registered";
    EXPECT_EQ(Remove(notified.unit, a), noErr);
    EXPECT_EQ(Remove(notified.unit, a), noErr) << "already removed";
    toldAround({10, 1});
    EXPECT_EQ(Remove(notified.unit, a, &Listener::NotifyAgain), noErr);
    EXPECT_EQ(Remove(notified.unit, b), noErr);
    // With no listeners left the render still succeeds and the log stays empty.
    toldAround({});
}

// Changes made while a render runs, here by a listener itself, reach the next render: the
// render running keeps its list, so whoever was told before it is told after it.
TEST(RenderNotify, ChangesDuringARenderTakeEffectAtTheNext) {
    NotifiedUnit notified;
    Log log;
    Listener added{&log, 1};
    Listener leaving{&log, 0};
    // Before the first render's output, the leaving listener takes itself off this unit and puts
    // the added one on.
    leaving.editedUnit = notified.unit;
    leaving.next = &added;
    ASSERT_EQ(Add(notified.unit, leaving), noErr);
    AudioUnitRenderActionFlags flags = 0;
    StereoRender first(32);
    ASSERT_EQ(first.Run(notified.unit, &flags), noErr);
    // Listener 0 is told after the render although it is no longer registered, and listener 1 is
    // not told although it already is.
    EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PreRender), std::vector<int>{0});
    EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PostRender), std::vector<int>{0});
    log.clear();
    StereoRender second(32);
    ASSERT_EQ(second.Run(notified.unit, &flags), noErr);
    // Only the added listener is left. The one that left is not called again, so the edit is not
    // repeated.
    EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PreRender), std::vector<int>{1});
    EXPECT_EQ(ListenersTold(log, kAudioUnitRenderAction_PostRender), std::vector<int>{1});
}

TEST(RenderNotify, RefusesANullProcAndKeepsRegistrationsAcrossInitialisation) {
    NotifiedUnit notified;
    Log log;
    Listener listener{&log, 0};
    // The two calls differ on a null proc: adding it is an error, removing it succeeds because no
    // such registration can exist.
    EXPECT_EQ(AudioUnitAddRenderNotify(notified.unit, nullptr, &listener), paramErr);
    EXPECT_EQ(AudioUnitRemoveRenderNotify(notified.unit, nullptr, &listener), noErr)
        << "nothing to remove";
    EXPECT_EQ(AudioUnitAddRenderNotify(nullptr, &Listener::Notify, &listener),
              badComponentInstance);
    AudioUnitRenderActionFlags flags = 0;
    // A render after the refused calls shows that none of them left a registration behind.
    StereoRender first(16);
    ASSERT_EQ(first.Run(notified.unit, &flags), noErr);
    EXPECT_TRUE(log.empty());

    // Registering needs no initialised unit, and initialising afterwards must not drop the entry:
    // the render below logs one notice before and one after.
    ASSERT_EQ(AudioUnitUninitialize(notified.unit), noErr);
    ASSERT_EQ(Add(notified.unit, listener), noErr) << "uninitialised";
    ASSERT_EQ(AudioUnitInitialize(notified.unit), noErr);
    StereoRender second(16);
    ASSERT_EQ(second.Run(notified.unit, &flags), noErr);
    EXPECT_EQ(log.size(), 2u);
}

TEST(RenderNotify, AFullListAnswersMemFull) {
    NotifiedUnit notified;
    Log log;
    // 1000 only bounds the search for the limit. The vector has its full size from the start
    // because the unit keeps the address of each element, which growing would move.
    std::vector<Listener> listeners(1000, Listener{&log, 0});
    // After the loop this is both the number of registrations accepted and the index of the first
    // one refused. If none is refused, the status stays noErr and the assertion below fails.
    size_t added = 0;
    OSStatus refused = noErr;
    for (; added < listeners.size(); ++added) {
        listeners[added].id = int(added);
        refused = Add(notified.unit, listeners[added]);
        if (refused != noErr)
            break;
    }
    ASSERT_EQ(refused, memFullErr);
    EXPECT_GE(added, 16u) << "room for the listeners of a host and its plug-in chain";
    // Frees one place in the middle. The listener refused a moment ago then takes it, and the list
    // is full again for the one after.
    ASSERT_EQ(Remove(notified.unit, listeners[3]), noErr);
    EXPECT_EQ(Add(notified.unit, listeners[added]), noErr) << "a removal makes room";
    EXPECT_EQ(Add(notified.unit, listeners[added + 1]), memFullErr);

    StereoRender render(8);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(render.Run(notified.unit, &flags), noErr);
    // The later listeners move up and the new one goes last. With room for 16, the ids told would
    // be 0, 1, 2, 4 to 15 and 16: still 16 of them, with 4 at index 3 and 16 at the end.
    const std::vector<int> told = ListenersTold(log, kAudioUnitRenderAction_PreRender);
    ASSERT_EQ(told.size(), added);
    EXPECT_EQ(told[3], 4);
    EXPECT_EQ(told.back(), int(added));
}

// A render that fails is told PostRenderError and keeps its error; a call the checks refuse is
// never rendered and tells no one.
TEST(RenderNotify, AFailedRenderIsToldItFailedAndARefusedCallNothing) {
    {
        SCOPED_TRACE("no input source");
        NotifiedUnit notified(false);
        Log log;
        Listener listener{&log, 0};
        ASSERT_EQ(Add(notified.unit, listener), noErr);
        StereoRender render(64, OutputBuffers::Unit);
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(render.Run(notified.unit, &flags), kAudioUnitErr_NoConnection);
        // The error bit is for the listeners; the caller learns of the failure from the returned
        // status alone.
        EXPECT_EQ(flags, 0u);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].flags, UInt32(kAudioUnitRenderAction_PreRender));
        // The error bit comes in addition to PostRender, so a listener that looks only for
        // PostRender still hears of the end.
        EXPECT_EQ(log[1].flags, UInt32(kAudioUnitRenderAction_PostRender |
                                       kAudioUnitRenderAction_PostRenderError));
        EXPECT_EQ(GetUInt32Property(notified.unit, kAudioUnitProperty_LastRenderError),
                  UInt32(kAudioUnitErr_NoConnection));
    }
    {
        SCOPED_TRACE("a listener takes a buffer out of the caller's list");
        NotifiedUnit notified;
        Log log;
        // The third value sets dropsABuffer. The call passes the checks with two buffers, and the
        // listener leaves one before the rendering starts.
        Listener listener{&log, 0, true};
        ASSERT_EQ(Add(notified.unit, listener), noErr);
        StereoRender render(64);
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(render.Run(notified.unit, &flags), paramErr) << "the list is checked again";
        // The listener had been told before, so it must also be told after, though nothing was
        // rendered.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].flags, UInt32(kAudioUnitRenderAction_PostRender |
                                       kAudioUnitRenderAction_PostRenderError));
    }

    struct Refusal {
        const char* name;
        UInt32 frames;
        UInt32 buffers;
        UInt32 bus;
        bool list;
        OSStatus status;
    };
    const Refusal refusals[] = {
        {"more frames than the maximum", 1157, kChannels, 0, true,
         kAudioUnitErr_TooManyFramesToProcess},
        {"one buffer for two channels", 64, 1, 0, true, paramErr},
        {"a bus the unit does not have", 64, kChannels, 1, true, kAudioUnitErr_InvalidElement},
        {"no buffer list", 64, kChannels, 0, false, paramErr},
    };
    NotifiedUnit notified;
    Log log;
    Listener listener{&log, 0};
    ASSERT_EQ(Add(notified.unit, listener), noErr);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The buffers are sized for the frames asked for, 1157 included, so that case is refused
        // for its frame count and not for short buffers.
        StereoRender render(r.frames);
        // Changes the count in the list alone; the storage behind it stays stereo.
        render.list.get()->mNumberBuffers = r.buffers;
        AudioUnitRenderActionFlags flags = 0;
        // Calls the API directly because Run passes its own list and could not leave it out.
        EXPECT_EQ(AudioUnitRender(notified.unit, &flags, &render.timeStamp, r.bus, r.frames,
                                  r.list ? render.list.get() : nullptr),
                  r.status);
        // The log is not cleared between cases, so a notice from any earlier refusal would show
        // here too.
        EXPECT_TRUE(log.empty());
    }
    ASSERT_EQ(AudioUnitUninitialize(notified.unit), noErr);
    StereoRender render(64);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(render.Run(notified.unit, &flags), kAudioUnitErr_Uninitialized);
    EXPECT_TRUE(log.empty()) << "uninitialised";
}
