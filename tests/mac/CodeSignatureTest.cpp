// The bundle's fat executable and its arm64 slice's ad hoc signature, read with our own reader
// (CodeSignature.h) and our own SHA-256: each slice where a Mac looks for it, and every page
// hash of the arm64 slice recomputed over its bytes, as the kernel does when it maps a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CodeSignature.h"
#include "MachOFormat.h"
#include "Sha256.h"

namespace {

using namespace tolvanexa::codesign;
using macholoader::format::kCpuTypeArm64;
using macholoader::format::kCpuTypeX86_64;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const Sha256Digest& digest) {
    std::string text;
    char byte[3];
    for (uint8_t b : digest) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

TEST(Sha256Test, GivesThePublishedDigests) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the last block, so the padding takes one more.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mn"
         "opqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Whole blocks only (15625 of them), the padding a block of its own.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
        EXPECT_EQ(Hex(sha256(bytes, c.message.size())), c.digest) << c.message.size() << " bytes";
    }
}

class BundleExecutable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sFile = new Bytes(
            ReadFile(std::string(TOLVANEXA_MAC_BUNDLE) + "/Contents/MacOS/TolvanexaMono"));
    }
    static void TearDownTestSuite() {
        delete sFile;
        sFile = nullptr;
    }

    // The bytes of the slice of the given CPU type.
    static Bytes Slice(uint32_t cpuType) {
        for (const FatSlice& slice : readFatSlices(*sFile))
            if (slice.cpuType == cpuType)
                return Bytes(sFile->begin() + long(slice.offset),
                             sFile->begin() + long(slice.offset + slice.size));
        ADD_FAILURE() << "no slice of CPU type " << cpuType;
        return {};
    }

    static Bytes* sFile;
};
Bytes* BundleExecutable::sFile = nullptr;

// One slice per platform the 'thng' resource registers (BundleMetadataTest.cpp), each where its
// architecture's pages start: 4 KiB on x86_64, 16 KiB on arm64.
TEST_F(BundleExecutable, HoldsAnX86_64AndAnArm64Slice) {
    const std::vector<FatSlice> slices = readFatSlices(*sFile);
    ASSERT_EQ(slices.size(), 2u);
    const struct {
        uint32_t cpuType, cpuSubtype, alignLog2;
    } expected[] = {{kCpuTypeX86_64, 3, 12}, {kCpuTypeArm64, 0, 14}};
    uint64_t end = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        EXPECT_EQ(slices[i].cpuType, expected[i].cpuType) << i;
        EXPECT_EQ(slices[i].cpuSubtype, expected[i].cpuSubtype) << i;
        EXPECT_EQ(slices[i].alignLog2, expected[i].alignLog2) << i;
        EXPECT_EQ(slices[i].offset % (uint64_t(1) << slices[i].alignLog2), 0u) << i;
        EXPECT_GE(slices[i].offset, end) << "slices overlap";
        end = slices[i].offset + slices[i].size;
        // The slice's own header names the same processor.
        macholoader::format::Header64 header{};
        ASSERT_LE(slices[i].offset + sizeof header, sFile->size());
        std::memcpy(&header, sFile->data() + slices[i].offset, sizeof header);
        EXPECT_EQ(header.magic, macholoader::format::kMagic64) << i;
        EXPECT_EQ(header.cpuType, expected[i].cpuType) << i;
        EXPECT_EQ(header.fileType, macholoader::format::kFileTypeBundle) << i;
    }
    EXPECT_EQ(end, sFile->size());
}

// Intel Macs and Rosetta run unsigned x86_64 code; the slice stays as it was built.
TEST_F(BundleExecutable, LeavesTheX86_64SliceUnsigned) {
    const Bytes slice = Slice(kCpuTypeX86_64);
    ASSERT_FALSE(slice.empty());
    EXPECT_FALSE(readSignature(slice.data(), slice.size()).has_value());
}

TEST_F(BundleExecutable, SignsTheArm64SliceAdHocOverEveryPage) {
    const Bytes slice = Slice(kCpuTypeArm64);
    ASSERT_FALSE(slice.empty());
    const auto signature = readSignature(slice.data(), slice.size());
    ASSERT_TRUE(signature.has_value()) << "no LC_CODE_SIGNATURE";

    // The signature is the slice's last bytes, inside __LINKEDIT, 16-byte aligned.
    EXPECT_EQ(signature->dataOffset % 16, 0u);
    EXPECT_EQ(uint64_t(signature->dataOffset) + signature->dataSize, slice.size());
    EXPECT_GE(signature->dataOffset, signature->linkeditOffset);
    EXPECT_EQ(signature->linkeditOffset + signature->linkeditSize, slice.size());
    // Ad hoc: a CodeDirectory alone, no requirements, entitlements or CMS signature.
    EXPECT_EQ(signature->blobSlots, std::vector<uint32_t>{kCodeDirectorySlot});

    const CodeDirectory& directory = signature->directory;
    EXPECT_GE(directory.version, kVersionWithExecSegment);
    EXPECT_EQ(directory.flags, kFlagAdhoc | kFlagLinkerSigned);
    EXPECT_EQ(directory.hashType, kHashTypeSha256);
    EXPECT_EQ(directory.pageSizeLog2, 12);  // 4 KiB pages, as the kernel checks them
    EXPECT_EQ(directory.platform, 0);
    EXPECT_EQ(directory.identifier, "TolvanexaMono");
    EXPECT_EQ(directory.specialSlotCount, 0u);  // no Info.plist or resources bound
    EXPECT_EQ(directory.scatterOffset, 0u);
    EXPECT_EQ(directory.teamOffset, 0u);  // no team: no identity
    // Every byte before the signature is hashed.
    EXPECT_EQ(directory.codeLimit, signature->dataOffset);
    EXPECT_EQ(directory.codeLimit64, 0u);
    EXPECT_EQ(directory.codeHashes.size(), (directory.codeLimit + 4095) / 4096);
    // The executable segment is __TEXT; a bundle is no main executable (flags 0).
    EXPECT_EQ(directory.execSegmentBase, signature->textOffset);
    EXPECT_EQ(directory.execSegmentLimit, signature->textSize);
    EXPECT_EQ(directory.execSegmentFlags, 0u);

    EXPECT_EQ(mismatchedPages(slice.data(), slice.size(), directory), std::vector<size_t>{});
}

// The check sees one changed byte, in the first page, a middle one or the short last one.
TEST_F(BundleExecutable, FindsTheOnePageAChangedByteBreaks) {
    const Bytes slice = Slice(kCpuTypeArm64);
    const auto signature = readSignature(slice.data(), slice.size());
    ASSERT_TRUE(signature.has_value());
    const CodeDirectory& directory = signature->directory;
    ASSERT_GT(directory.codeLimit, 3 * 4096u);
    for (const size_t offset :
         {size_t(0), size_t(2 * 4096 + 100), size_t(directory.codeLimit - 1)}) {
        Bytes changed = slice;
        changed[offset] ^= 0x01;
        EXPECT_EQ(mismatchedPages(changed.data(), changed.size(), directory),
                  std::vector<size_t>{offset / 4096})
            << "byte " << offset;
    }
}

}  // namespace
