#include "DeclaredLength.h"

#include <unistd.h>
#include <cstdint>
#include <cstring>

namespace tolvanexa::render {

namespace {

// Enough for any real file's chunks before its audio; a header past this is not believed.
constexpr int kMostChunks = 256;

std::optional<int> bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return std::nullopt;
    }
}

bool readAt(int fd, off_t at, unsigned char* bytes, std::size_t count) {
    return pread(fd, bytes, count, at) == ssize_t(count);
}

uint32_t wordAt(const unsigned char* bytes, bool bigEndian) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[i]) << (bigEndian ? 24 - 8 * i : 8 * i);
    return value;
}

// The bytes of audio the header declares: WAV's 'data' chunk (little-endian sizes), or AIFF's
// 'SSND' (big-endian) less its offset and block size fields and the offset they give. Chunks
// of either are padded to an even length.
std::optional<uint64_t> declaredDataBytes(int fd, bool aiff) {
    unsigned char chunk[12];
    if (!readAt(fd, 0, chunk, 12) || std::memcmp(chunk, aiff ? "FORM" : "RIFF", 4) != 0)
        return std::nullopt;
    off_t at = 12;
    for (int i = 0; i < kMostChunks; ++i) {
        if (!readAt(fd, at, chunk, 8))
            return std::nullopt;
        const uint32_t size = wordAt(chunk + 4, aiff);
        if (std::memcmp(chunk, aiff ? "SSND" : "data", 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu)
                return std::nullopt;
            if (!aiff)
                return size;
            if (size < 8 || !readAt(fd, at + 8, chunk + 8, 4))
                return std::nullopt;
            const uint32_t offset = wordAt(chunk + 8, true);
            if (offset > size - 8)
                return std::nullopt;
            return size - 8 - offset;
        }
        at += 8 + off_t(size) + off_t(size & 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<sf_count_t> declaredFrames(int fd, const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    const std::optional<int> sampleBytes = bytesPerSample(info.format);
    if ((!wav && major != SF_FORMAT_AIFF) || !sampleBytes || info.channels < 1)
        return std::nullopt;
    const std::optional<uint64_t> bytes = declaredDataBytes(fd, major == SF_FORMAT_AIFF);
    if (!bytes)
        return std::nullopt;
    return sf_count_t(*bytes / (uint64_t(*sampleBytes) * uint64_t(info.channels)));
}

}  // namespace tolvanexa::render
