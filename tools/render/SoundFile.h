// Audio files through libsndfile, read and written block by block in interleaved frames.
#pragma once

#include <sndfile.h>
#include <optional>
#include <string>
#include <vector>

#include "PendingFile.h"

namespace tolvanexa::render {

class SoundFileReader {
public:
    // Throws RenderError(kExitInput) when the file is missing, unreadable or not audio.
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    const SF_INFO& info() const { return fileInfo; }
    const FileIdentity& identity() const { return fileIdentity; }
    // The frames the file's header promises: more than info().frames for a WAV or AIFF file
    // cut short; none where it gives no length (Ogg from a pipe, say).
    std::optional<sf_count_t> promisedFrames() const { return framesPromised; }
    const std::string& path() const { return filePath; }

    // Integer samples arrive scaled so full scale is 1.0 (16-bit: s / 32768, exactly).
    // Returns the frames read, 0 at the end; throws RenderError(kExitRenderFailed) on errors.
    sf_count_t read(float* interleaved, sf_count_t frames);
    sf_count_t read(double* interleaved, sf_count_t frames);

private:
    std::string filePath;
    SF_INFO fileInfo{};
    FileIdentity fileIdentity;
    std::optional<sf_count_t> framesPromised;
    SNDFILE* file = nullptr;
};

class SoundFileWriter {
public:
    // Writes into the pending file, asking it to flush ahead as the data grows; throws
    // RenderError(kExitOutput) when libsndfile refuses the format. A quality (0 smallest to 1
    // best) tunes a lossy codec; none keeps the codec's own default.
    SoundFileWriter(PendingFile& output, const std::string& displayPath, int format, int channels,
                    int sampleRate, std::optional<double> quality = std::nullopt);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Integer formats get round-to-nearest at their own depth, clipped to their range, so a
    // sample read from such a file is written back as the same integer.
    void write(const float* interleaved, sf_count_t frames);
    void write(const double* interleaved, sf_count_t frames);

    // The same in two steps, so the conversion can run on another thread than the writing:
    // for formats that take integers, encode gives what writeIntegers writes. encode touches
    // nothing but its arguments.
    bool takesIntegers() const { return integerBits != 0; }
    void encode(const float* interleaved, std::size_t count, int* integers) const;
    void encode(const double* interleaved, std::size_t count, int* integers) const;
    void writeIntegers(const int* interleaved, sf_count_t frames);

    // Completes the header; throws RenderError(kExitRenderFailed) if that fails.
    void close();

private:
    template <typename Sample>
    void encodeSamples(const Sample* interleaved, std::size_t count, int* integers) const;
    template <typename Sample>
    void writeSamples(const Sample* interleaved, sf_count_t frames);
    // Throws when libsndfile wrote fewer frames than asked; else asks the file to flush ahead.
    void finishWrite(sf_count_t written, sf_count_t frames);

    PendingFile& output;
    std::string displayPath;
    int channelCount;
    int integerBits;  // 0 when libsndfile converts (float formats, lossy codecs)
    std::vector<int> integerScratch;
    SNDFILE* file = nullptr;
};

}  // namespace tolvanexa::render
