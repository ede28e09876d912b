// The table of frame loops: the values of TOLVANEXA_LOOP the host tests set, and what any other
// value does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "FrameLoops.h"

namespace {

using tolvanexa::FrameLoops;

// The last row that runs here: the default.
const FrameLoops& fastest() {
    const FrameLoops* last = nullptr;
    for (const FrameLoops* row : tolvanexa::allFrameLoops())
        if (row->runsHere())
            last = row;
    return *last;
}

TEST(FrameLoops, RowsHaveDistinctNamesAndEveryEntry) {
    std::set<std::string> names;
    for (const FrameLoops* row : tolvanexa::allFrameLoops()) {
        SCOPED_TRACE(row->name);
        EXPECT_TRUE(names.insert(row->name).second);
        EXPECT_TRUE(row->stereo && row->stereoDouble && row->mono && row->runsHere);
    }
    EXPECT_STREQ((*tolvanexa::allFrameLoops().begin())->name, "reference");
    EXPECT_TRUE((*tolvanexa::allFrameLoops().begin())->runsHere());
}

TEST(FrameLoops, EachNameChoosesItsRowWhereItRunsAndAnyOtherValueTheFastest) {
    for (const FrameLoops* row : tolvanexa::allFrameLoops()) {
        SCOPED_TRACE(row->name);
        EXPECT_EQ(tolvanexa::frameLoopsNamed(row->name), row);
        EXPECT_EQ(&tolvanexa::frameLoopsChosenBy(row->name), row->runsHere() ? row : &fastest());
    }
    for (const char* value :
         {static_cast<const char*>(nullptr), "", "SSE2", "avx2 ", "wide ", "entry", "fastest"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EQ(tolvanexa::frameLoopsNamed(value), nullptr);
        EXPECT_EQ(&tolvanexa::frameLoopsChosenBy(value), &fastest());
    }
}

TEST(FrameLoops, WideIsTheAvx2LoopsEarlierName) {
    const FrameLoops* avx2 = tolvanexa::frameLoopsNamed("avx2");
    EXPECT_EQ(tolvanexa::frameLoopsNamed("wide"), avx2);
#ifdef TOLVANEXA_X86_LOOPS
    EXPECT_NE(avx2, nullptr);
#endif
}

// The test programs run with TOLVANEXA_LOOP as the host tests set it, or unset.
TEST(FrameLoops, TheActiveRowIsTheOneTheEnvironmentChose) {
    EXPECT_EQ(&tolvanexa::activeFrameLoops(),
              &tolvanexa::frameLoopsChosenBy(std::getenv("TOLVANEXA_LOOP")));
}

}  // namespace
