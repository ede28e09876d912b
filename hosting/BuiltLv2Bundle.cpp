/*
 * Loads the bundle on the first request and shares it afterwards; a load that throws is tried
 * again on the next call.
 */
#include "BuiltLv2Bundle.h"

#include "TolvanexaLv2Ports.h"

namespace tolvanexa::hosting {

const char* builtLv2BundlePath() {
    return TOLVANEXA_LV2_BUNDLE_PATH;
}

const Lv2Bundle& builtLv2Bundle() {
    static const Lv2Bundle bundle{builtLv2BundlePath(), lv2::kPluginUri};
    return bundle;
}

}  // namespace tolvanexa::hosting
