// Reads the Mach-O file of a bundle folder or a plain path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace macholoader {

// A folder is a bundle: its executable is Contents/MacOS/<CFBundleExecutable of
// Contents/Info.plist>, or the folder's name less its extension if Info.plist names none.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace macholoader
