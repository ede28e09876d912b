// Bounds-checked reads from an untrusted byte range: every read says whether it fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace macholoader {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    size_t size() const { return mSize; }
    const uint8_t* data() const { return mData; }

    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= mSize && length <= mSize - offset;
    }

    // The sub-range [offset, offset + length), or an empty reader if it does not fit.
    bool Sub(uint64_t offset, uint64_t length, ByteReader& out) const {
        if (!Contains(offset, length))
            return false;
        out = ByteReader(mData + offset, size_t(length));
        return true;
    }

    template <typename T>
    bool Read(uint64_t offset, T& out) const {
        static_assert(std::is_trivially_copyable_v<T>, "plain records only");
        if (!Contains(offset, sizeof(T)))
            return false;
        std::memcpy(&out, mData + offset, sizeof(T));
        return true;
    }

    // A NUL-terminated string starting at offset, which must end inside the range.
    bool ReadString(uint64_t offset, std::string_view& out) const {
        if (offset >= mSize)
            return false;
        const void* end = std::memchr(mData + offset, 0, mSize - size_t(offset));
        if (!end)
            return false;
        out = std::string_view(reinterpret_cast<const char*>(mData + offset),
                               size_t(static_cast<const uint8_t*>(end) - (mData + offset)));
        return true;
    }

    // LEB128 numbers; offset advances past the number. Fails past the end or beyond 64 bits.
    bool ReadUleb(uint64_t& offset, uint64_t& out) const {
        out = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (offset >= mSize || shift > 63)
                return false;
            const uint8_t byte = mData[offset++];
            const uint64_t bits = byte & 0x7F;
            if (shift == 63 && bits > 1)
                return false;
            out |= bits << shift;
            if (!(byte & 0x80))
                return true;
        }
    }
    bool ReadSleb(uint64_t& offset, int64_t& out) const {
        uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (offset >= mSize || shift > 63)
                return false;
            const uint8_t byte = mData[offset++];
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                if (shift + 7 < 64 && (byte & 0x40))
                    value |= ~uint64_t(0) << (shift + 7);
                out = int64_t(value);
                return true;
            }
        }
    }

private:
    const uint8_t* mData = nullptr;
    size_t mSize = 0;
};

}  // namespace macholoader
