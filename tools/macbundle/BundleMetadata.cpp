#include "BundleMetadata.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "FourCharCode.h"
#include "TolvanexaMonoRegistration.h"

namespace tolvanexa::macbundle {

namespace {

constexpr uint32_t kStringType = fourCharCode("STR ");
constexpr uint32_t kCodeEntryType = fourCharCode("dlle");
constexpr uint32_t kComponentType = fourCharCode("thng");

std::string codeText(OSType code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

Bytes pascalString(const char* text) {
    const size_t length = std::strlen(text);
    if (length > 255)
        throw std::length_error("a Pascal string holds at most 255 bytes");
    Bytes out(length + 1);
    out[0] = uint8_t(length);
    std::memcpy(out.data() + 1, text, length);
    return out;
}

Bytes cString(const char* text) {
    return Bytes(text, text + std::strlen(text) + 1);
}

void appendResourceSpec(Bytes& out, uint32_t type, int16_t id) {
    appendU32(out, type);
    appendU16(out, uint16_t(id));
}

// The extended component resource: description, the 68k code (none), name, info and icon
// resources, then version, registration flags, icon family and the platform entries.
Bytes componentResource() {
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
    appendU32(out, componentHasMultiplePlatforms | componentDoAutoVersion);
    appendU16(out, 0);  // icon family
    appendU32(out, 1);  // platform entries
    appendU32(out, cmpThreadSafeOnMac);
    appendResourceSpec(out, kCodeEntryType, kComponentResourceId);
    appendU16(out, platformX86_64NativeEntryPoint);
    return out;
}

std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string keyString(const char* indent, const char* key, const std::string& value) {
    return std::string(indent) + "<key>" + key + "</key>\n" + indent + "<string>" +
           escapeXml(value) + "</string>\n";
}

}  // namespace

uint32_t componentVersionOf(const std::string& versionText) {
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    if (std::sscanf(versionText.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &end) != 3 ||
        major > 0xFFFF || minor > 0xFF || patch > 0xFF)
        throw std::invalid_argument("version is not major.minor.patch: " + versionText);
    return major << 16 | minor << 8 | patch;
}

Bytes componentResourceFile() {
    ResourceFile file;
    file.add(kComponentType, kComponentResourceId, componentResource(), kTolvanexaMonoName);
    file.add(kStringType, kNameStringId, pascalString(kTolvanexaMonoName));
    file.add(kStringType, kInfoStringId, pascalString(kTolvanexaMonoInfo));
    file.add(kCodeEntryType, kComponentResourceId, cString(kTolvanexaMonoEntryName));
    return file.bytes();
}

std::string infoPlist(const std::string& versionText) {
    if (componentVersionOf(versionText) != uint32_t(kTolvanexaMonoVersion))
        throw std::invalid_argument("project version " + versionText +
                                    " differs from the registered component version");
    const char* entry = "\t\t\t";
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "\t<key>AudioComponents</key>\n\t<array>\n\t\t<dict>\n") +
           keyString(entry, "description", kTolvanexaMonoInfo) +
           keyString(entry, "factoryFunction", kTolvanexaMonoFactoryName) +
           keyString(entry, "manufacturer", codeText(kTolvanexaMonoManufacturer)) +
           keyString(entry, "name", kTolvanexaMonoName) +
           keyString(entry, "subtype", codeText(kTolvanexaMonoSubType)) +
           keyString(entry, "type", codeText(kTolvanexaMonoType)) + entry + "<key>version</key>\n" +
           entry + "<integer>" + std::to_string(kTolvanexaMonoVersion) + "</integer>\n" +
           "\t\t</dict>\n\t</array>\n" + keyString("\t", "CFBundleDevelopmentRegion", "English") +
           keyString("\t", "CFBundleExecutable", kTolvanexaMonoBundleName) +
           keyString("\t", "CFBundleIdentifier", kTolvanexaMonoBundleIdentifier) +
           keyString("\t", "CFBundleInfoDictionaryVersion", "6.0") +
           keyString("\t", "CFBundleName", kTolvanexaMonoBundleName) +
           keyString("\t", "CFBundlePackageType", "BNDL") +
           keyString("\t", "CFBundleShortVersionString", versionText) +
           keyString("\t", "CFBundleSignature", "????") +
           keyString("\t", "CFBundleVersion", versionText) +
           keyString("\t", "LSMinimumSystemVersion", "11.0") + "</dict>\n</plist>\n";
}

std::string pkgInfo() {
    return "BNDL????";
}

std::string installNotes(const std::string& versionText) {
    const std::string bundle = std::string(kTolvanexaMonoBundleName) + ".component";
    return std::string(kTolvanexaMonoName) + " " + versionText +
           ", Audio Unit effect for macOS 11 or later on Intel Macs\n"
           "(x86_64; on Apple silicon only in hosts that run under Rosetta)\n"
           "\n"
           "Install: copy " +
           bundle +
           " into ~/Library/Audio/Plug-Ins/Components\n"
           "(or /Library/Audio/Plug-Ins/Components for every user), then restart the host.\n"
           "\n"
           "Check it with Apple's validation tool:\n"
           "    auval -v " +
           codeText(kTolvanexaMonoType) + " " + codeText(kTolvanexaMonoSubType) + " " +
           codeText(kTolvanexaMonoManufacturer) +
           "\n"
           "\n"
           "The bundle is not signed. Intel Macs load it as it is; if a host refuses it, sign it\n"
           "ad hoc on the Mac:\n"
           "    codesign --force -s - ~/Library/Audio/Plug-Ins/Components/" +
           bundle + "\n";
}

}  // namespace tolvanexa::macbundle
