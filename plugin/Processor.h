// The plug-in under every format: its parameter values, its saved state, and the engine with
// the block controls it runs on. The formats translate their callbacks into these calls and
// keep everything of their own (identity, names, capabilities, programs) to themselves.
//
// A processing call takes the parameter values and the sample rate it runs on as arguments, so
// that each format reads them in its own order, one read each, where it always has: the VST
// effect takes this object's values, then its base's rate; the Audio Unit kernel its unit's
// rate, then the unit's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "BlockControls.h"
#include "EngineState.h"
#include "MonoEngine.h"
#include "Parameters.h"
#include "StateChunk.h"
#include "StereoEngine.h"

namespace tolvanexa {

template <int kChannels>
class Processor {
    static_assert(kChannels == 1 || kChannels == 2, "a stereo pair or one unlinked channel");

public:
    // Any thread, lock-free. Stored and read back exactly as given; the index must name a
    // parameter (the formats check their hosts' indices).
    void setParameter(int index, float value) { values.set(index, value); }
    float parameter(int index) const { return values.get(index); }
    // One read of each value, in index order.
    ParameterArray parameters() const { return values.snapshot(); }

    // Any thread, lock-free: the values as saved state.
    StateChunk saveState() const { return encodeStateChunk(parameters()); }
    // Any thread, lock-free: each value clamped to 0..1 (a NaN kept). A null or short block
    // changes nothing and gives false.
    bool restoreState(const void* data, std::size_t size) {
        const std::optional<ParameterArray> restored = decodeStateChunk(data, size);
        if (!restored)
            return false;
        for (int i = 0; i < kNumberOfParameters; ++i)
            values.set(i, (*restored)[i]);
        return true;
    }

    // The thread that builds or resets the instance, never during processing: start values,
    // then each channel's noise state seeded from rand(), in channel order. Output bits depend
    // on the order of rand() calls, so each format calls this exactly where it always has.
    void reset() { resetEngineState(engine); }

    // Audio thread; no allocation or lock. The controls are derived (or taken from the cache)
    // on every call, then the frames run; a count of 0 or less runs none. Both samples of a
    // frame are read before it is written, so outputs may be the inputs. 64-bit samples get no
    // dither, but the noise advances all the same, so a host may switch between the two from
    // block to block.
    template <typename Sample>
    void process(const ParameterArray& raw, double sampleRate, const Sample* const* inputs,
                 Sample* const* outputs, int32_t frames) {
        static_assert(kChannels == 2, "stereo samples need the stereo processor");
        static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);
        const BlockControls& controls = blockControls.derive(raw, sampleRate);
        if (frames <= 0)
            return;
        if constexpr (std::is_same_v<Sample, float>)
            processStereo(engine, controls, inputs, outputs, frames);
        else
            processStereoDouble(engine, controls, inputs, outputs, frames);
    }
    // Reads source[k * stride] and writes destination[k * stride] for k below frames, nothing
    // else; the two may be the same memory.
    void process(const ParameterArray& raw, double sampleRate, const float* source,
                 float* destination, uint32_t frames, uint32_t stride) {
        static_assert(kChannels == 1, "strided samples need the mono processor");
        processMono(engine, blockControls.derive(raw, sampleRate), source, destination, frames,
                    stride);
    }

private:
    ParameterValues values;
    BlockControlsCache blockControls;  // audio thread only
    // Zero until the first reset, as the formats have always held it.
    EngineState<kChannels> engine{};
};

using StereoProcessor = Processor<2>;
using MonoProcessor = Processor<1>;

}  // namespace tolvanexa
