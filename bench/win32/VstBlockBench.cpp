// Time per stereo frame of a built VST effect as a host runs it: the module loaded by path
// (LoadLibrary or dlopen) and reached through its VSTPluginMain alone, processReplacing and
// processDoubleReplacing called in 512-frame blocks over the burst signal, at the typical
// setting and the slow ones. The same source builds for 32-bit and 64-bit Windows, run under
// Wine on Tolvanexa32.dll and Tolvanexa64.dll, and natively on Tolvanexa.so, so all go into one
// table (bench/run-win32.sh). Google Benchmark is not there for MinGW: a row is the median of timed
// passes over the whole signal, after one untimed pass, on QueryPerformanceCounter on Windows
// and the steady clock elsewhere. Wall time: pin the run to one core.
//
// Usage: vst_block_bench MODULE [--label TEXT] [--repetitions N] [--no-header]
// The module reads TOLVANEXA_LOOP itself when it loads, so the variable forces its loop here
// as under any host; the loop column shows the value asked for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BurstSignal.h"
#include "aeffectx.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using tolvanexa::bench::BurstSignal;

constexpr VstInt32 kBlock = 512;
constexpr float kRate = 44100.0f;
constexpr double kSignalSeconds = 10.0;
constexpr int kDefaultRepetitions = 15;

struct Setting {
    const char* name;
    float values[4];  // Thresh, Attack, Release, Gate
};

// The typical setting, then the slow ones: the attack and release mappings that cost the most,
// with the compressor and the gate both working hard.
const Setting kSettings[] = {
    {"typical", {0.2f, 0.5f, 0.5f, 0.3f}},
    {"slow_attack0", {0.0f, 0.0f, 0.5f, 0.5f}},
    {"slow_release0", {0.0f, 0.5f, 0.0f, 0.5f}},
    {"slow_attack0_release0", {0.0f, 0.0f, 0.0f, 0.5f}},
    {"slow_attack0.1_release0.1", {0.0f, 0.1f, 0.1f, 0.5f}},
};

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            return VstIntPtr(kRate);
        case audioMasterGetBlockSize:
            return kBlock;
        default:
            return 0;
    }
}

template <class Symbol>
VstPluginMainProc asEntry(Symbol symbol) {
    VstPluginMainProc entry = nullptr;
    static_assert(sizeof symbol == sizeof entry, "entry pointer size");
    std::memcpy(&entry, &symbol, sizeof entry);
    return entry;
}

// Null, with the reason printed, when the module or its entry is missing.
VstPluginMainProc loadEntry(const char* path) {
#if defined(_WIN32)
    std::string windowsPath = path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    HMODULE handle = LoadLibraryA(windowsPath.c_str());
    if (!handle) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", windowsPath.c_str(), GetLastError());
        return nullptr;
    }
    const VstPluginMainProc entry = asEntry(GetProcAddress(handle, "VSTPluginMain"));
#else
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    const VstPluginMainProc entry = asEntry(dlsym(handle, "VSTPluginMain"));
#endif
    if (!entry)
        std::fprintf(stderr, "%s exports no VSTPluginMain\n", path);
    return entry;
}

double secondsNow() {
#if defined(_WIN32)
    LARGE_INTEGER ticks, frequency;
    QueryPerformanceCounter(&ticks);
    QueryPerformanceFrequency(&frequency);
    return double(ticks.QuadPart) / double(frequency.QuadPart);
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
}

