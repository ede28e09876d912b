// Where the Core Foundation stand-in must answer as the system framework does, since a component
// built for macOS meets the real one there.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Exercises string lengths, arrays, booleans and XML property lists through the public Core
// Foundation calls. The helpers hold what they create in Owned, which gives up one reference when
// it ends, so the retain counts read here show just the owner's reference and the array's. XmlText
// writes a list as XML and Parse reads it back; both report failure by an empty result instead of
// an assertion, which lets a test expect a refusal. The property list test chains them into a
// round trip.
TEST(CoreFoundationTest, StringLengthCountsUtf16Units) {
    struct Case {
        const char* text;
        CFIndex units;
    };
    // Two literals are split because a hex escape takes in every hex digit that follows: "\xAC5"
    // or "\x9Bb" would be read as one oversized escape.
    const Case cases[] = {
        {"", 0},
        {"Thresh", 6},
        {"d\xC3\xA9j\xC3\xA0", 4},  // two-byte characters count one each
        {"\xE2\x82\xAC"
         "5",
         2},  // a three-byte character counts one
        {"a\xF0\x9F\x8E\x9B"
         "b",
         4},  // beyond the Basic Multilingual Plane: a pair
    };
    for (const Case& c : cases) {
        CFStringRef string =
            CFStringCreateWithCString(kCFAllocatorDefault, c.text, kCFStringEncodingUTF8);
        // Has to stop the test on null, since CFRelease must not be given a null reference.
        ASSERT_NE(string, nullptr) << c.text;
        EXPECT_EQ(CFStringGetLength(string), c.units) << c.text;
        CFRelease(string);
    }
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
}

namespace {

// unique_ptr skips its deleter for a null pointer, so an Owned may hold the result of a failed
// create.
struct Releaser {
    void operator()(CFTypeRef cf) const { CFRelease(cf); }
};
using Owned = std::unique_ptr<const void, Releaser>;

Owned String(const char* text) {
    return Owned(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

// The type callbacks make the array retain its values, so callers may drop their own references
// while it lives. The vector is only needed during the call, because the array keeps its own list
// of pointers.
Owned ArrayOf(std::vector<CFTypeRef> values) {
    return Owned(
        CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks));
}

std::string XmlText(CFTypeRef list) {
    const Owned data(
        CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    // A list that can't be written gives an empty string, which no successful XML output equals.
    if (!data)
        return {};
    const auto bytes = static_cast<CFDataRef>(data.get());
    // The bytes carry no terminating zero, so the length is passed; the copy is made before data
    // is released on return.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                       size_t(CFDataGetLength(bytes)));
}

// The format and error outputs are not asked for, so a refused text shows only as a null result.
Owned Parse(const std::string& text) {
    const Owned data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size())));
    return Owned(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data.get()), 0,
                                              nullptr, nullptr));
}

}  // namespace

TEST(CoreFoundationTest, ArraysRetainTheirValuesAndAnswerNullOutsideThem) {
    const Owned first = String("first"), second = String("second");
    // Not const, unlike the values, so that it can be released midway to see their counts fall.
    Owned array = ArrayOf({first.get(), second.get()});
    ASSERT_NE(array, nullptr);
    const auto a = static_cast<CFArrayRef>(array.get());
    EXPECT_EQ(CFGetTypeID(a), CFArrayGetTypeID());
    EXPECT_EQ(CFArrayGetCount(a), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), first.get());
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), second.get());
    // One reference is held by first and one by the array; releasing the array below must bring
    // the count back to 1.
    EXPECT_EQ(CFGetRetainCount(first.get()), 2);
    // 2 is the first index past the end. 1 << 40 has all its low 32 bits clear, so an index cut to
    // 32 bits would become 0 and wrongly find the first value.
    for (const CFIndex outside : {CFIndex(-1), CFIndex(2), CFIndex(1) << 40})
        EXPECT_EQ(CFArrayGetValueAtIndex(a, outside), nullptr) << outside;
    // A string passed as an array must be recognised by its type and answered as if empty, not
    // read as an array.
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(first.get())), 0);
    EXPECT_EQ(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(first.get()), 0), nullptr);
    array.reset();
    EXPECT_EQ(CFGetRetainCount(first.get()), 1);

    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(ArrayOf({}).get())), 0);
    // Creation must fail as a whole for a null among the values, for a missing value list with a
    // count of 1, and for a negative count.
    EXPECT_EQ(ArrayOf({first.get(), nullptr}), nullptr);
    EXPECT_EQ(CFArrayCreate(nullptr, nullptr, 1, &kCFTypeArrayCallBacks), nullptr);
    const void* one[] = {first.get()};
    EXPECT_EQ(CFArrayCreate(nullptr, one, -1, &kCFTypeArrayCallBacks), nullptr);
}

