// Why a plug-in module, or the instance it was asked for, is unusable.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvanexa::hosting {

class LoadError : public std::runtime_error {
public:
    LoadError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + " " + reason), why(reason) {}

    // The reason alone, e.g. "exports no VSTPluginMain: not a VST 2 plug-in".
    const std::string& reason() const { return why; }

private:
    std::string why;
};

}  // namespace tolvanexa::hosting
