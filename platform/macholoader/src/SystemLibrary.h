// libSystem on glibc: most functions keep their name (less the leading underscore of Mach-O
// symbols); the rest are shims for the places where macOS's interface differs.
#pragma once

#include <string_view>

namespace macholoader {

// The address standing for a libSystem symbol, by its C name, or null if there is none.
void* FindSystemSymbol(std::string_view name);

}  // namespace macholoader