TEST(CoreFoundationTest, BooleansAreTwoConstantObjects) {
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_FALSE(CFBooleanGetValue(nullptr));
    EXPECT_FALSE(CFBooleanGetValue(static_cast<CFBooleanRef>(String("true").get())));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
    // With ordinary counting the retain and release would cancel out and the extra release would
    // leave the count one lower.
    const CFIndex count = CFGetRetainCount(kCFBooleanTrue);
    CFRelease(CFRetain(kCFBooleanTrue));
    CFRelease(kCFBooleanTrue);  // constants: a release too many does nothing
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), count);
}

// The form of this text is what a bundle's Info.plist is written in.
TEST(CoreFoundationTest, PropertyListsCarryArraysAndBooleans) {
    const Owned name = String("a & b"), flags = ArrayOf({kCFBooleanTrue, kCFBooleanFalse});
    const Owned empty = ArrayOf({}), inner = ArrayOf({name.get()});
    const Owned nested = ArrayOf({inner.get(), empty.get()});
    const Owned dictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    const auto d = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary.get()));
    // Set in the opposite order to the expected text, where flags comes first, so a writer that
    // kept insertion order would fail.
    CFDictionarySetValue(d, CFSTR("nested"), nested.get());
    CFDictionarySetValue(d, CFSTR("flags"), flags.get());
    const std::string text = XmlText(d);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>flags</key>\n"
              "\t<array>\n\t\t<true/>\n\t\t<false/>\n\t</array>\n"
              "\t<key>nested</key>\n"
              "\t<array>\n"
              "\t\t<array>\n\t\t\t<string>a &amp; b</string>\n\t\t</array>\n"
              "\t\t<array>\n\t\t</array>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");

    const Owned read = Parse(text);
    ASSERT_NE(read, nullptr);
    // The dictionary keeps ownership of the value it returns, so this is not released and is valid
    // only while read lives.
    const auto readFlags = static_cast<CFArrayRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(read.get()), CFSTR("flags")));
    ASSERT_EQ(CFArrayGetCount(readFlags), 2);
    // Compared by address: the reader must hand back the constants themselves, not equal objects.
    EXPECT_EQ(CFArrayGetValueAtIndex(readFlags, 0), kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetValueAtIndex(readFlags, 1), kCFBooleanFalse);
    EXPECT_EQ(XmlText(read.get()), text);
    // No XML header, DOCTYPE or version is required, and an element counts the same whether
    // self-closed or opened and closed with nothing inside.
    const Owned selfClosed = Parse("<plist><array><array/><true></true></array></plist>");
    ASSERT_NE(selfClosed, nullptr);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(selfClosed.get())), 2);

    // Well formed but nested deeper than the reader goes: hostile files must not exhaust the
    // stack.
    std::string deep = "<plist>";
    // "<plist>" is 7 characters, so each pass opens an array right after it and closes one at the
    // end. Two passes give "<plist><array><array></array></array>".
    for (int i = 0; i < 1000; ++i)
        deep.insert(7, "<array>").append("</array>");
    deep += "</plist>";
    // Refused in turn: an array left open, a closing tag of another type, content inside true and
    // inside false, a key outside a dictionary, and the deep nesting. The message is cut to 60
    // characters because the deep text runs to 15015.
    for (const std::string& broken :
         {std::string("<plist><array><string>a</string></plist>"),
          std::string("<plist><array></dict></plist>"),
          std::string("<plist><true>x</true></plist>"),
          std::string("<plist><false><false/></false></plist>"),
          std::string("<plist><array><key>a</key></array></plist>"), deep})
        EXPECT_EQ(Parse(broken), nullptr) << broken.substr(0, 60);
}
