// Opening, closing and the Component Manager requests, as a host sends them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AuModule.h"
#include "AuTestHost.h"
#include "BuiltAuModule.h"
#include "FailingAllocator.h"
#include "Parameters.h"
#include "TolvanexaMonoRegistration.h"

using tolvanexa::kGate;

namespace {

// Calls the component's entry directly, as the Component Manager would, with a request built by
// hand. A null storage stands for a request that has no open instance behind it.
ComponentResult SendToEntry(ComponentRoutineUPP entry, SInt16 selector, Handle storage,
                            long firstArgument = 0) {
    // The longs after the header leave room for arguments, and the empty braces zero them, so an
    // argument that is not set reads as 0.
    struct {
        ComponentParameters header;
        long more[4];
    } request{};
    request.header.what = selector;
    (&request.header.params[0])[1] = firstArgument;
    return entry(&request.header, storage);
}

}  // namespace

// A Mac host calls the factory that Info.plist names: a bundle whose plist names a function it
// does not export registers no component.
TEST(Lifecycle, BundleFactoryIsTheOneInfoPlistNames) {
    const tolvanexa::hosting::AuModuleChoice choice = tolvanexa::hosting::chosenAuModule();
    if (choice.form != tolvanexa::hosting::AuModuleForm::BundleFactory)
        GTEST_SKIP() << "only the factory form is found through Info.plist";
    const std::filesystem::path bundle = std::filesystem::path(::testing::TempDir()) /
                                         ("Renamed-" + std::to_string(getpid()) + ".component");
    std::filesystem::remove_all(bundle);
    std::filesystem::copy(choice.path, bundle, std::filesystem::copy_options::recursive);
    const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
    std::string text;
    {
        std::ifstream in(plist, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string named = std::string("<string>") + tolvanexa::kTolvanexaMonoFactoryName;
    const std::size_t at = text.find(named);
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + named.size(), "Elsewhere");
    std::ofstream(plist, std::ios::binary) << text;

    std::string error;
    EXPECT_EQ(tolvanexa::hosting::AuModule::Register({choice.form, bundle.string()}, error),
              nullptr);
    EXPECT_NE(error.find(std::string("no ") + tolvanexa::kTolvanexaMonoFactoryName +
                         "Elsewhere to register"),
              std::string::npos)
        << error;
    std::filesystem::remove_all(bundle);
}

TEST(Lifecycle, OpensReportsItsVersionAndCloses) {
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(TestComponent(), &unit), noErr);
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(GetComponentInstanceStorage(unit), nullptr);
    // A plug-in interface has no version request (hosts read it from Info.plist).
    EXPECT_EQ(GetComponentVersion(unit),
              OpenedThroughFactory() ? badComponentSelector : 0x00010000);
    EXPECT_EQ(CloseComponent(unit), noErr);
}

TEST(Lifecycle, AnswersWhichRequestsItHandles) {
    TestUnit unit;
    // The handled column holds the answer of the Component Manager entry. Opened through the
    // factory, negative selectors are expected to answer 0 instead: kComponentOpenSelect gives 1
    // from the entry but 0 there, while kAudioUnitRenderSelect gives 1 both ways.
    struct Case {
        SInt16 selector;
        ComponentResult handled;
    };
    const Case cases[] = {{kComponentOpenSelect, 1},
                          {kComponentCloseSelect, 1},
                          {kComponentCanDoSelect, 1},
                          {kComponentVersionSelect, 1},
                          {kAudioUnitInitializeSelect, 1},
                          {kAudioUnitUninitializeSelect, 1},
                          {kAudioUnitGetPropertyInfoSelect, 1},
                          {kAudioUnitGetPropertySelect, 1},
                          {kAudioUnitSetPropertySelect, 1},
                          {kAudioUnitGetParameterSelect, 1},
                          {kAudioUnitSetParameterSelect, 1},
                          {kAudioUnitResetSelect, 1},
                          {kAudioUnitAddPropertyListenerSelect, 1},
                          {kAudioUnitRenderSelect, 1},
                          {kAudioUnitAddRenderNotifySelect, 1},
                          {kAudioUnitRemoveRenderNotifySelect, 1},
                          {kAudioUnitScheduleParametersSelect, 1},
                          {kAudioUnitRemovePropertyListenerWithUserDataSelect, 1},
                          // Not offered on 64-bit hosts, or not implemented.
                          {kAudioUnitRemovePropertyListenerSelect, 0},
                          {kAudioUnitComplexRenderSelect, 0},
                          {kAudioUnitProcessSelect, 0},
                          {kAudioUnitProcessMultipleSelect, 0},
                          {8, 0},
                          {-5, 0}};
    // A plug-in interface answers Audio Unit selectors only.
    for (const Case& c : cases)
        EXPECT_EQ(ComponentFunctionImplemented(unit, c.selector),
                  OpenedThroughFactory() && c.selector < 0 ? 0 : c.handled)
            << "selector " << c.selector;
}

