/*
 * Supplies the library path set at compile time, unless the environment overrides it.
 */
#include "BuiltAuModule.h"

namespace tolvanexa::hosting {

const char* builtAuModulePath() {
    return TOLVANEXA_AU_MODULE_PATH;
}

AuModuleChoice chosenAuModule() {
    return AuModuleChoiceFromEnvironment(builtAuModulePath());
}

}  // namespace tolvanexa::hosting
