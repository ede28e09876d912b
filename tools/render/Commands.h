// The things one run can do, each complete: every file it makes appears whole or not at all.
#pragma once

#include <string>

#include "Parameters.h"
#include "RenderOptions.h"

namespace tolvanexa::render {

// Renders options.inputPath into options.outputPath, with the plot and preset if asked.
void renderCommand(const RenderOptions& options, const ParameterArray& parameters);

void writeDemoInput(const std::string& path, bool force);

// Writes options.savePresetPath without rendering (converting a preset, or saving settings).
void savePresetCommand(const RenderOptions& options, const ParameterArray& parameters);

// The settings: the table's defaults, then the preset file, then the options given.
ParameterArray resolveParameters(const RenderOptions& options);

}  // namespace tolvanexa::render
