// Which container and sample format the output gets: as asked, else as the output's name
// suggests, else the input's own.
#pragma once

#include <string>

namespace tolvanexa::render {

struct OutputFormatRequest {
    int inputFormat;         // libsndfile format of the input
    std::string formatName;  // wav, aiff, flac, ogg or empty
    std::string bits;        // 16, 24, 32, float, double or empty
    std::string outputPath;
    int channels;
    int sampleRate;
};

// A libsndfile format the library accepts for those channels and that rate; throws
// RenderError(kExitOutput) naming the combination it cannot write.
int chooseOutputFormat(const OutputFormatRequest& request);

// Whether the container of format also takes 32-bit float samples for those channels and rate.
bool takesFloatSamples(int format, int channels, int sampleRate);

// libsndfile's names, e.g. "WAV (Microsoft), Signed 24 bit PCM".
std::string describeFormat(int format);

}  // namespace tolvanexa::render
