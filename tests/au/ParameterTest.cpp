// The four global parameters through the host's parameter calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "AuTestHost.h"
#include "ReferenceUnit.h"

namespace {

// Reads one parameter at global scope, element 0. The starting value of -99 makes a read that
// stored nothing stand out, and a failed call is recorded without ending the test, since a
// function returning a value cannot use the ASSERT macros.
float Get(AudioUnit unit, AudioUnitParameterID id) {
    AudioUnitParameterValue value = -99.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

// Compares representations because == is too lenient here: 0.0f == -0.0f is true, though their
// sign bits differ.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(Parameters, NewInstanceHoldsTheDefaults) {
    TestUnit unit;
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(Get(unit, id), kDefaultParameters[id]) << "ID " << id;
}

// Values are stored as sent, never clamped, and survive reset and re-initialisation.
TEST(Parameters, KeepEveryValueBitForBitAcrossResetAndInitialisation) {
    // The order matters for the zeros: -0.0 is sent while 0.0 is stored, so a set that skipped
    // values comparing equal to the current one would leave the wrong sign bit and fail.
    const float values[] = {1.5f,  -0.25f, 0.0f,
                            -0.0f, 1e-30f, std::numeric_limits<float>::infinity()};
    TestUnit unit;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    for (float value : values) {
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);
        ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
        // The pair leaves the unit initialised again, so the next value is also set on an
        // initialised unit.
        ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            EXPECT_TRUE(SameBits(Get(unit, id), value)) << "ID " << id << " value " << value;
    }
}

TEST(Parameters, RequestsOutsideTheTableAreRefused) {
    TestUnit unit;
    struct Case {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    };
    // The cases fix which error wins when several apply. An unknown scope is reported first, then
    // a bad element, then the parameter: kThresh at input scope is an invalid parameter for
    // element 0 but an invalid element for element 1. ID 4 is the first past the table, and
    // 0xFFFFFFFF would pass an upper-bound check made on signed numbers.
    const Case cases[] = {
        {4, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {7, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {0xFFFFFFFF, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {kThresh, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidParameter},
        {kThresh, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidParameter},
        {kThresh, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
        {kThresh, kAudioUnitScope_Input, 1, kAudioUnitErr_InvalidElement},
        {kThresh, kAudioUnitScope_Group, 0, kAudioUnitErr_InvalidScope},
        {kThresh, kAudioUnitScope_Note, 0, kAudioUnitErr_InvalidScope},
        {kThresh, 99, 0, kAudioUnitErr_InvalidScope},
    };
    for (const Case& c : cases) {
        AudioUnitParameterValue value = 0.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, c.id, c.scope, c.element, &value), c.expected)
            << "get ID " << c.id << " scope " << c.scope << " element " << c.element;
        EXPECT_EQ(AudioUnitSetParameter(unit, c.id, c.scope, c.element, 0.5f, 0), c.expected)
            << "set ID " << c.id << " scope " << c.scope << " element " << c.element;
    }
    // The address is valid here, so the null destination alone causes the refusal.
    EXPECT_EQ(AudioUnitGetParameter(unit, kThresh, kAudioUnitScope_Global, 0, nullptr), paramErr);
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(Get(unit, id), kDefaultParameters[id]) << "refused sets changed nothing";
}

// A host may call the unit's own functions instead of its entry; they answer alike.
TEST(Parameters, FastDispatchFunctionsAnswerLikeTheEntry) {
    if (OpenedThroughFactory())
        GTEST_SKIP() << "fast dispatch functions take the Component Manager's instance storage";
    TestUnit unit;
    // Asks for the unit's own function for one selector; the property takes the selector in place
    // of an element number. If the request fails the pointer stays null, which the ASSERT_NE
    // checks below catch before anything is called through it.
    const auto fastFunction = [&](UInt32 selector) {
        void* function = nullptr;
        UInt32 size = sizeof function;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch,
                                       kAudioUnitScope_Global, selector, &function, &size),
                  noErr);
        return function;
    };
    auto get =
        reinterpret_cast<AudioUnitGetParameterProc>(fastFunction(kAudioUnitGetParameterSelect));
    auto set =
        reinterpret_cast<AudioUnitSetParameterProc>(fastFunction(kAudioUnitSetParameterSelect));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(fastFunction(kAudioUnitRenderSelect), nullptr);
    // The functions take the object's storage as their first argument, not the AudioUnit that the
    // public calls take.
    void* storage = GetComponentInstanceStorage(unit);

    AudioUnitParameterValue value = 0.0f;
    EXPECT_EQ(get(storage, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 1.0f);
    // Written through the fast function and read back through the ordinary call, which shows that
    // both reach the same stored value. 0.125 is exact in binary, so equality is a fair check.
    EXPECT_EQ(set(storage, 2, kAudioUnitScope_Global, 0, 0.125f, 0), noErr);
    EXPECT_EQ(Get(unit, 2), 0.125f);
    EXPECT_EQ(get(storage, 7, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(set(storage, 7, kAudioUnitScope_Global, 0, 0.5f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(get(storage, 0, kAudioUnitScope_Group, 0, &value), kAudioUnitErr_InvalidScope);

    // Reset has no fast function. Because the selector travels as the element, the refusal is an
    // invalid element rather than an invalid property.
    UInt32 size = sizeof(void*);
    void* none = nullptr;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitResetSelect, &none, &size),
              kAudioUnitErr_InvalidElement);
}
