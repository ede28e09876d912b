// Saving and restoring the unit's state through the ClassInfo dictionary, also by way of an
// XML property list as .aupreset files hold it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AuTestHost.h"
#include "ReferenceUnit.h"
#include "TolvanexaMonoRegistration.h"

namespace {

// Gives back one reference. unique_ptr does not call it for null, which CFRelease does not accept.
// An Owned must therefore be built from a reference the test holds itself, as Create, Copy and
// CFRetain return, and not from a borrowed one.
struct Releaser {
    void operator()(const void* cf) const { CFRelease(cf); }
};
using Owned = std::unique_ptr<const void, Releaser>;

// A key named at run time (CFSTR takes literals only).
CFStringRef Key(const char* name) {
    // Yields a constant string like those of CFSTR, so callers do not release it.
    return __CFStringMakeConstantString(name);
}

Owned SaveClassInfo(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    EXPECT_EQ(size, sizeof state);
    // The property hands its reference over to the caller, and Owned takes charge of it without
    // retaining again.
    return Owned(state);
}

OSStatus RestoreClassInfo(AudioUnit unit, CFPropertyListRef state) {
    // The property's value is the reference itself, so what is passed is its address and the size
    // of a pointer, whatever the dictionary holds. The caller keeps its own reference.
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state);
}

SInt32 Number(CFDictionaryRef dictionary, const char* key) {
    SInt32 value = -12345;
    // CFNumberGetValue also returns false when the stored number does not fit 32 bits without
    // loss, so this checks the range as well.
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, Key(key))),
                         kCFNumberSInt32Type, &value))
        << key;
    return value;
}

std::vector<UInt8> Bytes(CFDictionaryRef dictionary) {
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dictionary, CFSTR("data")));
    const UInt8* bytes = CFDataGetBytePtr(data);
    // A copy, so the bytes can be changed and can outlive the dictionary, which still owns the
    // data object.
    return std::vector<UInt8>(bytes, bytes + CFDataGetLength(data));
}

// A copy of a saved dictionary with one change made to it.
Owned Altered(CFDictionaryRef saved, const std::function<void(CFMutableDictionaryRef)>& change) {
    // The CFType callbacks make the copy retain its keys and values, so it stays valid after the
    // saved dictionary is released.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const CFIndex count = CFDictionaryGetCount(saved);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(saved, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i)
        CFDictionarySetValue(copy, keys[size_t(i)], values[size_t(i)]);
    // Runs on the finished copy and should replace or add entries, not modify the value objects,
    // which the copy shares with the saved dictionary.
    change(copy);
    return Owned(copy);
}

void SetNumber(CFMutableDictionaryRef dictionary, const char* key, SInt32 value) {
    // The dictionary retains the number, so the reference held here can go at the end of the
    // function.
    Owned number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    CFDictionarySetValue(dictionary, Key(key), number.get());
}

void SetData(CFMutableDictionaryRef dictionary, std::vector<UInt8> bytes) {
    Owned data(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
    CFDictionarySetValue(dictionary, CFSTR("data"), data.get());
}

std::vector<float> Parameters(AudioUnit unit) {
    // Room for four values, indexed by parameter ID, so kNumberOfParameters must not exceed 4.
    std::vector<float> values(4);
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &values[id]), noErr);
    return values;
}

const std::vector<float> kStored = {0.25f, 1.5f, -0.125f, 0.75f};

}  // namespace

TEST(ClassInfo, SavesIdentityNameAndTheFourValuesBigEndian) {
    TestUnit unit;
    ASSERT_EQ(SetParameters(unit, kStored), noErr);
    const Owned saved = SaveClassInfo(unit);
    ASSERT_EQ(CFGetTypeID(saved.get()), CFDictionaryGetTypeID());
    const auto dictionary = static_cast<CFDictionaryRef>(saved.get());
    // Version, type, subtype, manufacturer, name and data: the count catches an extra key that the
    // lookups below would miss.
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 6);
    EXPECT_EQ(Number(dictionary, "version"), 0);
    EXPECT_EQ(Number(dictionary, "type"), SInt32(tolvanexa::kTolvanexaMonoType));
    EXPECT_EQ(Number(dictionary, "subtype"), SInt32(tolvanexa::kTolvanexaMonoSubType));
    EXPECT_EQ(Number(dictionary, "manufacturer"), SInt32(tolvanexa::kTolvanexaMonoManufacturer));
    const auto name = static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, CFSTR("name")));
    char text[16] = {};
    ASSERT_TRUE(CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Untitled");

    // Global scope, element 0, four parameters, then ID and value bits of each.
    const std::vector<UInt8> expected = {0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 4,  //
                                         0, 0, 0, 0, 0x3E, 0x80, 0x00, 0x00,              // 0.25
                                         0, 0, 0, 1, 0x3F, 0xC0, 0x00, 0x00,              // 1.5
                                         0, 0, 0, 2, 0xBE, 0x00, 0x00, 0x00,              // -0.125
                                         0, 0, 0, 3, 0x3F, 0x40, 0x00, 0x00};             // 0.75
    // 44 bytes: a header of three 32-bit words, then four records of 8 bytes each. Parameter 1,
    // for instance, holds 1.5, whose float bits are 0x3FC00000, stored with the high byte first.
    EXPECT_EQ(Bytes(dictionary), expected);
    EXPECT_EQ(CFGetRetainCount(saved.get()), 1) << "the caller owns the saved state";
}

