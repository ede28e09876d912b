// The Audio Unit module this build made, or the one the environment names instead.
#pragma once

#include "AuModule.h"

namespace tolvanexa::hosting {

// The component library built in this tree.
const char* builtAuModulePath();

// The module kAuModuleVariable names, else the library built in this tree. Throws
// std::runtime_error when the variable is malformed.
AuModuleChoice chosenAuModule();

}  // namespace tolvanexa::hosting
