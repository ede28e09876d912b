// CPU per stereo frame of our VST effect and our LV2 form, the latter hosted as the peers are,
// beside the open dynamics plug-ins that Debian ships as LV2 (a row is skipped with a reason
// when its plug-in is not installed), and a plain copy.
// Every row processes the same burst signal in 512-frame blocks, after one untimed pass over
// it that also checks that the row acts: its per-block gain must spread by 3 dB or more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuiltLv2Bundle.h"
#include "BurstSignal.h"
#include "Lv2Peer.h"
#include "PerFrame.h"
#include "TolvanexaLv2Ports.h"
#include "VstTarget.h"

namespace {

using namespace tolvanexa::peers;
using tolvanexa::bench::BurstSignal;

constexpr uint32_t kBlock = 512;
constexpr double kSignalSeconds = 10.0;
constexpr double kActingSpreadDb = 3.0;

const BurstSignal& signalAt(double rate) {
    static std::map<double, BurstSignal> signals;
    auto found = signals.find(rate);
    if (found == signals.end())
        found = signals.emplace(rate, BurstSignal(rate, kSignalSeconds, kBlock)).first;
    return found->second;
}

class Copy final : public StereoTarget {
public:
    void run(const float* const inputs[2], float* const outputs[2], uint32_t frames) override {
        for (int c = 0; c < 2; ++c)
            std::memcpy(outputs[c], inputs[c], frames * sizeof(float));
    }
};

struct Activity {
    double gainSpreadDb = 0.0;  // from the 5th to the 95th percentile of the block gains
    bool finite = true;
};

// One pass over the whole signal, untimed: warms the target up and measures what it does.
Activity firstPass(StereoTarget& target, const BurstSignal& signal, float* const outputs[2]) {
    Activity activity;
    std::vector<double> gainsDb;
    for (size_t at = 0; at < signal.frames(); at += kBlock) {
        const float* inputs[2] = {signal.channel(0) + at, signal.channel(1) + at};
        target.run(inputs, outputs, kBlock);
        double in = 0.0, out = 0.0;
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kBlock; ++i) {
                activity.finite = activity.finite && std::isfinite(outputs[c][i]);
                in += double(inputs[c][i]) * inputs[c][i];
                out += double(outputs[c][i]) * outputs[c][i];
            }
        gainsDb.push_back(10.0 * std::log10(std::max(out / in, 1e-12)));  // a shut gate: -120
    }
    std::sort(gainsDb.begin(), gainsDb.end());
    const auto percentile = [&](double q) {
        return gainsDb[size_t(q * double(gainsDb.size() - 1))];
    };
    activity.gainSpreadDb = percentile(0.95) - percentile(0.05);
    return activity;
}

// Makes the target for a rate; null when it is not installed.
using Factory = std::function<std::unique_ptr<StereoTarget>(double rate)>;

