// Rendering as hosts do it, checked bit for bit against the core's mono engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AuTestHost.h"
#include "ReferenceUnit.h"

namespace {

// The value itself does not matter. What counts is that srand and ReferenceUnit get the same one.
constexpr unsigned kSeed = 4242;

// A unit with its input attached, initialised after srand(seed).
struct PreparedUnit {
    PreparedUnit(Float64 rate, UInt32 channels, size_t frames, bool interleaved = false,
                 UInt32 maxFrames = 1156, const ParameterSet& parameters = kActiveParameters)
        : input(TestSignal(channels, frames, 7), interleaved) {
        EXPECT_EQ(Configure(unit, rate, channels, interleaved), noErr);
        EXPECT_EQ(SetMaxFrames(unit, maxFrames), noErr);
        EXPECT_EQ(SetParameters(unit, {parameters.begin(), parameters.end()}), noErr);
        EXPECT_EQ(input.AttachTo(unit), noErr);
        // Seeded right before initialising, which resets the kernels, so nothing in between can
        // draw from rand and shift the sequence. The test signal is no concern here, as it uses a
        // generator of its own.
        std::srand(kSeed);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    }
    TestUnit unit;
    CallbackInput input;
};

}  // namespace

TEST(Render, MatchesTheCoreAtEveryRateAndBlockSize) {
    struct Case {
        Float64 rate;
        UInt32 channels;
        UInt32 block;
        // Need not be a multiple of the block: 2000 frames are 6 blocks of 333 and 2 more. The
        // comparison checks lengths first, so those last 2 frames must be rendered as well.
        size_t total;
        UInt32 maxFrames;
    };
    const Case cases[] = {
        {44100.0, 2, 512, 4096, 1156},   {44100.0, 2, 64, 2048, 1156},
        {22050.0, 2, 64, 1280, 1156},    {96000.0, 2, 137, 137 * 9, 1156},
        {11025.0, 1, 4096, 8192, 4096},  {48000.0, 2, 4096, 12288, 4096},
        {192000.0, 2, 4096, 8192, 4096}, {44100.0, 2, 1, 300, 1156},
        {44100.0, 2, 1156, 3468, 1156},  {8000.0, 3, 333, 2000, 1156},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rate << " Hz, " << c.channels << " channels, blocks of " << c.block);
        PreparedUnit prepared(c.rate, c.channels, c.total, false, c.maxFrames);
        const RenderResult rendered = RenderAll(prepared.unit, c.channels, false, c.total, c.block);
        ASSERT_EQ(rendered.status, noErr);
        // The reference takes the whole signal in one call while the unit gets it block by block,
        // so equality also shows that state carries over from one block to the next without a
        // seam.
        ReferenceUnit reference(kSeed, c.channels);
        ExpectSameSamples(reference.ProcessAll(kActiveParameters, c.rate, prepared.input.Signal()),
                          rendered.output);
        EXPECT_EQ(prepared.input.LastBus(), 0u);
    }
}

TEST(Render, EveryEqualChannelCountFromOneToEightGetsItsOwnKernel) {
    for (UInt32 channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(::testing::Message() << channels << " channels");
        // The channels carry different noise and shifted bursts, so a kernel fed another channel's
        // samples would show up as a mismatch. The 1500 frames take three renders.
        PreparedUnit prepared(48000.0, channels, 1500);
        const RenderResult rendered = RenderAll(prepared.unit, channels, false, 1500, 500);
        ASSERT_EQ(rendered.status, noErr);
        ReferenceUnit reference(kSeed, channels);
        ExpectSameSamples(reference.ProcessAll(kActiveParameters, 48000.0, prepared.input.Signal()),
                          rendered.output);
    }
}

