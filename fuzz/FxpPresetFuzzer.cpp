// The renderer's .fxp reader on arbitrary bytes: it either refuses them with its own error or
// gives four values in 0..1, and what it writes it reads back unchanged.
#include <cstdint>
#include <vector>

#include "FxpPreset.h"
#include "RenderError.h"

using tolvanexa::ParameterArray;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::vector<uint8_t> file(bytes, bytes + size);
    ParameterArray values;
    try {
        values = tolvanexa::render::parseFxpPreset(file);
    } catch (const tolvanexa::render::RenderError&) {
        return 0;
    }
    for (float value : values)
        if (!(value >= 0.0f && value <= 1.0f))
            __builtin_trap();
    const std::vector<uint8_t> written = tolvanexa::render::serialiseFxpPreset(values, "fuzz");
    if (tolvanexa::render::parseFxpPreset(written) != values)
        __builtin_trap();
    return 0;
}
