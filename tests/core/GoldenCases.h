// The golden cases: fixed signals, settings, rates, block lengths and noise states run through
// one frame loop, each case's output and final state reduced to a 64-bit digest, and the
// digests committed in GoldenDigests.inc. Every other engine test compares one loop with
// another, so a change to a shared helper moves them all together and still passes; these
// digests say when the sound itself changed. Free of any test framework, so the Windows test
// host runs them on that build's loops too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameLoops.h"

namespace golden {

// One set of frame loops: a row of the build's table, or the public entries.
using Loop = tolvanexa::FrameLoops;

// The build's rows, the straightforward loops first, then the public entries.
const std::vector<Loop>& loops();

// A loop's digests of every case beside the committed table.
struct Comparison {
    std::vector<uint64_t> digests;  // one per case, in the table's order
    int differing = 0;              // cases whose digest differs or is missing, and a size mismatch
    std::string differences;        // one line for each, naming setting, path and rate
};

Comparison compareWithTable(const Loop& loop);

// The text of GoldenDigests.inc holding the given digests.
std::string tableText(const Comparison& comparison);

// Whether these are the straightforward loops, the ones the table is written from.
bool isStraightforward(const Loop& loop);

// What a maintainer runs to rewrite the table after a deliberate change of the sound.
extern const char* const kRewriteCommand;

// What a failure message tells the maintainer to do when the loop's digests differ.
std::string whatToDo(const Loop& loop);

}  // namespace golden