TEST(Render, InitialiseRefusesUnequalOrZeroChannelCounts) {
    struct Case {
        UInt32 in;
        UInt32 out;
    };
    for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{0, 0}, Case{3, 8}}) {
        TestUnit unit;
        // Each format is accepted when set, whatever the other scope holds. The pair is judged at
        // AudioUnitInitialize, which also refuses counts that are equal but zero.
        ASSERT_EQ(SetFormat(unit, kAudioUnitScope_Input, floatFormat(44100.0, c.in, false)), noErr);
        ASSERT_EQ(SetFormat(unit, kAudioUnitScope_Output, floatFormat(44100.0, c.out, false)),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported)
            << c.in << " in, " << c.out << " out";
        // A refused initialisation leaves the unit uninitialised, and a render says so instead of
        // reporting the format again.
        EXPECT_EQ(RenderOnce(unit, c.out, false, 16).status, kAudioUnitErr_Uninitialized);
    }
}

TEST(Render, RefusesCallsOutsideItsLimits) {
    PreparedUnit prepared(44100.0, 2, 8192, false, 4096);
    // The order of these calls matters: the 4097 frames further down must be the first failure,
    // because the stored error is checked at the end.
    EXPECT_EQ(RenderOnce(prepared.unit, 2, false, 4096).status, noErr) << "exactly the maximum";
    EXPECT_EQ(RenderOnce(prepared.unit, 2, false, 4097).status,
              kAudioUnitErr_TooManyFramesToProcess);
    // Zero frames is a valid request, not an error.
    EXPECT_EQ(RenderOnce(prepared.unit, 2, false, 0).status, noErr);
    EXPECT_EQ(RenderOnce(prepared.unit, 1, false, 64).status, paramErr) << "one buffer for two";

    BufferList shortList(2);
    std::vector<float> left(64), right(32);
    shortList[0] = AudioBuffer{1, 64 * sizeof(float), left.data()};
    // Declares 128 bytes where 64 frames of float need 256; the left buffer is long enough.
    shortList[1] = AudioBuffer{1, 32 * sizeof(float), right.data()};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(prepared.unit, &flags, nullptr, 0, 64, shortList.get()), paramErr)
        << "a buffer too small for the frames";
    // The list is still the short one, so InvalidElement rather than paramErr shows that the bus
    // is checked before the buffers.
    EXPECT_EQ(AudioUnitRender(prepared.unit, &flags, nullptr, 1, 64, shortList.get()),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(prepared.unit, &flags, nullptr, 0, 64, nullptr), paramErr);

    // Several calls have failed by now with other codes. The property keeps the earliest, from the
    // 4097 frames, and later errors do not replace it.
    EXPECT_EQ(GetUInt32Property(prepared.unit, kAudioUnitProperty_LastRenderError),
              UInt32(kAudioUnitErr_TooManyFramesToProcess))
        << "the first error since the last read";
    EXPECT_EQ(GetUInt32Property(prepared.unit, kAudioUnitProperty_LastRenderError), 0u)
        << "reading clears it";
}

