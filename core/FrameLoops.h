// The frame loops behind processStereo, processStereoDouble and processMono, listed once: each
// row names a loop and holds its three entries. The engines run the row chosen while the
// library loads; the tests and benchmarks iterate the rows, each against the straightforward
// one. Adding a loop is a row in FrameLoops.cpp and a folder of its own.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "EngineState.h"

namespace tolvanexa {

// The steps of a frame, in order, and where each loop takes them. The loops mark each step's
// code "// step: <name>"; the straightforward loop takes every step in runFrames, one template
// for both engines (reference/ReferenceLoops.cpp). The SSE2 loops take the steps through the
// release stage in runFrames, the rest in shapeFrames (sse2/Sse2StereoLoop.cpp) or in runFrames
// and shapePairs (sse2/Sse2MonoLoop.cpp); the AVX2 loop's are ChunkPipeline's members
// (avx2/Avx2ChunkPipeline.h).
//
// step            formula (one form per lane type, side by side)   AVX2 loop
// guard           GuardFormula.h                                   guardAndMeasure
// gate envelope   GateEnvelopeStep.h                               advance, advanceState
// pre-gain        StageFormulas.h                                  guardAndMeasure
// attack stage    StageFormulas.h                                  guardAndMeasure, advanceState,
//                                                                  closeWindows
// release stage   StageFormulas.h                                  guardAndMeasure, advanceState,
//                                                                  closeWindows
// levels          StageFormulas.h                                  stageLevels, versionedLevel
// gain reduction  StageFormulas.h, LaneMath.h                      invertLargerLevels, reduceGain
// gate            StageFormulas.h                                  shapeAndStore
// dither, store   DitherFormula.h, NoiseSource.cpp                 shapeAndStore (Avx2Dither.h)
//                 (mono kernel: ExtendedDitherSum.h, SoftExtended.h)
//
// Constants are in EngineConstants.h; the compressor and gate switches are chosen once per
// block for every optimised loop (LoopSwitches.h).

// The entries every loop has. Audio thread. A frame's samples are all read before any is
// written, so outputs may alias inputs; a count of 0 or less does nothing.
using StereoFloatLoop = void(StereoEngineState& state, const BlockControls& controls,
                             const float* const* inputs, float* const* outputs,
                             int32_t sampleFrames);
using StereoDoubleLoop = void(StereoEngineState& state, const BlockControls& controls,
                              const double* const* inputs, double* const* outputs,
                              int32_t sampleFrames);
// Reads source[k * stride] and writes destination[k * stride] for k below frameCount.
using MonoLoop = void(MonoEngineState& state, const BlockControls& controls, const float* source,
                      float* destination, uint32_t frameCount, uint32_t stride);

struct FrameLoops {
    const char* name;  // as TOLVANEXA_LOOP names it
    StereoFloatLoop* stereo;
    StereoDoubleLoop* stereoDouble;
    MonoLoop* mono;
    bool (*runsHere)();  // whether this processor has the loop's instructions; any thread
};

// The runsHere of a loop whose instructions every processor of its build has.
bool runsEverywhere();

// The rows this build holds: the straightforward loop first, then each faster than the one
// before it where it runs.
struct FrameLoopList {
    const FrameLoops* const* first;
    const FrameLoops* const* last;
    const FrameLoops* const* begin() const { return first; }
    const FrameLoops* const* end() const { return last; }
};
FrameLoopList allFrameLoops();

// The row a value of TOLVANEXA_LOOP names, whether or not it runs here; "wide" is the AVX2
// loop's earlier name. Null for no value or any other.
const FrameLoops* frameLoopsNamed(const char* name);

// The row a value of TOLVANEXA_LOOP chooses: the one it names where that runs here, otherwise
// the fastest that does. Nothing is reported, as the engines have no channel to say it on.
const FrameLoops& frameLoopsChosenBy(const char* name);

// Any thread, audio included: the row chosen from TOLVANEXA_LOOP and the processor while the
// library loaded.
const FrameLoops& activeFrameLoops();

}  // namespace tolvanexa
