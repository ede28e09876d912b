// The effect's saved state: the only code that reads or writes its bytes. Hosts keep them in
// sessions and presets, so the layout stays: each parameter's value as a little-endian 32-bit
// float, in index order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "Parameters.h"

namespace tolvanexa {

inline constexpr std::size_t kStateChunkSize = 4 * std::size_t(kNumberOfParameters);
using StateChunk = std::array<unsigned char, kStateChunkSize>;

// The values bit for bit, whatever they are.
StateChunk encodeStateChunk(const ParameterArray& values);

// Each value as restoredParameterValue takes it. Nothing for a null block or one shorter than
// a chunk; bytes past the chunk are not read.
std::optional<ParameterArray> decodeStateChunk(const void* data, std::size_t size);

// A value read back from a saved state: clamped to the normalised range 0..1, a NaN kept.
float restoredParameterValue(float value);

}  // namespace tolvanexa
