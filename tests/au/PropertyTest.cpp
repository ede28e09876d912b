// Properties as a validating host probes them: sizes, writability, values and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AuTestHost.h"
#include "ReferenceUnit.h"

namespace {

// Queries, sets and listens to properties of freshly made units, checking the result codes
// together with what the calls leave in the caller's variables. Each test builds its own TestUnit,
// so no setting carries over between tests; within a test the order matters, because later checks
// read what earlier sets left behind. Output variables often start with a marker value, which
// shows whether the unit wrote to them. After refused sets, several tests read the property back
// to see that the old value still stands.
constexpr OSStatus kAbsent = kAudioUnitErr_InvalidProperty;

// The parameter ID travels as the element of the property call. The struct is returned after a
// refusal too, so that callers can check what was written to it; apart from the flags, its fields
// should then be taken as marker bytes, the name pointer included.
AudioUnitParameterInfo ParameterInfo(AudioUnit unit, AudioUnitScope scope, UInt32 id,
                                     OSStatus expected) {
    AudioUnitParameterInfo info;
    // With a non-zero fill, a field that must be 0 or null, such as clumpID or unitName, passes
    // only if the unit wrote it.
    std::memset(&info, 0xA5, sizeof info);
    UInt32 size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, scope, id, &info, &size),
              expected)
        << "parameter " << id << " scope " << scope;
    return info;
}

// The text must fit in 63 bytes of UTF-8 plus the terminator; a longer one fails the conversion
// and with it the test.
std::string Text(CFStringRef string) {
    char buffer[64] = {};
    EXPECT_TRUE(CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8));
    return buffer;
}

}  // namespace

TEST(Properties, InfoGivesSizeAndWritabilityOrTheRefusal) {
    TestUnit unit;
    // For a refusal, size and writable are placeholders: the loop compares them only when result
    // is noErr.
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus result;
        UInt32 size;
        Boolean writable;
    };
    // Sizes are those of a 64-bit build. The parameter list is four IDs of 4 bytes, 16; a stream
    // format is one Float64 and eight UInt32, 40; a callback struct is two pointers, 16. The input
    // and output scopes have no parameters, yet their list is an empty success and not a refusal.
    // For ParameterInfo the element is a parameter ID, and for FastDispatch it is a selector, the
    // 8 bytes being a function pointer.
    const Case cases[] = {
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, noErr, 8, true},
        {kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, noErr, 16, true},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, noErr, 8, true},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, noErr, 8, true},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, noErr, 8, false},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, noErr, 16, false},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, noErr, 0, false},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Output, 0, noErr, 0, false},
        {kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, kRelease, noErr, 104, false},
        {kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect, noErr, 8,
         false},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, noErr, 40, true},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, noErr, 40, true},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, noErr, 40, false},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, noErr, 4, false},
        {kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, noErr, 8, false},
        {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, noErr, 8, false},
        {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, noErr, 4, true},
        {kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, noErr, 4, false},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, noErr, 16, true},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, noErr, 4, true},
        {kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, noErr, 4, true},
        {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, noErr, 16, true},
        // Absent on this unit.
        {kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        {kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        {kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        {kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, 0, kAbsent, 0, false},
        {4000, kAudioUnitScope_Global, 0, kAbsent, 0, false},
        // Wrong scope or element.
        {kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope, 0,
         false},
        {kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Output, 0,
         kAudioUnitErr_InvalidScope, 0, false},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, kAudioUnitErr_InvalidElement, 0,
         false},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Group, 0, kAudioUnitErr_InvalidElement, 0,
         false},
        {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement, 0,
         false},
        {kAudioUnitProperty_StreamFormat, 9, 0, kAudioUnitErr_InvalidScope, 0, false},
    };
    // The kind of refusal matters as well. Group scope with element 0 gives InvalidElement,
    // because that scope exists but holds no elements, while 9 is no scope at all and gives
    // InvalidScope. Bypass on the input scope counts as an absent property, whereas latency there
    // is a wrong scope.
    for (const Case& c : cases) {
        UInt32 size = 0xFEED;
        // 0x55 equals neither true nor false, so a success that leaves the flag unwritten fails
        // the comparison.
        Boolean writable = 0x55;
        const OSStatus result =
            AudioUnitGetPropertyInfo(unit, c.id, c.scope, c.element, &size, &writable);
        EXPECT_EQ(result, c.result) << "property " << c.id << " scope " << c.scope;
        if (c.result == noErr) {
            EXPECT_EQ(size, c.size) << "property " << c.id << " scope " << c.scope;
            EXPECT_EQ(writable, c.writable) << "property " << c.id << " scope " << c.scope;
        } else {
            EXPECT_EQ(size, 0xFEEDu) << "a refusal leaves the size as it was";
        }
    }
}

