// tolvanexa-render: runs the effect on audio files, hosting a built plug-in as a DAW does.
#include <csignal>
#include <cstdio>
#include <exception>

#include "Commands.h"
#include "PendingFile.h"
#include "RenderError.h"
#include "RenderOptions.h"

namespace {

constexpr const char* kProgramName = "tolvanexa-render";

int run(int argc, const char* const* argv) {
    using namespace tolvanexa::render;
    const RenderOptions options = parseRenderOptions(argc, argv);
    if (options.showHelp) {
        std::fputs(renderUsage(kProgramName).c_str(), stdout);
        return kExitSuccess;
    }
    const tolvanexa::ParameterArray parameters = resolveParameters(options);
    if (!options.demoInputPath.empty())
        writeDemoInput(options.demoInputPath, options.force);
    if (options.inputPath.empty()) {
        if (!options.savePresetPath.empty())
            savePresetCommand(options, parameters);
        return kExitSuccess;
    }
    renderCommand(options, parameters);
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // A plot child that dies early must show up as a write error, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    tolvanexa::render::installInterruptCleanup();
    try {
        return run(argc, argv);
    } catch (const tolvanexa::render::RenderError& error) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        return error.code();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        return tolvanexa::render::kExitRenderFailed;
    }
}
