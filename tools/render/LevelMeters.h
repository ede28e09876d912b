// Levels of a render: whole-file peak, RMS and samples at full scale per channel, and a short
// history (one point per 10 ms, merged pairwise when full) of input peak, output peak and gain
// for the plot.
#pragma once

#include <cstddef>
#include <vector>

#include "BlockGain.h"

namespace tolvanexa::render {

struct ChannelTotals {
    double peakIn = 0.0;
    double peakOut = 0.0;
    double squaresIn = 0.0;
    double squaresOut = 0.0;
    long long fullScaleOut = 0;  // output samples with |x| >= 1, which an integer file clips
};

struct LevelPoint {
    float peakIn;  // largest magnitude of any channel
    float peakOut;
    float gainDb;  // output over input peak, the deepest channel; 0 where the input is silent
};

class LevelMeters {
public:
    LevelMeters(int channels, double sampleRate, std::size_t maximumPoints = 8192);

    // inputs and outputs: one buffer per channel, frames samples each.
    template <typename Sample>
    void add(const Sample* const* inputs, const Sample* const* outputs, int frames);

    // Closes the last, shorter interval.
    void finish();

    const std::vector<ChannelTotals>& totals() const { return channelTotals; }
    long long frames() const { return frameCount; }
    double sampleRate() const { return rate; }
    const std::vector<LevelPoint>& points() const { return history; }
    double secondsPerPoint() const { return double(framesPerPoint) / rate; }
    // The most negative gain of any 10 ms interval, in dB (0 if the output was never quieter).
    double lowestGainDb() const { return lowestGain; }

private:
    void closeInterval();
    void mergeHistory();

    int channelCount;
    double rate;
    std::size_t capacity;
    long long framesPerInterval;
    long long framesPerPoint;
    int intervalsPerPoint = 1;

    std::vector<ChannelTotals> channelTotals;
    long long frameCount = 0;

    std::vector<double> intervalPeakIn;
    std::vector<double> intervalPeakOut;
    long long intervalFrames = 0;

    LevelPoint pending{0.0f, 0.0f, 0.0f};
    int pendingIntervals = 0;
    std::vector<LevelPoint> history;
    double lowestGain = 0.0;
};

}  // namespace tolvanexa::render