TEST(Properties, NewInstanceReportsItsSetup) {
    TestUnit unit;
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_InPlaceProcessing), 1u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_BypassEffect), 0u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_MaximumFramesPerSlice), 1156u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Global), 1u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Input), 1u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output), 1u);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Group), 0u);

    const AudioStreamBasicDescription expected = floatFormat(44100.0, 2, false);
    for (AudioUnitScope scope :
         {kAudioUnitScope_Input, kAudioUnitScope_Output, kAudioUnitScope_Global}) {
        const AudioStreamBasicDescription format = GetFormat(unit, scope);
        // Comparing bytes is sound here because the struct has no padding: 8 + 8 * 4 = 40.
        EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0) << "scope " << scope;
        // 0x29 is float (0x1), packed (0x8) and non-interleaved (0x20). The big-endian bit, 0x2,
        // is clear.
        EXPECT_EQ(format.mFormatFlags, 0x29u);
    }

    // One slot more than there are parameters. The last 9 must survive, which shows that the unit
    // writes four IDs and stops, although the buffer has room for five.
    AudioUnitParameterID list[5] = {9, 9, 9, 9, 9};
    UInt32 size = sizeof list;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                   0, list, &size),
              noErr);
    // The size goes in as 20, the room in the buffer, and comes back as the bytes written.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::vector<AudioUnitParameterID>(list, list + 5),
              (std::vector<AudioUnitParameterID>{kThresh, kAttack, kRelease, kGate, 9}));
}

TEST(Properties, LatencyAndTailAreZeroAtEveryRate) {
    TestUnit unit;
    for (Float64 rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 1.0}) {
        // Each rate is set on the same uninitialised unit, so a value kept from the previous rate
        // would be noticed if it were not zero.
        ASSERT_EQ(Configure(unit, rate, 2), noErr);
        const Float64 latency = GetFloat64Property(unit, kAudioUnitProperty_Latency);
        const Float64 tail = GetFloat64Property(unit, kAudioUnitProperty_TailTime);
        EXPECT_EQ(latency, 0.0) << rate;
        EXPECT_EQ(tail, 0.0) << rate;
        // -0.0 compares equal to 0.0, so the two checks above would let a negative zero through.
        EXPECT_FALSE(std::signbit(latency) || std::signbit(tail));
    }
}

TEST(Properties, ParameterInfoDescribesEachParameter) {
    TestUnit unit;
    // The order follows the parameter IDs, which index this array and kDefaultParameters alike.
    const char* names[] = {"Thresh", "Attack", "Release", "Gate"};
    for (UInt32 id = 0; id < kNumberOfParameters; ++id) {
        const AudioUnitParameterInfo info = ParameterInfo(unit, kAudioUnitScope_Global, id, noErr);
        // The name is given twice, as a C string inside the struct and as a CFString, and both
        // must agree.
        EXPECT_STREQ(info.name, names[id]);
        EXPECT_EQ(Text(info.cfNameString), names[id]);
        // Readable (0x40000000), writable (0x80000000) and has a CFString name (0x08000000). The
        // flag that would ask the host to release the name is clear, in line with the pointer
        // check at the end of the loop.
        EXPECT_EQ(info.flags, 0xC8000000u);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, kDefaultParameters[id]);
        EXPECT_EQ(info.unitName, nullptr);
        EXPECT_EQ(info.clumpID, 0u);
        // A constant string: the host does not own it, and it outlives any release.
        EXPECT_EQ(ParameterInfo(unit, kAudioUnitScope_Global, id, noErr).cfNameString,
                  info.cfNameString);
    }
}

