// The built-in demo: four bars of drum-like hits (kick, snare, hi-hat) over a hiss-and-hum
// noise floor, stereo at 44100 Hz. Deterministic: the same samples on every run and machine.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvanexa::render {

inline constexpr int kDemoSampleRate = 44100;
inline constexpr int kDemoChannels = 2;

class DemoSignal {
public:
    DemoSignal();

    long long totalFrames() const { return frameCount; }

    // Writes up to frames interleaved stereo frames; returns how many, 0 at the end.
    int render(float* interleaved, int frames);

private:
    enum class Voice { kKick, kSnare, kHat };
    struct Hit {
        long long start;
        Voice voice;
        double gain;
    };

    double voiceSample(const Hit& hit, long long age, int channel) const;

    std::vector<Hit> hits;
    long long frameCount;
    long long position = 0;
    uint32_t noiseLeft = 0x1234567u;
    uint32_t noiseRight = 0x89ABCDEu;
    double hissLeft = 0.0;
    double hissRight = 0.0;
};

}  // namespace tolvanexa::render
