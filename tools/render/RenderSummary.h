// The lines printed when a render is done: what ran, on what, and the levels it left; and the
// warning when the file could not hold every sample.
#pragma once

#include <optional>
#include <string>

#include "LevelMeters.h"
#include "Parameters.h"

namespace tolvanexa::render {

// What the output file does with samples at or past full scale.
enum class FullScaleHandling {
    kKept,              // float samples or a lossy codec: written as they are
    kClipped,           // integers, in a container that also takes float samples
    kClippedFloatless,  // integers, in a container that takes no float samples (FLAC)
};

struct RenderFacts {
    std::string inputPath;
    std::string outputPath;
    std::string effectDescription;
    bool doublePrecision;
    int blockSize;
    ParameterArray parameters;
    std::optional<double> gainDb;  // after the effect
    int sampleRate;
    std::string outputFormat;
    FullScaleHandling fullScale;
    std::string plotPath;  // empty: none drawn
};

std::string settingsText(const ParameterArray& parameters);

std::string renderSummary(const RenderFacts& facts, const LevelMeters& meters);

// One line for stderr when the file clipped samples, empty when it clipped none.
std::string clippingWarning(FullScaleHandling handling, const LevelMeters& meters);

// One line for stderr when the input held fewer frames than its header promised, empty when it
// held them all (or promised no length).
std::string shortInputWarning(const std::string& inputPath, std::optional<long long> promisedFrames,
                              long long renderedFrames);

}  // namespace tolvanexa::render
