// macOS pthread calls on glibc's: the macOS objects are larger and begin with a signature word,
// so glibc's object lives inside them at offset 8.
#pragma once

#include <string_view>

namespace macholoader {

// The shim for a pthread function the image imports (C name), or null if it needs none.
void* FindPthreadShim(std::string_view name);

}  // namespace macholoader
