// The pointer fixups an image asks for, decoded from its rebase and bind opcodes or from its
// chained fixups, each checked to land on an 8-byte slot inside one of its segments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MachOFile.h"

namespace macholoader {

// Write (target + slide) at address; addresses and targets are the file's own vm addresses.
struct Rebase {
    uint64_t address;
    uint64_t target;
};

// Write (address of symbol + addend) at address.
struct Bind {
    uint64_t address;
    int ordinal;  // library ordinal: n > 0 names dylibs[n - 1], else format::kOrdinal*
    std::string_view symbol;
    int64_t addend;
    bool weakImport;
};

struct Fixups {
    std::vector<Rebase> rebases;
    std::vector<Bind> binds;
};

// Decodes every fixup of the image. The views in the result point into the file's bytes.
bool DecodeFixups(const MachOFile& file, Fixups& out, std::string& error);

}  // namespace macholoader
