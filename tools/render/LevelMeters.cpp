/*
 * Gathers levels from successive buffers in three stages: sums per channel, peaks of the current
 * 10 ms interval, and a history of bounded length. add cuts each buffer at interval borders, so
 * the history does not depend on how the caller splits the audio. Peaks reach the totals only when
 * an interval closes, so finish must follow the last add before totals or points are read.
 */
#include "LevelMeters.h"

#include <algorithm>
#include <cmath>

namespace tolvanexa::render {

namespace {

constexpr double kIntervalSeconds = 0.01;

}  // namespace

// The capacity is made even and at least 2 so that merging always finds whole pairs: 4097 becomes
// 4096, and 1 becomes 2. An interval is 441 frames at 44100 Hz and never less than one, since a
// length of zero would keep add from advancing. framesPerPoint copies framesPerInterval, so it
// must stay declared after it.
LevelMeters::LevelMeters(int channels, double sampleRate, std::size_t maximumPoints)
    : channelCount(channels),
      rate(sampleRate),
      capacity(std::max<std::size_t>(maximumPoints & ~std::size_t(1), 2)),
      framesPerInterval(std::max(1LL, std::llround(sampleRate * kIntervalSeconds))),
      framesPerPoint(framesPerInterval),
      channelTotals(std::size_t(channels)),
      intervalPeakIn(std::size_t(channels), 0.0),
      intervalPeakOut(std::size_t(channels), 0.0) {
    history.reserve(capacity);
}

template <typename Sample>
void LevelMeters::add(const Sample* const* inputs, const Sample* const* outputs, int frames) {
    int done = 0;
    while (done < frames) {
        // With intervals of 441 frames, a first buffer of 512 is taken as 441 and then 71, and the
        // next buffer starts with the 370 still owed.
        const int span =
            int(std::min<long long>(frames - done, framesPerInterval - intervalFrames));
        for (int c = 0; c < channelCount; ++c) {
            const Sample* in = inputs[c] + done;
            const Sample* out = outputs[c] + done;
            // Peaks carry on from earlier buffers of the same interval, while the sums start at
            // zero and are added to the totals after the loop.
            double peakIn = intervalPeakIn[std::size_t(c)];
            double peakOut = intervalPeakOut[std::size_t(c)];
            double squaresIn = 0.0;
            double squaresOut = 0.0;
            long long fullScale = 0;
            for (int i = 0; i < span; ++i) {
                const double x = double(in[i]);
                const double y = double(out[i]);
                // The running peak must stay the first argument: std::max then keeps it when the
                // sample is NaN.
                peakIn = std::max(peakIn, std::fabs(x));
                peakOut = std::max(peakOut, std::fabs(y));
                squaresIn += x * x;
                squaresOut += y * y;
                fullScale += std::fabs(y) >= 1.0;
            }
            intervalPeakIn[std::size_t(c)] = peakIn;
            intervalPeakOut[std::size_t(c)] = peakOut;
            ChannelTotals& total = channelTotals[std::size_t(c)];
            total.squaresIn += squaresIn;
            total.squaresOut += squaresOut;
            total.fullScaleOut += fullScale;
        }
        done += span;
        intervalFrames += span;
        frameCount += span;
        if (intervalFrames == framesPerInterval)
            closeInterval();
    }
}

// The template's body is visible only here, so other sources can link to just these two sample
// types.
template void LevelMeters::add<float>(const float* const*, const float* const*, int);
template void LevelMeters::add<double>(const double* const*, const double* const*, int);

// A second call changes nothing, as both counters are back at zero.
void LevelMeters::finish() {
    if (intervalFrames > 0)
        closeInterval();
    if (pendingIntervals > 0) {
        history.push_back(pending);
        pendingIntervals = 0;
    }
}

void LevelMeters::closeInterval() {
    LevelPoint point{0.0f, 0.0f, 0.0f};
    BlockGain gain;
    for (std::size_t c = 0; c < std::size_t(channelCount); ++c) {
        const double in = intervalPeakIn[c];
        const double out = intervalPeakOut[c];
        ChannelTotals& total = channelTotals[c];
        total.peakIn = std::max(total.peakIn, in);
        total.peakOut = std::max(total.peakOut, out);
        point.peakIn = std::max(point.peakIn, float(in));
        point.peakOut = std::max(point.peakOut, float(out));
        gain.addChannel(in, out);
        intervalPeakIn[c] = 0.0;
        intervalPeakOut[c] = 0.0;
    }
    point.gainDb = gain.db();
    intervalFrames = 0;
    lowestGain = std::min(lowestGain, double(point.gainDb));

    // The first interval replaces pending outright, because a minimum taken against a starting
    // gain of 0 would hide a positive gain.
    if (pendingIntervals == 0) {
        pending = point;
    } else {
        pending.peakIn = std::max(pending.peakIn, point.peakIn);
        pending.peakOut = std::max(pending.peakOut, point.peakOut);
        pending.gainDb = std::min(pending.gainDb, point.gainDb);
    }
    if (++pendingIntervals == intervalsPerPoint) {
        history.push_back(pending);
        pendingIntervals = 0;
        // Merging happens only when no point is pending, so a point never mixes intervals counted
        // under two lengths.
        if (history.size() == capacity)
            mergeHistory();
    }
}

// Halves the history so its size stays bounded whatever the file's length.
void LevelMeters::mergeHistory() {
    // Works in place because index i never overtakes the pair at 2i, and the new point is complete
    // before it is assigned.
    for (std::size_t i = 0; i < history.size() / 2; ++i) {
        const LevelPoint& a = history[2 * i];
        const LevelPoint& b = history[2 * i + 1];
        history[i] = {std::max(a.peakIn, b.peakIn), std::max(a.peakOut, b.peakOut),
                      std::min(a.gainDb, b.gainDb)};
    }
    history.resize(history.size() / 2);
    // Both scales double together to keep the time axis right: 8192 points of 10 ms become 4096 of
    // 20 ms.
    intervalsPerPoint *= 2;
    framesPerPoint *= 2;
}

}  // namespace tolvanexa::render
