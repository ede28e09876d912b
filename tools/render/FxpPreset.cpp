/*
 * Turns the four settings into the bytes of a VST program file and back. Reading runs from a path
 * to a byte vector to parseFxpPreset, which checks the header, picks one of two body layouts and
 * looks for NaN last, when both layouts have met in one array. Writing builds only the opaque
 * form, in memory, and leaves storing it to the caller. Bad input surfaces as a RenderError with
 * kExitPreset, and the file reader puts the path in front of the parser's message.
 */
#include "FxpPreset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "FourCharCode.h"
#include "RenderError.h"
#include "StateChunk.h"

namespace tolvanexa::render {

namespace {

constexpr uint32_t kContainerMagic = fourCharCode("CcnK");
constexpr uint32_t kOpaqueProgram = fourCharCode("FPCh");
constexpr uint32_t kParameterProgram = fourCharCode("FxCk");
constexpr uint32_t kOpaqueBank = fourCharCode("FBCh");
constexpr uint32_t kParameterBank = fourCharCode("FxBk");
constexpr uint32_t kEffectVersion = 1;

// Byte offsets of the program header, the same for both program forms.
constexpr std::size_t kMagicOffset = 0;
// The size stored here counts the bytes that follow this field, so it is the file's size less 8.
constexpr std::size_t kByteSizeOffset = 4;
constexpr std::size_t kKindOffset = 8;
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kIdOffset = 16;
constexpr std::size_t kEffectVersionOffset = 20;
constexpr std::size_t kCountOffset = 24;
constexpr std::size_t kNameOffset = 28;
constexpr std::size_t kNameBytes = 28;
// The name field ends here (28 + 28), and the body begins: the values themselves in the plain
// form, or a 4-byte chunk size and then the chunk in the opaque form.
constexpr std::size_t kHeaderBytes = 56;
// The plain form holds one big-endian float per parameter, as many bytes as the chunk.
constexpr std::size_t kChunkBytes = kStateChunkSize;

[[noreturn]] void presetError(const std::string& message) {
    throw RenderError(kExitPreset, message);
}

// Does no bounds check, so the caller must know that offset + 4 bytes exist. Each byte is widened
// to uint32_t before its shift, because a plain uint8_t would promote to int and shifting by 24
// could reach the sign bit.
uint32_t readBigEndian(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
           (uint32_t(bytes[offset + 2]) << 8) | uint32_t(bytes[offset + 3]);
}

// Overwrites four bytes in place, the most significant first, so the vector must already have its
// full size.
void writeBigEndian(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Copying the bits avoids reading an integer through a float pointer, which the language leaves
// undefined.
float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bytes outside printable ASCII become '?', so a code from a damaged file cannot put control
// characters into an error message.
std::string characterCode(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// The effect keeps a NaN it restores; a preset this program runs on may not hold one.
void refuseNaN(const ParameterArray& values) {
    for (int i = 0; i < kNumberOfParameters; ++i)
        if (std::isnan(values[std::size_t(i)]))
            presetError(std::string("preset value for ") + kParameterTable[i].name +
                        " is not a number");
}

}  // namespace

ParameterArray parseFxpPreset(const std::vector<uint8_t>& bytes) {
    // Every header read below depends on this check, since readBigEndian does not test its offset.
    if (bytes.size() < kHeaderBytes)
        presetError("too short to be a .fxp preset (" + std::to_string(bytes.size()) + " bytes)");
    if (readBigEndian(bytes, kMagicOffset) != kContainerMagic)
        presetError("not a .fxp preset (no 'CcnK' header)");
    const uint32_t kind = readBigEndian(bytes, kKindOffset);
    // Banks start with the same magic as programs and so get this far; testing them before the
    // unknown kinds gives a message that says what to do.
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
    ParameterArray values{};
    if (kind == kOpaqueProgram) {
        if (bytes.size() < kHeaderBytes + 4)
            presetError("preset ends before its chunk size");
        const uint32_t chunkSize = readBigEndian(bytes, kHeaderBytes);
        // Only a smaller chunk is refused; a longer one goes to the decoder with its full length.
        if (chunkSize < kChunkBytes)
            presetError("preset chunk holds " + std::to_string(chunkSize) +
                        " bytes, the effect's holds " + std::to_string(kChunkBytes));
        // The size is known to be at least 60 here, so the subtraction cannot wrap, whereas adding
        // a huge chunkSize to the offset could where size_t has 32 bits. A 76-byte file leaves 76
        // - 60 = 16 bytes for the chunk.
        if (bytes.size() - (kHeaderBytes + 4) < chunkSize)
            presetError("preset chunk is cut short");
        values = *decodeStateChunk(bytes.data() + kHeaderBytes + 4, chunkSize);
    } else {
        const uint32_t count = readBigEndian(bytes, kCountOffset);
        if (count != uint32_t(kNumberOfParameters))
            presetError("preset holds " + std::to_string(count) + " parameters, the effect has " +
                        std::to_string(kNumberOfParameters));
        if (bytes.size() < kHeaderBytes + kChunkBytes)
            presetError("preset parameters are cut short");
        // No size word precedes the values in this form, so they start at bytes 56, 60, 64 and 68.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] =
                restoredParameterValue(floatFromBits(readBigEndian(bytes, kHeaderBytes + 4 * i)));
    }
    refuseNaN(values);
    return values;
}

std::vector<uint8_t> serialiseFxpPreset(const ParameterArray& values, const std::string& name) {
    // The zero fill matters: it supplies the padding and the terminator of the name. The size is
    // 56 + 4 + 16 = 76 bytes.
    std::vector<uint8_t> bytes(kHeaderBytes + 4 + kChunkBytes, 0);
    writeBigEndian(bytes, kMagicOffset, kContainerMagic);
    writeBigEndian(bytes, kByteSizeOffset, uint32_t(bytes.size() - 8));
    writeBigEndian(bytes, kKindOffset, kOpaqueProgram);
    writeBigEndian(bytes, kVersionOffset, 1);
    writeBigEndian(bytes, kIdOffset, kEffectUniqueId);
    writeBigEndian(bytes, kEffectVersionOffset, kEffectVersion);
    // parseFxpPreset compares this field with the number of parameters only in the plain form, so
    // a 1 here does not stop the file from being read back.
    writeBigEndian(bytes, kCountOffset, 1);
    // At most 27 bytes are copied, which leaves the last of the 28 at zero however long the name
    // is.
    std::memcpy(&bytes[kNameOffset], name.data(), std::min(name.size(), kNameBytes - 1));
    writeBigEndian(bytes, kHeaderBytes, uint32_t(kChunkBytes));
    const StateChunk chunk = encodeStateChunk(values);
    std::copy(chunk.begin(), chunk.end(), bytes.begin() + std::ptrdiff_t(kHeaderBytes + 4));
    return bytes;
}

ParameterArray readFxpPresetFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        presetError("cannot read preset '" + path + "': " + std::strerror(errno));
    // A preset is 76 bytes; anything far larger is not one and is not read whole.
    constexpr std::size_t kLargestAccepted = 1 << 16;
    std::vector<uint8_t> bytes;
    char byte;
    // Stops one byte past the limit, which is enough to tell a file of exactly 65536 bytes from a
    // larger one.
    while (bytes.size() <= kLargestAccepted && file.get(byte))
        bytes.push_back(uint8_t(byte));
    if (bytes.size() > kLargestAccepted)
        presetError("'" + path + "' is too large to be a .fxp preset");
    // The parser sees only bytes, so the path is added here. The error thrown inside the handler
    // is not caught again by this try.
    try {
        return parseFxpPreset(bytes);
    } catch (const RenderError& error) {
        presetError("'" + path + "': " + error.what());
    }
}

}  // namespace tolvanexa::render