// A refused query still writes the flags, with only the readable and writable bits: 0xC0000000.
// The bit for a CFString name is missing, so a host that goes by the flags does not touch the name
// pointer. Had the unit written nothing, the helper's fill would show up as 0xA5A5A5A5.
TEST(Properties, ParameterInfoRefusalsLeaveTheAccessFlags) {
    TestUnit unit;
    const AudioUnitParameterInfo inputScope =
        ParameterInfo(unit, kAudioUnitScope_Input, kThresh, kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(inputScope.flags, 0xC0000000u);
    const AudioUnitParameterInfo outputScope =
        ParameterInfo(unit, kAudioUnitScope_Output, kRelease, kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(outputScope.flags, 0xC0000000u);
    const AudioUnitParameterInfo unknown = ParameterInfo(
        unit, kAudioUnitScope_Global, kNumberOfParameters, kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unknown.flags, 0xC0000000u);
    // The largest ID would turn into -1 in a signed comparison and slip below the parameter count.
    ParameterInfo(unit, kAudioUnitScope_Global, 0xFFFFFFFF, kAudioUnitErr_InvalidParameter);
}

TEST(Properties, NoParameterHasValueStrings) {
    TestUnit unit;
    // IDs 0 to 3 are the parameters and 4 is the first one past them; the answer is the same for
    // all five.
    for (UInt32 id = 0; id < 5; ++id) {
        UInt32 size = 0;
        Boolean writable = false;
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterValueStrings,
                                           kAudioUnitScope_Global, id, &size, &writable),
                  kAudioUnitErr_InvalidProperty);
        CFArrayRef strings = nullptr;
        // The size is right for the array pointer, so the refusal cannot be put down to a short
        // buffer.
        size = sizeof strings;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings,
                                       kAudioUnitScope_Global, id, &strings, &size),
                  kAudioUnitErr_InvalidProperty);
        EXPECT_EQ(strings, nullptr);
    }
}

TEST(Properties, GetFollowsTheSizeRules) {
    TestUnit unit;
    const AudioUnitPropertyID format = kAudioUnitProperty_StreamFormat;
    AudioStreamBasicDescription value{};
    // The size pointer is required even when there is a buffer.
    EXPECT_EQ(AudioUnitGetProperty(unit, format, kAudioUnitScope_Output, 0, &value, nullptr),
              paramErr);
    // A buffer with no room is an error, unlike a missing buffer, which is a request for the size.
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetProperty(unit, format, kAudioUnitScope_Output, 0, &value, &size),
              paramErr);
    // Without a buffer the incoming size plays no part: 3 is too small for anything here, yet the
    // call succeeds and replaces it with 40.
    size = 3;
    EXPECT_EQ(AudioUnitGetProperty(unit, format, kAudioUnitScope_Output, 0, nullptr, &size), noErr);
    EXPECT_EQ(size, 40u) << "no buffer: the size alone";

    Float64 rateOnly = 0.0;  // a short buffer gets the first bytes
    size = sizeof rateOnly;
    EXPECT_EQ(AudioUnitGetProperty(unit, format, kAudioUnitScope_Output, 0, &rateOnly, &size),
              noErr);
    // The size is the number of bytes copied, 8, and not the 40 of the full value. mSampleRate is
    // the struct's first member, so those bytes are the whole rate.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(rateOnly, 44100.0);

    size = 40;
    EXPECT_EQ(AudioUnitGetProperty(unit, 4000, kAudioUnitScope_Global, 0, &value, &size),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(size, 0u) << "a refused get reports no data";
    // The refusal is the same without a buffer. Both forms set the size to 0, whereas
    // AudioUnitGetPropertyInfo leaves it alone when it refuses.
    size = 40;
    EXPECT_EQ(AudioUnitGetProperty(unit, 4000, kAudioUnitScope_Global, 0, nullptr, &size),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(size, 0u);
}

TEST(Properties, SetRefusesWhatCannotBeWritten) {
    TestUnit unit;
    const UInt32 one = 1;
    const Float64 seconds = 1.0;
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        const void* data;
        UInt32 size;
        OSStatus expected;
    };
    // The rows also pin down which check wins. Setting ParameterList with 4 bytes fails as not
    // writable although its value has 16, so writability is judged before size. A null pointer
    // with a size, or data with size 0, is paramErr; only null together with 0 means removal.
    // Latency and tail time come with data of the right size, which leaves writability as the sole
    // ground for refusal.
    const Case cases[] = {
        {kAudioUnitProperty_Latency, kAudioUnitScope_Global, &seconds, 8,
         kAudioUnitErr_PropertyNotWritable},
        {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, &seconds, 8,
         kAudioUnitErr_PropertyNotWritable},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, &one, 4,
         kAudioUnitErr_PropertyNotWritable},
        {kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, &one, 4,
         kAudioUnitErr_PropertyNotWritable},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, &one, 2,
         kAudioUnitErr_InvalidPropertyValue},
        {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, &one, 2,
         kAudioUnitErr_InvalidPropertyValue},
        {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, &one, 4,
         kAudioUnitErr_InvalidPropertyValue},
        {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, &seconds, 8,
         kAudioUnitErr_InvalidPropertyValue},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, nullptr, 4, paramErr},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, &one, 0, paramErr},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, nullptr, 0,
         kAudioUnitErr_InvalidPropertyValue},  // removal: nothing here can be removed
        {4000, kAudioUnitScope_Global, &one, 4, kAudioUnitErr_InvalidProperty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioUnitSetProperty(unit, c.id, c.scope, 0, c.data, c.size), c.expected)
            << "property " << c.id << " size " << c.size;
    // The rejected bypass rows with data all carried a 1, so a 0 here shows that none of them took
    // effect.
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_BypassEffect), 0u);
}