// A buffer's byte count has 32 bits, and a frame is 4 bytes to a buffer: a slice of 2^30 frames
// or more cannot be described, and the products that check a host's buffers would wrap (2^30 + 1
// frames to 4 bytes). So no such slice limit is taken, and a render of one fails, the buffer the
// host gave for it too small for its output or its input.
TEST(Render, RefusesSlicesPastWhatABufferByteCountHolds) {
    constexpr UInt32 kLongest = 0x3FFFFFFF;
    constexpr UInt32 kWrapping = (1u << 30) + 1;
    {
        TestUnit unit;
        EXPECT_EQ(SetMaxFrames(unit, kLongest), noErr) << "4 bytes short of 2^32";
        EXPECT_EQ(SetMaxFrames(unit, kLongest + 1), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_EQ(GetUInt32Property(unit, kAudioUnitProperty_MaximumFramesPerSlice), kLongest);
    }
    struct Served {
        float sample = 0.0f;
        int calls = 0;
    };
    // Input from the host's own 4-byte buffer, whatever the frames asked for.
    const AURenderCallback serveFourBytes = [](void* refCon, AudioUnitRenderActionFlags*,
                                               const AudioTimeStamp*, UInt32, UInt32,
                                               AudioBufferList* ioData) -> OSStatus {
        auto& served = *static_cast<Served*>(refCon);
        ++served.calls;
        AudioBuffer& buffer = ioData->mBuffers[0];
        buffer.mData = &served.sample;
        buffer.mDataByteSize = sizeof served.sample;
        return noErr;
    };
    for (const bool hostInput : {false, true}) {
        SCOPED_TRACE(hostInput ? "a 4-byte input buffer" : "a 4-byte output buffer");
        TestUnit unit;
        ASSERT_EQ(Configure(unit, 44100.0, 1, false), noErr);
        ASSERT_EQ(SetMaxFrames(unit, kWrapping), kAudioUnitErr_InvalidPropertyValue)
            << "an initialise would allocate two buffers of 4 GiB";
        Served served;
        CallbackInput zeros(ChannelSamples(1), false);
        const AURenderCallbackStruct callback{serveFourBytes, &served};
        ASSERT_EQ(hostInput
                      ? AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                             kAudioUnitScope_Input, 0, &callback, sizeof callback)
                      : zeros.AttachTo(unit),
                  noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);

        float output = 0.0f;
        BufferList list(1);
        list[0] = AudioBuffer{1, sizeof output, hostInput ? nullptr : &output};
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_NE(AudioUnitRender(unit, &flags, nullptr, 0, kWrapping, list.get()), noErr);
        EXPECT_EQ(served.calls, 0) << "refused before any input is pulled";
    }
}

TEST(Render, NeedsAnInputSource) {
    TestUnit unit;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(RenderOnce(unit, 2, false, 64).status, kAudioUnitErr_NoConnection);
    // A callback struct with a null proc is accepted but counts as no source, so the render fails
    // exactly as it did before the property was set.
    AURenderCallbackStruct none{nullptr, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &none, sizeof none),
              noErr);
    EXPECT_EQ(RenderOnce(unit, 2, false, 64).status, kAudioUnitErr_NoConnection);
}

// In place or not, into the host's buffers or the unit's own, one buffer of mono samples or
// one per channel: the output is the same.
TEST(Render, BufferArrangementsDoNotChangeTheOutput) {
    for (bool inPlace : {true, false})
        for (OutputBuffers buffers : {OutputBuffers::Host, OutputBuffers::Unit})
            for (bool interleaved : {true, false})
                for (bool ownInput : {true, false}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "in place " << inPlace << ", unit buffers "
                                 << (buffers == OutputBuffers::Unit) << ", interleaved "
                                 << interleaved << ", input in host memory " << ownInput);
                    TestUnit unit;
                    // With one channel, interleaved and separate buffers have the same memory
                    // layout, so one reference serves all 16 combinations.
                    CallbackInput input(TestSignal(1, 2000, 3), interleaved);
                    input.SetServeOwnBuffers(ownInput);
                    ASSERT_EQ(Configure(unit, 44100.0, 1, interleaved), noErr);
                    ASSERT_EQ(
                        SetUInt32Property(unit, kAudioUnitProperty_InPlaceProcessing, inPlace),
                        noErr);
                    ASSERT_EQ(
                        SetParameters(unit, {kActiveParameters.begin(), kActiveParameters.end()}),
                        noErr);
                    ASSERT_EQ(input.AttachTo(unit), noErr);
                    // Repeated for every combination, as each builds a new unit whose kernels must
                    // start from the same values as the reference.
                    std::srand(kSeed);
                    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
                    const RenderResult rendered =
                        RenderAll(unit, 1, interleaved, 2000, 500, buffers);
                    ASSERT_EQ(rendered.status, noErr);
                    ReferenceUnit reference(kSeed, 1);
                    ExpectSameSamples(
                        reference.ProcessAll(kActiveParameters, 44100.0, input.Signal()),
                        rendered.output);
                    // Checked only out of place, since in-place processing may write into the
                    // memory the source handed over. The last of the four blocks of 500 begins at
                    // frame 1500, hence the offset.
                    if (ownInput && !inPlace) {
                        const std::vector<float>& served = input.LastServed(0);
                        EXPECT_TRUE(std::equal(served.begin(), served.end(),
                                               input.Signal()[0].begin() + 1500))
                            << "out of place, the source's memory is only read";
                    }
                }
}

