// The table of frame loops and the choice among them.
#include "FrameLoops.h"

#include <cstdlib>
#include <cstring>

#include "reference/ReferenceLoops.h"
#ifdef TOLVANEXA_X86_LOOPS
#include "avx2/Avx2Loops.h"
#include "avx512/Avx512Loops.h"
#include "sse2/Sse2Loops.h"
#endif

namespace tolvanexa {

namespace {

const FrameLoops* const kRows[] = {
    &reference::kFrameLoops,
#ifdef TOLVANEXA_X86_LOOPS
    &sse2::kFrameLoops,
    &avx2::kFrameLoops,
    &avx512::kFrameLoops,
#endif
};

// Read during static initialisation, when the module loads; the audio thread never calls
// getenv or asks the processor, takes a lock or waits on a guard (a function-local static
// would be initialised under the C++ runtime's guard, which macOS's takes with a mutex). The
// rows are constants of the loops' own files, set before any code runs.
const FrameLoops* const kActive = &frameLoopsChosenBy(std::getenv("TOLVANEXA_LOOP"));

}  // namespace

bool runsEverywhere() {
    return true;
}

FrameLoopList allFrameLoops() {
    return {kRows, kRows + sizeof kRows / sizeof kRows[0]};
}

const FrameLoops* frameLoopsNamed(const char* name) {
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "wide") == 0)
        name = "avx2";
    for (const FrameLoops* row : allFrameLoops())
        if (std::strcmp(name, row->name) == 0)
            return row;
    return nullptr;
}

const FrameLoops& frameLoopsChosenBy(const char* name) {
    const FrameLoops* named = frameLoopsNamed(name);
    if (named != nullptr && named->runsHere())
        return *named;
    const FrameLoops* fastest = kRows[0];
    for (const FrameLoops* row : allFrameLoops())
        if (row->runsHere())
            fastest = row;
    return *fastest;
}

const FrameLoops& activeFrameLoops() {
    return *kActive;
}

}  // namespace tolvanexa
