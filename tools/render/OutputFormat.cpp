/*
 * Picks the libsndfile format code for the output by combining container bits with sample format
 * bits, then has the library confirm the result for the given channels and rate. The container is
 * settled first, because it decides whether a requested bit depth makes sense and whether the
 * input's sample format can carry over. Small lookup helpers report an unknown container as 0,
 * which the chooser replaces with the input's container.
 */
#include "OutputFormat.h"

#include <sndfile.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "RenderError.h"

namespace tolvanexa::render {

namespace {

// The keys are lower case and the lookup is exact; file extensions are lowered before they get
// here.
int majorFormatNamed(const std::string& name) {
    static const std::map<std::string, int> byName = {
        {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG}};
    const auto found = byName.find(name);
    return found == byName.end() ? 0 : found->second;
}

int majorFormatOfName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty())
        return 0;
    // Drops the leading dot, so "take.v2.FLAC" goes from ".FLAC" to "flac". The unsigned char
    // parameter matters because tolower is undefined for negative values.
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return majorFormatNamed(extension);
}

int subformatOfBits(const std::string& bits) {
    static const std::map<std::string, int> byBits = {{"16", SF_FORMAT_PCM_16},
                                                      {"24", SF_FORMAT_PCM_24},
                                                      {"32", SF_FORMAT_PCM_32},
                                                      {"float", SF_FORMAT_FLOAT},
                                                      {"double", SF_FORMAT_DOUBLE}};
    // at() throws std::out_of_range for any other text, so bits must already be one of these five
    // names.
    return byBits.at(bits);
}

bool accepted(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// For a container that cannot hold the input's sample format.
int nearestSubformat(int major, bool inputLossy) {
    // Decoded lossy audio can exceed full scale, which float preserves and integer PCM would clip.
    // Thus Vorbis going to WAV becomes float, while a float WAV going to FLAC becomes 24-bit PCM.
    if (major == SF_FORMAT_OGG)
        return SF_FORMAT_VORBIS;
    if (major == SF_FORMAT_FLAC)
        return SF_FORMAT_PCM_24;
    return inputLossy ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24;
}

}  // namespace

int chooseOutputFormat(const OutputFormatRequest& request) {
    // Byte order flags lie outside both masks, so they are lost when a format is put together from
    // its two halves.
    const int inputMajor = request.inputFormat & SF_FORMAT_TYPEMASK;
    const int inputSubformat = request.inputFormat & SF_FORMAT_SUBMASK;
    int major = request.formatName.empty() ? majorFormatOfName(request.outputPath)
                                           : majorFormatNamed(request.formatName);
    if (major == 0)
        major = inputMajor;

    int format;
    if (!request.bits.empty()) {
        if (major == SF_FORMAT_OGG)
            throw RenderError(kExitOutput,
                              "Ogg output is lossy and has no bit depth; "
                              "leave out --bits");
        format = major | subformatOfBits(request.bits);
    } else if (major == inputMajor) {
        // The same container keeps the input's full code, byte order included.
        format = request.inputFormat;
    } else {
        const bool inputLossy = inputMajor == SF_FORMAT_OGG || inputMajor == SF_FORMAT_MPEG;
        format = major | inputSubformat;
        if (!accepted(format, request.channels, request.sampleRate))
            format = major | nearestSubformat(major, inputLossy);
    }
    // Covers every branch, including explicit bits the container refuses, such as float in FLAC.
    if (!accepted(format, request.channels, request.sampleRate))
        throw RenderError(kExitOutput, "cannot write " + describeFormat(format) + " with " +
                                           std::to_string(request.channels) + " channels at " +
                                           std::to_string(request.sampleRate) + " Hz");
    return format;
}

// The sample format in format is ignored: a 16-bit WAV code can give true, a FLAC code gives
// false.
bool takesFloatSamples(int format, int channels, int sampleRate) {
    return accepted((format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT, channels, sampleRate);
}

std::string describeFormat(int format) {
    // The library names containers and sample formats separately, so each half is looked up by
    // itself. A failed lookup still yields text, which keeps error messages usable.
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO subformat{};
    subformat.format = format & SF_FORMAT_SUBMASK;
    const bool haveMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0;
    const bool haveSub =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &subformat, sizeof subformat) == 0;
    return std::string(haveMajor ? major.name : "unknown container") + ", " +
           (haveSub ? subformat.name : "unknown sample format");
}

}  // namespace tolvanexa::render
