// Which container and sample format the output gets: as asked, else as the output's extension
// names, else (no extension) the input's own.
#pragma once

#include <string>

namespace tolvanexa::render {

struct OutputFormatRequest {
    int inputFormat;         // libsndfile format of the input
    std::string formatName;  // wav, aiff, flac, ogg, opus, mp3 or empty
    std::string bits;        // 16, 24, 32, float, double or empty
    std::string outputPath;
    int channels;
    int sampleRate;
    bool qualityGiven;  // --quality, which only lossy codecs take
};

// A libsndfile format the library accepts for those channels and that rate; throws
// RenderError(kExitOutput) naming the combination it cannot write, and RenderError(kExitUsage)
// when the output's extension names no format it writes.
int chooseOutputFormat(const OutputFormatRequest& request);

// Whether the container of format also takes 32-bit float samples for those channels and rate.
bool takesFloatSamples(int format, int channels, int sampleRate);

// libsndfile's names, e.g. "WAV (Microsoft), Signed 24 bit PCM".
std::string describeFormat(int format);

}  // namespace tolvanexa::render