// A rate of 0, below 0 or not finite would turn latency, tail and every coefficient into
// NaN or infinity, so it is refused wherever a rate can be set.
TEST(Properties, SampleRatesThatAreNotPositiveAndFiniteAreRefused) {
    TestUnit unit;
    // NaN is the awkward one: every ordered comparison with it is false, so a test such as rate <=
    // 0 alone would let it pass.
    const Float64 rates[] = {0.0,
                             -0.0,
                             -44100.0,
                             std::numeric_limits<Float64>::quiet_NaN(),
                             std::numeric_limits<Float64>::infinity(),
                             -std::numeric_limits<Float64>::infinity()};
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        for (Float64 rate : rates) {
            EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, scope, 0, &rate,
                                           sizeof rate),
                      kAudioUnitErr_InvalidPropertyValue)
                << "rate " << rate << " scope " << scope;
            // Apart from the rate this format is valid, so the rate is the only reason to refuse
            // it.
            const AudioStreamBasicDescription format = floatFormat(rate, 2, false);
            EXPECT_EQ(SetFormat(unit, scope, format), kAudioUnitErr_InvalidPropertyValue)
                << "format at rate " << rate << " scope " << scope;
            // Read after each refusal, so a rate that was stored before being rejected is caught
            // at once.
            EXPECT_EQ(GetFormat(unit, scope).mSampleRate, 44100.0);
        }
    }
    EXPECT_EQ(GetFloat64Property(unit, kAudioUnitProperty_TailTime), 0.0);
    const Float64 valid = 96000.0;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                   &valid, sizeof valid),
              noErr);
    // Only the output scope was set, so the global scope reports the output's format.
    EXPECT_EQ(GetFormat(unit, kAudioUnitScope_Global).mSampleRate, 96000.0);
}

TEST(Properties, StreamFormatsOutsideTheFloatLayoutsAreRefused) {
    TestUnit unit;
    // Starts from a format the unit accepts and changes one aspect, so each refusal has a single
    // cause. The base rate is 48000, different from the unit's 44100, which lets a later check see
    // whether a refused format was stored.
    const auto variant = [](auto change) {
        AudioStreamBasicDescription format = floatFormat(48000.0, 2, false);
        change(format);
        return format;
    };
    const AudioStreamBasicDescription refused[] = {
        floatFormat(48000.0, 2, true),  // several channels in one buffer
        variant([](auto& f) { f.mFormatID = 0x696D6134; }),
        variant([](auto& f) { f.mFormatFlags |= kAudioFormatFlagIsBigEndian; }),
        variant([](auto& f) {
            // The flags are replaced and not added to, which drops the float bit: 32-bit integers
            // in an otherwise valid layout.
            f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked |
                             kAudioFormatFlagIsNonInterleaved;
        }),
        variant([](auto& f) { f.mBitsPerChannel = 16; }),
        variant([](auto& f) { f.mBytesPerFrame = f.mBytesPerPacket = 8; }),
        variant([](auto& f) { f.mFramesPerPacket = 2; }),
    };
    for (const AudioStreamBasicDescription& format : refused)
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            EXPECT_EQ(SetFormat(unit, scope, format), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(GetFormat(unit, kAudioUnitScope_Output).mSampleRate, 44100.0);
    // The format itself is fine here; the global scope only reports, so the refusal is about
    // writing and not about the format.
    EXPECT_EQ(SetFormat(unit, kAudioUnitScope_Global, floatFormat(48000.0, 2, false)),
              kAudioUnitErr_PropertyNotWritable);

    // Mono may be interleaved: one buffer of one channel either way.
    EXPECT_EQ(Configure(unit, 48000.0, 1, true), noErr);
    // 0x9 is float and packed without the non-interleaved bit (0x20), so the unit keeps the flags
    // it was given and does not rewrite them to its default layout.
    EXPECT_EQ(GetFormat(unit, kAudioUnitScope_Input).mFormatFlags, 0x9u);
}

TEST(Properties, FormatsAndSliceSizeAreFixedWhileInitialised) {
    TestUnit unit;
    // Chosen to differ from the initial 1156, so the later read tells a kept value from a reset
    // one.
    ASSERT_EQ(SetMaxFrames(unit, 4096), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // While initialised, the slice size is refused as kAudioUnitErr_Initialized, but a new stream
    // format as not writable. Code that reacts to one must not expect the other.
    EXPECT_EQ(SetMaxFrames(unit, 512), kAudioUnitErr_Initialized);
    EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_MaximumFramesPerSlice), 4096u);
    EXPECT_EQ(SetFormat(unit, kAudioUnitScope_Output, floatFormat(48000.0, 2, false)),
              kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(SetFormat(unit, kAudioUnitScope_Output, floatFormat(44100.0, 2, false)), noErr)
        << "the format it already has";
    UInt32 size = 0;
    // Starts as true so that the unit has to clear it. The same query on an uninitialised unit
    // answers true.
    Boolean writable = true;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                       0, &size, &writable),
              noErr);
    EXPECT_FALSE(writable);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    // The lock ends with uninitialising: the very format refused above is now accepted.
    EXPECT_EQ(SetFormat(unit, kAudioUnitScope_Output, floatFormat(48000.0, 2, false)), noErr);
}

