// The one way the renderer fails: an exit code the user can script against and a one-line
// message that says what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvanexa::render {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitRenderFailed = 1,  // processing, writing or plotting failed midway
    kExitUsage = 2,         // unknown option, bad or out-of-range value
    kExitInput = 3,         // input missing, unreadable, unsupported format or channel count
    kExitOutput = 4,        // output exists, is the input, or cannot be written in that format
    kExitPlugin = 5,        // the plug-in will not load or refuses the setup
    kExitPreset = 6,        // preset file unreadable, malformed or for another plug-in
};

class RenderError : public std::runtime_error {
public:
    RenderError(ExitCode code, const std::string& message)
        : std::runtime_error(message), exitCode(code) {}

    ExitCode code() const { return exitCode; }

private:
    ExitCode exitCode;
};

}  // namespace tolvanexa::render
