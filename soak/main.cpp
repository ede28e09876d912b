// soak: runs both effects through their built modules for a long stretch of varied signal and
// changing settings, each beside the core's engines, and reports what held.
//
//   soak [--frames N] [--seed S] [--reference-every B] [--only vst|au]
//
// N frames per effect (default 1e9, about six hours of audio at 44.1 kHz). The two effects run
// on threads of their own. Exit status 0 when every check held, 1 when one failed, 2 for a
// bad command line.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "SignalPool.h"
#include "SoakRun.h"

using tolvanexa::soak::Soak;
using tolvanexa::soak::SoakOptions;
using tolvanexa::soak::SoakReport;

namespace {

bool parseCount(const char* text, uint64_t& value) {
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);  // 1e9 as well as 1000000000
    if (!end || *end != '\0' || !(parsed >= 1.0 && parsed <= 1e15))
        return false;
    value = uint64_t(parsed);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: soak [--frames N] [--seed S] [--reference-every B] [--only vst|au]\n");
    return 2;
}

void print(const SoakReport& report) {
    const double perSecond = report.seconds > 0.0 ? double(report.frames) / report.seconds : 0.0;
    std::printf("%s\n  %" PRIu64 " frames in %" PRIu64
                " blocks, %.1f s (%.1f ns per frame, %.0f "
                "times real time at 44.1 kHz)\n  %" PRIu64 " reference comparisons, %" PRIu64
                " settings changes, %" PRIu64 " rate changes\n  %s\n",
                report.effect.c_str(), report.frames, report.blocks, report.seconds,
                perSecond > 0.0 ? 1e9 / perSecond : 0.0, perSecond / 44100.0,
                report.referenceChecks, report.settingsChanges, report.rateChanges,
                report.failure.empty() ? "PASS" : ("FAIL: " + report.failure).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    bool runVst = true, runAu = true;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[i + 1];
        uint64_t number = 0;
        if (option == "--frames" && parseCount(value, number))
            options.frames = number;
        else if (option == "--seed" && parseCount(value, number) && number <= UINT32_MAX)
            options.seed = uint32_t(number);
        else if (option == "--reference-every" && parseCount(value, number))
            options.referenceEvery = number;
        else if (option == "--only" && std::strcmp(value, "vst") == 0)
            runAu = false;
        else if (option == "--only" && std::strcmp(value, "au") == 0)
            runVst = false;
        else
            return usage();
    }

    std::printf("soak: %" PRIu64 " frames per effect, seed %" PRIu32 ", reference every %" PRIu64
                " blocks\n",
                options.frames, options.seed, options.referenceEvery);
    std::fflush(stdout);
    const tolvanexa::soak::SignalPool signal(options.seed);
    std::vector<std::unique_ptr<Soak>> soaks;
    try {
        if (runVst)
            soaks.push_back(tolvanexa::soak::makeVstSoak(options, signal));
        if (runAu)
            soaks.push_back(tolvanexa::soak::makeAuSoak(options, signal));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak: %s\n", error.what());
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<SoakReport> reports(soaks.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < soaks.size(); ++i)
        threads.emplace_back([&, i] { reports[i] = soaks[i]->run(); });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bool passed = true;
    for (const SoakReport& report : reports) {
        print(report);
        passed = passed && report.failure.empty();
    }
    std::printf("soak: %s after %.1f s\n", passed ? "PASS" : "FAIL", seconds);
    return passed ? 0 : 1;
}
