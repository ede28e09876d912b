// Nothing on the audio thread allocates or takes a lock: the processing calls of the loaded VST
// module, the LV2 form's run, and AudioUnitRender through the host calls (render notifications
// too) are watched over many blocks of changing size and settings, and must make no call to the
// heap or to a mutex; so must the VST capability queries, which hosts may make from that thread
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AllocationHooks.h"
#include "BuiltPlugins.h"
#include "VstPlugin.h"
#if defined(TOLVANEXA_WITH_LV2)
#include "BuiltLv2Bundle.h"
#include "TolvanexaLv2Ports.h"
#endif
#if defined(TOLVANEXA_AU_MODULE_PATH)
#include "AuPlugin.h"
#include "BuiltAuModule.h"
#include "Parameters.h"
#endif

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

// Largest block the tests announce to an effect, and the length of their buffers, so each entry of
// kSizes fits without a bounds check.
constexpr int kMaxFrames = 1024;
// Large and small blocks alternate, so the size jumps both ways between calls: the smallest, the
// full block, none, odd sizes and one below full. The zero is left out for the Audio Unit.
constexpr int kSizes[] = {1, 1024, 0, 7, 512, 1023, 64, 3};

// The pointers refer to this object's own vectors, so a copy made by the default copy constructor
// would still point into the original.
template <typename Sample>
struct StereoBuffers {
    std::vector<Sample> left = std::vector<Sample>(kMaxFrames, Sample(0.25));
    std::vector<Sample> right = std::vector<Sample>(kMaxFrames, Sample(-0.5));
    // Must stay declared after left and right: members are initialized in declaration order, and
    // data() is taken here.
    Sample* channels[2] = {left.data(), right.data()};
};

// The hooks must see the calls they are to count, made here and inside a loaded module.
TEST(RealtimeSafety, HooksSeeAllocationsAndLocks) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    // Without volatile the compiler may drop the new and delete pair, as the language allows, and
    // the count would be zero. One allocation and one lock are expected for the four calls, so the
    // delete and the unlock do not count.
    const WatchedCalls here = callsMadeBy([&] {
        int* volatile block = new int(1);
        delete block;
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
    });
    EXPECT_EQ(here.allocations, 1u);
    EXPECT_EQ(here.locks, 1u);
    // The entry allocates the instance and its capability set inside the module.
    AEffect* made = nullptr;
    // Calls the module's entry directly instead of through VstInstance, so that creation alone is
    // watched. The check is for at least one allocation, as the exact number is the module's own
    // affair.
    const WatchedCalls inModule = callsMadeBy([&] { made = module.createEffect(); });
    ASSERT_NE(made, nullptr);
    // No wrapper owns this instance, so it has to be closed by hand, after the null check since
    // the call goes through the pointer.
    made->dispatcher(made, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_GE(inModule.allocations, 1u);
}

// Hosts ask capabilities from any thread, the audio thread included, and the effect asks one
// itself when it is resumed. Texts longer than any inline string buffer, in the set and not.
TEST(RealtimeSafety, VstCapabilityQueriesAllocateNothing) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    hosting::VstInstance effect(module);
    struct Query {
        char text[32];
        VstIntPtr answer;
    };
    // An answer of 1 means yes and -1 means no. The third text starts with a supported one, so a
    // comparison of prefixes would wrongly say yes. It is also the longest, 26 characters and a
    // terminator, which fits the 32 of text.
    Query queries[] = {{"plugAsChannelInsert", 1},
                       {"receiveVstMidiEvent", -1},
                       {"plugAsChannelInsertAndMore", -1},
                       {"x2in2out", 1}};
    // Answers are kept here and compared after the watch, because a failing expectation builds a
    // message on the heap and would be counted.
    VstIntPtr answers[4] = {};
    const WatchedCalls calls = callsMadeBy([&] {
        for (int q = 0; q < 4; ++q)
            answers[q] = effect.dispatch(effCanDo, 0, 0, queries[q].text);
        // Switching on and off stays inside the watch, so the query the effect makes on resuming
        // is counted with the host's.
        effect.setMains(true);
        effect.setMains(false);
    });
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(answers[q], queries[q].answer) << queries[q].text;
    EXPECT_EQ(calls.allocations, 0u);
    EXPECT_EQ(calls.locks, 0u);
}

