// The LV2 host tests' rig: a stereo signal rendered through our LV2 form as lilv hosts it, and
// through the VST form's float path as a VST host runs it, each from a given rand() state, with
// the gain the meter should show for each block computed here from the VST form's audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Lv2Plugin.h"
#include "Parameters.h"

namespace tolvanexa::lv2test {

struct StereoAudio {
    std::vector<float> channel[2];
    size_t frames() const { return channel[0].size(); }
};

// Segments of noise at levels from silence to near full scale, reproducible from the seed.
StereoAudio testSignal(size_t frames, uint32_t seed);

struct Rendered {
    StereoAudio audio;
    std::vector<float> gainsDb;  // one per run, in order
};

// The sizes of a host's runs, repeated until the signal is used up, the last one cut short.
using BlockSizes = std::vector<uint32_t>;

enum class Buffers { kApart, kInPlace };

// An instance of the built bundle with its controls and meter connected to the members here.
// Not activated.
struct Lv2Rig {
    explicit Lv2Rig(double sampleRate);
    void set(const ParameterArray& values);
    // Connects the audio ports to these buffers, then runs.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             uint32_t frames);

    hosting::Lv2Instance lv2;
    float controls[kNumberOfParameters];
    float gainDb = 0.0f;
};

// Instantiated and activated, drawing the noise seeds from rand() at the state it finds, then
// run over the whole input, each run on its frames' own place in the buffers.
Rendered renderLv2(const StereoAudio& input, const ParameterArray& values, double sampleRate,
                   const BlockSizes& sizes, Buffers buffers);
// Built, drawing the noise seeds from rand() at the state it finds, started at
// float(sampleRate) and run in the same blocks with its buffers apart; gainsDb holds what the
// meter should show for each.
Rendered renderVst(const StereoAudio& input, const ParameterArray& values, double sampleRate,
                   const BlockSizes& sizes);

// The block gain of these frames, the input's non-finite samples taken as silence as the
// effect takes them.
float expectedGainDb(const float* const inputs[2], const float* const outputs[2], size_t frames);

// Where the bits first differ, with both values in hex; empty when every sample is equal.
std::string firstDifference(const StereoAudio& got, const StereoAudio& expected);

}  // namespace tolvanexa::lv2test
