/*
 * Carries out the renderer's commands: rendering a sound file through the effect, writing the demo
 * input, and saving a preset without rendering. Each command checks its targets first, then writes
 * into PendingFile objects and commits them as its last step on disk, so an exception on the way
 * leaves the commit undone. Parameter values are resolved from defaults, preset and options by
 * resolveParameters and handed to the commands, which pass them to the host chosen by loadEffect.
 * An .aupreset is the exception: its state is restored by the unit itself, and only the options
 * given are laid over it.
 */
#include "Commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "DemoSignal.h"
#include "FxpPreset.h"
#include "LevelMeters.h"
#include "LevelPlot.h"
#include "OutputFormat.h"
#include "OutputGain.h"
#include "PendingFile.h"
#include "PluginLocation.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderLoop.h"
#include "RenderSummary.h"
#include "SoundFile.h"
#include "VstHost.h"
#if TOLVANEXA_RENDER_WITH_AU
#include "AuHost.h"
#endif

namespace tolvanexa::render {

namespace {

// Settings a preset-only run opens the Audio Unit with; no audio passes.
constexpr double kIdleSampleRate = 44100.0;
constexpr int kIdleChannels = 2;

// The comparison is case-sensitive, so ".AUPRESET" does not match. An empty path gives false,
// which lets callers ask about options that were not given.
bool isAuPreset(const std::string& path) {
    return std::filesystem::path(path).extension() == ".aupreset";
}

// Drops the folder and the last extension only: "sounds/warm.v2.fxp" gives "warm.v2".
std::string presetName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Runs before anything is opened. Later code relies on it: presetBytes casts to AuHost on the
// strength of the file extension alone.
void checkFormCombination(const RenderOptions& options) {
    if (options.form == PluginForm::kVst &&
        (isAuPreset(options.presetPath) || isAuPreset(options.savePresetPath)))
        throw RenderError(kExitUsage, ".aupreset files hold Audio Unit state; add --au");
    if (options.form == PluginForm::kAudioUnit && options.doublePrecision)
        throw RenderError(kExitUsage, "--double is for the VST form; the Audio Unit is 32-bit");
#if !TOLVANEXA_RENDER_WITH_AU
    if (options.form == PluginForm::kAudioUnit)
        throw RenderError(kExitUsage, "this build has no Audio Unit form");
#endif
}

// Every file this run makes: none may be the input, none may name another.
void checkOutputTargets(const RenderOptions& options, const FileIdentity& input) {
    std::set<std::string> seen;
    for (const std::string* path :
         {&options.outputPath, &options.plotPath, &options.savePresetPath}) {
        // Options left out are empty and would otherwise collide with each other in the set.
        if (path->empty())
            continue;
        // The set holds canonicalTarget's result, not the path as typed. The error names the later
        // of two clashing paths, in the order output, plot, preset.
        if (!seen.insert(canonicalTarget(*path)).second)
            throw RenderError(kExitUsage, "'" + *path + "' is named for two outputs");
        checkOutputTarget(*path, input, options.force);
    }
}

std::string pluginPathOf(const RenderOptions& options) {
    return options.pluginPath.empty() ? defaultPluginPath(options.form) : options.pluginPath;
}

std::unique_ptr<EffectHost> loadEffect(const RenderOptions& options,
                                       const ParameterArray& parameters, double sampleRate,
                                       int channels) {
#if TOLVANEXA_RENDER_WITH_AU
    if (options.form == PluginForm::kAudioUnit) {
        AuSetup setup{pluginPathOf(options), sampleRate, options.blockSize, channels, {}, {}};
        // A restored .aupreset sets all four values; only the options given go on top.
        if (isAuPreset(options.presetPath)) {
            // The options go in here instead of the resolved parameters. Those have every slot
            // filled, so a value the user left out would arrive as its default and overwrite the
            // one just restored.
            setup.classInfoPath = options.presetPath;
            setup.parameters = options.parameters;
        } else {
            // Every slot is filled, so the unit's own initial values play no part.
            for (std::size_t i = 0; i < parameters.size(); ++i)
                setup.parameters[i] = parameters[i];
        }
        return std::make_unique<AuHost>(setup);
    }
#endif
    (void)channels;
    return std::make_unique<VstHost>(VstSetup{pluginPathOf(options), sampleRate, options.blockSize,
                                              options.doublePrecision, parameters});
}

std::vector<uint8_t> presetBytes(const std::string& path, const EffectHost& effect) {
#if TOLVANEXA_RENDER_WITH_AU
    // The cast holds because checkFormCombination refuses .aupreset paths for the VST form, and
    // loadEffect makes an AuHost for the Audio Unit form.
    if (isAuPreset(path))
        return static_cast<const AuHost&>(effect).classInfoPreset(presetName(path));
#endif
    // The values are read back from the effect, so a restored .aupreset can be saved in this
    // format too.
    return serialiseFxpPreset(effect.parameters(), presetName(path));
}

void checkChannels(const RenderOptions& options, const SoundFileReader& reader) {
    const int channels = reader.info().channels;
    if (options.form == PluginForm::kVst && channels > 2)
        throw RenderError(kExitInput, "input '" + reader.path() + "' has " +
                                          std::to_string(channels) +
                                          " channels; the VST form takes 1 or 2 (--au takes any)");
}

}  // namespace

// Layers three sources, the later one winning: defaults, an .fxp preset, then single options. If
// the preset gives a slot 0.3 and the option says 0.0, the result is 0.0, since the test is for
// presence. An .aupreset is not read here, so its run gets defaults in the slots without an
// option, and loadEffect sets these values aside.
ParameterArray resolveParameters(const RenderOptions& options) {
    ParameterArray values = kParameterDefaults;
    if (!options.presetPath.empty() && !isAuPreset(options.presetPath))
        values = readFxpPresetFile(options.presetPath);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (options.parameters[i])
            values[i] = *options.parameters[i];
    return values;
}

void renderCommand(const RenderOptions& options, const ParameterArray& parameters) {
    checkFormCombination(options);
    SoundFileReader reader(options.inputPath);
    checkChannels(options, reader);
    // Needs the open reader, whose identity shows whether a target is the input itself.
    checkOutputTargets(options, reader.identity());
    // Asked before the render, so a missing gnuplot is reported at once and not after all the
    // audio has been processed.
    if (!options.plotPath.empty() && !gnuplotAvailable())
        throw RenderError(kExitRenderFailed, "--plot needs gnuplot (install gnuplot-nox)");

    const int sampleRate = reader.info().samplerate;
    // The VST form works in stereo throughout: a mono input still gives a two-channel format,
    // writer and meters. The Audio Unit keeps the input's count.
    const int channels = options.form == PluginForm::kVst ? 2 : reader.info().channels;
    const int format =
        chooseOutputFormat({reader.info().format, options.formatName, options.bits,
                            options.outputPath, channels, sampleRate, options.quality.has_value()});
    const std::unique_ptr<EffectHost> effect =
        loadEffect(options, parameters, sampleRate, channels);
    const ParameterArray settings = effect->parameters();

    // Every output's folder takes its file before the first block is read, so a folder that
    // cannot costs no render.
    PendingFile audio(options.outputPath);
    // Holds plain pointers; audio, plot and preset own the files and must stay alive until the
    // commit below.
    std::vector<PendingFile*> finished = {&audio};
    std::unique_ptr<PendingFile> plot;
    if (!options.plotPath.empty()) {
        plot = std::make_unique<PendingFile>(options.plotPath);
        finished.push_back(plot.get());
    }
    std::unique_ptr<PendingFile> preset;
    if (!options.savePresetPath.empty()) {
        preset = std::make_unique<PendingFile>(options.savePresetPath);
        finished.push_back(preset.get());
    }
    SoundFileWriter writer(audio, options.outputPath, format, channels, sampleRate,
                           options.quality);
    LevelMeters meters(channels, sampleRate);
    // A pipe gives no length; the bar then shows only the time done.
    const sf_count_t length = reader.info().frames == SF_COUNT_MAX ? 0 : reader.info().frames;
    ProgressBar progress(length, sampleRate, !options.quiet);
    // Without the option the factor is 1.0, which leaves levels as they are.
    const double gain = options.gainDb ? gainFactor(*options.gainDb) : 1.0;
    renderAll({reader, writer, *effect, meters, progress, options.blockSize,
               options.doublePrecision, gain});
    // The writer must be finished with the temporary file before that file is committed.
    writer.close();

    // Drawn only now because the meters get their levels during the render.
    if (plot)
        drawLevelPlot(meters,
                      "Tolvanexa   " + fileName(options.inputPath) + " -> " +
                          fileName(options.outputPath) + "   " + settingsText(settings),
                      plot->temporaryPath());
    if (preset)
        preset->writeAll(presetBytes(options.savePresetPath, *effect));
    // Comes after every output is complete: if the render, the plot or the preset throws, none of
    // the files is committed.
    commitPendingFiles(finished);

    FullScaleHandling fullScale = FullScaleHandling::kKept;
    // Integer output clips. The two clipped cases differ in whether this format, at this channel
    // count and rate, could have held float samples instead.
    if (writer.takesIntegers())
        fullScale = takesFloatSamples(format, channels, sampleRate)
                        ? FullScaleHandling::kClipped
                        : FullScaleHandling::kClippedFloatless;
    if (!options.quiet) {
        const RenderFacts facts{options.inputPath,      options.outputPath,
                                effect->description(),  options.doublePrecision,
                                options.blockSize,      settings,
                                options.gainDb,         sampleRate,
                                describeFormat(format), fullScale,
                                options.plotPath};
        std::fputs(renderSummary(facts, meters).c_str(), stdout);
    }
    // Lost samples are worth a line even with --quiet; a float file lost none. So is audio the
    // input's header promised and the file did not hold.
    std::fputs(clippingWarning(fullScale, meters).c_str(), stderr);
    std::fputs(
        shortInputWarning(options.inputPath, reader.promisedFrames(), meters.frames()).c_str(),
        stderr);
}

void writeDemoInput(const std::string& path, bool force) {
    // There is no input file to protect, so an empty identity is passed.
    checkOutputTarget(path, FileIdentity{}, force);
    PendingFile file(path);
    SoundFileWriter writer(file, path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, kDemoChannels,
                           kDemoSampleRate);
    DemoSignal signal;
    constexpr int kFrames = 4096;
    // Room for 4096 frames with one sample per channel in each.
    std::vector<float> block(std::size_t(kFrames * kDemoChannels));
    // Ends when the signal returns 0 frames; a shorter last block is written at its true length.
    while (const int made = signal.render(block.data(), kFrames))
        writer.write(block.data(), made);
    writer.close();
    commitPendingFiles({&file});
}

void savePresetCommand(const RenderOptions& options, const ParameterArray& parameters) {
    checkFormCombination(options);
    const std::string& path = options.savePresetPath;
    checkOutputTarget(path, FileIdentity{}, options.force);
    std::vector<uint8_t> bytes;
    // The unit is opened if either side is an .aupreset. Reading one and saving .fxp restores the
    // state, then takes the parameters from the unit; with .fxp on both sides the resolved values
    // suffice and no plug-in is loaded.
    if (options.form == PluginForm::kAudioUnit &&
        (isAuPreset(path) || isAuPreset(options.presetPath))) {
        // Only the unit itself can read or write its saved state.
        const auto effect = loadEffect(options, parameters, kIdleSampleRate, kIdleChannels);
        bytes = presetBytes(path, *effect);
    } else {
        bytes = serialiseFxpPreset(parameters, presetName(path));
    }
    // Created after the bytes are ready, so a plug-in that fails to load leaves no pending file
    // behind.
    PendingFile file(path);
    file.writeAll(bytes);
    commitPendingFiles({&file});
}

}  // namespace tolvanexa::render
