/*
 * Turns parameter values into saved bytes and back by way of each float's bit pattern. Because
 * shifts pick the bytes, the layout does not depend on the machine's byte order. Only decoding
 * clamps.
 */
#include "StateChunk.h"

#include <cstdint>
#include <cstring>

namespace tolvanexa {

float restoredParameterValue(float value) {
    // A NaN fails both comparisons and so passes through.
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}

StateChunk encodeStateChunk(const ParameterArray& values) {
    StateChunk chunk{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        // The lowest byte goes first: 1.0f, bits 0x3f800000, is stored as 00 00 80 3f.
        for (std::size_t b = 0; b < 4; ++b)
            chunk[4 * i + b] = (unsigned char)(bits >> (8 * b));
    }
    return chunk;
}

std::optional<ParameterArray> decodeStateChunk(const void* data, std::size_t size) {
    if (!data || size < kStateChunkSize)
        return std::nullopt;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    ParameterArray values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= uint32_t(bytes[4 * i + b]) << (8 * b);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values[i] = restoredParameterValue(value);
    }
    return values;
}

}  // namespace tolvanexa
