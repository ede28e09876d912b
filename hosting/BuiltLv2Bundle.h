// The LV2 bundle this build made, for the programs that test and measure it in place.
#pragma once

#include "Lv2Plugin.h"

namespace tolvanexa::hosting {

const char* builtLv2BundlePath();

// That bundle, loaded once for the whole program. Throws LoadError when it describes no
// Tolvanexa.
const Lv2Bundle& builtLv2Bundle();

}  // namespace tolvanexa::hosting
