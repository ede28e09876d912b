// Where the Core Foundation stand-in must answer as the system framework does, since a component
// built for macOS meets the real one there.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

TEST(CoreFoundationTest, StringLengthCountsUtf16Units) {
    struct Case {
        const char* text;
        CFIndex units;
    };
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
        ASSERT_NE(string, nullptr) << c.text;
        EXPECT_EQ(CFStringGetLength(string), c.units) << c.text;
        CFRelease(string);
    }
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
}