void measure(benchmark::State& bench, const Factory& make, double rate, bool mustAct) {
    const BurstSignal& signal = signalAt(rate);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    std::unique_ptr<StereoTarget> target;
    try {
        target = make(rate);
    } catch (const std::exception& error) {
        bench.SkipWithError(error.what());
        return;
    }
    if (!target) {
        bench.SkipWithError("not installed");
        return;
    }
    const Activity activity = firstPass(*target, signal, outputs);
    if (!activity.finite) {
        bench.SkipWithError("non-finite output");
        return;
    }
    if (mustAct && activity.gainSpreadDb < kActingSpreadDb) {
        bench.SkipWithError("does not act on the signal at these settings");
        return;
    }
    size_t at = 0;
    for (auto _ : bench) {
        const float* inputs[2] = {signal.channel(0) + at, signal.channel(1) + at};
        target->run(inputs, outputs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        at += kBlock;
        if (at == signal.frames())
            at = 0;
    }
    reportTimePerFrame(bench, int(kBlock));
    bench.counters["gain_spread_dB"] = activity.gainSpreadDb;
}

void addRow(const std::string& name, Factory make, double rate, bool mustAct) {
    benchmark::RegisterBenchmark(
        (name + "/" + std::to_string(int(rate))).c_str(),
        [make, rate, mustAct](benchmark::State& bench) { measure(bench, make, rate, mustAct); });
}

struct Setting {
    const char* name;
    std::array<float, 4> values;  // Thresh, Attack, Release, Gate
};

// Our typical setting, then the ones that cost the most: the slowest attack and release
// mappings, with the compressor and the gate both working hard.
const Setting kSettings[] = {
    {"typical", {0.2f, 0.5f, 0.5f, 0.3f}},
    {"attack0", {0.0f, 0.0f, 0.5f, 0.5f}},
    {"release0", {0.0f, 0.5f, 0.0f, 0.5f}},
    {"attack0_release0", {0.0f, 0.0f, 0.0f, 0.5f}},
    {"attack0.1_release0.1", {0.0f, 0.1f, 0.1f, 0.5f}},
};

struct Peer {
    const char* name;
    const char* uri;
    std::vector<Lv2Control> controls;  // so that it compresses or gates this signal
    bool everyRate;
};

// Compressors at -40 dBFS and 4:1 (darc's ratio control 0.75), gates at -30 dBFS; the rest at
// each plug-in's defaults.
const Peer kPeers[] = {
    {"darc",
     "http://gareus.org/oss/lv2/darc#stereo",
     {{"threshold", -40.0f}, {"Ratio", 0.75f}},
     true},
    {"a-comp", "urn:ardour:a-comp#stereo", {{"thr", -40.0f}, {"rat", 4.0f}}, false},
    {"ZamCompX2", "urn:zamaudio:ZamCompX2", {{"thr", -40.0f}, {"rat", 4.0f}}, false},
    {"ZamGateX2", "urn:zamaudio:ZamGateX2", {{"thr", -30.0f}}, false},
    {"lsp-compressor",
     "http://lsp-plug.in/plugins/lv2/compressor_stereo",
     {{"al", 0.01f}, {"cr", 4.0f}},
     false},
    {"lsp-gate", "http://lsp-plug.in/plugins/lv2/gate_stereo", {{"gt", 0.0316f}}, false},
};

const double kRates[] = {44100.0, 48000.0, 96000.0};

// Our controls by their LV2 symbols.
std::vector<Lv2Control> lv2Controls(const std::array<float, 4>& values) {
    std::vector<Lv2Control> controls;
    for (int i = 0; i < tolvanexa::kNumberOfParameters; ++i)
        controls.push_back({tolvanexa::kParameterTable[i].option, values[size_t(i)]});
    return controls;
}

void registerRows() {
    loadLv2Bundle(tolvanexa::hosting::builtLv2BundlePath());
    for (double rate : kRates)
        for (const Setting& setting : kSettings) {
            addRow(
                std::string("Tolvanexa/") + setting.name,
                [values = setting.values](double r) {
                    return std::make_unique<VstTarget>(r, kBlock, values);
                },
                rate, true);
            addRow(
                std::string("Tolvanexa-lv2/") + setting.name,
                [controls = lv2Controls(setting.values)](double r) {
                    return Lv2Peer::create(tolvanexa::lv2::kPluginUri, r, kBlock, controls);
                },
                rate, true);
        }
    for (const Peer& peer : kPeers)
        for (double rate : kRates) {
            if (!peer.everyRate && rate != kRates[0])
                continue;
            addRow(
                peer.name,
                [&peer](double r) -> std::unique_ptr<StereoTarget> {
                    return Lv2Peer::create(peer.uri, r, kBlock, peer.controls);
                },
                rate, true);
        }
    addRow(
        "copy", [](double) { return std::make_unique<Copy>(); }, kRates[0], false);
}

}  // namespace

int main(int argc, char** argv) {
    registerRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
