/*
 * Runs every combination of path, rate and setting through one set of frame loops and holds the
 * digests against a compiled-in table. allCases fixes the cases; digestOf feeds the shared input
 * signals through a loop block by block, carrying the engine state along, then hashes the output
 * and the final state. compareWithTable looks each digest up by setting name, path name and rate,
 * while tableText pairs digests with cases by position, so both rely on allCases giving the same
 * order each time. Inputs, settings, block lengths and noise states all shape a digest: changing
 * one moves digests even when the loops are unchanged.
 */
#include "GoldenCases.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "MonoEngine.h"
#include "Parameters.h"
#include "SegmentedNoise.h"
#include "StereoEngine.h"
#include "reference/ReferenceLoops.h"

namespace golden {

namespace {

using namespace tolvanexa;

// ---- the cases ------------------------------------------------------------------------------

struct Setting {
    const char* name;
    // In the order of kParameterTable, since describe pairs values with names by index.
    ParameterArray parameters;
};

// The names are keys into the committed table and must differ from one another and from
// kAutomationName, because controlsFor and describe find a setting by name. A new row adds 15
// cases, one per path and rate, and also changes the cycle that the automation cases step through.
const Setting kSettings[] = {
    {"defaults", {1.0f, 0.5f, 0.5f, 0.0f}},
    {"typical", {0.2f, 0.5f, 0.5f, 0.3f}},
    // Windows that end every frame or nearly so, with the compressor at full strength and the
    // gate working.
    {"attack 0", {0.0f, 0.0f, 0.5f, 0.5f}},
    {"release 0", {0.0f, 0.5f, 0.0f, 0.5f}},
    {"attack and release 0", {0.0f, 0.0f, 0.0f, 0.5f}},
    {"attack and release 0.1", {0.0f, 0.1f, 0.1f, 0.5f}},
    // The gate closing: release well below attack.
    {"gate closing", {1.0f, 0.5f, 0.25f, 0.4f}},
    {"gate closing compressed", {0.4f, 0.6f, 0.1f, 0.6f}},
    // The longest windows the rate clamps allow.
    {"long windows", {0.5f, 1.0f, 1.0f, 0.2f}},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
// Besides each setting alone, one case steps through all of them, a new one every block.
const char* const kAutomationName = "every setting in turn";

const double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};

// Block lengths in turn: single frames, odd tails and long blocks, so the fast loops run their
// chunks, their remainders and their one-frame paths.
const size_t kBlocks[] = {512, 1, 4096, 63, 2048, 7, 1000, 4, 3333};
// Two full turns of kBlocks take 22128 frames; the remaining 1872 go as 512, 1 and a 4096 cut to
// 1359, which makes 21 blocks.
constexpr size_t kFrames = 24000;

// Explicit noise states, not from rand(): the table must not depend on the C library.
constexpr uint32_t kNoiseLeft = 0x9E3779B9u;
constexpr uint32_t kNoiseRight = 0x7F4A7C15u;
constexpr uint32_t kNoiseMono = 0x2545F491u;

enum class Path { StereoFloat, StereoDouble, Mono };
const Path kPaths[] = {Path::StereoFloat, Path::StereoDouble, Path::Mono};

// These texts are keys into the committed table as well as message text, so renaming one leaves
// its entries unmatched.
const char* nameOf(Path path) {
    switch (path) {
        case Path::StereoFloat:
            return "stereo float";
        case Path::StereoDouble:
            return "stereo double";
        case Path::Mono:
            return "mono";
    }
    return "";
}

// Segments of noise at levels from silence and the denormal range to overs, with the odd
// non-finite, huge or threshold sample.
class GoldenSignal {
public:
    explicit GoldenSignal(uint32_t seed)
        : noise(seed, {0.0, 1e-30, 1e-6, 0.001, 0.02, 0.3, 0.9, 4.0}, 100, 2500) {}

