/*
 * Turns a path into the bytes of the Mach-O file it stands for. A folder is first resolved to the
 * executable inside it, by the name in its Info.plist or, failing that, by the folder's own name;
 * an empty string between the helpers means that the plist gave no usable name. Only opening or
 * reading the resulting file can fail, with the reason in error.
 */
#include "BundleFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace macholoader {

namespace {

// Checked before the buffer is resized, so an oversized file costs no memory. Exactly 1 GiB still
// passes.
constexpr long long kMaxFileSize = 1LL << 30;

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The <string> after <key>CFBundleExecutable</key>; enough of a property list for this key.
std::string bundleExecutable(const std::string& plistPath) {
    std::ifstream in(plistPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "<key>CFBundleExecutable</key>";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    const size_t open = text.find("<string>", at + key.size());
    // If open is npos this search also gives npos, so no position is used before the test below.
    const size_t close = text.find("</string>", open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    // Only white space may separate the key from its string; otherwise the string found belongs to
    // a later key.
    const std::string between = text.substr(at + key.size(), open - at - key.size());
    if (between.find_first_not_of(" \t\r\n") != std::string::npos)
        return {};
    std::string name = text.substr(open + 8, close - open - 8);
    // The name must stay a single file inside Contents/MacOS, so slashes and dot names count as no
    // name.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    return name;
}

std::string executableOfBundle(std::string folder) {
    // With a trailing slash left on, the fallback name below would be empty. "/a/Foo.bundle/"
    // gives "Foo".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string name = bundleExecutable(folder + "/Contents/Info.plist");
    if (name.empty()) {
        const size_t slash = folder.rfind('/');
        name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    return folder + "/Contents/MacOS/" + name;
}

}  // namespace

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
    // An empty file skips the read and succeeds with no bytes.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        error = "cannot read " + file;
        return false;
    }
    return true;
}

}  // namespace macholoader
