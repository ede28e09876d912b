#include "DemoSignal.h"

#include <cmath>

#include "NoiseSource.h"

namespace tolvanexa::render {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepSeconds = 0.125;  // sixteenth notes at 120 beats per minute
constexpr int kStepsPerBar = 16;
constexpr int kBars = 4;
constexpr double kTailSeconds = 1.0;
constexpr double kVoiceSeconds = 0.9;

// One character per sixteenth: K kick, S snare, h hat, k quiet kick, s ghost snare.
// Bar three leaves a long gap where only the noise floor plays.
constexpr const char* kPattern[kBars] = {
    "K.h.S.h.K.hKS.h.",
    "K.h.S.h.K.hKS.hs",
    "K...............",
    "K.hkS.hkK.hKSsSS",
};

// The effect's own noise step (xorshift) as the demo's random source.
uint32_t nextRandom(uint32_t& state) {
    state = advanceNoiseState(state);
    return state;
}

double uniformNoise(uint32_t& state) {
    // Dividing by 2 to the 31st and subtracting 1 maps the 32-bit state to the range from -1 up
    // to, but not including, 1.
    return double(nextRandom(state)) / 2147483648.0 - 1.0;
}

// Noise that depends only on the hit and the frame, so hits can overlap freely.
double hashNoise(long long start, long long age) {
    uint32_t state = uint32_t(start * 2654435761LL) ^ uint32_t(age * 40503LL) ^ 0x9E3779B9u;
    nextRandom(state);
    nextRandom(state);
    return double(state) / 2147483648.0 - 1.0;
}

}  // namespace

DemoSignal::DemoSignal() {
    for (int bar = 0; bar < kBars; ++bar) {
        for (int step = 0; step < kStepsPerBar; ++step) {
            // The first hit comes after half a second of noise floor alone. Step 1 of bar 0 falls
            // at 0.625 s, which is frame 27562.5 and rounds to 27563.
            const long long start =
                std::llround(((bar * kStepsPerBar + step) * kStepSeconds + 0.5) * kDemoSampleRate);
            switch (kPattern[bar][step]) {
                case 'K':
                    hits.push_back({start, Voice::kKick, 0.5});
                    break;
                case 'k':
                    hits.push_back({start, Voice::kKick, 0.25});
                    break;
                case 'S':
                    hits.push_back({start, Voice::kSnare, 0.45});
                    break;
                case 's':
                    hits.push_back({start, Voice::kSnare, 0.15});
                    break;
                case 'h':
                    hits.push_back({start, Voice::kHat, 0.15});
                    break;
                default:
                    break;
            }
        }
    }
    // 8 s of pattern, 0.5 s before it and 1 s after make 9.5 s, or 418950 frames.
    frameCount =
        std::llround((kBars * kStepsPerBar * kStepSeconds + 0.5 + kTailSeconds) * kDemoSampleRate);
}

double DemoSignal::voiceSample(const Hit& hit, long long age, int channel) const {
    const double t = double(age) / kDemoSampleRate;
    switch (hit.voice) {
        case Voice::kKick: {
            // A falling pitch, integrated so the phase stays continuous.
            const double phase =
                2.0 * kPi * (50.0 * t + 110.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
            return hit.gain * std::exp(-t / 0.18) * std::sin(phase);
        }
        case Voice::kSnare: {
            const double tone = 0.4 * std::exp(-t / 0.07) * std::sin(2.0 * kPi * 190.0 * t);
            // Subtracting the previous frame's noise removes low frequencies and leaves a brighter
            // sound. The difference can reach 2 in size, hence the 0.5. At age 0 the previous age
            // is -1, which hashes like any other.
            const double rattle = 0.6 * std::exp(-t / 0.11) *
                                  (hashNoise(hit.start, age) - hashNoise(hit.start, age - 1)) * 0.5;
            return hit.gain * (tone + rattle);
        }
        case Voice::kHat: {
            const double pan = channel == 0 ? 0.6 : 1.0;
            const double bright = hashNoise(hit.start, age) - hashNoise(hit.start, age - 1);
            return hit.gain * pan * std::exp(-t / 0.02) * bright * 0.5;
        }
    }
    return 0.0;
}

int DemoSignal::render(float* interleaved, int frames) {
    const long long voiceFrames = std::llround(kVoiceSeconds * kDemoSampleRate);
    int made = 0;
    for (; made < frames && position < frameCount; ++made, ++position) {
        // Hiss a little under -50 dBFS and mains hum under -55 dBFS: the floor a gate removes.
        hissLeft = 0.7 * hissLeft + 0.3 * uniformNoise(noiseLeft);
        // The weights add up to 1, so the smoothed hiss stays within the -1 to 1 of its source.
        // Separate seeds keep left and right different, while the hum is the same in both.
        hissRight = 0.7 * hissRight + 0.3 * uniformNoise(noiseRight);
        const double t = double(position) / kDemoSampleRate;
        const double hum =
            0.0008 * std::sin(2.0 * kPi * 60.0 * t) + 0.0003 * std::sin(2.0 * kPi * 180.0 * t);
        double left = 0.006 * hissLeft + hum;
        double right = 0.006 * hissRight + hum;
        for (const Hit& hit : hits) {
            const long long age = position - hit.start;
            if (age < 0 || age >= voiceFrames)
                continue;
            left += voiceSample(hit, age, 0);
            right += voiceSample(hit, age, 1);
        }
        interleaved[2 * made] = float(left);
        interleaved[2 * made + 1] = float(right);
    }
    return made;
}

}  // namespace tolvanexa::render
