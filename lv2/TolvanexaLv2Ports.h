// The LV2 form's identity and its ports, in index order: what the plug-in and the Turtle
// description written at build time (TolvanexaTurtle.cpp) both read. Sessions store the URI and
// the port symbols, and some hosts the indices: none of them may change.
#pragma once

#include <cstdint>

#include "BlockGain.h"
#include "Parameters.h"

namespace tolvanexa::lv2 {

// A URN names no web domain, so the identity claims no site we might not own or keep.
inline constexpr const char* kPluginUri = "urn:corvantide:tolvanexa";

// The control inputs come first, each at its VST parameter index, with the parameter table's
// lower-case option as its symbol. Then the meter, then the audio.
enum PortIndex : uint32_t {
    kGainPort = uint32_t(kNumberOfParameters),
    kInputLeftPort,
    kInputRightPort,
    kOutputLeftPort,
    kOutputRightPort,
    kNumberOfPorts
};

struct AudioPortDescription {
    uint32_t index;
    bool input;
    const char* symbol;
    const char* name;
};

inline constexpr AudioPortDescription kAudioPorts[] = {
    {kInputLeftPort, true, "in_l", "In L"},
    {kInputRightPort, true, "in_r", "In R"},
    {kOutputLeftPort, false, "out_l", "Out L"},
    {kOutputRightPort, false, "out_r", "Out R"},
};

// The meter: each block's gain, output over input level in dB (BlockGain.h). Hosts scale a
// meter by its declared range, a hint only: the lift reaches +14 dB, and an output gated to
// silence from a full-scale input reads the level floor, -120 dB.
inline constexpr const char* kGainSymbol = "gain";
inline constexpr const char* kGainName = "Gain";
inline constexpr float kGainMinimumDb = float(kLevelFloorDb);
inline constexpr float kGainMaximumDb = 20.0f;

}  // namespace tolvanexa::lv2
