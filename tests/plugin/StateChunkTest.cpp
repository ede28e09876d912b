// The saved state's bytes: what hosts have stored in sessions and presets must read back the
// same way, so the layout and the restore rule are pinned here byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "StateChunk.h"

namespace {

using tolvanexa::decodeStateChunk;
using tolvanexa::encodeStateChunk;
using tolvanexa::ParameterArray;
using tolvanexa::StateChunk;

// A chunk holding the same 32-bit pattern for every value, little-endian.
StateChunk chunkOfBits(uint32_t bits) {
    StateChunk chunk{};
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = (unsigned char)(bits >> (8 * (i % 4)));
    return chunk;
}

TEST(StateChunk, HoldsEachValueBitForBitAsLittleEndianInIndexOrder) {
    const StateChunk nanChunk = chunkOfBits(0x7FC00001u);
    const auto nanWithPayload = decodeStateChunk(nanChunk.data(), nanChunk.size());
    ASSERT_TRUE(nanWithPayload.has_value());
    const ParameterArray values = {1.0f, 0.5f, -0.0f, (*nanWithPayload)[0]};
    const StateChunk expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F,
                                 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0xC0, 0x7F};
    EXPECT_EQ(encodeStateChunk(values), expected);
    // Out-of-range values are saved as they are; only restoring clamps.
    ParameterArray twos;
    twos.fill(2.0f);
    EXPECT_EQ(encodeStateChunk(twos), chunkOfBits(0x40000000u));
}

TEST(StateChunk, RestoresClampedToTheRangeWithANaNKept) {
    const struct {
        uint32_t saved, restored;
    } kCases[] = {
        {0x3E99999Au, 0x3E99999Au},  // 0.3
        {0xBE800000u, 0x00000000u},  // -0.25 gives 0
        {0x40000000u, 0x3F800000u},  // 2 gives 1
        {0x7F800000u, 0x3F800000u},  // +inf gives 1
        {0xFF800000u, 0x00000000u},  // -inf gives 0
        {0x80000000u, 0x80000000u},  // -0 is not below 0
        {0x00000001u, 0x00000001u},  // the smallest subnormal
        {0xFFC00005u, 0xFFC00005u},  // a NaN, its sign and payload kept
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "saved bits 0x" << std::hex << c.saved);
        const StateChunk saved = chunkOfBits(c.saved);
        const auto restored = decodeStateChunk(saved.data(), saved.size());
        ASSERT_TRUE(restored.has_value());
        EXPECT_EQ(encodeStateChunk(*restored), chunkOfBits(c.restored));
    }
}

TEST(StateChunk, ANullOrShortBlockGivesNothingAndLongerOnesReadTheChunkAlone) {
    const StateChunk chunk = encodeStateChunk({0.1f, 0.2f, 0.3f, 0.4f});
    std::vector<unsigned char> block(chunk.size() + 4, 0xFF);
    std::memcpy(block.data(), chunk.data(), chunk.size());
    EXPECT_FALSE(decodeStateChunk(nullptr, chunk.size()).has_value());
    EXPECT_FALSE(decodeStateChunk(block.data(), 0).has_value());
    EXPECT_FALSE(decodeStateChunk(block.data(), chunk.size() - 1).has_value());
    const auto restored = decodeStateChunk(block.data(), block.size());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, (ParameterArray{0.1f, 0.2f, 0.3f, 0.4f}));
}

}  // namespace
