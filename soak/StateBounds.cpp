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
        if (problem.empty() && !(value >= low && value <= high)) {
            std::ostringstream text;
            text.precision(17);
            text << field << " = " << value << ", outside " << low << " .. " << high;
            problem = text.str();
        }
    }
    void phase(const char* field, double value) {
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
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const StageHistory& a, const StageHistory& b) {
    return same(a.h0, b.h0) && same(a.h1, b.h1) && same(a.h2, b.h2);
}

}  // namespace

bool sameState(const StereoEngineState& a, const StereoEngineState& b) {
    return same(a.attackHistoryL, b.attackHistoryL) && same(a.attackSumL, b.attackSumL) &&
           same(a.attackHistoryR, b.attackHistoryR) && same(a.attackSumR, b.attackSumR) &&
           same(a.attackPhase, b.attackPhase) && same(a.attackPeak, b.attackPeak) &&
           same(a.releaseHistoryL, b.releaseHistoryL) && same(a.releaseSumL, b.releaseSumL) &&
           same(a.releaseHistoryR, b.releaseHistoryR) && same(a.releaseSumR, b.releaseSumR) &&
           same(a.releasePhase, b.releasePhase) && same(a.gateEnvelope, b.gateEnvelope) &&
           a.noiseStateL == b.noiseStateL && a.noiseStateR == b.noiseStateR;
}

bool sameState(const MonoEngineState& a, const MonoEngineState& b) {
    return same(a.attackHistory, b.attackHistory) && same(a.attackSum, b.attackSum) &&
           same(a.attackPhase, b.attackPhase) && same(a.attackPeak, b.attackPeak) &&
           same(a.releaseHistory, b.releaseHistory) && same(a.releaseSum, b.releaseSum) &&
           same(a.releasePhase, b.releasePhase) && same(a.gateEnvelope, b.gateEnvelope) &&
           a.noiseState == b.noiseState;
}

std::string stereoStateProblem(const StereoEngineState& s, double envelopeCeiling) {
    Checker check;
    check.history("attackHistoryL", s.attackHistoryL);
    check.history("attackHistoryR", s.attackHistoryR);
    check.history("releaseHistoryL", s.releaseHistoryL);
    check.history("releaseHistoryR", s.releaseHistoryR);
    check.within("attackSumL", s.attackSumL, 0.0, kLargestWindowValue);
    check.within("attackSumR", s.attackSumR, 0.0, kLargestWindowValue);
    check.within("releaseSumL", s.releaseSumL, 0.0, kLargestWindowValue);
    check.within("releaseSumR", s.releaseSumR, 0.0, kLargestWindowValue);
    check.within("attackPeak", s.attackPeak, 0.0, kLargestGained);
    check.phase("attackPhase", s.attackPhase);
    check.phase("releasePhase", s.releasePhase);
    check.within("gateEnvelope", s.gateEnvelope, 0.0, envelopeCeiling);
    check.noise("noiseStateL", s.noiseStateL);
    check.noise("noiseStateR", s.noiseStateR);
    return check.problem;
}

std::string monoStateProblem(const MonoEngineState& s, double envelopeCeiling) {
    Checker check;
    check.history("attackHistory", s.attackHistory);
    check.history("releaseHistory", s.releaseHistory);
    check.within("attackSum", s.attackSum, 0.0, kLargestWindowValue);
    check.within("releaseSum", s.releaseSum, 0.0, kLargestWindowValue);
    check.within("attackPeak", s.attackPeak, 0.0, kLargestGained);
    check.phase("attackPhase", s.attackPhase);
    check.phase("releasePhase", s.releasePhase);
    check.within("gateEnvelope", s.gateEnvelope, 0.0, envelopeCeiling);
    check.noise("noiseState", s.noiseState);
    return check.problem;
}

}  // namespace tolvanexa::soak
