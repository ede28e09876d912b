// The four settings as a VST program file (.fxp), so they move between this program and hosts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Parameters.h"

namespace tolvanexa::render {

using ParameterSet = std::array<float, kNumberOfParameters>;

// The effect's unique id as hosts see it.
inline constexpr uint32_t kEffectUniqueId = 0x71726D34;  // 'qrm4'

// Reads the opaque-chunk program form ('FPCh' around the 16-byte chunk) and the plain
// parameter form ('FxCk'). Values are clamped to 0..1 as the effect does when it restores a
// chunk. Throws RenderError(kExitPreset) saying what is wrong with the bytes.
ParameterSet parseFxpPreset(const std::vector<uint8_t>& bytes);

// The opaque-chunk form; the name is cut to the 27 characters the header holds.
std::vector<uint8_t> serialiseFxpPreset(const ParameterSet& values, const std::string& name);

// The 16-byte state chunk: four little-endian floats in parameter order.
std::vector<uint8_t> stateChunkOf(const ParameterSet& values);

ParameterSet readFxpPresetFile(const std::string& path);

}  // namespace tolvanexa::render
