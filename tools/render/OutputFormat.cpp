/*
 * Settles on one libsndfile format code from the request, working only on numbers and names
 * without opening a file. chooseOutputFormat first fixes the container, from the format name or
 * through formatOfName, then the sample format: from the bits, the named codec, the input, or
 * nearestSubformat as a last resort. The result must then pass libsndfile's own check and the
 * codec rate check before it is returned. Refusals leave as RenderError, with describeFormat
 * supplying readable names for some messages.
 */
#include "OutputFormat.h"

#include <sndfile.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <vector>

#include "RenderError.h"

namespace tolvanexa::render {

namespace {

// What a format name or extension asks for: a container, and for codecs named by themselves
// (Opus, MP3) the sample format too; 0 leaves that to the input.
struct NamedFormat {
    int major;
    int subformat;
};

// Keys are lower case and carry no dot. formatOfName folds an extension to match, but a requested
// format name is looked up exactly as given.
const std::map<std::string, NamedFormat>& namedFormats() {
    static const std::map<std::string, NamedFormat> byName = {
        {"wav", {SF_FORMAT_WAV, 0}},
        {"aiff", {SF_FORMAT_AIFF, 0}},
        {"aif", {SF_FORMAT_AIFF, 0}},
        {"aifc", {SF_FORMAT_AIFF, 0}},
        {"flac", {SF_FORMAT_FLAC, 0}},
        {"ogg", {SF_FORMAT_OGG, 0}},
        {"oga", {SF_FORMAT_OGG, 0}},
        {"opus", {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
        {"mp3", {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}}};
    return byName;
}

// The format the output's extension names; the input's own when it has none.
NamedFormat formatOfName(const std::string& path, int inputFormat) {
    // Only the last suffix counts, so "take.v2.WAV" gives ".WAV"; a bare ".wav" counts as a name
    // without an extension and takes the input's container.
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty())
        return {inputFormat & SF_FORMAT_TYPEMASK, 0};
    // A name ending in a dot, such as "take.", is left with an empty key here and is refused
    // below.
    extension.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // beyond ASCII can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto found = namedFormats().find(extension);
    if (found == namedFormats().end())
        throw RenderError(kExitUsage, "cannot write ." + extension + " files ('" + path +
                                          "'); name the output .wav, .aiff, .flac, .ogg, "
                                          ".opus or .mp3, or give --format");
    return found->second;
}

// Expects one of these five words; at() throws std::out_of_range, not RenderError, for others.
int subformatOfBits(const std::string& bits) {
    static const std::map<std::string, int> byBits = {{"16", SF_FORMAT_PCM_16},
                                                      {"24", SF_FORMAT_PCM_24},
                                                      {"32", SF_FORMAT_PCM_32},
                                                      {"float", SF_FORMAT_FLOAT},
                                                      {"double", SF_FORMAT_DOUBLE}};
    return byBits.at(bits);
}

bool accepted(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// Judged by container alone, so a bare major and a full format code give the same answer.
bool isLossy(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

// For a container that cannot hold the input's sample format.
int nearestSubformat(int major, bool inputLossy) {
    if (major == SF_FORMAT_OGG)
        return SF_FORMAT_VORBIS;
    if (major == SF_FORMAT_MPEG)
        return SF_FORMAT_MPEG_LAYER_III;
    // FLAC holds integers only, 24 bits at most here, so a float or 32-bit input lands on 24.
    if (major == SF_FORMAT_FLAC)
        return SF_FORMAT_PCM_24;
    // Decoded lossy audio has no bit depth of its own, so Ogg Vorbis into WAV becomes float.
    return inputLossy ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24;
}

// The codecs that take only some rates, which their encoders refuse only once the file is
// open; the renderer keeps the input's rate, so it says so before the render.
void checkCodecRate(int format, int sampleRate) {
    struct CodecRates {
        bool applies;
        const char* codec;
        std::vector<int> rates;
    };
    // Opus is told by its sample format, since it shares the Ogg container with Vorbis; Vorbis
    // matches neither entry and passes.
    const CodecRates codecs[] = {
        {(format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS,
         "Opus",
         {8000, 12000, 16000, 24000, 48000}},
        {(format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG,
         "MP3",
         {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    };
    for (const CodecRates& codec : codecs) {
        if (!codec.applies ||
            std::find(codec.rates.begin(), codec.rates.end(), sampleRate) != codec.rates.end())
            continue;
        std::string list;
        for (std::size_t i = 0; i < codec.rates.size(); ++i) {
            // At 44100 Hz Opus is refused with the list "8000, 12000, 16000, 24000 or 48000".
            if (i > 0)
                list += i + 1 == codec.rates.size() ? " or " : ", ";
            list += std::to_string(codec.rates[i]);
        }
        throw RenderError(kExitOutput, std::string(codec.codec) + " takes only " + list +
                                           " Hz, and the input is at " +
                                           std::to_string(sampleRate) +
                                           " Hz (the renderer keeps the input's rate)");
    }
}

}  // namespace

int chooseOutputFormat(const OutputFormatRequest& request) {
    const int inputMajor = request.inputFormat & SF_FORMAT_TYPEMASK;
    const int inputSubformat = request.inputFormat & SF_FORMAT_SUBMASK;
    const NamedFormat named = request.formatName.empty()
                                  ? formatOfName(request.outputPath, request.inputFormat)
                                  : namedFormats().at(request.formatName);
    const int major = named.major;

    int format;
    if (!request.bits.empty()) {
        if (isLossy(major))
            throw RenderError(kExitOutput,
                              "lossy output (Ogg, Opus, MP3) has no bit depth; leave out --bits");
        format = major | subformatOfBits(request.bits);
    } else if (named.subformat != 0) {
        format = major | named.subformat;
    } else if (major == inputMajor) {
        // Keeps the whole code, byte-order bits included, so an Opus input written to ".ogg" stays
        // Opus.
        format = request.inputFormat;
    } else {
        // Tries the input's sample format first: 16-bit WAV to AIFF stays 16-bit, while Vorbis
        // takes over for Ogg.
        format = major | inputSubformat;
        if (!accepted(format, request.channels, request.sampleRate))
            format = major | nearestSubformat(major, isLossy(inputMajor));
    }
    if (request.qualityGiven && !isLossy(format))
        throw RenderError(kExitOutput, "--quality is for lossy output (Ogg, Opus, MP3), not " +
                                           describeFormat(format) + "; leave it out");
    // Covers every branch above, including the fallback and explicit bits: 32-bit FLAC ends here.
    if (!accepted(format, request.channels, request.sampleRate))
        throw RenderError(kExitOutput, "cannot write " + describeFormat(format) + " with " +
                                           std::to_string(request.channels) + " channels at " +
                                           std::to_string(request.sampleRate) + " Hz");
    checkCodecRate(format, request.sampleRate);
    return format;
}

bool takesFloatSamples(int format, int channels, int sampleRate) {
    // Swaps the sample format for float and drops any byte-order bits before asking.
    return accepted((format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT, channels, sampleRate);
}

std::string describeFormat(int format) {
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO subformat{};
    subformat.format = format & SF_FORMAT_SUBMASK;
    // libsndfile looks up a container or a sample format, not both in one code, hence two queries;
    // neither needs an open file.
    const bool haveMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0;
    const bool haveSub =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &subformat, sizeof subformat) == 0;
    return std::string(haveMajor ? major.name : "unknown container") + ", " +
           (haveSub ? subformat.name : "unknown sample format");
}

}  // namespace tolvanexa::render
