// Files a loader must refuse with a message, never a crash: forged from the good fixture by
// truncating it, changing its architecture, breaking its load commands, wrapping it in fat
// headers, and flipping bytes at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ExportTrie.h"
#include "FixturePaths.h"
#include "Fixups.h"
#include "MachOFile.h"
#include "MachOFormat.h"
#include "macholoader/MachOImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixtures are built for this processor's slice; the other 64-bit architecture is foreign.
constexpr uint32_t kNative = macholoader::format::kCpuTypeNative;
constexpr uint32_t kForeign = kNative == macholoader::format::kCpuTypeX86_64
                                  ? macholoader::format::kCpuTypeArm64
                                  : macholoader::format::kCpuTypeX86_64;
const std::string kNativeName = macholoader::format::kNativeArchitecture;

// Spells a number as the expected messages do, without leading zeros: 7 gives 0x7.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

Bytes readFixture() {
    // A file that cannot be opened gives an empty vector, which the size check in SetUp catches.
    std::ifstream in(FixturePath("Fixture"), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the bytes because the offset may be unaligned. The caller must keep all four bytes inside
// the buffer, as nothing here checks it.
uint32_t get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void putBig32(Bytes& b, size_t at, uint32_t v) {
    // Fat headers are big-endian whereas the image's own fields are little-endian, so the value is
    // swapped before it is stored.
    put32(b, at, __builtin_bswap32(v));
}

// Offsets of the load commands, in order.
std::vector<size_t> commandOffsets(const Bytes& b) {
    std::vector<size_t> offsets;
    // The commands follow the 32-byte header, and each one's second word is its size, which leads
    // to the next. The sizes are taken as they stand, so this is for the undamaged image only.
    size_t at = 32;
    for (uint32_t i = 0, n = get32(b, 16); i < n; ++i) {
        offsets.push_back(at);
        at += get32(b, at + 4);
    }
    return offsets;
}
size_t firstCommand(const Bytes& b, uint32_t cmd) {
    for (size_t at : commandOffsets(b))
        if (get32(b, at) == cmd)
            return at;
    // The failure is recorded but the caller goes on with offset 0, the start of the file.
    ADD_FAILURE() << "no load command " << cmd;
    return 0;
}

// Parses and decodes as the loader does before it maps anything.
bool parses(const Bytes& b, std::string& error) {
    macholoader::MachOFile file;
    macholoader::Fixups fixups;
    // Cleared so that a message from an earlier call cannot pass for this one's.
    error.clear();
    // The order matters: DecodeFixups works on the file that ParseMachO has just filled in.
    if (!macholoader::ParseMachO(b.data(), b.size(), file, error) ||
        !macholoader::DecodeFixups(file, fixups, error))
        return false;
    uint64_t offset = 0;
    // The result is ignored, since a name that is not found is no refusal. The lookup is there to
    // walk the export data, damaged or not.
    macholoader::FindExport(file.exports, "_FixtureCatch", offset);
    return true;
}

// A fat file holding the given CPU types, each slice the good image.
Bytes fatFile(const Bytes& image, std::initializer_list<uint32_t> cpuTypes,
              uint32_t badOffset = 0) {
    // All entries point at one copy of the image, placed at 4096 to match the alignment of 2 to
    // the 12th they state. The table starts at 8 and takes 20 bytes an entry, so two entries end
    // at 48.
    const size_t sliceOffset = 4096;
    Bytes fat(sliceOffset, 0);
    putBig32(fat, 0, 0xCAFEBABE);
    putBig32(fat, 4, uint32_t(cpuTypes.size()));
    size_t at = 8;
    for (uint32_t cpu : cpuTypes) {
        putBig32(fat, at, cpu);
        // Zero stands for the true offset; any other value goes into every entry.
        putBig32(fat, at + 8, badOffset ? badOffset : uint32_t(sliceOffset));
        putBig32(fat, at + 12, uint32_t(image.size()));
        putBig32(fat, at + 16, 12);
        at += 20;
    }
    fat.insert(fat.end(), image.begin(), image.end());
    return fat;
}

class MalformedFile : public testing::Test {
protected:
    void SetUp() override {
        mGood = readFixture();
        ASSERT_GT(mGood.size(), 4096u);
        std::string error;
        // If the untouched image did not parse, the refusals in the tests below would prove
        // nothing.
        ASSERT_TRUE(parses(mGood, error)) << error;
    }
    void ExpectRefused(const Bytes& b, const std::string& expectedText) {
        std::string error;
        EXPECT_FALSE(parses(b, error));
        // The text must fit the damage, so a file refused for some other reason still fails the
        // test.
        EXPECT_NE(error.find(expectedText), std::string::npos)
            << "error \"" << error << "\" lacks \"" << expectedText << "\"";
    }
    // Left unchanged by the tests, which damage copies of it.
    Bytes mGood;
};

TEST_F(MalformedFile, EveryTruncationIsRefused) {
    // The short lengths fall on either side of the magic's 4 bytes and the header's 32; the last
    // one lacks a single byte.
    std::vector<size_t> lengths = {
        0, 3, 4, 31, 32, 33, 64, 500, mGood.size() / 2, mGood.size() - 1};
    // An odd step makes successive cuts fall at different alignments: 997, 1994, 2991 and so on.
    for (size_t n = 997; n < mGood.size(); n += 997)
        lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes truncated(mGood.begin(), mGood.begin() + long(n));
        std::string error;
        EXPECT_FALSE(parses(truncated, error)) << "length " << n;
        EXPECT_FALSE(error.empty()) << "length " << n;
    }
}

TEST_F(MalformedFile, WrongArchitecturesAreNamed) {
    // The offsets are those of header words: 0 the magic, 4 the CPU type, 12 the file type.
    // 0xCEFAEDFE is 0xFEEDFACE with its bytes reversed.
    struct Case {
        uint32_t offset, value;
        std::string text;
    } cases[] = {
        {4, kForeign, "CPU type " + hex(kForeign) + ", not " + kNativeName},
        {4, 7, "CPU type 0x7, not " + kNativeName},  // i386 in a 64-bit header
        {0, 0xFEEDFACE, "32-bit"},
        {0, 0xCEFAEDFE, "32-bit"},
        {0, 0x464C457F, "not a Mach-O image"},  // an ELF file
        {12, 2, "file type 2"},                 // an executable
    };
    for (const Case& c : cases) {
        Bytes b = mGood;
        put32(b, c.offset, c.value);
        ExpectRefused(b, c.text);
    }
}

TEST_F(MalformedFile, FatFilesYieldThisProcessorsSlice) {
    std::string error;
    // The foreign entry comes first, so the parser has to look beyond the start of the table.
    EXPECT_TRUE(parses(fatFile(mGood, {kForeign, kNative}), error)) << error;
    ExpectRefused(fatFile(mGood, {kForeign}),
                  "no " + kNativeName + " slice (CPU types: " + hex(kForeign) + ")");
    ExpectRefused(fatFile(mGood, {kNative}, 0x7FFFFFF0), "past the end of the file");
    Bytes shortTable = fatFile(mGood, {kNative});
    // At 20 bytes an entry this count claims a table of 2,000,000,000 bytes, far more than the
    // file holds.
    putBig32(shortTable, 4, 100000000);
    ExpectRefused(shortTable, "architecture table");
}

TEST_F(MalformedFile, BrokenLoadCommandsAreRefused) {
    const std::vector<size_t> commands = commandOffsets(mGood);
    ASSERT_GE(commands.size(), 3u);
    // Each case overwrites one 32-bit word of the good image. Those based on commands[0] need it
    // to be a segment command.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        const char* text;
    } cases[] = {
        {"size 0", commands[1] + 4, 0, "bad size"},
        {"size not a multiple of 8", commands[1] + 4, get32(mGood, commands[1] + 4) + 4,
         "bad size"},
        {"size past the commands", commands.back() + 4, 0x10000000, "bad size"},
        {"more commands than bytes", 16, 10000, "bad size"},
        {"commands past the file", 20, 0x7FFFFFFF, "load commands run past"},
        {"segment with too many sections", commands[0] + 64, 100000, "more sections"},
        {"segment past the file", commands[0] + 40, 0x40000000, "past the end of the file"},
        {"segment larger in the file than in memory", commands[0] + 48, 0xFFFFFF,
         "more file bytes"},
        {"unaligned segment", commands[0] + 24, 0x123, "unusable address range"},
        {"rebase table past the file", firstCommand(mGood, 0x80000022) + 8, 0x7FFFFFFF,
         "rebase data runs past"},
        {"export trie past the file", firstCommand(mGood, 0x80000022) + 44, 0x7FFFFFFF,
         "export data runs past"},
        {"library name outside its command", firstCommand(mGood, 0x0C) + 8, 4000, "no valid name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = mGood;
        put32(b, c.offset, c.value);
        ExpectRefused(b, c.text);
    }
}

TEST_F(MalformedFile, CorruptFixupTablesAreRefused) {
    const size_t info = firstCommand(mGood, 0x80000022);
    const uint32_t rebaseOffset = get32(mGood, info + 8);
    const uint32_t bindOffset = get32(mGood, info + 16);
    // Each sequence replaces the start of its table and the old opcodes stay behind it, so the
    // decoder has to stop within the new bytes to give the expected message.
    struct Case {
        const char* name;
        uint32_t at;
        std::vector<uint8_t> opcodes;
        const char* text;
    } cases[] = {
        {"rebase in a missing segment", rebaseOffset, {0x2F, 0x00}, "bad segment"},
        {"rebase past its segment",
         rebaseOffset,
         {0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x51},
         "outside segment"},
        {"rebase in the code", rebaseOffset, {0x20, 0x00, 0x51}, "not writable"},
        {"rebase of another type", rebaseOffset, {0x12}, "of type 2"},
        {"endless rebase",
         rebaseOffset,
         {0x22, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0x01, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         "more fixups than the image has slots"},
        {"unknown rebase opcode", rebaseOffset, {0xE0}, "unknown opcode"},
        {"bind before a symbol", bindOffset, {0x72, 0x00, 0x90}, "before naming a symbol"},
        {"bind from an absent library",
         bindOffset,
         {0x1F, 0x40, 'x', 0, 0x72, 0x00, 0x90},
         "library ordinal 15"},
        {"unterminated symbol", bindOffset, {0x40, 'x', 'x', 'x'}, "unterminated"},
        {"threaded binds", bindOffset, {0xD0}, "threaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = mGood;
        // Keeps the copy below inside the buffer.
        ASSERT_LE(c.at + c.opcodes.size(), b.size());
        std::copy(c.opcodes.begin(), c.opcodes.end(), b.begin() + c.at);
        // The name is a C string, so it is wrapped to compare the text and not the pointers. With
        // the old size, the bytes after the name could supply the zero that this case must lack.
        if (std::string(c.name) == "unterminated symbol") {
            // Make the table end right after the name: the size field of the bind table.
            put32(b, info + 20, uint32_t(c.opcodes.size()));
        }
        ExpectRefused(b, c.text);
    }
}

TEST_F(MalformedFile, RandomDamageToTheHeadersNeverCrashes) {
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(20261225);
    const size_t commandBytes = 32 + get32(mGood, 20);
    const size_t info = firstCommand(mGood, 0x80000022);
    // The load commands, and the rebase, bind and export data they point at.
    const std::vector<std::pair<size_t, size_t>> regions = {
        {0, commandBytes},
        {get32(mGood, info + 8), get32(mGood, info + 12)},
        {get32(mGood, info + 16), get32(mGood, info + 20)},
        {get32(mGood, info + 40), get32(mGood, info + 44)},
    };
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b = mGood;
        // The trials take the four regions in turn, 750 each. A region's length is a divisor
        // below, so it must not be zero.
        const auto& [start, length] = regions[size_t(trial) % regions.size()];
        // One to four bits are flipped, and two flips may hit the same bit and cancel out. A trial
        // that still parses is therefore no failure; only a refusal without a message is.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            b[start + random() % length] ^= uint8_t(1u << (random() % 8));
        std::string error;
        if (!parses(b, error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
        }
    }
    // Guards against damage that never reaches anything the parser checks.
    EXPECT_GT(refused, 0);
}

TEST(MachOImageOpen, ReportsFileErrorsWithThePath) {
    std::string error;
    EXPECT_EQ(macholoader::Image::Open("/nonexistent/Thing.component", error), nullptr);
    EXPECT_NE(error.find("cannot open /nonexistent/Thing.component"), std::string::npos) << error;

    const std::string path = testing::TempDir() + "/macholoader-truncated";
    const Bytes good = readFixture();
    // A third of the image can be opened and read but not parsed, so the error comes from the
    // parser. The stream is closed by the end of the statement, before Open.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size() / 3));
    EXPECT_EQ(macholoader::Image::Open(path, error), nullptr);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    std::remove(path.c_str());
}

}  // namespace
