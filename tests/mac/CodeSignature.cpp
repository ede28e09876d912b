/*
 * Finds the slices of a fat Mach-O file, reads the code signature of a slice, and hashes its pages
 * again to compare them with the signed ones. A caller passes the bytes of one slice from
 * readFatSlices to readSignature, then the same bytes and the resulting directory to
 * mismatchedPages. Offsets inside a slice count from its own start, not from that of the fat file.
 * Each nested structure is read through a range cut from the one around it, and a read outside its
 * range throws std::runtime_error. Fat header and signature blobs are big-endian, while Mach-O
 * header and load commands are read as they lie in memory.
 */
#include "CodeSignature.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "ByteReader.h"
#include "MachOFormat.h"

namespace tolvanexa::codesign {

namespace {

namespace format = macholoader::format;
using macholoader::ByteReader;

[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error("malformed Mach-O file: " + what);
}

// The record keeps the byte order of the file; what only names the structure in the error message.
template <typename T>
T readRecord(const ByteReader& bytes, uint64_t offset, const char* what) {
    T value{};
    if (!bytes.Read(offset, value))
        malformed(std::string(what) + " runs past its range");
    return value;
}

// A big-endian field of a signature blob.
template <typename T>
T readBig(const ByteReader& bytes, uint64_t offset, const char* what) {
    const auto raw = readRecord<T>(bytes, offset, what);
    T value = 0;
    // Built byte by byte from the lowest address, so the result does not depend on the host's byte
    // order: 00 00 01 00 gives 256.
    for (size_t i = 0; i < sizeof(T); ++i)
        value = T(value << 8 | reinterpret_cast<const uint8_t*>(&raw)[i]);
    return value;
}

ByteReader subRange(const ByteReader& bytes, uint64_t offset, uint64_t length, const char* what) {
    ByteReader out;
    if (!bytes.Sub(offset, length, out))
        malformed(std::string(what) + " runs past its range");
    return out;
}

// The CodeDirectory blob: a fixed header that grew with its version, the identifier, then the
// special slots' hashes just below hashOffset and the code pages' hashes from it.
CodeDirectory readCodeDirectory(const ByteReader& blob) {
    CodeDirectory directory{};
    if (readBig<uint32_t>(blob, 0, "the CodeDirectory") != kCodeDirectoryMagic)
        malformed("the CodeDirectory slot holds no CodeDirectory");
    // The caller passes everything up to the end of the SuperBlob. Cutting it to the blob's own
    // length makes the offsets below answer to that length.
    const ByteReader bytes =
        subRange(blob, 0, readBig<uint32_t>(blob, 4, "the CodeDirectory"), "the CodeDirectory");
    directory.version = readBig<uint32_t>(bytes, 8, "the CodeDirectory header");
    directory.flags = readBig<uint32_t>(bytes, 12, "the CodeDirectory header");
    const uint32_t hashOffset = readBig<uint32_t>(bytes, 16, "the CodeDirectory header");
    const uint32_t identifierOffset = readBig<uint32_t>(bytes, 20, "the CodeDirectory header");
    directory.specialSlotCount = readBig<uint32_t>(bytes, 24, "the CodeDirectory header");
    const uint32_t codeSlotCount = readBig<uint32_t>(bytes, 28, "the CodeDirectory header");
    directory.codeLimit = readBig<uint32_t>(bytes, 32, "the CodeDirectory header");
    directory.hashSize = readBig<uint8_t>(bytes, 36, "the CodeDirectory header");
    directory.hashType = readBig<uint8_t>(bytes, 37, "the CodeDirectory header");
    directory.platform = readBig<uint8_t>(bytes, 38, "the CodeDirectory header");
    directory.pageSizeLog2 = readBig<uint8_t>(bytes, 39, "the CodeDirectory header");
    // Each version added fields behind the older ones, and an older directory has other content at
    // those places. Version 0x20200, for example, reads the fields at 44 and 48 but not the one at
    // 56; fields not read keep their initial values.
    if (directory.version >= 0x20100)
        directory.scatterOffset = readBig<uint32_t>(bytes, 44, "the CodeDirectory header");
    if (directory.version >= 0x20200)
        directory.teamOffset = readBig<uint32_t>(bytes, 48, "the CodeDirectory header");
    if (directory.version >= 0x20300)
        directory.codeLimit64 = readBig<uint64_t>(bytes, 56, "the CodeDirectory header");
    if (directory.version >= kVersionWithExecSegment) {
        directory.execSegmentBase = readBig<uint64_t>(bytes, 64, "the CodeDirectory header");
        directory.execSegmentLimit = readBig<uint64_t>(bytes, 72, "the CodeDirectory header");
        directory.execSegmentFlags = readBig<uint64_t>(bytes, 80, "the CodeDirectory header");
    }

    std::string_view identifier;
    if (!bytes.ReadString(identifierOffset, identifier))
        malformed("the identifier is not a string inside the CodeDirectory");
    directory.identifier = std::string(identifier);

    // The copies below step by the size of a digest, so another hash size would put each page's
    // hash at the wrong place.
    if (directory.hashSize != sizeof(Sha256Digest))
        malformed("the hashes are not SHA-256 sized");
    // The special slots grow down from hashOffset: seven of 32 bytes need it to be at least 224.
    // The product is taken in 64 bits so that a large count cannot wrap.
    if (uint64_t(directory.specialSlotCount) * directory.hashSize > hashOffset)
        malformed("the special slots run below the CodeDirectory");
    // Checked before the resize, so a count that the blob cannot hold is refused before memory is
    // set aside for it.
    const ByteReader hashes =
        subRange(bytes, hashOffset, uint64_t(codeSlotCount) * directory.hashSize, "the code slots");
    directory.codeHashes.resize(codeSlotCount);
    for (uint32_t page = 0; page < codeSlotCount; ++page)
        std::memcpy(directory.codeHashes[page].data(), hashes.data() + page * sizeof(Sha256Digest),
                    sizeof(Sha256Digest));
    return directory;
}

}  // namespace

std::vector<FatSlice> readFatSlices(const std::vector<uint8_t>& file) {
    const ByteReader bytes(file.data(), file.size());
    if (readBig<uint32_t>(bytes, 0, "the fat header") != format::kFatMagic)
        malformed("not a fat file with 32-bit offsets");
    const uint32_t count = readBig<uint32_t>(bytes, 4, "the fat header");
    std::vector<FatSlice> slices;
    for (uint32_t i = 0; i < count; ++i) {
        // The table follows the 8-byte header in entries of 20 bytes, so the second one starts at
        // 28.
        const uint64_t at = sizeof(format::FatHeader) + uint64_t(i) * sizeof(format::FatArch);
        FatSlice slice{};
        slice.cpuType = readBig<uint32_t>(bytes, at, "the fat architecture table");
        slice.cpuSubtype = readBig<uint32_t>(bytes, at + 4, "the fat architecture table");
        slice.offset = readBig<uint32_t>(bytes, at + 8, "the fat architecture table");
        slice.size = readBig<uint32_t>(bytes, at + 12, "the fat architecture table");
        slice.alignLog2 = readBig<uint32_t>(bytes, at + 16, "the fat architecture table");
        // Called only for its check: a slice that leaves the file throws here, and the range
        // itself is dropped.
        subRange(bytes, slice.offset, slice.size, "a fat slice");
        slices.push_back(slice);
    }
    return slices;
}

// An unsigned slice gives nullopt, while a malformed one throws, so a caller can tell the two
// apart.
std::optional<SliceSignature> readSignature(const uint8_t* slice, size_t size) {
    const ByteReader image(slice, size);
    const auto header = readRecord<format::Header64>(image, 0, "the Mach-O header");
    if (header.magic != format::kMagic64)
        malformed("not a 64-bit Mach-O slice");

    SliceSignature signature{};
    bool hasSignature = false, haveText = false, haveLinkedit = false;
    // Commands are confined to the size the header states, so none can reach into the contents
    // behind them.
    const ByteReader commands =
        subRange(image, sizeof header, header.commandBytes, "the load commands");
    uint64_t at = 0;
    for (uint32_t i = 0; i < header.commandCount; ++i) {
        const auto command = readRecord<format::LoadCommand>(commands, at, "a load command");
        // The size covers the command's own header, so a smaller one is impossible; a size of zero
        // would also leave the walk standing on the same command.
        if (command.size < sizeof command)
            malformed("a load command shorter than its header");
        const ByteReader body = subRange(commands, at, command.size, "a load command");
        if (command.cmd == format::kCmdSegment64) {
            const auto segment = readRecord<format::Segment64>(body, 0, "LC_SEGMENT_64");
            // A name that fills the whole field has no terminator, so the length is capped at the
            // field's size.
            const std::string name(segment.name, strnlen(segment.name, sizeof segment.name));
            if (name == "__TEXT") {
                haveText = true;
                signature.textOffset = segment.fileOffset;
                signature.textSize = segment.fileSize;
            } else if (name == "__LINKEDIT") {
                haveLinkedit = true;
                signature.linkeditOffset = segment.fileOffset;
                signature.linkeditSize = segment.fileSize;
            }
        } else if (command.cmd == format::kCmdCodeSignature) {
            const auto data = readRecord<format::LinkeditData>(body, 0, "LC_CODE_SIGNATURE");
            hasSignature = true;
            signature.dataOffset = data.dataOffset;
            signature.dataSize = data.dataSize;
        }
        // Steps by the stated size, which also passes over the commands not handled here.
        at += command.size;
    }
    if (!hasSignature)
        return std::nullopt;
    // Asked of signed slices only, since the offsets and sizes of both segments are part of the
    // result.
    if (!haveText || !haveLinkedit)
        malformed("a signed slice without __TEXT or __LINKEDIT");

    // The SuperBlob: magic, length, then an index of (slot, offset) pairs into itself.
    const ByteReader area =
        subRange(image, signature.dataOffset, signature.dataSize, "the code signature");
    if (readBig<uint32_t>(area, 0, "the SuperBlob") != kSuperBlobMagic)
        malformed("the code signature is no SuperBlob");
    // The area reserved in the file may be larger than the SuperBlob, so the range is cut to the
    // blob's stated length.
    const ByteReader superBlob =
        subRange(area, 0, readBig<uint32_t>(area, 4, "the SuperBlob"), "the SuperBlob");
    const uint32_t blobCount = readBig<uint32_t>(superBlob, 8, "the SuperBlob");
    bool haveDirectory = false;
    for (uint32_t i = 0; i < blobCount; ++i) {
        // Magic, length and count take 12 bytes and each pair 8, so the third pair starts at 28.
        const uint64_t entry = 12 + uint64_t(i) * 8;
        const uint32_t slot = readBig<uint32_t>(superBlob, entry, "the SuperBlob index");
        const uint32_t offset = readBig<uint32_t>(superBlob, entry + 4, "the SuperBlob index");
        // Every slot is recorded in index order, repeated ones too, but only the first
        // CodeDirectory entry is parsed.
        signature.blobSlots.push_back(slot);
        if (slot == kCodeDirectorySlot && !haveDirectory) {
            // Has to come before the subtraction below, which would wrap around for an offset past
            // the end.
            if (offset > superBlob.size())
                malformed("the CodeDirectory lies past the SuperBlob");
            const ByteReader blob =
                subRange(superBlob, offset, superBlob.size() - offset, "the CodeDirectory");
            signature.directory = readCodeDirectory(blob);
            haveDirectory = true;
        }
    }
    if (!haveDirectory)
        malformed("the code signature holds no CodeDirectory");
    return signature;
}

std::vector<size_t> mismatchedPages(const uint8_t* slice, size_t size,
                                    const CodeDirectory& directory) {
    // Keeps the hashing below inside the slice, since no page is read beyond codeLimit.
    if (directory.codeLimit > size)
        malformed("codeLimit lies past the end of the slice");
    // Bounds the shift below; the largest page accepted is 1 MiB.
    if (directory.pageSizeLog2 == 0 || directory.pageSizeLog2 > 20)
        malformed("the CodeDirectory's page size is not a page");
    const size_t pageSize = size_t(1) << directory.pageSizeLog2;
    // Rounds up, so a partly filled last page counts: a codeLimit of 10000 with pages of 4096
    // gives 3.
    const size_t pages = (size_t(directory.codeLimit) + pageSize - 1) / pageSize;
    std::vector<size_t> mismatched;
    // Runs to the larger of the two counts, so that a surplus on either side is reported too.
    for (size_t page = 0; page < std::max(pages, directory.codeHashes.size()); ++page) {
        if (page >= pages || page >= directory.codeHashes.size()) {
            mismatched.push_back(page);  // a page without its hash, or a hash without a page
            continue;
        }
        const size_t begin = page * pageSize;
        // The last page is hashed only up to codeLimit, without padding: in the example above it
        // covers bytes 8192 to 10000, which is 1808 bytes.
        const size_t end = std::min<size_t>(begin + pageSize, directory.codeLimit);
        if (sha256(slice + begin, end - begin) != directory.codeHashes[page])
            mismatched.push_back(page);
    }
    return mismatched;
}

}  // namespace tolvanexa::codesign