TEST(ClassInfo, RestoresValuesAndNameIntoAnotherInstance) {
    TestUnit source;
    ASSERT_EQ(SetParameters(source, kStored), noErr);
    CFStringRef name = CFStringCreateWithCString(nullptr, "Drums", kCFStringEncodingUTF8);
    const AUPreset preset{7, name};
    ASSERT_EQ(AudioUnitSetProperty(source, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &preset, sizeof preset),
              noErr);
    // The test drops its own reference before saving, so the name reaches the saved state only if
    // the unit kept one.
    CFRelease(name);
    const Owned saved = SaveClassInfo(source);

    TestUnit target;
    // The source was never initialised but the target is, so restoring is also shown to work on a
    // unit that is ready to render.
    ASSERT_EQ(AudioUnitInitialize(target), noErr);
    ASSERT_EQ(RestoreClassInfo(target, saved.get()), noErr);
    EXPECT_EQ(Parameters(target), kStored);
    AUPreset restored{};
    UInt32 size = sizeof restored;
    ASSERT_EQ(AudioUnitGetProperty(target, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &restored, &size),
              noErr);
    char text[16] = {};
    CFStringGetCString(restored.presetName, text, sizeof text, kCFStringEncodingUTF8);
    EXPECT_STREQ(text, "Drums");
    // Reading the present preset returns a name that the caller has to release.
    CFRelease(restored.presetName);
}

TEST(ClassInfo, SurvivesAnXmlPropertyListRoundTrip) {
    TestUnit source;
    ASSERT_EQ(SetParameters(source, kStored), noErr);
    const Owned saved = SaveClassInfo(source);
    const Owned xml(
        CFPropertyListCreateData(nullptr, saved.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_NE(xml, nullptr);
    const std::string text(
        reinterpret_cast<const char*>(CFDataGetBytePtr(static_cast<CFDataRef>(xml.get()))),
        size_t(CFDataGetLength(static_cast<CFDataRef>(xml.get()))));
    // Looks into the text itself, since a reader and a writer that shared the same mistake would
    // still pass the round trip.
    EXPECT_NE(text.find("<key>manufacturer</key>"), std::string::npos) << text;
    EXPECT_NE(text.find("<string>Untitled</string>"), std::string::npos) << text;

    CFPropertyListFormat format = 0;
    const Owned read(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(xml.get()), 0,
                                                  &format, nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    // CFEqual compares contents, so the bytes must survive their base64 form in the XML although
    // the two data objects differ.
    EXPECT_TRUE(
        CFEqual(CFDictionaryGetValue(static_cast<CFDictionaryRef>(read.get()), CFSTR("data")),
                CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved.get()), CFSTR("data"))));
    TestUnit target;
    ASSERT_EQ(RestoreClassInfo(target, read.get()), noErr);
    EXPECT_EQ(Parameters(target), kStored);

    // Among these are a key without a value, an integer made of letters and a dict that is never
    // closed. The reader must return null for each, not a partly filled list.
    for (const char* broken : {"", "<plist><dict><key>a</key></dict></plist>",
                               "<plist version=\"1.0\"><dict><key>a</key><integer>x</integer>"
                               "</dict></plist>",
                               "<plist><data>@@@@</data></plist>", "<plist><dict></plist>"}) {
        const Owned data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(broken),
                                      CFIndex(std::strlen(broken))));
        // Owned releases the list should one come back after all, so a failed check does not leak.
        EXPECT_EQ(Owned(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data.get()), 0,
                                                     nullptr, nullptr)),
                  nullptr)
            << broken;
    }
}

