#include "ReferenceUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "AUDenormalFlush.h"
#include "BlockControls.h"
#include "reference/ReferenceLoops.h"

namespace {

std::string Hex(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%08x)", double(value), bits);
    return text;
}

}  // namespace

ReferenceUnit::ReferenceUnit(unsigned seed, size_t channels) : mChannels(channels) {
    Reset(seed);
}

void ReferenceUnit::Reset(unsigned seed) {
    std::srand(seed);
    for (auto& channel : mChannels)
        tolvanexa::resetMonoEngine(channel);
}

void ReferenceUnit::Process(const ParameterSet& p, double sampleRate, const ChannelSamples& input,
                            size_t start, size_t frames, ChannelSamples& output) {
    // Units render with denormals flushed to zero; the reference runs the same way.
    AUDenormalFlush flush;
    const tolvanexa::BlockControls controls = tolvanexa::deriveBlockControls(p, sampleRate);
    output.resize(mChannels.size());
    for (size_t c = 0; c < mChannels.size(); ++c) {
        std::vector<float> block(frames);
        tolvanexa::reference::kFrameLoops.mono(mChannels[c], controls, input[c].data() + start,
                                               block.data(), uint32_t(frames), 1);
        output[c].insert(output[c].end(), block.begin(), block.end());
    }
}

ChannelSamples ReferenceUnit::ProcessAll(const ParameterSet& parameters, double sampleRate,
                                         const ChannelSamples& input) {
    ChannelSamples output;
    Process(parameters, sampleRate, input, 0, input.at(0).size(), output);
    return output;
}

ChannelSamples TestSignal(size_t channels, size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    ChannelSamples signal(channels, std::vector<float>(frames));
    for (size_t c = 0; c < channels; ++c)
        for (size_t k = 0; k < frames; ++k) {
            // Bursts last 301 frames and come 97 frames earlier in each further channel: channel 0
            // is loud for frames 0 to 300, while channel 1 already turns quiet at frame 204.
            const bool loud = ((k + 97 * c) / 301) % 2 == 0;
            signal[c][k] = noise(random) * (loud ? 0.8f : 0.002f);
        }
    return signal;
}

void ExpectSameSamples(const ChannelSamples& expected, const ChannelSamples& actual) {
    ASSERT_EQ(expected.size(), actual.size()) << "channel count";
    for (size_t c = 0; c < expected.size(); ++c) {
        ASSERT_EQ(expected[c].size(), actual[c].size()) << "frames of channel " << c;
        for (size_t k = 0; k < expected[c].size(); ++k) {
            // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, where == would
            // answer the other way in both cases.
            if (std::memcmp(&expected[c][k], &actual[c][k], sizeof(float)) != 0) {
                ADD_FAILURE() << "first mismatch: channel " << c << " frame " << k << ": expected "
                              << Hex(expected[c][k]) << ", got " << Hex(actual[c][k]);
                return;
            }
        }
    }
}
