#include "Commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "DemoSignal.h"
#include "LevelMeters.h"
#include "LevelPlot.h"
#include "OutputFormat.h"
#include "PendingFile.h"
#include "PluginLocation.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderLoop.h"
#include "RenderSummary.h"
#include "SoundFile.h"
#include "VstHost.h"

namespace tolvanexa::render {

namespace {

std::string presetName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Every file this run makes: none may be the input, none may name another.
void checkOutputTargets(const RenderOptions& options, const FileIdentity& input) {
    std::set<std::string> seen;
    for (const std::string* path :
         {&options.outputPath, &options.plotPath, &options.savePresetPath}) {
        if (path->empty())
            continue;
        if (!seen.insert(canonicalTarget(*path)).second)
            throw RenderError(kExitUsage, "'" + *path + "' is named for two outputs");
        checkOutputTarget(*path, input, options.force);
    }
}

std::unique_ptr<EffectHost> loadEffect(const RenderOptions& options, const ParameterSet& parameters,
                                       double sampleRate) {
    const std::string path =
        options.pluginPath.empty() ? defaultPluginPath(options.form) : options.pluginPath;
    return std::make_unique<VstHost>(
        VstSetup{path, sampleRate, options.blockSize, options.doublePrecision, parameters});
}

void checkChannels(const RenderOptions& options, const SoundFileReader& reader) {
    const int channels = reader.info().channels;
    if (options.form == PluginForm::kVst && channels > 2)
        throw RenderError(kExitInput, "input '" + reader.path() + "' has " +
                                          std::to_string(channels) +
                                          " channels; the VST form takes 1 or 2 (--au takes any)");
}

}  // namespace

ParameterSet resolveParameters(const RenderOptions& options) {
    ParameterSet values{};
    for (int i = 0; i < kNumberOfParameters; ++i)
        values[std::size_t(i)] = kParameterTable[i].defaultValue;
    if (!options.presetPath.empty())
        values = readFxpPresetFile(options.presetPath);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (options.parameters[i])
            values[i] = *options.parameters[i];
    return values;
}

void renderCommand(const RenderOptions& options, const ParameterSet& parameters) {
    SoundFileReader reader(options.inputPath);
    checkChannels(options, reader);
    checkOutputTargets(options, reader.identity());
    if (!options.plotPath.empty() && !gnuplotAvailable())
        throw RenderError(kExitRenderFailed, "--plot needs gnuplot (install gnuplot-nox)");

    const int sampleRate = reader.info().samplerate;
    const int channels = options.form == PluginForm::kVst ? 2 : reader.info().channels;
    const int format = chooseOutputFormat({reader.info().format, options.formatName, options.bits,
                                           options.outputPath, channels, sampleRate});
    const std::unique_ptr<EffectHost> effect = loadEffect(options, parameters, sampleRate);

    PendingFile audio(options.outputPath);
    SoundFileWriter writer(audio.descriptor(), options.outputPath, format, channels, sampleRate);
    LevelMeters meters(channels, sampleRate);
    ProgressBar progress(reader.info().frames, sampleRate, !options.quiet);
    renderAll(
        {reader, writer, *effect, meters, progress, options.blockSize, options.doublePrecision});
    writer.close();

    std::vector<PendingFile*> finished = {&audio};
    std::unique_ptr<PendingFile> plot;
    if (!options.plotPath.empty()) {
        plot = std::make_unique<PendingFile>(options.plotPath);
        drawLevelPlot(meters,
                      "Tolvanexa   " + fileName(options.inputPath) + " -> " +
                          fileName(options.outputPath) + "   " + settingsText(parameters),
                      plot->temporaryPath());
        finished.push_back(plot.get());
    }
    std::unique_ptr<PendingFile> preset;
    if (!options.savePresetPath.empty()) {
        preset = std::make_unique<PendingFile>(options.savePresetPath);
        preset->writeAll(serialiseFxpPreset(parameters, presetName(options.savePresetPath)));
        finished.push_back(preset.get());
    }
    commitPendingFiles(finished);

    if (!options.quiet) {
        const RenderFacts facts{options.inputPath,
                                options.outputPath,
                                effect->description(),
                                options.doublePrecision,
                                options.blockSize,
                                parameters,
                                sampleRate,
                                describeFormat(format),
                                options.plotPath};
        std::fputs(renderSummary(facts, meters).c_str(), stdout);
    }
}

void writeDemoInput(const std::string& path, bool force) {
    checkOutputTarget(path, FileIdentity{}, force);
    PendingFile file(path);
    SoundFileWriter writer(file.descriptor(), path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, kDemoChannels,
                           kDemoSampleRate);
    DemoSignal signal;
    constexpr int kFrames = 4096;
    std::vector<float> block(std::size_t(kFrames * kDemoChannels));
    while (const int made = signal.render(block.data(), kFrames))
        writer.write(block.data(), made);
    writer.close();
    commitPendingFiles({&file});
}

void savePresetCommand(const std::string& path, const ParameterSet& parameters, bool force) {
    checkOutputTarget(path, FileIdentity{}, force);
    PendingFile file(path);
    file.writeAll(serialiseFxpPreset(parameters, presetName(path)));
    commitPendingFiles({&file});
}

}  // namespace tolvanexa::render
