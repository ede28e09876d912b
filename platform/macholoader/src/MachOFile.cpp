#include "MachOFile.h"

#include <algorithm>
#include <cstdio>

#include "MachOFormat.h"

namespace macholoader {

namespace {

// Segment start addresses must be multiples of this; segment sizes need not be.
constexpr uint64_t kPageSize = 4096;
// Far more than any plug-in needs; keeps a forged header from reserving absurd address space.
constexpr uint64_t kMaxImageSpan = uint64_t(1) << 30;
constexpr uint32_t kSegmentReadOnlyFlag = 0x10;  // SG_READ_ONLY: read-only after fixups

// The fat header and its table are big-endian, while the slices are read in native order. The two
// overloads let the same call swap 32-bit and 64-bit fields at full width.
uint32_t byteSwap(uint32_t v) {
    return __builtin_bswap32(v);
}
uint64_t byteSwap(uint64_t v) {
    return __builtin_bswap64(v);
}

// A name that fills all 16 bytes has no terminating NUL, so the length must be capped at the
// field's size.
std::string fixedName(const char (&name)[16]) {
    return std::string(name, strnlen(name, sizeof name));
}

std::string hex(uint64_t value) {
    // The longest result is "0x", 16 digits and a NUL, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Picks this processor's slice of a fat file; a thin file is its own slice.
bool selectSlice(const ByteReader& file, ByteReader& slice, std::string& error) {
    uint32_t magic = 0;
    if (!file.Read(0, magic)) {
        error = "the file is too short for a Mach-O header";
        return false;
    }
    const uint32_t bigMagic = byteSwap(magic);
    if (bigMagic != format::kFatMagic && bigMagic != format::kFatMagic64) {
        slice = file;
        return true;
    }
    const bool wide = bigMagic == format::kFatMagic64;
    format::FatHeader header{};
    if (!file.Read(0, header)) {
        error = "the fat header is truncated";
        return false;
    }
    const uint32_t count = byteSwap(header.count);
    const uint64_t entrySize = wide ? sizeof(format::FatArch64) : sizeof(format::FatArch);
    if (!file.Contains(sizeof header, uint64_t(count) * entrySize)) {
        error = "the fat file's architecture table runs past the end of the file";
        return false;
    }
    std::string found;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t cpuType = 0;
        uint64_t offset = 0, size = 0;
        const uint64_t at = sizeof header + i * entrySize;
        if (wide) {
            format::FatArch64 arch{};
            file.Read(at, arch);
            cpuType = byteSwap(arch.cpuType);
            offset = byteSwap(arch.offset);
            size = byteSwap(arch.size);
        } else {
            format::FatArch arch{};
            file.Read(at, arch);
            cpuType = byteSwap(arch.cpuType);
            offset = byteSwap(arch.offset);
            size = byteSwap(arch.size);
        }
        if (cpuType != format::kCpuTypeNative) {
            found += (found.empty() ? "" : ", ") + hex(cpuType);
            continue;
        }
        if (!file.Sub(offset, size, slice)) {
            error = std::string("the fat file's ") + format::kNativeArchitecture +
                    " slice runs past the end of the file";
            return false;
        }
        return true;
    }
    error = std::string("the fat file holds no ") + format::kNativeArchitecture +
            " slice (CPU types: " + (found.empty() ? "none" : found) + ")";
    return false;
}

// Sets a view on one linkedit table. An empty table is valid whatever its offset, and leaves the
// view as it was.
bool linkeditRange(const ByteReader& image, uint32_t offset, uint32_t size, const char* what,
                   ByteReader& out, std::string& error) {
    if (size == 0)
        return true;
    if (!image.Sub(offset, size, out)) {
        error = std::string("the ") + what + " data runs past the end of the file";
        return false;
    }
    return true;
}

// Checks one segment and its sections, then adds them to the result. The command view covers just
// this load command, so a section count can't reach into the next one.
bool readSegment(const ByteReader& command, MachOFile& out, std::string& error) {
    format::Segment64 segment{};
    if (!command.Read(0, segment)) {
        error = "an LC_SEGMENT_64 command is shorter than its record";
        return false;
    }
    const std::string name = fixedName(segment.name);
    if (!command.Contains(sizeof segment,
                          uint64_t(segment.sectionCount) * sizeof(format::Section64))) {
        error = "segment " + name + " lists more sections than its command holds";
        return false;
    }
    // Any memory beyond the file bytes is the zero-filled tail. The fixup decoder relies on the
    // file part not being the larger one.
    if (segment.fileSize > segment.vmSize) {
        error = "segment " + name + " has more file bytes than memory";
        return false;
    }
    // File offsets are relative to the chosen slice, not to the fat file around it.
    if (!out.image.Contains(segment.fileOffset, segment.fileSize)) {
        error = "segment " + name + " runs past the end of the file";
        return false;
    }
    // The last two limits together guarantee that vmAddress + vmSize can't overflow, which
    // checkSegments and the fixup decoder depend on.
    if (segment.vmAddress % kPageSize != 0 || segment.vmSize > kMaxImageSpan ||
        segment.vmAddress > UINT64_MAX - kMaxImageSpan) {
        error = "segment " + name + " has an unusable address range";
        return false;
    }
    Segment parsed;  // kept even when empty: opcodes name segments by load command order
    parsed.name = name;
    parsed.vmAddress = segment.vmAddress;
    parsed.vmSize = segment.vmSize;
    parsed.fileOffset = segment.fileOffset;
    parsed.fileSize = segment.fileSize;
    // Keeps just the read, write and execute bits. Fixups are allowed or refused by this initial
    // protection.
    parsed.protection = segment.initialProtection & 7;
    parsed.readOnlyAfterFixups = (segment.flags & kSegmentReadOnlyFlag) != 0;
    for (uint32_t i = 0; i < segment.sectionCount; ++i) {
        format::Section64 section{};
        command.Read(sizeof segment + uint64_t(i) * sizeof section, section);
        Section s;
        s.segmentName = fixedName(section.segmentName);
        s.name = fixedName(section.name);
        s.address = section.address;
        s.size = section.size;
        s.type = section.flags & format::kSectionTypeMask;
        // The end test is written with subtractions so that a huge address or size can't wrap. In
        // a segment of 0x1000 bytes at 0x1000, a section of 0x200 bytes may start no later than
        // 0x1E00.
        if (s.address < segment.vmAddress || s.size > segment.vmSize ||
            s.address - segment.vmAddress > segment.vmSize - s.size) {
            error = "section " + s.segmentName + "," + s.name + " lies outside its segment";
            return false;
        }
        if (s.type >= format::kSectionThreadLocalRegular &&
            s.type <= format::kSectionThreadLocalInitFunctionPointers) {
            error = "section " + s.segmentName + "," + s.name +
                    " holds thread-local variables, which this loader does not support";
            return false;
        }
        // Sections of all segments share one list. They go in before their segment does, so a
        // failed parse can leave sections without one.
        out.sections.push_back(std::move(s));
    }
    out.segments.push_back(std::move(parsed));
    return true;
}

// The name's offset counts from the start of the command, and an offset inside the fixed record is
// refused. The string must end within the command too.
bool readDylib(const ByteReader& command, bool weak, MachOFile& out, std::string& error) {
    format::DylibCommand dylib{};
    std::string_view name;
    if (!command.Read(0, dylib) || dylib.nameOffset < sizeof dylib ||
        !command.ReadString(dylib.nameOffset, name)) {
        error = "a library load command has no valid name";
        return false;
    }
    // The position in this list is the library's ordinal less one, so every kind of library
    // command must be added here in load order or binds would go to the wrong library.
    out.dylibs.push_back(Dylib{std::string(name), weak});
    return true;
}

// Walks the load commands, each of which gives its own size. Unknown commands are skipped by that
// size.
bool readCommands(MachOFile& out, const format::Header64& header, std::string& error) {
    ByteReader commands;
    if (!out.image.Sub(sizeof header, header.commandBytes, commands)) {
        error = "the load commands run past the end of the file";
        return false;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < header.commandCount; ++i) {
        format::LoadCommand lc{};
        // The minimum size makes every round move forward, so a forged command count fails once
        // the bytes run out.
        if (!commands.Read(at, lc) || lc.size < sizeof lc || lc.size % 8 != 0 ||
            !commands.Contains(at, lc.size)) {
            error = "load command " + std::to_string(i) + " has a bad size";
            return false;
        }
        ByteReader command;
        // Can't fail after the Contains test above. The narrowed view confines each parser to its
        // own command.
        commands.Sub(at, lc.size, command);
        at += lc.size;
        bool ok = true;
        switch (lc.cmd) {
            case format::kCmdSegment64:
                ok = readSegment(command, out, error);
                break;
            // These four kinds are treated alike, as required libraries; the weak kind below
            // differs just by its flag.
            case format::kCmdLoadDylib:
            case format::kCmdReexportDylib:
            case format::kCmdLazyLoadDylib:
            case format::kCmdLoadUpwardDylib:
                ok = readDylib(command, false, out, error);
                break;
            case format::kCmdLoadWeakDylib:
                ok = readDylib(command, true, out, error);
                break;
            case format::kCmdDyldInfo:
            case format::kCmdDyldInfoOnly: {
                format::DyldInfo info{};
                if (!command.Read(0, info)) {
                    error = "the LC_DYLD_INFO command is truncated";
                    return false;
                }
                ok = linkeditRange(out.image, info.rebaseOffset, info.rebaseSize, "rebase",
                                   out.rebase, error) &&
                     linkeditRange(out.image, info.bindOffset, info.bindSize, "bind", out.bind,
                                   error) &&
                     linkeditRange(out.image, info.weakBindOffset, info.weakBindSize, "weak bind",
                                   out.weakBind, error) &&
                     linkeditRange(out.image, info.lazyBindOffset, info.lazyBindSize, "lazy bind",
                                   out.lazyBind, error) &&
                     linkeditRange(out.image, info.exportOffset, info.exportSize, "export",
                                   out.exports, error);
                break;
            }
            case format::kCmdDyldExportsTrie:
            case format::kCmdDyldChainedFixups: {
                // Both commands have the same record layout and differ in which view they fill.
                format::LinkeditData data{};
                if (!command.Read(0, data)) {
                    error = "a linkedit data command is truncated";
                    return false;
                }
                const bool chained = lc.cmd == format::kCmdDyldChainedFixups;
                ok = linkeditRange(out.image, data.dataOffset, data.dataSize,
                                   chained ? "chained fixups" : "export trie",
                                   chained ? out.chainedFixups : out.exports, error);
                // Once set, the flag stays set through later commands. DecodeFixups then takes the
                // chained route and ignores the opcode tables.
                out.hasChainedFixups = out.hasChainedFixups || chained;
                break;
            }
            default:
                break;  // symbol tables, UUID, versions: nothing to load
        }
        if (!ok)
            return false;
    }
    return true;
}

// Checks the segments against each other and derives vmStart, vmEnd and preferredBase.
bool checkSegments(MachOFile& out, std::string& error) {
    // Pointers are sorted rather than the segments themselves, since fixups refer to segments by
    // their position in load order. Empty segments take no space and are left out.
    std::vector<const Segment*> sorted;
    for (const Segment& s : out.segments)
        if (s.vmSize > 0)
            sorted.push_back(&s);
    if (sorted.empty()) {
        error = "the image has no segments";
        return false;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Segment* a, const Segment* b) { return a->vmAddress < b->vmAddress; });
    // In address order, comparing neighbours is enough to find an overlap. Touching is allowed: a
    // segment of 0x1000 bytes at 0 may be followed by one at 0x1000.
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i - 1]->vmAddress + sorted[i - 1]->vmSize > sorted[i]->vmAddress) {
            error = "segments " + sorted[i - 1]->name + " and " + sorted[i]->name + " overlap";
            return false;
        }
    out.vmStart = sorted.front()->vmAddress;
    out.vmEnd = sorted.back()->vmAddress + sorted.back()->vmSize;
    // Each segment is within the limit by now, but gaps between them could still stretch the image
    // beyond it.
    if (out.vmEnd - out.vmStart > kMaxImageSpan) {
        error = "the image spans more than 1 GiB of memory";
        return false;
    }
    // The header is at offset 0 of the slice, so the segment that maps that byte gives the address
    // from which image-relative offsets are counted.
    const auto header =
        std::find_if(out.segments.begin(), out.segments.end(),
                     [](const Segment& s) { return s.fileOffset == 0 && s.fileSize > 0; });
    if (header == out.segments.end()) {
        error = "no segment maps the Mach-O header";
        return false;
    }
    out.preferredBase = header->vmAddress;
    return true;
}

}  // namespace

