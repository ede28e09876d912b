// The compressor and the gate switch on per block. Each optimised loop is a template on both
// switches, so every combination gets a loop of its own without tests on them per frame.
#pragma once

#include <type_traits>

#include "BlockControls.h"
#include "SharedInline.h"

namespace tolvanexa {

TOLVANEXA_SHARED_INLINE bool compressorActs(const BlockControls& c) {
    return c.compAmount > 0.0;
}

TOLVANEXA_SHARED_INLINE bool gateActs(const BlockControls& c) {
    return c.gateThreshold > 0.0;
}

// Calls run(compress, gate) with each switch as std::true_type or std::false_type. Every
// caller's run is a type of its own file, so no instance is shared with the AVX2 file.
template <typename Run>
inline void bySwitches(const BlockControls& c, Run run) {
    const bool compress = compressorActs(c);
    const bool gate = gateActs(c);
    if (compress && gate)
        run(std::true_type{}, std::true_type{});
    else if (compress)
        run(std::true_type{}, std::false_type{});
    else if (gate)
        run(std::false_type{}, std::true_type{});
    else
        run(std::false_type{}, std::false_type{});
}

}  // namespace tolvanexa
