/*
 * Returns the VST module path that a macro sets at compile time.
 */
#include "BuiltPlugins.h"

namespace tolvanexa::hosting {

const char* builtVstModulePath() {
    return TOLVANEXA_VST_MODULE_PATH;
}

}  // namespace tolvanexa::hosting
