#include "PluginLocation.h"

#include <unistd.h>
#include <climits>
#include <filesystem>

namespace tolvanexa::render {

std::string defaultPluginPath(PluginForm form) {
    // The build passes each library's path relative to this program's folder.
    const char* relative =
        form == PluginForm::kVst ? TOLVANEXA_VST_RELATIVE_PATH : TOLVANEXA_AU_RELATIVE_PATH;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return relative;
    self[length] = '\0';
    return (std::filesystem::path(self).parent_path() / relative).lexically_normal().string();
}

}  // namespace tolvanexa::render
