// Pins the sound: the straightforward loops must give the digests committed in
// GoldenDigests.inc, and so must the fast loops and the public entries. A change of the sound
// must be deliberate; when it is, the table is rewritten with golden::kRewriteCommand, and the
// commit says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "GoldenCases.h"

namespace golden {

void PrintTo(const Loop& loop, std::ostream* os) {
    *os << loop.name;
}

namespace {

class GoldenDigest : public ::testing::TestWithParam<Loop> {};

TEST_P(GoldenDigest, OutputAndFinalStateMatchTheCommittedTable) {
    const Loop& loop = GetParam();
    if (!loop.runsHere())
        GTEST_SKIP() << "this processor does not run the " << loop.name << " loop";
    const bool straightforward = isStraightforward(loop);
    const bool rewrite = std::getenv("TOLVANEXA_GOLDEN_WRITE") != nullptr;
    if (rewrite && !straightforward)
        GTEST_SKIP() << "the table is being rewritten: rebuild and run again";

    const Comparison comparison = compareWithTable(loop);
    if (rewrite) {
        std::ofstream file(TOLVANEXA_GOLDEN_TABLE);
        file << tableText(comparison);
        ASSERT_TRUE(file.good()) << "cannot write " << TOLVANEXA_GOLDEN_TABLE;
        std::printf("wrote %zu digests to %s, %d differing from the committed ones:\n%s",
                    comparison.digests.size(), TOLVANEXA_GOLDEN_TABLE, comparison.differing,
                    comparison.differences.c_str());
        return;
    }
    EXPECT_EQ(comparison.differing, 0)
        << "Digests of the " << loop.name << " loops differ from tests/core/GoldenDigests.inc in "
        << comparison.differing << " of " << comparison.digests.size() << " cases:\n"
        << comparison.differences << whatToDo(loop);
}

INSTANTIATE_TEST_SUITE_P(Loops, GoldenDigest, ::testing::ValuesIn(loops()),
                         [](const ::testing::TestParamInfo<Loop>& loopInfo) {
                             return std::string(loopInfo.param.name);
                         });

}  // namespace
}  // namespace golden
