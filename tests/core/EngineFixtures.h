// Small helpers shared by the engine tests: deterministic states and stereo buffers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlockControls.h"
#include "StereoEngine.h"

namespace testing_support {

// Reseeding rand() first makes equal seeds give equal states, whatever was drawn before. The
// generator is shared by the whole process.
inline tolvanexa::StereoEngineState seededState(unsigned seed) {
    std::srand(seed);
    return tolvanexa::makeStereoEngineState();
}

// Compares raw bytes, so 0.0 and -0.0 differ while identical NaN patterns match.
inline bool sameState(const tolvanexa::StereoEngineState& a,
                      const tolvanexa::StereoEngineState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Sample>
struct StereoBuffer {
    std::vector<Sample> left, right;
    Sample* channels[2];

    explicit StereoBuffer(size_t frames, Sample l = 0, Sample r = 0)
        : left(frames, l), right(frames, r), channels{left.data(), right.data()} {}
    // The copied vectors have new storage, so the pointers must be set to it; a memberwise copy
    // would leave them pointing into other.
    StereoBuffer(const StereoBuffer& other) : left(other.left), right(other.right) {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    StereoBuffer& operator=(const StereoBuffer&) = delete;
    Sample* const* ptrs() { return channels; }
};

template <typename Sample>
void process(tolvanexa::StereoEngineState& s, const tolvanexa::BlockControls& c,
             StereoBuffer<Sample>& in, StereoBuffer<Sample>& out, int frames) {
    // Must be constexpr: each entry accepts only its own sample type, so the branch not taken
    // would not compile.
    if constexpr (sizeof(Sample) == 4)
        tolvanexa::processStereo(s, c, in.ptrs(), out.ptrs(), frames);
    else
        tolvanexa::processStereoDouble(s, c, in.ptrs(), out.ptrs(), frames);
}

}  // namespace testing_support
