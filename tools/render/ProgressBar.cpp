/*
 * Redraws a single terminal line by returning to its start, with steady-clock checks limiting how
 * often that happens. There is no locking, so calls must not overlap; the render loop updates from
 * its writing thread and finishes after joining it.
 */
#include "ProgressBar.h"

#include <unistd.h>
#include <cstdio>
#include <string>

namespace tolvanexa::render {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(400);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(long long totalFrames, double sampleRate, bool wanted)
    : total(totalFrames),
      rate(sampleRate),
      enabled(wanted && isatty(STDERR_FILENO) != 0),
      started(Clock::now()),
      lastDrawn(started) {}

void ProgressBar::update(long long framesDone) {
    if (!enabled)
        return;
    const Clock::time_point now = Clock::now();
    // Updates at 390, 410, 480 and 515 ms draw only at 410 and 515.
    if (now - started < kQuietStart || (drawn && now - lastDrawn < kRedrawInterval))
        return;
    lastDrawn = now;
    drawn = true;
    const double seconds = double(framesDone) / rate;
    if (total <= 0) {
        std::fprintf(stderr, "\rrendering %9.1f s", seconds);
    } else {
        // framesDone must not exceed total, or the count of dots would go negative. At a quarter
        // done, 7.5 truncates to 7 marks and 23 dots.
        const double fraction = double(framesDone) / double(total);
        const int filled = int(fraction * kBarWidth);
        const std::string bar = std::string(std::size_t(filled), '#') +
                                std::string(std::size_t(kBarWidth - filled), '.');
        std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar.c_str(),
                     int(fraction * 100.0), seconds, double(total) / rate);
    }
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (drawn)
        std::fprintf(stderr, "\r\033[K");
    drawn = false;
}

}  // namespace tolvanexa::render
