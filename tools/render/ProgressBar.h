// A one-line progress bar on standard error, drawn only on a terminal and only once a render
// has run long enough to need one.
#pragma once

#include <chrono>

namespace tolvanexa::render {

class ProgressBar {
public:
    // totalFrames <= 0: the length is unknown and only the time done is shown.
    ProgressBar(long long totalFrames, double sampleRate, bool wanted);

    void update(long long framesDone);
    // Clears the bar so later messages start on a clean line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    long long total;
    double rate;
    bool enabled;
    bool drawn = false;
    Clock::time_point started;
    Clock::time_point lastDrawn;
};

}  // namespace tolvanexa::render
