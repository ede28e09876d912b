/*
 * Converts the effect's settings to and from .fxp program files. parseFxpPreset() checks the
 * header, finds where the values start and in which byte order they are stored, then passes each
 * through restoredValue(). serialiseFxpPreset() writes just the opaque form, wrapping the bytes
 * from stateChunkOf() in a header. Problems with the bytes go through presetError(), and
 * readFxpPresetFile() adds the path to the message.
 */
#include "FxpPreset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "RenderError.h"

namespace tolvanexa::render {

namespace {

// Packs the first letter into the highest byte, so "CcnK" becomes 0x43636E4B, matching what
// readBigEndian() returns for those letters in a file. The array size of 5 admits exactly four
// letters and the terminator.
constexpr uint32_t fourCharacters(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kContainerMagic = fourCharacters("CcnK");
constexpr uint32_t kOpaqueProgram = fourCharacters("FPCh");
constexpr uint32_t kParameterProgram = fourCharacters("FxCk");
constexpr uint32_t kOpaqueBank = fourCharacters("FBCh");
constexpr uint32_t kParameterBank = fourCharacters("FxBk");
constexpr uint32_t kEffectVersion = 1;

// Byte offsets of the program header, the same for both program forms.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kByteSizeOffset = 4;
constexpr std::size_t kKindOffset = 8;
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kIdOffset = 16;
constexpr std::size_t kEffectVersionOffset = 20;
constexpr std::size_t kCountOffset = 24;
constexpr std::size_t kNameOffset = 28;
constexpr std::size_t kNameBytes = 28;
// The name field ends the header: 28 + 28 = 56. In the opaque form a 4-byte chunk size follows and
// the values start at 60; in the parameter form they start right at 56.
constexpr std::size_t kHeaderBytes = 56;
constexpr std::size_t kChunkBytes = 4 * kNumberOfParameters;

[[noreturn]] void presetError(const std::string& message) {
    throw RenderError(kExitPreset, message);
}

// Does no bounds check; callers must have made sure that four bytes exist at the offset.
uint32_t readBigEndian(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
           (uint32_t(bytes[offset + 2]) << 8) | uint32_t(bytes[offset + 3]);
}

void writeBigEndian(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Codes come from the file and may hold any bytes, so unprintable ones are shown as '?' in
// messages.
std::string characterCode(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// The effect's own rule when it restores a chunk: below 0 gives 0, above 1 gives 1.
float restoredValue(float value, int index) {
    // NaN has to be caught first: it compares false with everything and would pass both range
    // tests below. Infinities need no such test and end up as 0 or 1.
    if (std::isnan(value))
        presetError(std::string("preset value for ") + kParameterTable[index].name +
                    " is not a number");
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}

}  // namespace

ParameterSet parseFxpPreset(const std::vector<uint8_t>& bytes) {
    // This check makes all the fixed header reads below valid.
    if (bytes.size() < kHeaderBytes)
        presetError("too short to be a .fxp preset (" + std::to_string(bytes.size()) + " bytes)");
    if (readBigEndian(bytes, kMagicOffset) != kContainerMagic)
        presetError("not a .fxp preset (no 'CcnK' header)");
    const uint32_t kind = readBigEndian(bytes, kKindOffset);
    if (kind == kOpaqueBank || kind == kParameterBank)
        presetError("is a bank (.fxb); give a single program (.fxp)");
    if (kind != kOpaqueProgram && kind != kParameterProgram)
        presetError("unknown preset kind '" + characterCode(kind) + "'");
    const uint32_t id = readBigEndian(bytes, kIdOffset);
    if (id != kEffectUniqueId)
        presetError("preset is for another plug-in (id '" + characterCode(id) + "', not '" +
                    characterCode(kEffectUniqueId) + "')");

    // Tools disagree on byteSize and the count field of the opaque form, so neither is
    // trusted; only the bytes actually present are.
    std::size_t valuesOffset = kHeaderBytes;
    bool littleEndianValues = true;
    if (kind == kOpaqueProgram) {
        // Guards both the read of the chunk size and the subtraction further down, which would
        // wrap round on a shorter file.
        if (bytes.size() < kHeaderBytes + 4)
            presetError("preset ends before its chunk size");
        const uint32_t chunkSize = readBigEndian(bytes, kHeaderBytes);
        // A chunk larger than needed is accepted, and only its first 16 bytes are read.
        if (chunkSize < kChunkBytes)
            presetError("preset chunk holds " + std::to_string(chunkSize) +
                        " bytes, the effect's holds " + std::to_string(kChunkBytes));
        // Compares against the bytes left rather than adding to chunkSize, which comes from the
        // file and could overflow a 32-bit sum. A 76-byte file leaves 16, just enough for a chunk
        // of 16.
        if (bytes.size() - (kHeaderBytes + 4) < chunkSize)
            presetError("preset chunk is cut short");
        valuesOffset = kHeaderBytes + 4;
    } else {
        // Here the count does matter: each parameter is a separate big-endian float, so another
        // count means another layout.
        const uint32_t count = readBigEndian(bytes, kCountOffset);
        if (count != uint32_t(kNumberOfParameters))
            presetError("preset holds " + std::to_string(count) + " parameters, the effect has " +
                        std::to_string(kNumberOfParameters));
        if (bytes.size() < kHeaderBytes + kChunkBytes)
            presetError("preset parameters are cut short");
        littleEndianValues = false;
    }

    ParameterSet values{};
    for (int i = 0; i < kNumberOfParameters; ++i) {
        const std::size_t at = valuesOffset + 4 * std::size_t(i);
        const uint32_t bits =
            littleEndianValues ? (uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) |
                                  (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24))
                               : readBigEndian(bytes, at);
        values[std::size_t(i)] = restoredValue(floatFromBits(bits), i);
    }
    return values;
}

std::vector<uint8_t> stateChunkOf(const ParameterSet& values) {
    std::vector<uint8_t> chunk(kChunkBytes, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        // Shifting fixes the byte order whatever the machine's own: 0.5 has the bits 0x3F000000
        // and is stored as 00 00 00 3F.
        for (std::size_t b = 0; b < 4; ++b)
            chunk[4 * i + b] = uint8_t(bits >> (8 * b));
    }
    return chunk;
}

std::vector<uint8_t> serialiseFxpPreset(const ParameterSet& values, const std::string& name) {
    std::vector<uint8_t> bytes(kHeaderBytes + 4 + kChunkBytes, 0);
    writeBigEndian(bytes, kMagicOffset, kContainerMagic);
    // The size field leaves out the magic and itself, 8 bytes together, so a 76-byte file records
    // 68.
    writeBigEndian(bytes, kByteSizeOffset, uint32_t(bytes.size() - 8));
    writeBigEndian(bytes, kKindOffset, kOpaqueProgram);
    writeBigEndian(bytes, kVersionOffset, 1);
    writeBigEndian(bytes, kIdOffset, kEffectUniqueId);
    writeBigEndian(bytes, kEffectVersionOffset, kEffectVersion);
    writeBigEndian(bytes, kCountOffset, 1);
    // Copies at most 27 bytes, so the last byte of the field stays 0 from the vector's initial
    // fill and the name is always terminated.
    std::memcpy(&bytes[kNameOffset], name.data(), std::min(name.size(), kNameBytes - 1));
    writeBigEndian(bytes, kHeaderBytes, uint32_t(kChunkBytes));
    const std::vector<uint8_t> chunk = stateChunkOf(values);
    std::copy(chunk.begin(), chunk.end(), bytes.begin() + std::ptrdiff_t(kHeaderBytes + 4));
    return bytes;
}

ParameterSet readFxpPresetFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        presetError("cannot read preset '" + path + "': " + std::strerror(errno));
    // A preset is 76 bytes; anything far larger is not one and is not read whole.
    constexpr std::size_t kLargestAccepted = 1 << 16;
    std::vector<uint8_t> bytes;
    char byte;
    // Stops one byte past the limit, which is enough to tell a file that is too large from one of
    // exactly 65536 bytes.
    while (bytes.size() <= kLargestAccepted && file.get(byte))
        bytes.push_back(uint8_t(byte));
    if (bytes.size() > kLargestAccepted)
        presetError("'" + path + "' is too large to be a .fxp preset");
    try {
        return parseFxpPreset(bytes);
    } catch (const RenderError& error) {
        // Throws a new error with the path in front; the exit code is again kExitPreset.
        presetError("'" + path + "': " + error.what());
    }
}

}  // namespace tolvanexa::render
