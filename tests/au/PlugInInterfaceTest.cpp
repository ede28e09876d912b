// The plug-in interface of the factory (registration by Info.plist) against the Component
// Manager entry: the same selectors answer, and a unit driven through the interface's methods
// renders the same bits as one driven through the entry.
#include <AudioUnit/AudioUnit.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Parameters.h"
#include "TolvanexaMono.h"
#include "TolvanexaMonoRegistration.h"

// Renders one test signal through two instances of the same unit and compares the samples byte for
// byte. One instance is opened by the Component Manager and driven with AudioUnit calls; the other
// comes from the factory and is driven through function pointers that Lookup returns. FeedSignal
// supplies the input to both and RenderBlocks collects the output of either. Both paths keep one
// order: callback, parameters, seeding of rand(), initialisation, rendering. The other tests cover
// the selectors on offer, the identity written to saved state, and null arguments.
extern "C" ComponentResult TolvanexaMonoEntry(ComponentParameters* params, TolvanexaMono* obj);
extern "C" AudioComponentPlugInInterface* TolvanexaMonoFactory(
    const AudioComponentDescription* inDesc);

using tolvanexa::kNumberOfParameters;

namespace {

using InitializeMethod = OSStatus (*)(void*);
using SetPropertyMethod = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                       const void*, UInt32);
using GetPropertyMethod = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                       void*, UInt32*);
using SetParameterMethod = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope,
                                        AudioUnitElement, AudioUnitParameterValue, UInt32);
using GetParameterMethod = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope,
                                        AudioUnitElement, AudioUnitParameterValue*);
using RenderMethod = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                  UInt32, AudioBufferList*);

constexpr UInt32 kChannels = 2;  // the unit's default format: stereo, non-interleaved
constexpr UInt32 kFrames = 512;
constexpr int kBlocks = 8;

// Answers every selector with noErr, so an instance can be opened and closed without a unit behind
// it. What a test then gets through the plug-in interface cannot have come from this entry.
ComponentResult IgnoringEntry(ComponentParameters*, Handle) {
    return noErr;
}

// The entry takes a TolvanexaMono* where ComponentRoutineUPP has a Handle, so the types do not
// convert by themselves. The casts change the type only, not the address.
ComponentRoutineUPP EntryFunction() {
    return reinterpret_cast<ComponentRoutineUPP>(reinterpret_cast<void (*)()>(&TolvanexaMonoEntry));
}

// A component registered under our description, whose instances stand for the ones a host
// makes for the plug-in interface.
class HostInstance {
public:
    explicit HostInstance(ComponentRoutineUPP entry) {
        ComponentDescription description = tolvanexa::kTolvanexaMonoDescription;
        mComponent = RegisterComponent(&description, entry, 0, nullptr, nullptr, nullptr);
        // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed open is
        // recorded and construction goes on.
        EXPECT_EQ(OpenAComponent(mComponent, &mInstance), noErr);
    }
    // The instance is closed before its component is unregistered, the reverse of the
    // constructor's order.
    ~HostInstance() {
        CloseComponent(mInstance);
        UnregisterComponent(mComponent);
    }
    // A copy would close the instance and unregister the component a second time.
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;
    AudioComponentInstance get() const { return mInstance; }

private:
    Component mComponent = nullptr;
    AudioComponentInstance mInstance = nullptr;
};

// Owns one interface from the factory until Close. It does not call Open: tests do that
// themselves, because Lookup is also tried on an interface that was never opened.
class PlugIn {
public:
    PlugIn() : mInterface(TolvanexaMonoFactory(nullptr)) {}
    ~PlugIn() {
        if (mInterface)
            mInterface->Close(mInterface);
    }
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;

    AudioComponentPlugInInterface* get() const { return mInterface; }
    // Method must be the real signature behind the selector, as nothing checks the cast. The
    // looked-up function takes the interface pointer as its first argument, and a selector without
    // a method yields null, which must not be called.
    template <typename Method>
    Method method(SInt16 selector) const {
        return reinterpret_cast<Method>(reinterpret_cast<void (*)()>(mInterface->Lookup(selector)));
    }

private:
    AudioComponentPlugInInterface* mInterface;
};

