// The parsed shape of a 64-bit Mach-O image for this processor, every offset and size checked
// against the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ByteReader.h"

namespace macholoader {

struct Segment {
    std::string name;
    uint64_t vmAddress = 0, vmSize = 0, fileOffset = 0, fileSize = 0;
    uint32_t protection = 0;  // initial protection, format::kProt* bits
    bool readOnlyAfterFixups = false;
};

struct Section {
    std::string segmentName, name;
    uint64_t address = 0, size = 0;
    uint32_t type = 0;
};

struct Dylib {
    std::string installName;
    bool weak = false;  // LC_LOAD_WEAK_DYLIB: every import from it may be absent
};

struct MachOFile {
    ByteReader image;  // this processor's slice
    uint32_t fileType = 0;
    std::vector<Segment> segments;
    std::vector<Section> sections;
    std::vector<Dylib> dylibs;  // library ordinal n names dylibs[n - 1]
    ByteReader rebase, bind, weakBind, lazyBind, exports, chainedFixups;
    bool hasChainedFixups = false;
    uint64_t preferredBase = 0;  // vm address of the mach header
    uint64_t vmStart = 0, vmEnd = 0;

    const Section* FindSection(std::string_view segment, std::string_view name) const;
};

// Parses a whole file (a thin Mach-O for this processor or a fat file holding its slice). On
// failure returns false with a message in error. The file's bytes must outlive the result.
bool ParseMachO(const uint8_t* data, size_t size, MachOFile& out, std::string& error);

}  // namespace macholoader
