// The values of TOLVANEXA_LOOP the host tests set, and what any other value does.
#include <gtest/gtest.h>

#include "LoopChoice.h"

namespace {

using tolvanexa::FrameLoop;

TEST(LoopChoice, EachNameForcesItsLoopAndAnyOtherValueKeepsTheFastest) {
    const struct {
        const char* value;
        FrameLoop loop;
    } cases[] = {
        {"reference", FrameLoop::Reference},
        {"sse2", FrameLoop::Sse2},
        {"wide", FrameLoop::Wide},
        {nullptr, FrameLoop::Fastest},
        {"", FrameLoop::Fastest},
        {"SSE2", FrameLoop::Fastest},
        {"wide ", FrameLoop::Fastest},
        {"avx512", FrameLoop::Fastest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(tolvanexa::frameLoopNamed(c.value), c.loop);
    }
}

}  // namespace