    double next() {
        noise.nextFrame();
        // Four of the 5000 remainders are special, so each special sample is expected about five
        // times in 24000 frames. The finite ones, 3e38 and 1.18e-23, still fit a normal float when
        // the float paths narrow them.
        const uint32_t rare = noise.draw() % 5000;
        if (rare == 0)
            return std::numeric_limits<double>::quiet_NaN();
        if (rare == 1)
            return -std::numeric_limits<double>::infinity();
        if (rare == 2)
            return 3e38;
        if (rare == 3)
            return 1.18e-23;
        return noise.sample();
    }

private:
    testing_support::SegmentedNoise noise;
};

std::vector<double> goldenSignal(uint32_t seed) {
    GoldenSignal signal(seed);
    std::vector<double> samples(kFrames);
    for (double& s : samples)
        s = signal.next();
    return samples;
}

// Built on the first call and shared by every later case, so all paths and rates see the same
// samples; the mono path takes this signal alone.
const std::vector<double>& leftInput() {
    static const std::vector<double> samples = goldenSignal(0x1234567u);
    return samples;
}

const std::vector<double>& rightInput() {
    static const std::vector<double> samples = goldenSignal(0x89ABCDEu);
    return samples;
}

// ---- the digest -----------------------------------------------------------------------------

// 64-bit FNV-1a over the bits of every output sample, then of every state field.
class Digest {
public:
    // Takes the bytes in memory order, so a digest depends on the machine's byte order. The xor
    // must come before the multiplication, and the order of the add calls is part of the result.
    void add(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 0x100000001B3ull;
        }
    }
    template <typename T>
    void add(const std::vector<T>& samples) {
        add(samples.data(), samples.size() * sizeof(T));
    }
    // Hashing the bits tells 0.0 from -0.0 and lets NaN outputs be compared, which == could not
    // do. State fields go in one at a time, so padding between them never reaches the digest.
    void add(double v) { add(&v, sizeof v); }
    void add(uint32_t v) { add(&v, sizeof v); }
    void add(const StageHistory& h) {
        add(h.h0);
        add(h.h1);
        add(h.h2);
    }
    // Per stage the channels' histories and sums, then the stage's shared fields; the noise
    // states last.
    template <int kChannels>
    void add(const EngineState<kChannels>& s) {
        for (const ChannelState& channel : s.channel) {
            add(channel.attackHistory);
            add(channel.attackSum);
        }
        add(s.attackPhase);
        add(s.attackPeak);
        for (const ChannelState& channel : s.channel) {
            add(channel.releaseHistory);
            add(channel.releaseSum);
        }
        add(s.releasePhase);
        add(s.gateEnvelope);
        for (uint32_t noise : s.noiseState)
            add(noise);
    }

    uint64_t value = 0xCBF29CE484222325ull;
};

// ---- the cases in order, and one run of each ------------------------------------------------

struct Case {
    std::string setting;  // a name from kSettings, or kAutomationName
    Path path;
    double rate;
};

// Three paths, five rates, and nine settings plus the automation case give 150 cases.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Path path : kPaths)
        for (double rate : kRates) {
            for (const Setting& setting : kSettings)
                cases.push_back({setting.name, path, rate});
            cases.push_back({kAutomationName, path, rate});
        }
    return cases;
}

std::string describe(const Case& c) {
    std::ostringstream text;
    text << "'" << c.setting << "' " << nameOf(c.path) << " at " << c.rate << " Hz";
    // The automation case matches no setting, so its text carries no parameter values.
    for (const Setting& s : kSettings)
        if (c.setting == s.name)
            for (int i = 0; i < kNumberOfParameters; ++i)
                text << (i == 0 ? " (" : ", ") << kParameterTable[i].name << " "
                     << s.parameters[std::size_t(i)] << (i + 1 == kNumberOfParameters ? ")" : "");
    return text.str();
}

// The controls of the block with the given index.
BlockControls controlsFor(const Case& c, size_t blockIndex) {
    // This choice by block index stands only when no setting bears the case's name, as with
    // kAutomationName. Settings and kBlocks both have nine entries, so block 10 takes row 1 and
    // length 1, just as block 1 did.
    const Setting* setting = &kSettings[blockIndex % kSettingCount];
    for (const Setting& s : kSettings)
        if (c.setting == s.name)
            setting = &s;
    return deriveBlockControls(setting->parameters, c.rate);
}

// Runs one case on either sample type; both start from the same double signals, narrowed here when
// Sample is float.
template <typename Sample, typename Process>
uint64_t stereoDigest(const Case& c, Process process) {
    std::vector<Sample> left(kFrames), right(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        left[i] = Sample(leftInput()[i]);
        right[i] = Sample(rightInput()[i]);
    }
    StereoEngineState state = makeStereoEngineState();
    // Set after the state is made, so the fixed noise states replace whatever it started with.
    state.noiseState[0] = kNoiseLeft;
    state.noiseState[1] = kNoiseRight;
    std::vector<Sample> outL(kFrames), outR(kFrames);
    for (size_t at = 0, block = 0; at < kFrames; ++block) {
        // The last block is cut to the frames that remain, so the loop ends exactly at kFrames and
        // never runs past the buffers.
        const size_t n = std::min(kBlocks[block % std::size(kBlocks)], kFrames - at);
        const Sample* in[2] = {left.data() + at, right.data() + at};
        Sample* out[2] = {outL.data() + at, outR.data() + at};
        // The same state goes into every block, so an error in what a loop carries over a block
        // boundary can reach later output or the final state.
        process(state, controlsFor(c, block), in, out, int32_t(n));
        at += n;
    }
    Digest digest;
    digest.add(outL);
    digest.add(outR);
    digest.add(state);
    return digest.value;
}

