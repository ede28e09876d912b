/*
 * Builds the end-of-run report and the two warnings as strings; nothing here prints, and a warning
 * with nothing to say comes back empty. Levels and counts come from the meters, while the facts
 * supply the names and settings around them. The summary's full-scale line and the clipping
 * warning use one shared total, so both rest on the same count.
 */
#include "RenderSummary.h"

#include <cmath>
#include <cstdio>

namespace tolvanexa::render {

namespace {

// Whole-file levels are printed as measured; only a silent channel reads -inf.
std::string dbfs(double magnitude) {
    // Silence is answered in words instead of taking log10(0); the negated test sends nan here
    // too. A magnitude of 0.5 gives 20 * log10(0.5) = -6.02, printed as -6.0.
    if (!(magnitude > 0.0))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(magnitude));
    return text;
}

long long fullScaleTotal(const LevelMeters& meters) {
    long long total = 0;
    for (const ChannelTotals& channel : meters.totals())
        total += channel.fullScaleOut;
    return total;
}

// Counts per channel, so a script reads them the same way for any channel count.
std::string fullScaleLine(FullScaleHandling handling, const LevelMeters& meters) {
    std::string text = "  full scale";
    for (const ChannelTotals& channel : meters.totals())
        text += " " + std::to_string(channel.fullScaleOut);
    text += " samples at or past it (per channel)";
    // With a total of 0 the line ends here, since nothing was kept above full scale or clipped.
    // Both clipped kinds share one wording; only clippingWarning tells them apart.
    if (fullScaleTotal(meters) > 0)
        text += handling == FullScaleHandling::kKept ? ", kept above it in the file"
                                                     : ", clipped in the file";
    return text + "\n";
}

}  // namespace

std::string settingsText(const ParameterArray& parameters) {
    std::string text;
    for (int i = 0; i < kNumberOfParameters; ++i) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%s %.6g", i == 0 ? "" : "  ", kParameterTable[i].name,
                      double(parameters[std::size_t(i)]));
        text += item;
    }
    return text;
}

std::string renderSummary(const RenderFacts& facts, const LevelMeters& meters) {
    std::string text = facts.inputPath + " -> " + facts.outputPath + "\n";
    char line[256];
    std::snprintf(line, sizeof line, "  effect    %s, %s path, blocks of %d\n",
                  facts.effectDescription.c_str(), facts.doublePrecision ? "64-bit" : "32-bit",
                  facts.blockSize);
    text += line;
    text += "  settings  " + settingsText(facts.parameters) + "\n";
    if (facts.gainDb) {
        std::snprintf(line, sizeof line, "  gain      %g dB after the effect\n", *facts.gainDb);
        text += line;
    }
    // The cast keeps this from being an integer division: 72000 frames at 48000 Hz give 1.500 s.
    std::snprintf(line, sizeof line, "  audio     %.3f s at %d Hz, %s\n",
                  double(meters.frames()) / facts.sampleRate, facts.sampleRate,
                  facts.outputFormat.c_str());
    text += line;
    text += "  channel   peak in  peak out    RMS in   RMS out  (dBFS)\n";
    // At least 1, so a render with no frames doesn't divide by zero. RMS is the root of the mean
    // square: a sum of 12000 over 48000 frames gives 0.25, then 0.5, printed as -6.0.
    const double frames = double(meters.frames() > 0 ? meters.frames() : 1);
    for (std::size_t c = 0; c < meters.totals().size(); ++c) {
        const ChannelTotals& total = meters.totals()[c];
        std::snprintf(line, sizeof line, "  %7zu %9s %9s %9s %9s\n", c + 1,
                      dbfs(total.peakIn).c_str(), dbfs(total.peakOut).c_str(),
                      dbfs(std::sqrt(total.squaresIn / frames)).c_str(),
                      dbfs(std::sqrt(total.squaresOut / frames)).c_str());
        text += line;
    }
    text += fullScaleLine(facts.fullScale, meters);
    // Gain is negative when reducing, so -7.2 prints as 7.2. A lowest gain of zero or above prints
    // 0.0, which also avoids -0.0.
    std::snprintf(line, sizeof line, "  largest gain reduction %.1f dB (per 10 ms peak)\n",
                  -meters.lowestGainDb() > 0.0 ? -meters.lowestGainDb() : 0.0);
    text += line;
    if (!facts.plotPath.empty())
        text += "  plot      " + facts.plotPath + "\n";
    return text;
}

std::string clippingWarning(FullScaleHandling handling, const LevelMeters& meters) {
    const long long total = fullScaleTotal(meters);
    if (handling == FullScaleHandling::kKept || total == 0)
        return "";
    const std::string count = std::to_string(total);
    // FLAC needs a change of container to keep the samples, the other integer outputs only a
    // change of --bits.
    if (handling == FullScaleHandling::kClippedFloatless)
        return count +
               " samples clipped at full scale; FLAC has no float samples: write WAV with "
               "--bits float to keep them\n";
    return count + " samples clipped at full scale; write --bits float to keep them\n";
}

std::string shortInputWarning(const std::string& inputPath, std::optional<long long> promisedFrames,
                              long long renderedFrames) {
    // Without a promised length there is nothing to compare, and more frames than promised is no
    // cause for a warning. 30000 rendered of 48000 promised gives one.
    if (!promisedFrames || renderedFrames >= *promisedFrames)
        return "";
    return "input '" + inputPath + "' is cut short: its header promises " +
           std::to_string(*promisedFrames) + " frames, the file held " +
           std::to_string(renderedFrames) + "; the output ends there too\n";
}

}  // namespace tolvanexa::render
