/*
 * Builds the descriptive parts of a macOS Audio Unit bundle and returns them as bytes or strings:
 * the resource file, the property list, the package-type text and the install notes. The resource
 * file and the property list describe the same component to two kinds of host, so both draw name,
 * info text, codes and version from the same registration constants. Small helpers encode single
 * values, and the public functions at the end assemble them. No mutable state is shared, so these
 * can be called in any order; bad input or a failed Core Foundation call surfaces as an exception.
 */
#include "BundleMetadata.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "FourCharCode.h"
#include "TolvanexaMonoRegistration.h"

namespace tolvanexa::macbundle {

namespace {

// The trailing space belongs to the type: a resource type is exactly four characters.
constexpr uint32_t kStringType = fourCharCode("STR ");
constexpr uint32_t kCodeEntryType = fourCharCode("dlle");
constexpr uint32_t kComponentType = fourCharCode("thng");
// The platforms of the executable's slices (cmake/MacBundle.cmake builds one per entry), each
// entering through the one 'dlle' resource.
constexpr uint16_t kSlicePlatforms[] = {platformX86_64NativeEntryPoint,
                                        platformArm64NativeEntryPoint};

// Takes the high byte first, whatever the host's byte order: 0x61756678 gives "aufx". The braces
// list four characters, so the result has length four even if one of them is zero.
std::string codeText(OSType code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

Bytes pascalString(const char* text) {
    const size_t length = std::strlen(text);
    // The length must fit the single leading byte; 256 would be stored as 0.
    if (length > 255)
        throw std::length_error("a Pascal string holds at most 255 bytes");
    // One length byte plus the text, with no terminator: "Gain" becomes the five bytes 04 47 61 69
    // 6E.
    Bytes out(length + 1);
    out[0] = uint8_t(length);
    std::memcpy(out.data() + 1, text, length);
    return out;
}

Bytes cString(const char* text) {
    // The + 1 takes in the terminating zero, so "Gain" also gives five bytes here, but with the
    // zero last instead of a length first.
    return Bytes(text, text + std::strlen(text) + 1);
}

// A reference to another resource, by type and id. The cast keeps the bit pattern of a negative
// id: -1 is written as 0xFFFF.
void appendResourceSpec(Bytes& out, uint32_t type, int16_t id) {
    appendU32(out, type);
    appendU16(out, uint16_t(id));
}

// The extended component resource: description, the 68k code (none), name, info and icon
// resources, then version, registration flags, icon family and the platform entries.
Bytes componentResource() {
    // The fields have no tags or padding, so their order and widths are the format. Up to the
    // platform count they take 58 bytes, and each platform entry adds 12 (flags 4, resource
    // reference 6, platform 2), which makes 82 for two slices.
    Bytes out;
    appendU32(out, kTolvanexaMonoType);
    appendU32(out, kTolvanexaMonoSubType);
    appendU32(out, kTolvanexaMonoManufacturer);
    appendU32(out, 0);  // componentFlags
    appendU32(out, 0);  // componentFlagsMask
    appendResourceSpec(out, 0, 0);
    appendResourceSpec(out, kStringType, kNameStringId);
    appendResourceSpec(out, kStringType, kInfoStringId);
    appendResourceSpec(out, 0, 0);
    appendU32(out, uint32_t(kTolvanexaMonoVersion));
    // The multiple-platforms flag announces the count and entries that follow the icon family, so
    // the flag and that list belong together.
    appendU32(out, componentHasMultiplePlatforms | componentDoAutoVersion);
    appendU16(out, 0);  // icon family
    // Count and loop both come from kSlicePlatforms, so a slice added there keeps them in step.
    appendU32(out, uint32_t(std::size(kSlicePlatforms)));
    for (const uint16_t platform : kSlicePlatforms) {
        appendU32(out, cmpThreadSafeOnMac);
        appendResourceSpec(out, kCodeEntryType, kComponentResourceId);
        appendU16(out, platform);
    }
    return out;
}

// Info.plist is built as Core Foundation objects and written by the property-list writer of
// the stand-in Core Foundation, the one that writes the unit's saved state too.
struct CFReleaser {
    // unique_ptr calls its deleter only for a non-null pointer, which matters because CFRelease
    // must not be given null.
    void operator()(CFTypeRef cf) const { CFRelease(cf); }
};
using CFObject = std::unique_ptr<const void, CFReleaser>;

// Takes over a reference the caller already holds, as a Create function returns it. An object that
// is merely borrowed must be retained first, or it would be released once too often.
CFObject owned(CFTypeRef cf) {
    if (!cf)
        throw std::runtime_error("cannot make a property-list value");
    return CFObject(cf);
}

CFObject cfString(const std::string& text) {
    return owned(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

CFObject cfInteger(SInt32 value) {
    return owned(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

CFObject cfBoolean(bool value) {
    // The two boolean constants are shared and not created here, so the retain balances the
    // release CFObject makes later.
    return owned(CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse));
}

CFObject cfArrayOf(const CFObject& item) {
    const void* items[] = {item.get()};
    // The type callbacks make the array retain the item, so the caller's CFObject may be a
    // temporary.
    return owned(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
}

// The writer orders the keys, so they may be added in any order.
class Dictionary {
public:
    // mDictionary is declared, and so initialised, before mOwner, which takes ownership of that
    // same object. A failed creation throws here, before any add.
    Dictionary()
        : mDictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks)),
          mOwner(owned(mDictionary)) {}

    Dictionary& add(const char* key, const CFObject& value) {
        // The dictionary retains key and value, so both temporaries may be released when the
        // statement ends. Setting a key again replaces its value.
        CFDictionarySetValue(mDictionary, cfString(key).get(), value.get());
        return *this;
    }
    // Hands over the only owning reference, so it must be the last call of a chain; mDictionary
    // keeps nothing alive afterwards.
    CFObject take() { return std::move(mOwner); }

private:
    CFMutableDictionaryRef mDictionary;
    CFObject mOwner;
};

std::string xmlText(const CFObject& propertyList) {
    // No error object is requested: a failure shows as a null result, which owned() turns into an
    // exception.
    const CFObject data = owned(CFPropertyListCreateData(
        nullptr, propertyList.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    const auto bytes = static_cast<CFDataRef>(data.get());
    // Copies by explicit length, since the data carries no terminator, and before the CFData is
    // released on return.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                       size_t(CFDataGetLength(bytes)));
}

}  // namespace

// Packs the version as 16 bits major, 8 minor and 8 patch: "1.2.3" gives 0x00010203, or 66051. The
// ranges keep one field from spilling into the next.
uint32_t componentVersionOf(const std::string& versionText) {
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    // The final %c catches trailing text: "1.2.3b" converts four items and "1.2" only two, and
    // both are refused.
    if (std::sscanf(versionText.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &end) != 3 ||
        major > 0xFFFF || minor > 0xFF || patch > 0xFF)
        throw std::invalid_argument("version is not major.minor.patch: " + versionText);
    return major << 16 | minor << 8 | patch;
}

// The ids used here must be the ones componentResource() writes into its references. The component
// and its code entry can share an id because their types differ.
Bytes componentResourceFile() {
    ResourceFile file;
    file.add(kComponentType, kComponentResourceId, componentResource(), kTolvanexaMonoName);
    file.add(kStringType, kNameStringId, pascalString(kTolvanexaMonoName));
    file.add(kStringType, kInfoStringId, pascalString(kTolvanexaMonoInfo));
    file.add(kCodeEntryType, kComponentResourceId, cString(kTolvanexaMonoEntryName));
    return file.bytes();
}

std::string infoPlist(const std::string& versionText) {
    // The property list carries the version both as this number and as text, so a mismatch stops
    // the build of the list before the two can disagree.
    if (componentVersionOf(versionText) != uint32_t(kTolvanexaMonoVersion))
        throw std::invalid_argument("project version " + versionText +
                                    " differs from the registered component version");
    const CFObject component =
        Dictionary()
            .add("description", cfString(kTolvanexaMonoInfo))
            .add("factoryFunction", cfString(kTolvanexaMonoFactoryName))
            .add("manufacturer", cfString(codeText(kTolvanexaMonoManufacturer)))
            .add("name", cfString(kTolvanexaMonoName))
            .add("sandboxSafe", cfBoolean(true))  // it reads no file, talks to no other process
            .add("subtype", cfString(codeText(kTolvanexaMonoSubType)))
            .add("tags", cfArrayOf(cfString("Dynamics")))
            .add("type", cfString(codeText(kTolvanexaMonoType)))
            .add("version", cfInteger(kTolvanexaMonoVersion))
            .take();
    // The chain's temporaries live until the whole expression ends, after xmlText has copied the
    // result. The executable name must match the file name of the bundle's binary.
    return xmlText(Dictionary()
                       .add("AudioComponents", cfArrayOf(component))
                       .add("CFBundleDevelopmentRegion", cfString("en"))
                       .add("CFBundleExecutable", cfString(kTolvanexaMonoBundleName))
                       .add("CFBundleIdentifier", cfString(kTolvanexaMonoBundleIdentifier))
                       .add("CFBundleInfoDictionaryVersion", cfString("6.0"))
                       .add("CFBundleName", cfString(kTolvanexaMonoBundleName))
                       .add("CFBundlePackageType", cfString("BNDL"))
                       .add("CFBundleShortVersionString", cfString(versionText))
                       .add("CFBundleSignature", cfString("????"))
                       .add("CFBundleVersion", cfString(versionText))
                       .add("LSMinimumSystemVersion", cfString("11.0"))
                       .take());
}

// Package type followed by signature, eight characters with no newline; they repeat
// CFBundlePackageType and CFBundleSignature in infoPlist and must change together with them.
std::string pkgInfo() {
    return "BNDL????";
}

// The version text is printed as given; the comparison with the registered version is made in
// infoPlist.
std::string installNotes(const std::string& versionText) {
    const std::string bundle = std::string(kTolvanexaMonoBundleName) + ".component";
    const std::string installed = "~/Library/Audio/Plug-Ins/Components/" + bundle;
    // Type, subtype, manufacturer is the order in which auval -v expects its arguments.
    const std::string codes = codeText(kTolvanexaMonoType) + " " + codeText(kTolvanexaMonoSubType) +
                              " " + codeText(kTolvanexaMonoManufacturer);
    return std::string(kTolvanexaMonoName) + " " + versionText +
           ", Audio Unit effect for macOS 11 or later\n"
           "Universal: it runs natively on Apple silicon (arm64) and on Intel Macs (x86_64).\n"
           "\n"
           "Install: copy " +
           bundle +
           " into ~/Library/Audio/Plug-Ins/Components\n"
           "(or /Library/Audio/Plug-Ins/Components for every user), then restart the host.\n"
           "If the host still does not list it, log out and in again: that refreshes the\n"
           "system's cache of components.\n"
           "\n"
           "A zip downloaded in a web browser passes its quarantine flag on to the bundle, and\n"
           "Gatekeeper blocks quarantined code that Apple has not notarised. This build is not\n"
           "notarised, so clear the flag once after copying (for a copy in /Library, give\n"
           "that path):\n"
           "    xattr -dr com.apple.quarantine " +
           installed +
           "\n"
           "\n"
           "Signing: the arm64 code carries an ad hoc signature (one without an identity),\n"
           "which Apple silicon needs before it runs any arm64 code. The x86_64 code is\n"
           "unsigned; Intel Macs and Rosetta run it as it is. Hosts that enforce library\n"
           "validation refuse ad hoc and unsigned code alike: they need a build signed with a\n"
           "Developer ID and notarised by Apple. This one is built on Linux, where neither\n"
           "can be done.\n"
           "\n"
           "Check it with Apple's validation tool. This checks the Mac's native code (arm64 on\n"
           "Apple silicon, x86_64 on an Intel Mac):\n"
           "    auval -v " +
           codes +
           "\n"
           "and this the Intel code (under Rosetta on Apple silicon):\n"
           "    arch -x86_64 auval -v " +
           codes + "\n";
}

}  // namespace tolvanexa::macbundle
