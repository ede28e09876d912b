// SHA-256 (FIPS 180-4), for reading code signatures: their page hashes are SHA-256 digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvanexa::codesign {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(const uint8_t* data, size_t size);

}  // namespace tolvanexa::codesign