// Starting the effect and setting parameters happen outside the watch, so the totals cover
// processing alone: 3 settings, 8 sizes and 2 sample formats make 48 calls.
TEST(RealtimeSafety, VstProcessingNeitherAllocatesNorLocks) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    hosting::VstInstance effect(module);
    effect.start(48000.0f, kMaxFrames);
    StereoBuffers<float> floats;
    StereoBuffers<double> doubles;
    // Across the rows each parameter reaches at least one end of its range, 0 or 1, as well as
    // values between.
    const float settings[][kNumberOfParameters] = {
        {0.0f, 0.2f, 0.1f, 0.6f}, {1.0f, 0.5f, 0.5f, 0.0f}, {0.4f, 1.0f, 0.0f, 1.0f}};
    WatchedCalls total;
    for (const auto& values : settings) {
        for (int i = 0; i < kNumberOfParameters; ++i)
            effect.setParameter(i, values[i]);
        const WatchedCalls calls = callsMadeBy([&] {
            for (int frames : kSizes) {
                // Input and output are the same buffers, so processing is in place and each block
                // starts from what earlier ones left there. The float and double calls take turns
                // on one instance.
                effect.process(floats.channels, floats.channels, frames);
                effect.process(doubles.channels, doubles.channels, frames);
            }
        });
        total.allocations += calls.allocations;
        total.locks += calls.locks;
    }
    EXPECT_EQ(total.allocations, 0u);
    EXPECT_EQ(total.locks, 0u);
}

#if defined(TOLVANEXA_AU_MODULE_PATH)

// Shows that the hooks reach inside the component. Without this, the zero counts of the render
// test below could merely mean that nothing was being watched.
TEST(RealtimeSafety, HooksSeeTheComponentsAllocationsAndLocks) {
    hosting::AuComponent component{hosting::chosenAuModule()};
    hosting::AuInstance unit(component, 2, 48000.0, kMaxFrames);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    OSStatus result = noErr;
    const WatchedCalls calls = callsMadeBy([&] {
        result = AudioUnitGetProperty(unit.unit(), kAudioUnitProperty_ClassInfo,
                                      kAudioUnitScope_Global, 0, &state, &size);
    });
    ASSERT_EQ(result, noErr);
    EXPECT_GT(calls.allocations, 0u);
    // The property hands the caller a list it owns. The assertion above has already left the test
    // if there was none.
    CFRelease(state);

    // Registering a listener takes a lock of the component's.
    const AudioUnitPropertyListenerProc listener = [](void*, AudioUnit, AudioUnitPropertyID,
                                                      AudioUnitScope, AudioUnitElement) {};
    const WatchedCalls registering = callsMadeBy([&] {
        result = AudioUnitAddPropertyListener(unit.unit(), kAudioUnitProperty_BypassEffect,
                                              listener, nullptr);
    });
    ASSERT_EQ(result, noErr);
    EXPECT_GT(registering.locks, 0u);
}

// Counts the notifications it is told, allocating nothing.
struct NotificationCounter {
    int before = 0;
    int after = 0;
    // Static, so it fits the C callback type; the counter itself arrives as refCon. A call without
    // the PreRender flag counts as after.
    static OSStatus Notify(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
        auto& self = *static_cast<NotificationCounter*>(refCon);
        ++((*ioActionFlags & kAudioUnitRenderAction_PreRender) ? self.before : self.after);
        return noErr;
    }
};

// One row of the render test. Each row after the first changes a single thing from plain stereo,
// so a failure points at its cause.
struct AuCase {
    const char* name;
    UInt32 channels;
    bool bypassed;
    bool scheduledEvents;
    bool renderNotifications;
};