// One instance, opened and set as a host does before its first block.
AEffect* startEffect(VstPluginMainProc entry, const Setting& setting, bool doublePrecision) {
    AEffect* effect = entry(hostCallback);
    if (!effect || effect->magic != kEffectMagic)
        return nullptr;
    dispatch(effect, effOpen);
    dispatch(effect, effSetSampleRate, 0, kRate);
    dispatch(effect, effSetBlockSize, kBlock);
    dispatch(effect, effSetProcessPrecision,
             doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
    for (VstInt32 i = 0; i < 4; ++i)
        effect->setParameter(effect, i, setting.values[i]);
    dispatch(effect, effMainsChanged, 1);
    dispatch(effect, effStartProcess);
    return effect;
}

void stopEffect(AEffect* effect) {
    dispatch(effect, effStopProcess);
    dispatch(effect, effMainsChanged, 0);
    dispatch(effect, effClose);
}

// The signal in the precision a row processes.
template <typename Sample>
struct Channels {
    explicit Channels(const BurstSignal& signal)
        : left(signal.channel(0), signal.channel(0) + signal.frames()),
          right(signal.channel(1), signal.channel(1) + signal.frames()) {}
    std::vector<Sample> left, right;
};

void processBlock(AEffect* effect, float** in, float** out) {
    effect->processReplacing(effect, in, out, kBlock);
}

void processBlock(AEffect* effect, double** in, double** out) {
    effect->processDoubleReplacing(effect, in, out, kBlock);
}

// Seconds of one pass over the whole signal.
template <typename Sample>
double timedPass(AEffect* effect, Channels<Sample>& signal, std::vector<Sample>& scratch) {
    Sample* out[2] = {scratch.data(), scratch.data() + kBlock};
    const size_t frames = signal.left.size();
    const double start = secondsNow();
    for (size_t at = 0; at < frames; at += kBlock) {
        Sample* in[2] = {signal.left.data() + at, signal.right.data() + at};
        processBlock(effect, in, out);
    }
    return secondsNow() - start;
}

struct Timing {
    double median, minimum, maximum;  // nanoseconds per stereo frame
};

// False when the module made no instance or lacks the entry.
template <typename Sample>
bool measure(VstPluginMainProc entry, const Setting& setting, Channels<Sample>& signal,
             int repetitions, Timing& timing) {
    constexpr bool isDouble = sizeof(Sample) == sizeof(double);
    AEffect* effect = startEffect(entry, setting, isDouble);
    if (!effect)
        return false;
    const VstInt32 needed = isDouble ? effFlagsCanDoubleReplacing : effFlagsCanReplacing;
    if ((effect->flags & needed) == 0) {
        stopEffect(effect);
        return false;
    }
    std::vector<Sample> scratch(2 * kBlock);
    timedPass(effect, signal, scratch);
    std::vector<double> perFrame;
    for (int i = 0; i < repetitions; ++i)
        perFrame.push_back(timedPass(effect, signal, scratch) * 1e9 / double(signal.left.size()));
    stopEffect(effect);
    std::sort(perFrame.begin(), perFrame.end());
    timing = {perFrame[perFrame.size() / 2], perFrame.front(), perFrame.back()};
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vst_block_bench MODULE [--label TEXT] [--repetitions N] [--no-header]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* path = argv[1];
    std::string label = path;
    label = label.substr(label.find_last_of("/\\") + 1);
    int repetitions = kDefaultRepetitions;
    bool header = true;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--label" && i + 1 < argc)
            label = argv[++i];
        else if (option == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (option == "--no-header")
            header = false;
        else
            return usage();
    }
    const VstPluginMainProc entry = loadEntry(path);
    if (!entry)
        return 1;
    const char* forced = std::getenv("TOLVANEXA_LOOP");
    const std::string loop = forced && *forced ? forced : "default";

    const BurstSignal burst(kRate, kSignalSeconds, size_t(kBlock));
    Channels<float> floats(burst);
    Channels<double> doubles(burst);
    if (header) {
        std::printf(
            "# ns per stereo frame, %d-frame blocks at %.0f Hz, median (min, max) of %d "
            "passes over %.0f s\n",
            int(kBlock), double(kRate), repetitions, kSignalSeconds);
        std::printf("%-16s %-10s %-26s %-7s %9s %9s %9s\n", "module", "loop", "setting", "sample",
                    "median", "min", "max");
    }
    int failed = 0;
    for (const Setting& setting : kSettings) {
        for (const bool isDouble : {false, true}) {
            Timing timing{};
            const bool ok = isDouble ? measure(entry, setting, doubles, repetitions, timing)
                                     : measure(entry, setting, floats, repetitions, timing);
            if (!ok) {
                std::fprintf(stderr, "%s: no instance for %s %s\n", label.c_str(), setting.name,
                             isDouble ? "double" : "float");
                ++failed;
                continue;
            }
            std::printf("%-16s %-10s %-26s %-7s %9.2f %9.2f %9.2f\n", label.c_str(), loop.c_str(),
                        setting.name, isDouble ? "double" : "float", timing.median, timing.minimum,
                        timing.maximum);
            std::fflush(stdout);
        }
    }
    return failed == 0 ? 0 : 1;
}