TEST(Properties, ListenersHearSuccessfulChangesUntilRemoved) {
    // Declared before the unit and therefore destroyed after it, so the listener's pointer stays
    // valid as long as the unit exists. The initial values differ from the expected ones and
    // cannot pass for a call.
    struct Heard {
        int calls = 0;
        AudioUnit unit = nullptr;
        AudioUnitPropertyID id = 0;
        AudioUnitScope scope = 99;
    } heard;
    // The lambda captures nothing, as it must to convert to a plain function pointer; its state
    // arrives through refCon.
    const AudioUnitPropertyListenerProc listener = [](void* refCon, AudioUnit unit,
                                                      AudioUnitPropertyID id, AudioUnitScope scope,
                                                      AudioUnitElement) {
        auto& h = *static_cast<Heard*>(refCon);
        ++h.calls;
        h.unit = unit;
        h.id = id;
        h.scope = scope;
    };
    TestUnit unit;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, listener, &heard),
              noErr);
    EXPECT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, nullptr, &heard),
              paramErr);
    ASSERT_EQ(SetUInt32Property(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.unit, AudioUnit(unit));
    EXPECT_EQ(heard.id, UInt32(kAudioUnitProperty_BypassEffect));
    EXPECT_EQ(heard.scope, UInt32(kAudioUnitScope_Global));
    // Succeeds, but on another property, so the count must stay at 1.
    ASSERT_EQ(SetUInt32Property(unit, kAudioUnitProperty_InPlaceProcessing, 0), noErr);
    // One byte is too short for the UInt32 value, so the set is refused whatever the data holds;
    // &heard merely serves as a non-null pointer.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                   &heard, 1),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(heard.calls, 1) << "other properties and refused sets are not heard";
    // A listener is identified by the function and its user data together, so both must be the
    // ones used when adding it.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_BypassEffect,
                                                          listener, &heard),
              noErr);
    // A real change from 1 to 0, so the silence that follows comes from the removal and not from
    // setting an equal value.
    ASSERT_EQ(SetUInt32Property(unit, kAudioUnitProperty_BypassEffect, 0), noErr);
    EXPECT_EQ(heard.calls, 1);
}

TEST(Properties, PresentPresetStartsUntitledAndKeepsANewName) {
    TestUnit unit;
    AUPreset preset{};
    UInt32 size = sizeof preset;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &preset, &size),
              noErr);
    EXPECT_EQ(preset.presetNumber, -1);
    EXPECT_EQ(Text(preset.presetName), "Untitled");
    // Each get hands out a reference to the name that the caller has to release.
    CFRelease(preset.presetName);

    // A created string and not a CFSTR constant, which is never freed and so could not reveal a
    // missing reference.
    CFStringRef name = CFStringCreateWithCString(nullptr, "Vocal", kCFStringEncodingUTF8);
    const AUPreset chosen{3, name};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &chosen, sizeof chosen),
              noErr);
    CFRelease(name);  // the unit keeps its own reference
    // size still holds the full struct size from the first get, so it can be passed again.
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &preset, &size),
              noErr);
    // The number is kept as given, although this unit offers no factory presets it could refer to.
    EXPECT_EQ(preset.presetNumber, 3);
    EXPECT_EQ(Text(preset.presetName), "Vocal");
    CFRelease(preset.presetName);
}