// Both names must match exactly. The first match wins, and the result is null when there is none;
// the pointer is valid as long as the section list isn't changed.
const Section* MachOFile::FindSection(std::string_view segment, std::string_view name) const {
    for (const Section& s : sections)
        if (s.segmentName == segment && s.name == name)
            return &s;
    return nullptr;
}

bool ParseMachO(const uint8_t* data, size_t size, MachOFile& out, std::string& error) {
    out = MachOFile{};
    if (!selectSlice(ByteReader(data, size), out.image, error))
        return false;
    format::Header64 header{};
    uint32_t magic = 0;
    if (!out.image.Read(0, magic)) {
        error = "the file is too short for a Mach-O header";
        return false;
    }
    if (magic == format::kMagic32 || byteSwap(magic) == format::kMagic32) {
        error = std::string("the file is a 32-bit Mach-O image; only ") +
                format::kNativeArchitecture + " loads here";
        return false;
    }
    if (magic != format::kMagic64) {
        error = "the file is not a Mach-O image (magic " + hex(magic) + ")";
        return false;
    }
    if (!out.image.Read(0, header)) {
        error = "the Mach-O header is truncated";
        return false;
    }
    if (header.cpuType != format::kCpuTypeNative) {
        error = "the image is for CPU type " + hex(header.cpuType) + ", not " +
                format::kNativeArchitecture;
        return false;
    }
    if (header.fileType != format::kFileTypeBundle && header.fileType != format::kFileTypeDylib) {
        error = "the image is of file type " + std::to_string(header.fileType) +
                ", not a bundle or a dynamic library";
        return false;
    }
    out.fileType = header.fileType;
    return readCommands(out, header, error) && checkSegments(out, error);
}

}  // namespace macholoader