// The same test signal for every unit: a decaying tone with loud bursts, block after block.
OSStatus FeedSignal(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                    UInt32 frames, AudioBufferList* ioData) {
    // The position lives with the test, one counter per unit, so both units start at sample 0 and
    // hear the same signal.
    auto& position = *static_cast<UInt32*>(refCon);
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        auto* samples = static_cast<Float32*>(ioData->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            const double t = double(position + i);
            // Samples 0 to 399 are loud and 400 to 2999 quiet, then it repeats. The 8 * 512 = 4096
            // frames of a run therefore hold two bursts, the second at 3000 to 3399.
            const double burst = (position + i) % 3000 < 400 ? 0.9 : 0.05;
            // Adding b shifts the phase per channel, so swapped or duplicated channels would
            // change the output.
            samples[i] = Float32(burst * std::sin(0.03 * t + b) * std::exp(-1e-4 * t));
        }
    }
    position += frames;
    return noErr;
}

// Output blocks of one unit, rendered through render(flags, timestamp, frames, list).
template <typename Render>
std::vector<Float32> RenderBlocks(Render render) {
    std::vector<Float32> output;
    std::vector<std::vector<Float32>> buffers(kChannels, std::vector<Float32>(kFrames));
    // AudioBufferList declares a single AudioBuffer, so room for more has to be added behind it.
    // The division rounds down and the + 1 makes up for it; max_align_t elements give the block a
    // suitable alignment.
    std::vector<std::max_align_t> memory(
        (sizeof(AudioBufferList) + kChannels * sizeof(AudioBuffer)) / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
    AudioTimeStamp timestamp{};
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (int block = 0; block < kBlocks; ++block) {
        // The list is filled again for each block, since a render call may replace the data
        // pointers with buffers of its own. For the same reason the samples are read back through
        // the list and not from buffers.
        list->mNumberBuffers = kChannels;
        for (UInt32 c = 0; c < kChannels; ++c)
            (&list->mBuffers[0])[c] = {1, kFrames * UInt32(sizeof(Float32)), buffers[c].data()};
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(render(&flags, &timestamp, list), noErr);
        for (UInt32 c = 0; c < kChannels; ++c) {
            const auto* samples = static_cast<const Float32*>((&list->mBuffers[0])[c].mData);
            // The order is block, then channel: 512 samples of channel 0, 512 of channel 1, then
            // the next block, 8192 in all.
            output.insert(output.end(), samples, samples + kFrames);
        }
        timestamp.mSampleTime += kFrames;
    }
    return output;
}

constexpr AudioUnitParameterValue kSettings[kNumberOfParameters] = {0.3f, 0.45f, 0.2f, 0.35f};
constexpr unsigned kNoiseSeed = 12345;  // kernels draw their noise seeds from rand()

}  // namespace

TEST(PlugInInterfaceTest, LooksUpExactlyTheSelectorsTheEntryDispatches) {
    PlugIn plugIn;
    ASSERT_NE(plugIn.get(), nullptr);
    HostInstance viaEntry(EntryFunction());
    // The range runs past the selectors in use, so both sides must also agree on numbers that have
    // no method.
    for (SInt16 selector = kAudioUnitRange + 1; selector <= 0x20; ++selector)
        EXPECT_EQ(plugIn.get()->Lookup(selector) != nullptr,
                  ComponentFunctionImplemented(viaEntry.get(), selector) == 1)
            << "selector " << selector;
    // The range marker and the Component Manager's own selectors are not methods of the plug-in
    // interface.
    const SInt16 notMethods[] = {kAudioUnitRange, kComponentOpenSelect, kComponentCloseSelect,
                                 kComponentCanDoSelect, kComponentVersionSelect};
    for (SInt16 selector : notMethods)
        EXPECT_EQ(plugIn.get()->Lookup(selector), nullptr) << "selector " << selector;
}

