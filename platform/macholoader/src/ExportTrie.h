// Looks a symbol up in an image's export trie.
#pragma once

#include <cstdint>
#include <string_view>

#include "ByteReader.h"

namespace macholoader {

enum class ExportLookup { Found, Absent, Unsupported, Corrupt };

// On Found, offset is the symbol's offset from the image's mach header. Re-exports, resolver
// stubs and thread-local exports answer Unsupported; a trie that loops or leaves its bytes
// answers Corrupt.
ExportLookup FindExport(const ByteReader& trie, std::string_view symbol, uint64_t& offset);

}  // namespace macholoader
