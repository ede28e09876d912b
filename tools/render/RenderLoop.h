// Streams a file through an effect: read a block, split it into channels, process, apply the
// output gain, measure, interleave, write, with reading, processing, measuring and writing on
// threads of their own. Memory is a few blocks whatever the file's length.
#pragma once

#include "EffectHost.h"
#include "LevelMeters.h"
#include "ProgressBar.h"
#include "SoundFile.h"

namespace tolvanexa::render {

struct RenderStreams {
    SoundFileReader& reader;
    SoundFileWriter& writer;
    EffectHost& effect;
    LevelMeters& meters;  // sized for the effect's channels
    ProgressBar& progress;
    int blockSize;
    bool doublePrecision;
    double outputGain;  // a factor on the effect's output; 1 leaves its samples untouched
};

// A mono file feeds every channel of the effect; otherwise file and effect channels match.
void renderAll(const RenderStreams& streams);

}  // namespace tolvanexa::render