uint64_t monoDigest(const Case& c, const Loop& loop) {
    std::vector<float> input(kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        input[i] = float(leftInput()[i]);
    MonoEngineState state;
    // The reset comes before the noise state is set, so that it cannot overwrite the fixed value.
    resetMonoEngine(state);
    state.noiseState[0] = kNoiseMono;
    std::vector<float> output(kFrames);
    for (size_t at = 0, block = 0; at < kFrames; ++block) {
        const size_t n = std::min(kBlocks[block % std::size(kBlocks)], kFrames - at);
        loop.mono(state, controlsFor(c, block), input.data() + at, output.data() + at, uint32_t(n),
                  1);
        at += n;
    }
    Digest digest;
    digest.add(output);
    digest.add(state);
    return digest.value;
}

uint64_t digestOf(const Case& c, const Loop& loop) {
    switch (c.path) {
        case Path::StereoFloat:
            return stereoDigest<float>(c, loop.stereo);
        case Path::StereoDouble:
            return stereoDigest<double>(c, loop.stereoDouble);
        case Path::Mono:
            return monoDigest(c, loop);
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return 0;
}

struct GoldenEntry {
    const char* setting;
    const char* path;
    double rate;
    uint64_t digest;
};

const GoldenEntry kGolden[] = {
#include "GoldenDigests.inc"
};

using Key = std::tuple<std::string, std::string, double>;

// The rate is matched as an exact double, so the number printed in the table must read back to the
// same value.
Key keyOf(const Case& c) {
    return {c.setting, nameOf(c.path), c.rate};
}

// Entries with the same key collapse into the last one, so the map's size counts distinct keys
// rather than lines.
std::map<Key, uint64_t> committedTable() {
    std::map<Key, uint64_t> table;
    for (const GoldenEntry& e : kGolden)
        table[{e.setting, e.path, e.rate}] = e.digest;
    return table;
}

std::string hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

const char* const kRewriteCommand =
    "TOLVANEXA_GOLDEN_WRITE=1 build/tests/core/core_tests --gtest_filter='*GoldenDigest*'";

// Copies the rows once, on the first call, and adds the public entries under the name "entry" as a
// last row. The returned reference stays good for the rest of the program.
const std::vector<Loop>& loops() {
    static const std::vector<Loop> all = [] {
        std::vector<Loop> rows;
        for (const Loop* row : allFrameLoops())
            rows.push_back(*row);
        rows.push_back({"entry", processStereo, processStereoDouble, processMono, runsEverywhere});
        return rows;
    }();
    return all;
}

// Compares the stereo function alone, so a copied row is still recognised whatever its name.
bool isStraightforward(const Loop& loop) {
    return loop.stereo == reference::kFrameLoops.stereo;
}

// A fast loop can fail because it departs from the reference or because both moved; the reference
// row's own result tells which.
std::string whatToDo(const Loop& loop) {
    std::string text = isStraightforward(loop)
                           ? "The sound changed. "
                           : "If the reference loops' digests still match, these loops depart from "
                             "them (see the BitIdentity tests); otherwise the sound changed. ";
    return text +
           "A change of the sound must be deliberate. If it is, rewrite the table with\n    " +
           kRewriteCommand +
           "\nthen rebuild, run the tests again, and give the reason the sound changed in the "
           "commit message.";
}

Comparison compareWithTable(const Loop& loop) {
    const std::vector<Case> cases = allCases();
    const std::map<Key, uint64_t> committed = committedTable();
    Comparison result;
    std::ostringstream differences;
    for (const Case& c : cases) {
        const uint64_t digest = digestOf(c, loop);
        // Stored whether or not it matches, so a rewrite has a digest for every case.
        result.digests.push_back(digest);
        const auto found = committed.find(keyOf(c));
        if (found == committed.end()) {
            ++result.differing;
            differences << "  " << describe(c) << ": " << hex(digest) << ", not in the table\n";
        } else if (found->second != digest) {
            ++result.differing;
            differences << "  " << describe(c) << ": " << hex(digest) << ", the table has "
                        << hex(found->second) << "\n";
        }
    }
    // Catches entries that no case asks for, which the lookups above never touch. One missing
    // entry therefore counts twice, once for its case and once for the size; one missing and one
    // left over leave the sizes equal and count once.
    if (committed.size() != cases.size()) {
        ++result.differing;
        differences << "  the table has " << committed.size() << " entries for " << cases.size()
                    << " cases\n";
    }
    result.differences = differences.str();
    return result;
}

// The comparison must come from compareWithTable, whose digests stand in allCases order; nothing
// here checks that a digest belongs to its case.
std::string tableText(const Comparison& comparison) {
    const std::vector<Case> cases = allCases();
    std::ostringstream text;
    text
        << "// The golden digests of GoldenCases.cpp: setting, path, rate, and the FNV-1a of the\n"
           "// straightforward loops' output and final state. Written by the test, never by hand:\n"
           "//     "
        << kRewriteCommand
        << "\n"
           "// and the commit that changes it says why the sound changed.\n";
    // Names are written between quotes unescaped, so they must hold no quote or backslash. The
    // stream prints a rate with six significant digits, enough for 192000, but a rate needing more
    // would read back as another key.
    for (size_t i = 0; i < cases.size() && i < comparison.digests.size(); ++i)
        text << "{\"" << cases[i].setting << "\", \"" << nameOf(cases[i].path) << "\", "
             << cases[i].rate << ", " << hex(comparison.digests[i]) << "ull},\n";
    return text.str();
}

}  // namespace golden