TEST(RealtimeSafety, AudioUnitRenderNeitherAllocatesNorLocks) {
    const AuCase cases[] = {
        {"stereo", 2, false, false, false},
        {"six channels", 6, false, false, false},
        {"bypassed", 2, true, false, false},
        {"parameter events scheduled on the render thread", 2, false, true, false},
        {"render notifications registered", 2, false, false, true},
    };
    hosting::AuComponent component{hosting::chosenAuModule()};
    for (const AuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case, so bypass, scheduled events and notifications do not carry
        // over to the next.
        hosting::AuInstance unit(component, c.channels, 44100.0, kMaxFrames);
        const UInt32 bypass = c.bypassed ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(unit.unit(), kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, &bypass, sizeof bypass),
                  noErr);
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            ASSERT_EQ(unit.setParameter(id, 0.3f), noErr);
        std::vector<std::vector<float>> samples(c.channels, std::vector<float>(kMaxFrames, 0.2f));
        std::vector<float*> channels;
        for (auto& channel : samples)
            channels.push_back(channel.data());
        // Event 0 sets parameter 0 at frame 1 and event 1 sets parameter 3 at frame 2. In a render
        // of 3 frames both fall inside the block; in one of 1 frame both lie past its end.
        AudioUnitParameterEvent events[2] = {};
        for (int e = 0; e < 2; ++e) {
            events[e].scope = kAudioUnitScope_Global;
            events[e].parameter = AudioUnitParameterID(e * 3);
            events[e].eventType = kParameterEvent_Immediate;
            events[e].eventValues.immediate.bufferOffset = UInt32(e + 1);
            events[e].eventValues.immediate.value = 0.5f;
        }

        // All three share one proc and differ in refCon alone, so each must be kept as a
        // registration of its own.
        NotificationCounter counters[3];
        if (c.renderNotifications) {
            for (NotificationCounter& counter : counters)
                ASSERT_EQ(
                    AudioUnitAddRenderNotify(unit.unit(), &NotificationCounter::Notify, &counter),
                    noErr);
        }

        // Keeps the last error for a check after the watch; a later success does not clear it.
        OSStatus failure = noErr;
        int renders = 0;
        const WatchedCalls calls = callsMadeBy([&] {
            for (int frames : kSizes) {
                if (frames == 0)
                    continue;  // a render call always has frames
                OSStatus result = noErr;
                // Scheduling is watched too, as hosts do it on the render thread. If it fails, the
                // render is skipped and not counted.
                if (c.scheduledEvents)
                    result = AudioUnitScheduleParameters(unit.unit(), events, 2);
                if (result == noErr) {
                    result = unit.render(channels.data(), channels.data(), UInt32(frames));
                    ++renders;
                }
                if (result != noErr)
                    failure = result;
            }
        });
        EXPECT_EQ(failure, noErr);
        for (const NotificationCounter& counter : counters) {
            // Seven of the eight sizes are rendered, so a registered counter ends at 7 before and
            // 7 after, and an unregistered one at 0.
            EXPECT_EQ(counter.before, c.renderNotifications ? renders : 0);
            EXPECT_EQ(counter.after, c.renderNotifications ? renders : 0);
        }
        EXPECT_EQ(calls.allocations, 0u);
        EXPECT_EQ(calls.locks, 0u);
    }
}

#endif

#if defined(TOLVANEXA_WITH_LV2)

// The LV2 form's run, and the port connections hosts may make between runs on that thread,
// with the meter connected and not, across settings; instantiation allocates, which the hooks
// must see inside the module.
TEST(RealtimeSafety, Lv2RunNeitherAllocatesNorLocks) {
    const hosting::Lv2Bundle& bundle = hosting::builtLv2Bundle();
    std::unique_ptr<hosting::Lv2Instance> made;
    const WatchedCalls instantiating =
        callsMadeBy([&] { made = std::make_unique<hosting::Lv2Instance>(bundle, 48000.0); });
    EXPECT_GE(instantiating.allocations, 1u);
    hosting::Lv2Instance& plugin = *made;
    // Ports keep the addresses they are given, so the controls and the meter value live outside
    // the loop and outlast each run.
    float controls[kNumberOfParameters] = {};
    float gain = 0.0f;
    StereoBuffers<float> buffers;
    plugin.activate();
    const float settings[][kNumberOfParameters] = {
        {0.0f, 0.2f, 0.1f, 0.6f}, {1.0f, 0.5f, 0.5f, 0.0f}, {0.4f, 1.0f, 0.0f, 1.0f}};
    WatchedCalls total;
    for (const auto& values : settings)
        for (float* meter : {&gain, static_cast<float*>(nullptr)}) {
            // The values are written in place, as a host does; after the first pass the ports are
            // already connected to this array.
            std::copy(std::begin(values), std::end(values), controls);
            const WatchedCalls calls = callsMadeBy([&] {
                for (uint32_t i = 0; i < uint32_t(kNumberOfParameters); ++i)
                    plugin.connect(i, &controls[i]);
                // Null in every second pass, which disconnects the meter that the pass before had
                // connected.
                plugin.connect(lv2::kGainPort, meter);
                // Inputs and outputs share buffers, so run works in place here too.
                plugin.connect(lv2::kInputLeftPort, buffers.left.data());
                plugin.connect(lv2::kInputRightPort, buffers.right.data());
                plugin.connect(lv2::kOutputLeftPort, buffers.left.data());
                plugin.connect(lv2::kOutputRightPort, buffers.right.data());
                // The run of zero frames is kept here, unlike in the Audio Unit test.
                for (int frames : kSizes)
                    plugin.run(uint32_t(frames));
            });
            total.allocations += calls.allocations;
            total.locks += calls.locks;
        }
    EXPECT_EQ(total.allocations, 0u);
    EXPECT_EQ(total.locks, 0u);
}

#endif

}  // namespace
}  // namespace tolvanexa::reliability