TEST(Render, BypassPassesTheInputAndTurningItOffResets) {
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "out of place");
        PreparedUnit prepared(44100.0, 2, 3000);
        ASSERT_EQ(SetUInt32Property(prepared.unit, kAudioUnitProperty_InPlaceProcessing, inPlace),
                  noErr);
        ReferenceUnit reference(kSeed, 2);
        ChannelSamples expected;
        // The 3000 input frames are used in three parts: 0 to 999 processed, 1000 to 1999
        // bypassed, 2000 to 2999 processed after the reset.
        reference.Process(kActiveParameters, 44100.0, prepared.input.Signal(), 0, 1000, expected);
        const RenderResult before = RenderAll(prepared.unit, 2, false, 1000, 250);
        ExpectSameSamples(expected, before.output);

        ASSERT_EQ(SetUInt32Property(prepared.unit, kAudioUnitProperty_BypassEffect, 1), noErr);
        // Setting the value it already has must succeed and change nothing.
        ASSERT_EQ(SetUInt32Property(prepared.unit, kAudioUnitProperty_BypassEffect, 1), noErr);
        const RenderResult bypassed = RenderAll(prepared.unit, 2, false, 1000, 250);
        ASSERT_EQ(bypassed.status, noErr);
        // Under bypass the expected output is the input itself, bit for bit. The source still
        // moves on by 1000 frames, which the next part relies on.
        ChannelSamples unchanged(2);
        for (size_t c = 0; c < 2; ++c)
            unchanged[c].assign(prepared.input.Signal()[c].begin() + 1000,
                                prepared.input.Signal()[c].begin() + 2000);
        ExpectSameSamples(unchanged, bypassed.output);

        std::srand(kSeed + 1);  // turning bypass off resets every kernel
        ASSERT_EQ(SetUInt32Property(prepared.unit, kAudioUnitProperty_BypassEffect, 0), noErr);
        // The reference skips the bypassed frames altogether. That is right because the reset
        // leaves no history for them to have changed.
        reference.Reset(kSeed + 1);
        // A new container, because Process appends and the first one already holds 1000 frames.
        ChannelSamples afterExpected;
        reference.Process(kActiveParameters, 44100.0, prepared.input.Signal(), 2000, 1000,
                          afterExpected);
        ExpectSameSamples(afterExpected, RenderAll(prepared.unit, 2, false, 1000, 250).output);
    }
}

TEST(Render, ResetAndReinitialisationStartAfreshWithTheSameParameters) {
    PreparedUnit prepared(48000.0, 2, 3000);
    ASSERT_EQ(RenderAll(prepared.unit, 2, false, 1000, 500).status, noErr);

    // Another seed than at initialisation, so the match below needs start values drawn anew by the
    // reset and not the earlier ones restored.
    std::srand(kSeed + 5);
    ASSERT_EQ(AudioUnitReset(prepared.unit, kAudioUnitScope_Global, 0), noErr);
    ReferenceUnit reference(kSeed + 5, 2);
    ChannelSamples expected;
    // Starts at frame 1000: the reset clears the unit but does not rewind its source.
    reference.Process(kActiveParameters, 48000.0, prepared.input.Signal(), 1000, 1000, expected);
    ExpectSameSamples(expected, RenderAll(prepared.unit, 2, false, 1000, 500).output);

    ASSERT_EQ(AudioUnitUninitialize(prepared.unit), noErr);
    // Uninitialising twice is allowed and succeeds both times.
    ASSERT_EQ(AudioUnitUninitialize(prepared.unit), noErr);
    // A refused render must not pull any input. Had it taken these 64 frames, the comparison from
    // frame 2000 below would fail.
    EXPECT_EQ(RenderOnce(prepared.unit, 2, false, 64).status, kAudioUnitErr_Uninitialized);
    std::srand(kSeed + 9);
    ASSERT_EQ(AudioUnitInitialize(prepared.unit), noErr);
    // A second reset would draw further values from rand, and the kernels would no longer match
    // the reference, which is reset once.
    ASSERT_EQ(AudioUnitInitialize(prepared.unit), noErr) << "again: no second reset";
    reference.Reset(kSeed + 9);
    // Process appends, so without this the frames of the previous part would come first and the
    // lengths would differ.
    expected.clear();
    reference.Process(kActiveParameters, 48000.0, prepared.input.Signal(), 2000, 1000, expected);
    ExpectSameSamples(expected, RenderAll(prepared.unit, 2, false, 1000, 500).output);
}

