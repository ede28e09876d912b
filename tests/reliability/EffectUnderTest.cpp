/*
 * Turns an EffectPath into a name or a running effect, and feeds a whole signal through an effect
 * block by block. builtPaths and makeEffect test the same macro, TOLVANEXA_AU_MODULE_PATH, and
 * must go on doing so: otherwise a listed path could fail to be made. The makers themselves come
 * from EffectFactories.h.
 */
#include "EffectUnderTest.h"

#include <algorithm>
#include <stdexcept>

#include "EffectFactories.h"
#include "Signal.h"

namespace tolvanexa::reliability {

const char* pathName(EffectPath path) {
    switch (path) {
        case EffectPath::kVstFloat:
            return "VstFloat";
        case EffectPath::kVstDouble:
            return "VstDouble";
        case EffectPath::kAuFloat:
            return "AuFloat";
    }
    return "unknown";
}

std::vector<EffectPath> builtPaths() {
#if defined(TOLVANEXA_AU_MODULE_PATH)
    return {EffectPath::kVstFloat, EffectPath::kVstDouble, EffectPath::kAuFloat};
#else
    return {EffectPath::kVstFloat, EffectPath::kVstDouble};
#endif
}

// blockSize must be above 0, or first never advances. For example, 1000 frames in blocks of 300
// run as 300, 300, 300 and 100.
void processInBlocks(EffectUnderTest& effect, Signal& in, Signal& out, int blockSize) {
    for (size_t first = 0; first < in.frameCount(); first += size_t(blockSize)) {
        const size_t frames = std::min(size_t(blockSize), in.frameCount() - first);
        effect.process(in.from(first), out.from(first), int(frames));
    }
}

std::unique_ptr<EffectUnderTest> makeEffect(EffectPath path, double sampleRate, int maxFrames) {
    switch (path) {
        case EffectPath::kVstFloat:
            return makeVstEffect(false, sampleRate, maxFrames);
        case EffectPath::kVstDouble:
            return makeVstEffect(true, sampleRate, maxFrames);
        case EffectPath::kAuFloat:
#if defined(TOLVANEXA_AU_MODULE_PATH)
            return makeAuEffect(sampleRate, maxFrames);
#else
            break;
#endif
    }
    // Reached for kAuFloat when the Audio Unit isn't built, giving "AuFloat is not built".
    throw std::runtime_error(std::string(pathName(path)) + " is not built");
}

}  // namespace tolvanexa::reliability
