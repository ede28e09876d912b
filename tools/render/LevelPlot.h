// Draws the level history as a PNG with gnuplot, run as a child process fed through a pipe.
#pragma once

#include <string>

#include "LevelMeters.h"

namespace tolvanexa::render {

// Throws RenderError(kExitRenderFailed) when gnuplot is missing or fails.
void drawLevelPlot(const LevelMeters& meters, const std::string& title, const std::string& pngPath);

// True if a gnuplot executable is on PATH, so a render can refuse --plot before it starts.
bool gnuplotAvailable();

}  // namespace tolvanexa::render
