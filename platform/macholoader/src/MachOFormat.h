// The Mach-O constants and on-disk records the loader reads (64-bit, little-endian).
#pragma once

#include <cstdint>

namespace macholoader::format {

constexpr uint32_t kFatMagic = 0xCAFEBABE;    // big-endian on disk
constexpr uint32_t kFatMagic64 = 0xCAFEBABF;  // big-endian on disk
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kMagic32 = 0xFEEDFACE;
constexpr uint32_t kCpuTypeX86_64 = 0x01000007;
constexpr uint32_t kCpuTypeArm64 = 0x0100000C;

// The slice a process runs is its own processor's.
#if defined(__x86_64__)
constexpr uint32_t kCpuTypeNative = kCpuTypeX86_64;
constexpr char kNativeArchitecture[] = "x86_64";
#elif defined(__aarch64__)
constexpr uint32_t kCpuTypeNative = kCpuTypeArm64;
constexpr char kNativeArchitecture[] = "arm64";
#else
#error "the loader runs x86_64 and arm64 images, each in a process of its own processor"
#endif

constexpr uint32_t kFileTypeDylib = 6;
constexpr uint32_t kFileTypeBundle = 8;

constexpr uint32_t kCmdSegment64 = 0x19;
constexpr uint32_t kCmdLoadDylib = 0x0C;
constexpr uint32_t kCmdLoadWeakDylib = 0x80000018;
constexpr uint32_t kCmdReexportDylib = 0x8000001F;
constexpr uint32_t kCmdLazyLoadDylib = 0x20;
constexpr uint32_t kCmdLoadUpwardDylib = 0x80000023;
constexpr uint32_t kCmdDyldInfo = 0x22;
constexpr uint32_t kCmdDyldInfoOnly = 0x80000022;
constexpr uint32_t kCmdDyldExportsTrie = 0x80000033;
constexpr uint32_t kCmdDyldChainedFixups = 0x80000034;
constexpr uint32_t kCmdCodeSignature = 0x1D;

constexpr uint32_t kProtRead = 1, kProtWrite = 2, kProtExecute = 4;

// The section type is the low byte of Section64::flags and the remaining bits are attributes.
// Flags of 0x80000400 masked with 0xFF give type 0, a regular section.
constexpr uint32_t kSectionTypeMask = 0xFF;
constexpr uint32_t kSectionZeroFill = 0x01;
// These two types hold 8-byte pointers that need rebasing, while kSectionInitFuncOffsets holds
// 4-byte offsets from the mach header, which need no fixup.
constexpr uint32_t kSectionModInitFuncPointers = 0x09;
constexpr uint32_t kSectionModTermFuncPointers = 0x0A;
constexpr uint32_t kSectionGbZeroFill = 0x0C;
constexpr uint32_t kSectionThreadLocalRegular = 0x11;
constexpr uint32_t kSectionThreadLocalInitFunctionPointers = 0x15;
constexpr uint32_t kSectionInitFuncOffsets = 0x16;

// Rebase and bind opcodes (LC_DYLD_INFO): high nibble opcode, low nibble immediate.
constexpr uint8_t kOpcodeMask = 0xF0, kImmediateMask = 0x0F;
// For example, byte 0x11 splits into opcode 0x10 (set type) and immediate 1, which is
// kTypePointer.
constexpr uint8_t kRebaseDone = 0x00, kRebaseSetTypeImm = 0x10,
                  kRebaseSetSegmentAndOffsetUleb = 0x20, kRebaseAddAddrUleb = 0x30,
                  kRebaseAddAddrImmScaled = 0x40, kRebaseDoRebaseImmTimes = 0x50,
                  kRebaseDoRebaseUlebTimes = 0x60, kRebaseDoRebaseAddAddrUleb = 0x70,
                  kRebaseDoRebaseUlebTimesSkippingUleb = 0x80;
// The special-ordinal opcode carries a negative number in its four-bit immediate: byte 0x3E has
// immediate 0xE, which sign-extends to -2, kOrdinalFlatLookup.
constexpr uint8_t kBindDone = 0x00, kBindSetDylibOrdinalImm = 0x10, kBindSetDylibOrdinalUleb = 0x20,
                  kBindSetDylibSpecialImm = 0x30, kBindSetSymbolTrailingFlagsImm = 0x40,
                  kBindSetTypeImm = 0x50, kBindSetAddendSleb = 0x60,
                  kBindSetSegmentAndOffsetUleb = 0x70, kBindAddAddrUleb = 0x80, kBindDoBind = 0x90,
                  kBindDoBindAddAddrUleb = 0xA0, kBindDoBindAddAddrImmScaled = 0xB0,
                  kBindDoBindUlebTimesSkippingUleb = 0xC0, kBindThreaded = 0xD0;
constexpr uint8_t kTypePointer = 1;
constexpr uint8_t kBindFlagWeakImport = 0x1;
// Special library ordinals.
constexpr int kOrdinalSelf = 0, kOrdinalMainExecutable = -1, kOrdinalFlatLookup = -2,
              kOrdinalWeakLookup = -3;

// Export trie flags.
constexpr uint64_t kExportKindMask = 0x03, kExportKindRegular = 0x00, kExportKindThreadLocal = 0x01,
                   kExportKindAbsolute = 0x02;
// These are separate bits above the two-bit kind, so they are tested on their own and not compared
// with the masked kind.
constexpr uint64_t kExportReexport = 0x08, kExportStubAndResolver = 0x10;

// Chained fixups.
constexpr uint16_t kChainedPtr64 = 2, kChainedPtr64Offset = 6;
// Marks a page without fixups; another value leads to the page's first fixup.
constexpr uint16_t kChainedPageStartNone = 0xFFFF;
// The import format fixes the record size: 4, 8 and 16 bytes respectively.
constexpr uint32_t kChainedImport = 1, kChainedImportAddend = 2, kChainedImportAddend64 = 3;

struct FatHeader {
    uint32_t magic, count;
};
struct FatArch {
    uint32_t cpuType, cpuSubtype, offset, size, align;
};
// Used with kFatMagic64, where offset and size take 64 bits each.
struct FatArch64 {
    uint32_t cpuType, cpuSubtype;
    uint64_t offset, size;
    uint32_t align, reserved;
};
struct Header64 {
    uint32_t magic, cpuType, cpuSubtype, fileType, commandCount, commandBytes, flags, reserved;
};
// The prefix shared by every load command. The size counts these 8 bytes too, so adding it to a
// command's position gives the next command.
struct LoadCommand {
    uint32_t cmd, size;
};
// A name that fills all 16 bytes has no terminating zero, so it must be read with a length limit.
// The same holds for the names in Section64.
struct Segment64 {
    uint32_t cmd, size;
    char name[16];
    uint64_t vmAddress, vmSize, fileOffset, fileSize;
    uint32_t maxProtection, initialProtection, sectionCount, flags;
};
struct Section64 {
    char name[16];
    char segmentName[16];
    uint64_t address, size;
    uint32_t offset, align, relocationOffset, relocationCount, flags, reserved1, reserved2,
        reserved3;
};
// The nameOffset field counts from the start of this command, not from the start of the file.
struct DylibCommand {
    uint32_t cmd, size, nameOffset, timestamp, currentVersion, compatibilityVersion;
};
struct DyldInfo {
    uint32_t cmd, size;
    uint32_t rebaseOffset, rebaseSize, bindOffset, bindSize, weakBindOffset, weakBindSize,
        lazyBindOffset, lazyBindSize, exportOffset, exportSize;
};
struct LinkeditData {
    uint32_t cmd, size, dataOffset, dataSize;
};
// The three offsets count from the start of this header, not from the start of the image.
struct ChainedFixupsHeader {
    uint32_t version, startsOffset, importsOffset, symbolsOffset, importsCount, importsFormat,
        symbolsFormat;
};
// The fields end at byte 22, where pageStart begins, but alignment pads sizeof to 24. Locating the
// array with sizeof would skip its first entry.
struct ChainedStartsInSegment {
    uint32_t size;
    uint16_t pageSize, pointerFormat;
    uint64_t segmentOffset;
    uint32_t maxValidPointer;
    uint16_t pageCount;
    // uint16_t pageStart[pageCount] follows
};

// The records must match the disk byte for byte, so a field change that alters one of these sizes
// stops the build.
static_assert(sizeof(Header64) == 32 && sizeof(Segment64) == 72 && sizeof(Section64) == 80 &&
                  sizeof(DylibCommand) == 24 && sizeof(DyldInfo) == 48 &&
                  sizeof(LinkeditData) == 16 && sizeof(FatArch) == 20 && sizeof(FatArch64) == 32,
              "on-disk record sizes");

}  // namespace macholoader::format