TEST(ClassInfo, RefusesStatesOfOtherUnitsOrVersionsAndMalformedData) {
    TestUnit source;
    ASSERT_EQ(SetParameters(source, kStored), noErr);
    const Owned saved = SaveClassInfo(source);
    const auto dictionary = static_cast<CFDictionaryRef>(saved.get());
    std::vector<UInt8> blob = Bytes(dictionary);

    struct Case {
        const char* what;
        Owned state;
    };
    // Each state but the first is the valid one with a single change, so a refusal can be put down
    // to that change.
    std::vector<Case> cases;
    // CFDictionaryGetValue only lends the number, so it is retained to give Owned a reference to
    // release.
    cases.push_back({"a number instead of a dictionary",
                     Owned(CFRetain(CFDictionaryGetValue(dictionary, CFSTR("version"))))});
    cases.push_back({"version 1", Altered(dictionary, [](auto d) { SetNumber(d, "version", 1); })});
    cases.push_back({"a version that is no number", Altered(dictionary, [](auto d) {
                         // The text matches the right version, but a string must not be converted
                         // to a number.
                         CFDictionarySetValue(d, CFSTR("version"), CFSTR("0"));
                     })});
    // 0.0 equals the right version in value and is still to be refused for being a real. The
    // others, NaN included, have no 32-bit integer counterpart, so they also test that no
    // conversion is attempted blindly.
    for (Float64 real : {0.0, 3.3e38, -1e300, double(NAN)})
        cases.push_back({"a version that is a real number", Altered(dictionary, [&](auto d) {
                             Owned number(CFNumberCreate(nullptr, kCFNumberFloat64Type, &real));
                             CFDictionarySetValue(d, CFSTR("version"), number.get());
                         })});
    cases.push_back({"another subtype",
                     Altered(dictionary, [](auto d) { SetNumber(d, "subtype", 0x41424344); })});
    cases.push_back({"another maker", Altered(dictionary, [](auto d) {
                         SetNumber(d, "manufacturer", 0x41424344);
                     })});
    // Its presence alone must lead to refusal, even with the value 0.
    cases.push_back({"a part key", Altered(dictionary, [](auto d) { SetNumber(d, "part", 0); })});
    cases.push_back(
        {"data as a number", Altered(dictionary, [](auto d) { SetNumber(d, "data", 0); })});
    // Of the 44 bytes these leave 43, 40, 12 and 1: a last value short of a byte, a last ID
    // without its value, a header announcing four records that do not follow, and not even a full
    // header.
    for (size_t cut : {size_t(1), size_t(4), size_t(32), size_t(43)})
        cases.push_back({"data cut short", Altered(dictionary, [&](auto d) {
                             SetData(d, std::vector<UInt8>(blob.begin(), blob.end() - long(cut)));
                         })});
    std::vector<UInt8> huge = blob;
    // Byte 11 is the low byte of the count, which goes from 4 to 255. That would take 2040 bytes
    // of records where only 32 are present.
    huge[11] = 0xFF;  // a parameter count far past the data's end
    cases.push_back(
        {"a count past the end", Altered(dictionary, [&](auto d) { SetData(d, huge); })});

    TestUnit target;
    for (const Case& c : cases) {
        EXPECT_EQ(RestoreClassInfo(target, c.state.get()), kAudioUnitErr_InvalidPropertyValue)
            << c.what;
        // Still the defaults after each case, so a state must be refused before any of its values
        // is stored. One target serves all cases, and a value that slipped through would show
        // here.
        EXPECT_EQ(Parameters(target),
                  std::vector<float>(kDefaultParameters.begin(), kDefaultParameters.end()))
            << c.what;
    }
    // A size of 4 is too small for a 64-bit reference and must be refused before the value is
    // read, because &blob points to a vector and not to a property list.
    EXPECT_EQ(AudioUnitSetProperty(target, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &blob, 4),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST(ClassInfo, IgnoresTheTypeAndRefusesUnknownParameters) {
    TestUnit source;
    ASSERT_EQ(SetParameters(source, kStored), noErr);
    const Owned saved = SaveClassInfo(source);
    const auto dictionary = static_cast<CFDictionaryRef>(saved.get());

    TestUnit target;
    // Only the type differs, and the state is accepted, whereas a changed subtype or manufacturer
    // is refused.
    const Owned otherType = Altered(dictionary, [](auto d) { SetNumber(d, "type", 0x61756d75); });
    EXPECT_EQ(RestoreClassInfo(target, otherType.get()), noErr);
    EXPECT_EQ(Parameters(target), kStored);

    std::vector<UInt8> blob = Bytes(dictionary);
    // The header takes 12 bytes and the ID is big-endian, so byte 15 is the low byte of the first
    // record's ID, changed from 0 to 9.
    blob[12 + 3] = 9;  // the first value now names parameter 9
    const Owned unknownID = Altered(dictionary, [&](auto d) { SetData(d, blob); });
    TestUnit other;
    // The data is well formed, so the error is the one for an unknown parameter, not the one for
    // an invalid property value.
    EXPECT_EQ(RestoreClassInfo(other, unknownID.get()), kAudioUnitErr_InvalidParameter);

    std::vector<UInt8> extraElement = Bytes(dictionary);
    // Appends a second header without records: scope 1, element 5 and a count of 0. The reader has
    // to go on past the first four records to come to it.
    extraElement.insert(extraElement.end(), {0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0});
    const Owned missingElement = Altered(dictionary, [&](auto d) { SetData(d, extraElement); });
    TestUnit third;
    EXPECT_EQ(RestoreClassInfo(third, missingElement.get()), noErr)
        << "records for elements the unit lacks are skipped";
    // The records ahead of the skipped section must still take effect; a fresh unit is used so
    // that the values can only come from this restore.
    EXPECT_EQ(Parameters(third), kStored);
}
