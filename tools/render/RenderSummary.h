// The lines printed when a render is done: what ran, on what, and the levels it left.
#pragma once

#include <string>

#include "FxpPreset.h"
#include "LevelMeters.h"

namespace tolvanexa::render {

struct RenderFacts {
    std::string inputPath;
    std::string outputPath;
    std::string effectDescription;
    bool doublePrecision;
    int blockSize;
    ParameterSet parameters;
    int sampleRate;
    std::string outputFormat;
    std::string plotPath;  // empty: none drawn
};

std::string settingsText(const ParameterSet& parameters);

std::string renderSummary(const RenderFacts& facts, const LevelMeters& meters);

}  // namespace tolvanexa::render
