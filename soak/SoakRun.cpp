/*
 * Drives a soak run and supplies the arithmetic and failure texts that the checks share. run() may
 * change the settings, may change the rate, then processes one block, and repeats until enough
 * frames are done or a step returns a text. Its choices come from one generator seeded by the
 * options, so the same seed repeats the same sequence.
 */
#include "SoakRun.h"
#include "Parameters.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::soak {

std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, double got,
                     double expected) {
    // The bits are printed as well because different NaNs can read alike under %a.
    uint64_t gotBits, expectedBits;
    std::memcpy(&gotBits, &got, sizeof got);
    std::memcpy(&expectedBits, &expected, sizeof expected);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: block %" PRIu64 ", channel %d, frame %zu: %a (0x%016" PRIx64
                  ") where %a (0x%016" PRIx64 ") was expected",
                  what, block, channel, frame, got, gotBits, expected, expectedBits);
    return text;
}

std::string mismatch(const char* what, uint64_t block, int channel, size_t frame, float got,
                     float expected) {
    uint32_t gotBits, expectedBits;
    std::memcpy(&gotBits, &got, sizeof got);
    std::memcpy(&expectedBits, &expected, sizeof expected);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: block %" PRIu64 ", channel %d, frame %zu: %a (0x%08" PRIx32
                  ") where %a (0x%08" PRIx32 ") was expected",
                  what, block, channel, frame, double(got), gotBits, double(expected),
                  expectedBits);
    return text;
}

// A scale of 1 gives just over 3; a scale of 2 gives 1.5, below the starting envelope, so 2 is
// returned.
double envelopeCeilingFor(double overallScale) {
    // A little headroom over the exact fixed point for the rounding of its recurrence.
    return std::max(2.0, 3.0 / overallScale * (1.0 + 1e-12));
}

void pickSettings(uint32_t draw, uint32_t (&random)[kNumberOfParameters], ParameterArray& values) {
    for (int i = 0; i < kNumberOfParameters; ++i) {
        // Shifting the one draw makes a separate choice per parameter: a draw of 6 shifted by 0
        // and 1 leaves 6 and 3, both corners, while shifted by 2 it leaves 1, no corner. Otherwise
        // the top 24 bits, exact in a float, give a value from 0 to just below 1.
        if ((draw >> i) % 3 == 0)
            values[i] = (random[i] & 1) ? 1.0f : 0.0f;
        else
            values[i] = float(random[i] >> 8) / float(1u << 24);
    }
}

Soak::Soak(const SoakOptions& soakOptions, const SignalPool& pool, const char* effectName,
           uint32_t rateChangeOdds)
    : options(soakOptions),
      signal(pool),
      generator(soakOptions.seed),
      name(effectName),
      rateOdds(rateChangeOdds) {}

SoakReport Soak::run() {
    SoakReport report;
    report.effect = name;
    const auto start = std::chrono::steady_clock::now();
    // The last block runs whole, so the count may pass the target.
    while (report.frames < options.frames && report.failure.empty()) {
        if (draw() % 200 == 0) {
            report.failure = changeSettings();
            ++report.settingsChanges;
        }
        if (report.failure.empty() && draw() % rateOdds == 0) {
            report.failure = changeRate();
            ++report.rateChanges;
        }
        if (!report.failure.empty())
            break;
        // Block 0 is checked, then every referenceEvery-th; the divisor must not be zero.
        const bool checkReference = report.blocks % options.referenceEvery == 0;
        size_t frames = 0;
        report.failure = processBlock(report.blocks, checkReference, frames);
        report.frames += frames;
        report.referenceChecks += checkReference;
        ++report.blocks;
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace tolvanexa::soak
