// The fixture bundles the build made from fixtures/.
#pragma once

#include <string>

inline std::string FixturePath(const std::string& name) {
    return std::string(TOLVANEXA_FIXTURE_DIR) + "/" + name + ".bundle";
}
