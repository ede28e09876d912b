// Parameter events scheduled before a render cut it into slices at their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "AuTestHost.h"
#include "ReferenceUnit.h"

namespace {

// Schedules parameter events on a unit, renders it and checks the samples against a reference run
// with the values expected in each stretch. Building ScheduledUnit comes first: it sets the
// parameters, attaches the input and initialises the unit. A test then schedules its events,
// renders 512 frames at a time and compares with ReferenceSlices. Both sides share kSeed and the
// input signal, so their outputs can be compared directly.
constexpr unsigned kSeed = 99;
constexpr Float64 kRate = 44100.0;

AudioUnitParameterEvent Immediate(AudioUnitParameterID id, UInt32 offset, float value) {
    AudioUnitParameterEvent event{};
    event.scope = kAudioUnitScope_Global;
    event.parameter = id;
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate.bufferOffset = offset;
    event.eventValues.immediate.value = value;
    return event;
}

AudioUnitParameterEvent Ramp(AudioUnitParameterID id, SInt32 start, UInt32 duration, float from,
                             float to) {
    AudioUnitParameterEvent event{};
    event.scope = kAudioUnitScope_Global;
    event.parameter = id;
    event.eventType = kParameterEvent_Ramped;
    event.eventValues.ramp = {start, duration, from, to};
    return event;
}

// start counts from the beginning of the input, not of a render, so the second render of 512
// frames starts at 512.
struct Slice {
    size_t start;
    size_t frames;
    ParameterSet parameters;
};

// Runs the reference over the given slices, each with its own parameter values.
ChannelSamples ReferenceSlices(const ChannelSamples& input, const std::vector<Slice>& slices) {
    // One reference serves every slice, so its state carries from one to the next. Slices must
    // therefore follow each other without gaps, as {0, 100}, {100, 200}, {300, 150} do.
    ReferenceUnit reference(kSeed, input.size());
    ChannelSamples output;
    for (const Slice& slice : slices)
        reference.Process(slice.parameters, kRate, input, slice.start, slice.frames, output);
    return output;
}

struct ScheduledUnit {
    ScheduledUnit() : input(TestSignal(2, 1024, 11), false) {
        EXPECT_EQ(SetParameters(unit, {kActiveParameters.begin(), kActiveParameters.end()}), noErr);
        EXPECT_EQ(input.AttachTo(unit), noErr);
        // Seeded right before initialisation, so whatever that draws from std::rand follows from
        // kSeed, the seed the reference is built with.
        std::srand(kSeed);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    }
    TestUnit unit;
    CallbackInput input;
};

}  // namespace

// Immediate events take effect when scheduled, so the latest one per parameter already holds
// at the render's start; before each slice the events up to its first frame apply again.
TEST(ScheduledParameters, ImmediateEventsSliceTheRenderAtTheirOffsets) {
    ScheduledUnit scheduled;
    // The list is not in frame order: for kThresh the event at 300 comes before the one at 0, so
    // 0.2 is held after scheduling and 0.6 returns at frame 300.
    const AudioUnitParameterEvent events[] = {
        Immediate(kThresh, 300, 0.6f), Immediate(kThresh, 0, 0.2f),
        Immediate(kGate, 300, 0.3f),   Immediate(kRelease, 100, 0.05f),
        Immediate(kAttack, 450, 0.9f), Immediate(kAttack, 700, 0.8f)};
    ASSERT_EQ(AudioUnitScheduleParameters(scheduled.unit, events, 6), noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(scheduled.unit, kAttack, kAudioUnitScope_Global, 0, &value),
              noErr);
    EXPECT_EQ(value, 0.8f) << "the last scheduled value is current at once";

    const RenderResult first = RenderOnce(scheduled.unit, 2, false, 512);
    ASSERT_EQ(first.status, noErr);
    const ChannelSamples& input = scheduled.input.Signal();
    // At frame 0 only the offset-0 event re-applies; the others already hold their last values.
    ParameterSet p = {0.2f, 0.8f, 0.05f, 0.3f};
    std::vector<Slice> slices = {{0, 100, p}};
    p = {0.2f, 0.8f, 0.05f, 0.3f};
    slices.push_back({100, 200, p});
    p = {0.6f, 0.8f, 0.05f, 0.3f};
    slices.push_back({300, 150, p});
    p = {0.6f, 0.9f, 0.05f, 0.3f};
    // Only 62 frames remain up to 512. The event at 700 makes no slice here, and the next render
    // keeps Attack at 0.9, so it is not carried over.
    slices.push_back({450, 62, p});
    // The next render has no events: one call with the values the last slice left.
    slices.push_back({512, 512, p});
    const RenderResult second = RenderOnce(scheduled.unit, 2, false, 512);
    ASSERT_EQ(second.status, noErr);
    ChannelSamples both = first.output;
    for (size_t c = 0; c < 2; ++c)
        both[c].insert(both[c].end(), second.output[c].begin(), second.output[c].end());
    ExpectSameSamples(ReferenceSlices(input, slices), both);
}

TEST(ScheduledParameters, RampsCutAtTheirStartAndEnd) {
    ScheduledUnit scheduled;
    // The ramp ends at 128 + 256 = 384. Its first value holds for the whole middle slice and its
    // last value from 384 on, with no steps in between.
    const AudioUnitParameterEvent events[] = {Ramp(kGate, 128, 256, 0.1f, 0.5f)};
    ASSERT_EQ(AudioUnitScheduleParameters(scheduled.unit, events, 1), noErr);
    const RenderResult rendered = RenderOnce(scheduled.unit, 2, false, 512);
    ASSERT_EQ(rendered.status, noErr);
    ParameterSet before = kActiveParameters, during = kActiveParameters, after = kActiveParameters;
    during[kGate] = 0.1f;
    after[kGate] = 0.5f;
    ExpectSameSamples(ReferenceSlices(scheduled.input.Signal(),
                                      {{0, 128, before}, {128, 256, during}, {384, 128, after}}),
                      rendered.output);
}

TEST(ScheduledParameters, RefusesEventsItCannotApply) {
    ScheduledUnit scheduled;
    const AudioUnitParameterEvent unknown[] = {Immediate(9, 0, 0.5f)};
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, unknown, 1),
              kAudioUnitErr_InvalidParameter);
    AudioUnitParameterEvent badScope = Immediate(kThresh, 0, 0.5f);
    badScope.scope = 42;
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, &badScope, 1),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, nullptr, 3), paramErr);
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, nullptr, 0), noErr);
    const std::vector<AudioUnitParameterEvent> flood(257, Immediate(kThresh, 5, 0.5f));
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, flood.data(), 257),
              kAudioUnitErr_CannotDoInCurrentContext)
        << "more events than one render holds";

    // The refused calls must leave no trace: the render has to match a single uncut slice with the
    // starting parameters. A flood accepted in part would cut it at frame 5.
    const RenderResult rendered = RenderOnce(scheduled.unit, 2, false, 512);
    ASSERT_EQ(rendered.status, noErr);
    ExpectSameSamples(ReferenceSlices(scheduled.input.Signal(), {{0, 512, kActiveParameters}}),
                      rendered.output);
}
