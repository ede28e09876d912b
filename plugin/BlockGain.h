// Levels in dB and the gain of a span of frames, output level over input level, as the
// renderer's plot and the LV2 form's meter show them: one definition for both. Pure arithmetic
// with no allocation, lock or system call, so a plug-in may use it on the audio thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace tolvanexa {

inline constexpr double kLevelFloorDb = -120.0;
// At or below this peak an input channel counts as silence and says nothing about gain.
inline constexpr double kSilentPeak = 1e-6;

// Decibels relative to full scale, floored at kLevelFloorDb.
inline double levelDb(double magnitude) {
    if (!(magnitude > 0.0))
        return kLevelFloorDb;
    return std::max(kLevelFloorDb, 20.0 * std::log10(magnitude));
}

// The gain of a span over its channels: the output peak over the input peak in dB of the
// deepest channel whose input is heard; 0 when every channel's input is silent (a span of no
// frames included).
class BlockGain {
public:
    void addChannel(double peakIn, double peakOut) {
        if (!(peakIn > kSilentPeak))
            return;
        const float gain = float(levelDb(peakOut) - levelDb(peakIn));
        gainDb = heard ? std::min(gainDb, gain) : gain;
        heard = true;
    }
    float db() const { return gainDb; }

private:
    float gainDb = 0.0f;
    bool heard = false;
};

}  // namespace tolvanexa