// The unit's output is flagged silent exactly when its input was; out of place, a silent
// output is also zeroed.
TEST(Render, SilenceFlagFollowsTheInput) {
    for (bool inPlace : {true, false})
        for (bool silent : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "in place " << inPlace << ", silent " << silent);
            PreparedUnit prepared(44100.0, 2, 512);
            ASSERT_EQ(
                SetUInt32Property(prepared.unit, kAudioUnitProperty_InPlaceProcessing, inPlace),
                noErr);
            prepared.input.SetFlagSilence(silent);
            const RenderResult rendered = RenderOnce(prepared.unit, 2, false, 512);
            ASSERT_EQ(rendered.status, noErr);
            EXPECT_EQ((rendered.flags & kAudioUnitRenderAction_OutputIsSilence) != 0, silent);
            ReferenceUnit reference(kSeed, 2);
            // The source flags silence yet still delivers its noise, so in place the processed
            // noise is expected even with the flag set.
            ChannelSamples expected =
                reference.ProcessAll(kActiveParameters, 44100.0, prepared.input.Signal());
            // Out of place the unit writes zeros to go with the flag, so the reference output is
            // replaced by 512 zero frames per channel.
            if (silent && !inPlace)
                expected.assign(2, std::vector<float>(512, 0.0f));
            ExpectSameSamples(expected, rendered.output);
        }
}

TEST(Render, PullsItsInputFromAConnectedUnit) {
    PreparedUnit upstream(44100.0, 2, 2000);
    TestUnit downstream;
    // Unlike the upstream unit's parameters, so swapping the two stages or running one of them
    // twice would change the result.
    ASSERT_EQ(SetParameters(downstream, {0.6f, 0.4f, 0.3f, 0.2f}), noErr);
    // Source unit, its output bus 0, and this unit's input bus 0.
    const AudioUnitConnection connection{upstream.unit, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(downstream, kAudioUnitProperty_MakeConnection,
                                   kAudioUnitScope_Input, 0, &connection, sizeof connection),
              noErr);
    EXPECT_EQ(SetFormat(downstream, kAudioUnitScope_Input, floatFormat(48000.0, 2, false)),
              kAudioUnitErr_PropertyNotWritable)
        << "a connected input takes its source's format";
    // The upstream unit was reset when it was constructed, from kSeed. Seeding again here gives
    // the downstream kernels start values that do not depend on how many the first unit drew.
    std::srand(kSeed + 3);
    ASSERT_EQ(AudioUnitInitialize(downstream), noErr);
    const RenderResult rendered = RenderAll(downstream, 2, false, 2000, 400);
    ASSERT_EQ(rendered.status, noErr);

    ReferenceUnit first(kSeed, 2);
    // The chain is rebuilt one stage at a time: the first reference's whole output becomes the
    // second's input, while the real units pass it on in blocks of 400.
    const ChannelSamples between =
        first.ProcessAll(kActiveParameters, 44100.0, upstream.input.Signal());
    ReferenceUnit second(kSeed + 3, 2);
    ExpectSameSamples(second.ProcessAll({0.6f, 0.4f, 0.3f, 0.2f}, 44100.0, between),
                      rendered.output);
}
