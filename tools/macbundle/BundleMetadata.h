// What the macOS bundle says about the component, from its registration header: the
// Component Manager resources, Info.plist, PkgInfo and the installation notes.
#pragma once

#include <string>

#include "ResourceFile.h"

namespace tolvanexa::macbundle {

// Resource ids of the component's resources (one of each type but 'STR ', which has two).
inline constexpr int16_t kComponentResourceId = 1000;
inline constexpr int16_t kNameStringId = 1000;
inline constexpr int16_t kInfoStringId = 1001;

// 'thng', 'STR ' x2 and 'dlle'.
Bytes componentResourceFile();
// versionText is the project's "major.minor.patch"; it must match the registered version.
std::string infoPlist(const std::string& versionText);
std::string pkgInfo();
std::string installNotes(const std::string& versionText);

// The registered version number of "major.minor.patch"; throws if malformed.
uint32_t componentVersionOf(const std::string& versionText);

}  // namespace tolvanexa::macbundle
