// Where the plug-in libraries built with this program are, found from the program's own path
// so the build tree works wherever it lies.
#pragma once

#include <string>

#include "RenderOptions.h"

namespace tolvanexa::render {

std::string defaultPluginPath(PluginForm form);

}  // namespace tolvanexa::render
