// What a macOS bundle's Contents/Info.plist says, read as far as a host needs it to find the
// bundle's code: the string value of a key.
#pragma once

#include <string>

namespace macholoader {

// The string after the first <key>KEY</key> of BUNDLE/Contents/Info.plist, in the file's
// order, so for a key of the AudioComponents entries the first entry's. Empty when the file or
// the key is missing or the key's value is no plain string.
std::string BundleInfoString(const std::string& bundleFolder, const std::string& key);

}  // namespace macholoader
