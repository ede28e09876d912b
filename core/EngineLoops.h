// The frame loops behind processStereo, processStereoDouble and processMono, declared for the
// entries and for the tests that hold each loop to the straightforward one.
#pragma once

#include <cstdint>

#include "BlockControls.h"
#include "MonoEngine.h"
#include "StereoEngine.h"

namespace tolvanexa {

// The steps of a frame, in order, and where each loop takes them. The loops mark each step's
// code "// step: <name>"; the reference loop takes every step in runFrames, one template for
// both engines (ReferenceEngines.cpp). The SSE2 loops take the steps through the release stage
// in runFrames, the rest in shapeFrames (Sse2StereoLoop.cpp) or in runFrames and shapePairs
// (Sse2MonoLoop.cpp); the wide loop's are ChunkPipeline's members (WideChunkPipeline.h).
//
// step            formula (one form per lane type, side by side)   wide loop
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
// dither, store   DitherFormula.h, NoiseSource.cpp                 shapeAndStore (WideDither.h)
//                 (mono kernel: ExtendedDitherSum.h, SoftExtended.h)
//
// Constants are in EngineConstants.h; the compressor and gate switches are chosen once per
// block for every optimised loop (LoopSwitches.h).

// A chunk of frames at a time, a sequential pass over the state, then loops over independent
// frames. Stereo: the two channels side by side in SSE2 lanes. Mono: the attack and release
// levels side by side, then two frames side by side. Every x86 target.
namespace sse2 {
void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);
void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride);
}  // namespace sse2

// Vectorised across frames with AVX2: per chunk, the guard and the stage inputs four frames at
// a time, a short sequential pass over the state, then levels, gain reduction, gate and output
// four frames at a time. x86 builds only (TOLVANEXA_WIDE_LOOP).
namespace wide {
bool available();  // true when this processor runs it
// The output dither of four samples, given their already advanced noise states: the stereo
// float entry's, and the mono kernel's.
void ditherToFloat4(const double* x, const uint32_t* advancedStates, float* out);
void ditherToFloatExtended4(const double* x, const uint32_t* advancedStates, float* out);
void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames);
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs, int32_t sampleFrames);
void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride);
}  // namespace wide

}  // namespace tolvanexa
