/*
 * Tests an engine state against the numeric limits a long run must not cross, and compares two
 * states bit for bit. One template for each of these jobs serves both the stereo and the mono
 * state. The bounds check walks the fields in a fixed order through a single Checker, which keeps
 * the first violation and ignores whatever follows, so an empty result means that everything
 * passed.
 */
#include "StateBounds.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "SignalPool.h"

namespace tolvanexa::soak {

namespace {

// The pre-gain is at most 5, and a window sums at most 1 + rate <= 2 times its mean.
constexpr double kLargestGained = 5.0 * kLargestInput;
constexpr double kLargestWindowValue = 2.0 * kLargestGained;

class Checker {
public:
    void within(const char* field, double value, double low, double high) {
        // Written as a negated pass so that a NaN, for which both comparisons are false, is
        // reported too; testing value < low || value > high would let it through.
        if (problem.empty() && !(value >= low && value <= high)) {
            std::ostringstream text;
            // 17 significant digits tell any two doubles apart, so a value just past a limit does
            // not print as the limit itself.
            text.precision(17);
            text << field << " = " << value << ", outside " << low << " .. " << high;
            problem = text.str();
        }
    }
    void phase(const char* field, double value) {
        // The range is open at 0 and closed at 1: a phase of exactly 0.0 is a problem, one of
        // exactly 1.0 is not.
        if (problem.empty() && !(value > 0.0 && value <= 1.0)) {
            std::ostringstream text;
            text.precision(17);
            text << field << " = " << value << ", outside (0, 1]";
            problem = text.str();
        }
    }
    void history(const char* field, const StageHistory& h) {
        within(field, h.h0, 0.0, kLargestWindowValue);
        within(field, h.h1, 0.0, kLargestWindowValue);
        within(field, h.h2, 0.0, kLargestWindowValue);
    }
    void noise(const char* field, uint32_t value) {
        if (problem.empty() && value == 0)
            problem = std::string(field) + " is 0";
    }
    std::string problem;
};

bool same(double a, double b) {
    // Unlike ==, this tells 0.0 from -0.0 and takes two NaNs with the same bits as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const StageHistory& a, const StageHistory& b) {
    return same(a.h0, b.h0) && same(a.h1, b.h1) && same(a.h2, b.h2);
}

template <int kChannels>
bool sameChannels(const EngineState<kChannels>& a, const EngineState<kChannels>& b) {
    for (int c = 0; c < kChannels; ++c) {
        const ChannelState &x = a.channel[c], &y = b.channel[c];
        if (!same(x.attackHistory, y.attackHistory) || !same(x.attackSum, y.attackSum) ||
            !same(x.releaseHistory, y.releaseHistory) || !same(x.releaseSum, y.releaseSum) ||
            a.noiseState[c] != b.noiseState[c])
            return false;
    }
    return same(a.attackPhase, b.attackPhase) && same(a.attackPeak, b.attackPeak) &&
           same(a.releasePhase, b.releasePhase) && same(a.gateEnvelope, b.gateEnvelope);
}

// Field names carry the channel's name, such as "attackSumL", or none for a single channel.
template <int kChannels>
std::string problemOf(const EngineState<kChannels>& s, double envelopeCeiling,
                      const char* const (&channelNames)[kChannels]) {
    Checker check;
    // The returned string is a temporary that lives until the end of the check call using its
    // c_str(); Checker copies the text, so no pointer outlives it.
    const auto named = [&](const char* field, int c) {
        return field + std::string(channelNames[c]);
    };
    // The order of these checks decides what gets reported: with both attackHistoryR and
    // releaseHistoryL out of range, the message names attackHistoryR.
    for (int c = 0; c < kChannels; ++c)
        check.history(named("attackHistory", c).c_str(), s.channel[c].attackHistory);
    for (int c = 0; c < kChannels; ++c)
        check.history(named("releaseHistory", c).c_str(), s.channel[c].releaseHistory);
    for (int c = 0; c < kChannels; ++c)
        check.within(named("attackSum", c).c_str(), s.channel[c].attackSum, 0.0,
                     kLargestWindowValue);
    for (int c = 0; c < kChannels; ++c)
        check.within(named("releaseSum", c).c_str(), s.channel[c].releaseSum, 0.0,
                     kLargestWindowValue);
    check.within("attackPeak", s.attackPeak, 0.0, kLargestGained);
    check.phase("attackPhase", s.attackPhase);
    check.phase("releasePhase", s.releasePhase);
    check.within("gateEnvelope", s.gateEnvelope, 0.0, envelopeCeiling);
    for (int c = 0; c < kChannels; ++c)
        check.noise(named("noiseState", c).c_str(), s.noiseState[c]);
    return check.problem;
}

}  // namespace

bool sameState(const StereoEngineState& a, const StereoEngineState& b) {
    return sameChannels(a, b);
}

bool sameState(const MonoEngineState& a, const MonoEngineState& b) {
    return sameChannels(a, b);
}

std::string stereoStateProblem(const StereoEngineState& s, double envelopeCeiling) {
    // kChannels is deduced from the state and from this list, so a list with one name too many or
    // too few does not compile.
    return problemOf(s, envelopeCeiling, {"L", "R"});
}

std::string monoStateProblem(const MonoEngineState& s, double envelopeCeiling) {
    return problemOf(s, envelopeCeiling, {""});
}

}  // namespace tolvanexa::soak
