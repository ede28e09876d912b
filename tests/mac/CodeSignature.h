// Reads a Mach-O file's slices and a slice's embedded code signature as the kernel checks it:
// LC_CODE_SIGNATURE names a SuperBlob in __LINKEDIT, whose CodeDirectory holds one SHA-256 per
// page of the slice's bytes below codeLimit. Every read is bounds-checked; a malformed file
// throws std::runtime_error. Signature fields are big-endian, Mach-O fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sha256.h"

namespace tolvanexa::codesign {

// Blob magics and the one slot an ad hoc signature fills.
inline constexpr uint32_t kSuperBlobMagic = 0xFADE0CC0;
inline constexpr uint32_t kCodeDirectoryMagic = 0xFADE0C02;
inline constexpr uint32_t kCodeDirectorySlot = 0;
// CodeDirectory flags and hash type.
inline constexpr uint32_t kFlagAdhoc = 0x2;
inline constexpr uint32_t kFlagLinkerSigned = 0x20000;
inline constexpr uint8_t kHashTypeSha256 = 2;
// The first CodeDirectory version with the executable segment's fields.
inline constexpr uint32_t kVersionWithExecSegment = 0x20400;

struct FatSlice {
    uint32_t cpuType, cpuSubtype;
    uint64_t offset, size;
    uint32_t alignLog2;
};

// The architecture table of a fat file (32-bit offsets, as lipo writes for small files).
std::vector<FatSlice> readFatSlices(const std::vector<uint8_t>& file);

struct CodeDirectory {
    uint32_t version, flags;
    uint32_t specialSlotCount, codeLimit;
    uint8_t hashSize, hashType, platform, pageSizeLog2;
    uint32_t scatterOffset, teamOffset;
    uint64_t codeLimit64, execSegmentBase, execSegmentLimit, execSegmentFlags;
    std::string identifier;
    std::vector<Sha256Digest> codeHashes;  // one per page, from page 0
};

struct SliceSignature {
    uint32_t dataOffset, dataSize;          // LC_CODE_SIGNATURE's range of the slice
    uint64_t textOffset, textSize;          // __TEXT's file range
    uint64_t linkeditOffset, linkeditSize;  // __LINKEDIT's file range
    std::vector<uint32_t> blobSlots;        // the SuperBlob's index, in order
    CodeDirectory directory;
};

// The signature of a thin 64-bit slice; nullopt if it has no LC_CODE_SIGNATURE.
std::optional<SliceSignature> readSignature(const uint8_t* slice, size_t size);

// The pages whose SHA-256, recomputed over the slice's bytes up to codeLimit (the last page
// short), differ from the directory's; empty when every page matches.
std::vector<size_t> mismatchedPages(const uint8_t* slice, size_t size,
                                    const CodeDirectory& directory);

}  // namespace tolvanexa::codesign
