/*
 * Turns argv into a RenderOptions in one pass, checking each value as it is met and throwing on
 * the first bad one. Named options run closures from two tables, one for options with a value and
 * one for flags; --au is handled by hand because its value is optional. Other arguments are
 * collected as file names and counted only after the loop, since an option late on the line can
 * make them unnecessary. A repeated option keeps its last value.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "OutputGain.h"
#include "RenderError.h"

namespace tolvanexa::render {

namespace {

[[noreturn]] void usageError(const std::string& message) {
    throw RenderError(kExitUsage, message + " (see --help)");
}

std::string formatNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

float parseParameterValue(const ParameterDescription& parameter, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it can't use, so the end pointer catches trailing text
    // such as 0.5x. Empty text needs its own test, because there the end pointer equals the start.
    // nan parses without error and would slip through both range comparisons below.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
        !std::isfinite(value))
        usageError("--" + std::string(parameter.option) + ": '" + text + "' is not a number");
    if (value < parameter.minValue || value > parameter.maxValue)
        usageError("--" + std::string(parameter.option) + ": " + text + " is outside " +
                   formatNumber(parameter.minValue) + " to " + formatNumber(parameter.maxValue));
    return value;
}

double parseGain(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
        !std::isfinite(value) || value < kLowestGainDb || value > kHighestGainDb)
        usageError("--gain: '" + text + "' is not a gain in dB from " +
                   formatNumber(float(kLowestGainDb)) + " to " +
                   formatNumber(float(kHighestGainDb)));
    return value;
}

double parseQuality(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated range so nan fails it too; value < 0 || value > 1 would let nan pass.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
        !(value >= 0.0 && value <= 1.0))
        usageError("--quality: '" + text + "' is not a quality from 0 to 1");
    return value;
}

int parseBlockSize(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    // Parsed as long and range-checked before the cast, so the int can't overflow. Base 10 only:
    // 0x200 stops at the x and is refused, as is 512.5.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < 1 ||
        value > 65536)
        usageError("--block: '" + text + "' is not a block size from 1 to 65536");
    return int(value);
}

std::string checkedChoice(const std::string& option, const std::string& value,
                          const std::vector<std::string>& choices) {
    for (const std::string& choice : choices)
        if (value == choice)
            return value;
    // Reached only when nothing matched exactly; case counts, so WAV is refused.
    std::string list;
    for (const std::string& choice : choices)
        list += (list.empty() ? "" : "|") + choice;
    usageError(option + ": '" + value + "' is not one of " + list);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test comes first: with a shorter text the unsigned subtraction would wrap round
    // and compare would throw.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

RenderOptions parseRenderOptions(int argc, const char* const* argv) {
    RenderOptions options;
    std::vector<std::string> positional;

    using ValueHandler = std::function<void(const std::string&)>;
    std::map<std::string, ValueHandler> valued = {
        {"--plugin", [&](const std::string& v) { options.pluginPath = v; }},
        {"--block", [&](const std::string& v) { options.blockSize = parseBlockSize(v); }},
        {"--format",
         [&](const std::string& v) {
             options.formatName =
                 checkedChoice("--format", v, {"wav", "aiff", "flac", "ogg", "opus", "mp3"});
         }},
        {"--bits",
         [&](const std::string& v) {
             options.bits = checkedChoice("--bits", v, {"16", "24", "32", "float", "double"});
         }},
        {"--quality", [&](const std::string& v) { options.quality = parseQuality(v); }},
        {"--gain", [&](const std::string& v) { options.gainDb = parseGain(v); }},
        {"--preset", [&](const std::string& v) { options.presetPath = v; }},
        {"--save-preset", [&](const std::string& v) { options.savePresetPath = v; }},
        {"--plot", [&](const std::string& v) { options.plotPath = v; }},
        {"--demo-input", [&](const std::string& v) { options.demoInputPath = v; }},
    };
    for (int i = 0; i < kNumberOfParameters; ++i) {
        const ParameterDescription& parameter = kParameterTable[i];
        // Captures i by value because the closure runs after the loop has moved on. A parameter
        // left off the line stays empty, distinct from one given at its default. An option name
        // equal to one above would replace that handler.
        valued[std::string("--") + parameter.option] = [&options, &parameter,
                                                        i](const std::string& v) {
            options.parameters[std::size_t(i)] = parseParameterValue(parameter, v);
        };
    }
    const std::map<std::string, std::function<void()>> flags = {
        {"--double", [&] { options.doublePrecision = true; }},
        {"--force", [&] { options.force = true; }},
        {"--quiet", [&] { options.quiet = true; }},
        {"-q", [&] { options.quiet = true; }},
        {"--help", [&] { options.showHelp = true; }},
        {"-h", [&] { options.showHelp = true; }},
    };

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone dash and an empty string count as file names, and so does everything after --,
        // which lets a file name begin with a dash.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first = splits, so a value may contain more of them. Without one, find gives
        // npos and substr returns the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name == "--au") {
            // The path is optional, so it is taken only when it plainly is a library or a
            // macOS bundle.
            options.form = PluginForm::kAudioUnit;
            // --au in.wav out.wav leaves both files positional, since in.wav has neither ending; a
            // path with another ending needs the --au=PATH form.
            if (equals != std::string::npos)
                options.pluginPath = argument.substr(equals + 1);
            else if (i + 1 < argc &&
                     (endsWith(argv[i + 1], ".so") || endsWith(argv[i + 1], ".component")))
                options.pluginPath = argv[++i];
            continue;
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            if (equals != std::string::npos)
                usageError(name + " takes no value");
            flag->second();
            continue;
        }
        const auto handler = valued.find(name);
        if (handler == valued.end())
            usageError("unknown option '" + name + "'");
        // A separate value is taken as it stands, even with a leading dash, so --gain -6 works:
        // ++i steps over -6 before the loop could read it as an option.
        if (equals != std::string::npos)
            handler->second(argument.substr(equals + 1));
        else if (i + 1 < argc)
            handler->second(argv[++i]);
        else
            usageError(name + " needs a value");
    }

    // Help waives the file count, but the loop has already run to the end, so a bad option beside
    // --help still throws.
    if (options.showHelp)
        return options;
    const bool standalone = !options.demoInputPath.empty() || !options.savePresetPath.empty();
    // Two files are accepted with the standalone options too. One file alone is an error either
    // way, and positional[2] is read only when there are three or more.
    if (positional.size() == 2) {
        options.inputPath = positional[0];
        options.outputPath = positional[1];
    } else if (!(positional.empty() && standalone)) {
        usageError(positional.size() < 2 ? "give an input and an output file"
                                         : "unexpected argument '" + positional[2] + "'");
    }
    return options;
}

}  // namespace tolvanexa::render
