// Which frame loop the engines run. By default the fastest one this processor has; the
// environment variable TOLVANEXA_LOOP can force another, so the host tests run every loop a
// built product holds, each against the straightforward one.
#pragma once

namespace tolvanexa {

enum class FrameLoop {
    Fastest,    // wide where the processor has AVX2, otherwise SSE2
    Reference,  // the straightforward loops of reference/
    Sse2,
    Wide,  // on a processor without AVX2 the same as Fastest: SSE2, never an AVX2 instruction
};

// The loop a value of TOLVANEXA_LOOP names: "reference", "sse2" or "wide". No value, or any
// other, is Fastest; nothing is reported, as the engines have no channel to say it on.
FrameLoop frameLoopNamed(const char* name);

// Any thread, audio included: TOLVANEXA_LOOP as read once while the library loaded.
FrameLoop forcedFrameLoop();

}  // namespace tolvanexa
