// What one run of the renderer was asked to do, parsed from its command line.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Parameters.h"

namespace tolvanexa::render {

enum class PluginForm { kVst, kAudioUnit };

struct RenderOptions {
    std::string inputPath;
    std::string outputPath;
    PluginForm form = PluginForm::kVst;
    std::string pluginPath;  // empty: the library built next to this program
    int blockSize = 512;
    bool doublePrecision = false;
    std::string formatName;  // wav, aiff, flac, ogg, opus, mp3; empty: from the output's name
    std::string bits;        // 16, 24, 32, float, double; empty: keep the input's
    std::optional<double> quality;  // lossy codecs, 0 (smallest) to 1 (best); none: theirs
    std::array<std::optional<float>, kNumberOfParameters> parameters;  // given on the line
    std::optional<double> gainDb;  // after the effect; none: its samples as they come
    std::string presetPath;
    std::string savePresetPath;
    std::string plotPath;
    std::string demoInputPath;
    bool force = false;
    bool quiet = false;
    bool showHelp = false;
};

// Throws RenderError(kExitUsage) naming the offending argument.
RenderOptions parseRenderOptions(int argc, const char* const* argv);

std::string renderUsage(const std::string& programName);

}  // namespace tolvanexa::render
