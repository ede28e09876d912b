/*
 * Reads and writes audio through libsndfile on file descriptors: the reader opens its own, the
 * writer borrows the pending file's. The format given to the writer's constructor settles who
 * converts samples. For integer formats write goes through encodeSamples and writeIntegers,
 * otherwise libsndfile gets the samples as they are; both paths end in finishWrite, which checks
 * the count and asks for a flush. Call close once after the last write, because the destructor
 * closes too but drops the result.
 */
#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DeclaredLength.h"
#include "RenderError.h"

namespace tolvanexa::render {

namespace {

// The mask strips container and byte order, so WAV and FLAC at 16 bits both give 16.
int integerBitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

// libsndfile's own float-to-integer path scales by 2^(bits-1) - 1 while reading divides by
// 2^(bits-1), which would change every loud sample by one step; this keeps both the same:
// round to nearest at the file's depth, clip to its range, then left-justify in 32 bits.
struct IntegerScale {
    // For 16 bits this gives full scale 32768, largest 32767 and justify 65536. It is made for 8
    // to 32 bits; a depth of 0 must not get here.
    explicit IntegerScale(int bits)
        : fullScale(std::ldexp(1.0, bits - 1)),
          largest(fullScale - 1.0),
          justify(int64_t(1) << (32 - bits)) {}

    int32_t convert(double sample) const {
        double level = sample * fullScale;
        // nan would pass through min and max unchanged, and lrint has no defined result for it, so
        // it becomes silence.
        if (std::isnan(level))
            level = 0.0;
        // Clipping comes before lrint so the rounded value is in range. At 16 bits 0.5 becomes
        // 16384 * 65536 = 1073741824, while 1.0 reaches 32768 and is clipped to 32767.
        level = std::min(std::max(level, -fullScale), largest);
        return int32_t(int64_t(std::lrint(level)) * justify);
    }

    // Declared before largest, which is computed from it: members are initialised in this order.
    double fullScale;
    double largest;
    int64_t justify;
};

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path) : filePath(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RenderError(kExitInput, "cannot open input '" + path + "': " + std::strerror(errno));
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw RenderError(kExitInput, "input '" + path + "' is a directory");
    }
    // Taken from the open descriptor, so it identifies the file being read even if the path is
    // renamed later.
    fileIdentity = {status.st_dev, status.st_ino};
    // SF_TRUE hands the descriptor over: from here sf_close closes it too.
    file = sf_open_fd(fd, SFM_READ, &fileInfo, SF_TRUE);
    if (file == nullptr)
        throw RenderError(kExitInput, "input '" + path + "' is not a readable audio file (" +
                                          sf_strerror(nullptr) + ")");
    if (fileInfo.channels < 1 || fileInfo.samplerate < 1) {
        // A constructor that throws gets no destructor call, so the file is closed by hand.
        sf_close(file);
        throw RenderError(kExitInput, "input '" + path + "' has no audio channels");
    }
    // SF_COUNT_MAX stands for an unknown length and leaves the promise empty. If libsndfile counts
    // 30000 frames but the header declares 48000, the larger number is the promise.
    if (fileInfo.frames != SF_COUNT_MAX)
        framesPromised = std::max(fileInfo.frames, declaredFrames(fd, fileInfo).value_or(0));
}

SoundFileReader::~SoundFileReader() {
    if (file != nullptr)
        sf_close(file);
}

sf_count_t SoundFileReader::read(float* interleaved, sf_count_t frames) {
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    // A short count is normal at the end of the file; the error state tells that from a failure.
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError(kExitRenderFailed,
                          "reading '" + filePath + "' failed: " + sf_strerror(file));
    return got;
}

sf_count_t SoundFileReader::read(double* interleaved, sf_count_t frames) {
    const sf_count_t got = sf_readf_double(file, interleaved, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError(kExitRenderFailed,
                          "reading '" + filePath + "' failed: " + sf_strerror(file));
    return got;
}

SoundFileWriter::SoundFileWriter(PendingFile& pending, const std::string& path, int format,
                                 int channels, int sampleRate, std::optional<double> quality)
    : output(pending),
      displayPath(path),
      channelCount(channels),
      integerBits(integerBitsOf(format)) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    // SF_FALSE leaves the descriptor open after sf_close, as it belongs to the pending file, which
    // must outlive this writer.
    file = sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        throw RenderError(kExitOutput,
                          "cannot write '" + path + "' in that format: " + sf_strerror(nullptr));
    if (integerBits == 0)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (quality) {
        // libsndfile's level runs the other way: 0 compresses least.
        double level = 1.0 - *quality;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
}

SoundFileWriter::~SoundFileWriter() {
    if (file != nullptr)
        sf_close(file);
}

template <typename Sample>
void SoundFileWriter::encodeSamples(const Sample* interleaved, std::size_t count,
                                    int* integers) const {
    // Built anew in each call, so encoding shares no mutable state with a write on another thread.
    const IntegerScale scale(integerBits);
    for (std::size_t i = 0; i < count; ++i)
        integers[i] = scale.convert(double(interleaved[i]));
}

template <typename Sample>
void SoundFileWriter::writeSamples(const Sample* interleaved, sf_count_t frames) {
    const std::size_t count = std::size_t(frames) * std::size_t(channelCount);
    if (integerScratch.size() < count)
        integerScratch.resize(count);
    encodeSamples(interleaved, count, integerScratch.data());
    writeIntegers(integerScratch.data(), frames);
}

void SoundFileWriter::encode(const float* interleaved, std::size_t count, int* integers) const {
    encodeSamples(interleaved, count, integers);
}

void SoundFileWriter::encode(const double* interleaved, std::size_t count, int* integers) const {
    encodeSamples(interleaved, count, integers);
}

// Expects samples left-justified in 32 bits, as encode leaves them; libsndfile keeps the top bits
// that the format holds.
void SoundFileWriter::writeIntegers(const int* interleaved, sf_count_t frames) {
    finishWrite(sf_writef_int(file, interleaved, frames), frames);
}

void SoundFileWriter::write(const float* interleaved, sf_count_t frames) {
    if (integerBits != 0)
        writeSamples(interleaved, frames);
    else
        finishWrite(sf_writef_float(file, interleaved, frames), frames);
}

void SoundFileWriter::write(const double* interleaved, sf_count_t frames) {
    if (integerBits != 0)
        writeSamples(interleaved, frames);
    else
        finishWrite(sf_writef_double(file, interleaved, frames), frames);
}

void SoundFileWriter::finishWrite(sf_count_t written, sf_count_t frames) {
    if (written != frames)
        throw RenderError(kExitRenderFailed,
                          "writing '" + displayPath + "' failed: " + sf_strerror(file));
    output.flushAhead();
}

void SoundFileWriter::close() {
    SNDFILE* closing = file;
    // Cleared before the throw so the destructor can't close the handle again. sf_close frees the
    // handle even on failure, so the message can't ask it for a reason.
    file = nullptr;
    if (sf_close(closing) != 0)
        throw RenderError(kExitRenderFailed, "finishing '" + displayPath + "' failed");
}

}  // namespace tolvanexa::render
