// The four settings as a VST program file (.fxp), so they move between this program and hosts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Parameters.h"

namespace tolvanexa::render {

// The effect's unique id as hosts see it.
inline constexpr uint32_t kEffectUniqueId = 0x71726D34;  // 'qrm4'

// Reads the opaque-chunk program form ('FPCh' around the effect's state chunk) and the plain
// parameter form ('FxCk'). Values are clamped to 0..1 as the effect does when it restores a
// chunk. Throws RenderError(kExitPreset) saying what is wrong with the bytes, a NaN included.
ParameterArray parseFxpPreset(const std::vector<uint8_t>& bytes);

// The opaque-chunk form; the name is cut to the 27 characters the header holds.
std::vector<uint8_t> serialiseFxpPreset(const ParameterArray& values, const std::string& name);

ParameterArray readFxpPresetFile(const std::string& path);

}  // namespace tolvanexa::render