TEST(PlugInInterfaceTest, RendersTheSameBitsAsTheComponentManagerEntry) {
    // Through the entry, as the Component Manager opens it.
    HostInstance entryUnit(EntryFunction());
    UInt32 entryPosition = 0;
    const AURenderCallbackStruct entryInput{&FeedSignal, &entryPosition};
    AudioUnit viaEntry = entryUnit.get();
    ASSERT_EQ(AudioUnitSetProperty(viaEntry, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &entryInput, sizeof entryInput),
              noErr);
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        ASSERT_EQ(AudioUnitSetParameter(viaEntry, id, kAudioUnitScope_Global, 0, kSettings[id], 0),
                  noErr);
    std::srand(kNoiseSeed);
    ASSERT_EQ(AudioUnitInitialize(viaEntry), noErr);
    const std::vector<Float32> expected = RenderBlocks(
        [&](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, AudioBufferList* list) {
            return AudioUnitRender(viaEntry, flags, ts, 0, kFrames, list);
        });

    // Through the plug-in interface, every call a method looked up by selector.
    PlugIn plugIn;
    HostInstance host(&IgnoringEntry);
    ASSERT_EQ(plugIn.get()->Open(plugIn.get(), host.get()), noErr);
    void* self = plugIn.get();
    UInt32 plugInPosition = 0;
    const AURenderCallbackStruct plugInInput{&FeedSignal, &plugInPosition};
    ASSERT_EQ(plugIn.method<SetPropertyMethod>(kAudioUnitSetPropertySelect)(
                  self, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                  &plugInInput, UInt32(sizeof plugInInput)),
              noErr);
    const auto setParameter = plugIn.method<SetParameterMethod>(kAudioUnitSetParameterSelect);
    const auto getParameter = plugIn.method<GetParameterMethod>(kAudioUnitGetParameterSelect);
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id) {
        ASSERT_EQ(setParameter(self, id, kAudioUnitScope_Global, 0, kSettings[id], 0), noErr);
        // No setting is negative, so a getter that writes nothing cannot pass.
        AudioUnitParameterValue value = -1;
        ASSERT_EQ(getParameter(self, id, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ(value, kSettings[id]);
    }
    // Seeding again restarts rand() at the same sequence, so this unit draws the noise seeds the
    // first one drew. Without it the outputs could differ through noise alone.
    std::srand(kNoiseSeed);
    ASSERT_EQ(plugIn.method<InitializeMethod>(kAudioUnitInitializeSelect)(self), noErr);
    const auto render = plugIn.method<RenderMethod>(kAudioUnitRenderSelect);
    const std::vector<Float32> actual = RenderBlocks(
        [&](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, AudioBufferList* list) {
            return render(self, flags, ts, 0, kFrames, list);
        });

    // The sizes must agree first, because the byte count for memcmp comes from actual alone.
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(Float32)), 0);
    // Equal positions show that both units pulled the same number of input frames.
    EXPECT_EQ(plugInPosition, entryPosition);
}

TEST(PlugInInterfaceTest, SavedStateNamesTheHostInstancesComponent) {
    PlugIn plugIn;
    HostInstance host(&IgnoringEntry);
    ASSERT_EQ(plugIn.get()->Open(plugIn.get(), host.get()), noErr);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(
        plugIn.method<GetPropertyMethod>(kAudioUnitGetPropertySelect)(
            plugIn.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
        noErr);
    ASSERT_NE(state, nullptr);
    // The codes are stored as signed numbers and compared as the unsigned OSType, hence the
    // conversion at the end.
    const auto code = [&](CFStringRef key) {
        SInt32 value = 0;
        const auto* number = static_cast<CFNumberRef>(
            CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key));
        EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt32Type, &value));
        return OSType(value);
    };
    EXPECT_EQ(code(CFSTR("type")), tolvanexa::kTolvanexaMonoType);
    EXPECT_EQ(code(CFSTR("subtype")), tolvanexa::kTolvanexaMonoSubType);
    EXPECT_EQ(code(CFSTR("manufacturer")), tolvanexa::kTolvanexaMonoManufacturer);
    // The getter hands the caller a reference, which is released here.
    CFRelease(state);
}

TEST(PlugInInterfaceTest, CloseFreesAnInterfaceNeverOpenedAndNullSelfIsRefused) {
    // A bare pointer and not a PlugIn, whose destructor would call Close a second time.
    AudioComponentPlugInInterface* interface = TolvanexaMonoFactory(nullptr);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->Open(nullptr, nullptr), paramErr);
    EXPECT_EQ(interface->Open(interface, nullptr), paramErr);
    const auto initialize = reinterpret_cast<InitializeMethod>(
        reinterpret_cast<void (*)()>(interface->Lookup(kAudioUnitInitializeSelect)));
    EXPECT_EQ(initialize(nullptr), paramErr);
    EXPECT_EQ(interface->Close(interface), noErr);  // the sanitizer build sees a leak otherwise
}
