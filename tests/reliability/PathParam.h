// Runs a test once per built processing path, named after it.
#pragma once

#include <gtest/gtest.h>

#include "EffectUnderTest.h"

namespace tolvanexa::reliability {

class EveryPath : public testing::TestWithParam<EffectPath> {};

inline std::string nameOfPath(const testing::TestParamInfo<EffectPath>& info) {
    return pathName(info.param);
}

#define INSTANTIATE_FOR_EVERY_PATH(suite) \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::ValuesIn(builtPaths()), nameOfPath)

}  // namespace tolvanexa::reliability
