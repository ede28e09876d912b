/*
 * Turns a path into the bytes of one Mach-O file. A folder is resolved to its executable first, by
 * a plain text search of Info.plist rather than a property list parser, with the folder's own name
 * as fallback. The resolved file is then read whole into the caller's vector, and a failure leaves
 * its reason in the error string.
 */
#include "BundleFile.h"

#include "macholoader/BundleInfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace macholoader {

namespace {

constexpr long long kMaxFileSize = 1LL << 30;

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A lone "/" keeps its slash. For other folders the last path part must not be empty, since
// executableOfBundle may take the name from it.
std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string executableOfBundle(const std::string& bundle) {
    const std::string folder = withoutTrailingSlashes(bundle);
    std::string name = BundleInfoString(folder, "CFBundleExecutable");
    // A name with a slash, or a dot name, would lead out of Contents/MacOS, so it counts as
    // missing.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        name.clear();
    if (name.empty()) {
        const size_t slash = folder.rfind('/');
        name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        // "/tmp/Gain.component" gives "Gain"; a leading dot starts no extension, so ".gain" stays
        // whole.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    return folder + "/Contents/MacOS/" + name;
}

}  // namespace

// Enough of a property list for a key whose value is a string.
std::string BundleInfoString(const std::string& bundleFolder, const std::string& key) {
    std::ifstream in(withoutTrailingSlashes(bundleFolder) + "/Contents/Info.plist",
                     std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string keyElement = "<key>" + key + "</key>";
    const size_t at = text.find(keyElement);
    if (at == std::string::npos)
        return {};
    const size_t open = text.find("<string>", at + keyElement.size());
    const size_t close = text.find("</string>", open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    const std::string between = text.substr(at + keyElement.size(), open - at - keyElement.size());
    // Anything but white space before <string> means that the string belongs to a later element,
    // not to this key.
    if (between.find_first_not_of(" \t\r\n") != std::string::npos)
        return {};
    return text.substr(open + 8, close - open - 8);
}

bool ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const std::string file = isDirectory(path) ? executableOfBundle(path) : path;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) {
        error = "cannot open " + file + ": " + std::strerror(errno);
        return false;
    }
    if (std::fseek(in.get(), 0, SEEK_END) != 0) {
        error = "cannot read " + file;
        return false;
    }
    const long long size = std::ftell(in.get());
    if (size < 0 || size > kMaxFileSize) {
        error = size < 0 ? "cannot read " + file : file + " is larger than 1 GiB";
        return false;
    }
    std::rewind(in.get());
    bytes.resize(size_t(size));
    // An empty file succeeds with no bytes; judging the content is left to the caller.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        error = "cannot read " + file;
        return false;
    }
    return true;
}

}  // namespace macholoader