TEST(Lifecycle, RefusesUnknownSelectorsAndRequestsWithoutAnInstance) {
    if (OpenedThroughFactory())
        GTEST_SKIP() << "requests sent to the Component Manager entry itself";
    ComponentRoutineUPP entry = TestComponentEntry();
    ASSERT_NE(entry, nullptr);
    // Each of these needs an open object, so a null storage has to be answered with paramErr
    // before anything is read through it.
    for (SInt16 selector : {SInt16(kComponentCloseSelect), SInt16(kComponentVersionSelect),
                            SInt16(kAudioUnitInitializeSelect), SInt16(kAudioUnitRenderSelect)})
        EXPECT_EQ(SendToEntry(entry, selector, nullptr), paramErr) << "selector " << selector;
    // Only failure is required here, not a particular error code.
    EXPECT_EQ(SendToEntry(entry, kComponentOpenSelect, nullptr, 0) == noErr, false)
        << "opening needs an instance to store the object in";

    // With a real instance behind the request, the selector alone is at fault, so the answer
    // changes from paramErr to badComponentSelector.
    TestUnit unit;
    Handle storage = GetComponentInstanceStorage(unit);
    for (SInt16 selector : {SInt16(kAudioUnitComplexRenderSelect), SInt16(kAudioUnitProcessSelect),
                            SInt16(kAudioUnitRemovePropertyListenerSelect), SInt16(0x7F)})
        EXPECT_EQ(SendToEntry(entry, selector, storage), badComponentSelector)
            << "selector " << selector;
    // This goes through the public call rather than the entry, and a null unit gets the error for
    // a bad instance, not paramErr.
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);
}

TEST(Lifecycle, InstancesOpenedFromManyThreadsAtOnceAreIndependent) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // Starts at -1 so that a thread which stored no result counts as failed. Both vectors have
    // their full size before any thread starts; each thread writes only its own element, so no
    // lock is needed, and the main thread reads them after the joins.
    std::vector<OSStatus> results(kThreads, -1);
    std::vector<AudioUnit> units(kThreads, nullptr);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins until all eight threads have arrived, so that the opens overlap as much as
            // possible instead of running one after another as the threads are started.
            while (ready.load() < kThreads) {
            }
            results[t] = OpenAComponent(TestComponent(), &units[t]);
            if (results[t] == noErr)
                AudioUnitSetParameter(units[t], kGate, kAudioUnitScope_Global, 0, float(t) / 10, 0);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], noErr) << "thread " << t;
        // Compares each instance with those before it, which covers every pair once: 28 pairs for
        // eight threads.
        for (int u = 0; u < t; ++u)
            EXPECT_NE(GetComponentInstanceStorage(units[t]), GetComponentInstanceStorage(units[u]));
        // No thread sets -1, so a read that wrote nothing cannot pass. Thread 3, for example, must
        // read back 0.3; had two instances shared their parameters, one of them would show the
        // other's value.
        AudioUnitParameterValue gate = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(units[t], kGate, kAudioUnitScope_Global, 0, &gate), noErr);
        EXPECT_EQ(gate, float(t) / 10) << "each instance keeps its own parameters";
    }
    // Closed only once every comparison is made: a closed instance's record is freed.
    for (AudioUnit unit : units)
        EXPECT_EQ(CloseComponent(unit), noErr);
}

// Fails each allocation of the open path in turn: every failure answers memFullErr without
// leaving an instance, and the next open still gets the (released) open mutex.
TEST(Lifecycle, AnAllocationFailureWhileOpeningAnswersMemFullAndLaterOpensSucceed) {
    // The component is loaded, and the stand-in has made its constant strings, before
    // allocations are counted: the stand-in's own failures would be thrown through the
    // component's frames, which a bundle's do not unwind with this process's unwinder.
    { TestUnit warmUp; }
    size_t failures = 0;
    for (size_t passed = 0;; ++passed) {
        ASSERT_LT(passed, 1000u) << "opening never stopped allocating";
        AudioUnit unit = reinterpret_cast<AudioUnit>(0x1);
        ArmAllocationFailure(passed);
        const OSErr result = OpenAComponent(TestComponent(), &unit);
        const bool failed = AllocationFailureHappened();
        DisarmAllocationFailure();
        if (!failed) {
            ASSERT_EQ(result, noErr);
            EXPECT_EQ(CloseComponent(unit), noErr);
            break;
        }
        ++failures;
        EXPECT_EQ(result, memFullErr) << "allocation " << passed;
        EXPECT_EQ(unit, nullptr);
    }
    EXPECT_GT(failures, 1u) << "the object and its elements are allocated while opening";
    AudioUnit again = nullptr;
    ASSERT_EQ(OpenAComponent(TestComponent(), &again), noErr);
    EXPECT_EQ(CloseComponent(again), noErr);
}

TEST(Lifecycle, ClosingAnInitialisedUnitUninitialisesIt) {
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(TestComponent(), &unit), noErr);
    // The unit stays initialised on purpose: no AudioUnitUninitialize comes before the close,
    // which still has to answer noErr.
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(CloseComponent(unit), noErr);
}
