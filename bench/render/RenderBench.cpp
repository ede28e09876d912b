// Cost of a render against a plain libsndfile copy of the same long stereo file, all run as
// separate processes: wall time, the child's CPU time (all its threads, user and system) and
// its peak resident memory, for two lengths, so the memory counters show whether anything
// grows with the file. Beside the plain copy, one
// that also flushes its output to the disk before it ends, as a render does; beside the render
// through the effect, one through a plug-in that copies its input (PassThrough.so), so the
// difference of the two renders is the effect's share of the renderer's wall time.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSampleRate = 44100;

// Minutes of stereo 24-bit sound with a changing level, made once and kept in the build tree.
std::string longInput(int minutes) {
    const std::string folder = TOLVANEXA_BENCH_DATA;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/long-" + std::to_string(minutes) + "min.wav";
    if (std::filesystem::exists(path))
        return path;
    const std::string partial = path + ".partial";
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    info.channels = 2;
    info.samplerate = kSampleRate;
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    std::vector<float> block(2 * 4096);
    uint32_t noise = 12345;
    const long long total = 60LL * kSampleRate * minutes;
    for (long long done = 0; done < total; done += 4096) {
        const long long frames = std::min<long long>(4096, total - done);
        for (long long i = 0; i < frames; ++i) {
            const double t = double(done + i) / kSampleRate;
            const double level = 0.05 + 0.45 * (0.5 + 0.5 * std::sin(t * 1.7));
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                block[std::size_t(2 * i + c)] = float(level * (double(noise) / 2147483648.0 - 1.0));
            }
        }
        sf_writef_float(file, block.data(), frames);
    }
    sf_close(file);
    std::filesystem::rename(partial, path);
    return path;
}

struct ChildCost {
    double seconds;
    double cpuSeconds;
    double peakMegabytes;
    bool succeeded;
};

// CPU time and peak memory come from GNU time: a child's own rusage would start from this
// process's size, since the kernel carries the parent's high-water mark across fork and exec.
constexpr const char* kGnuTime = "/usr/bin/time";

ChildCost runChild(const std::vector<std::string>& command) {
    const std::string usageReport = std::string(TOLVANEXA_BENCH_DATA) + "/child-usage.txt";
    std::vector<std::string> arguments = {kGnuTime, "-f", "%M %U %S", "-o", usageReport};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {0.0, 0.0, 0.0, false};
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double kilobytes = 0.0, user = 0.0, system = 0.0;
    std::ifstream(usageReport) >> kilobytes >> user >> system;
    return {seconds, user + system, kilobytes / 1024.0,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void reportChild(benchmark::State& state, const std::vector<std::string>& arguments,
                 const std::string& output, int minutes) {
    if (!std::filesystem::exists(kGnuTime)) {
        state.SkipWithError("needs GNU time (Debian package time)");
        return;
    }
    double peak = 0.0, cpu = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(output);
        const ChildCost cost = runChild(arguments);
        if (!cost.succeeded) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(cost.seconds);
        peak = std::max(peak, cost.peakMegabytes);
        cpu += cost.cpuSeconds;
    }
    std::filesystem::remove(output);
    state.counters["peak_MB"] = peak;
    state.counters["child_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["audio_s"] = 60.0 * minutes;
    state.SetItemsProcessed(state.iterations() * 60LL * kSampleRate * minutes);
}

void copyWithLibsndfile(benchmark::State& state, bool sync) {
    const int minutes = int(state.range(0));
    const std::string input = longInput(minutes);
    const std::string output = std::string(TOLVANEXA_BENCH_DATA) + "/copy.wav";
    std::vector<std::string> arguments = {TOLVANEXA_SNDCOPY_PROGRAM, input, output};
    if (sync)
        arguments.insert(arguments.begin() + 1, "--fsync");
    reportChild(state, arguments, output, minutes);
}

// Through the built effect, or with a plug-in path through that one.
void render(benchmark::State& state, const char* plugin) {
    const int minutes = int(state.range(0));
    const std::string input = longInput(minutes);
    const std::string output = std::string(TOLVANEXA_BENCH_DATA) + "/render.wav";
    std::vector<std::string> arguments = {
        TOLVANEXA_RENDER_PROGRAM, input, output, "--quiet", "--thresh", "0.3", "--gate", "0.3"};
    if (state.range(1) != 0)
        arguments.push_back("--double");
    if (plugin != nullptr)
        arguments.insert(arguments.end(), {"--plugin", plugin});
    reportChild(state, arguments, output, minutes);
}

void BM_CopyWithLibsndfile(benchmark::State& state) {
    copyWithLibsndfile(state, false);
}

void BM_CopyWithLibsndfileAndFsync(benchmark::State& state) {
    copyWithLibsndfile(state, true);
}

void BM_Render(benchmark::State& state) {
    render(state, nullptr);
}

void BM_RenderPassThrough(benchmark::State& state) {
    render(state, TOLVANEXA_PASSTHROUGH_PLUGIN);
}

// Items are frames: items_per_second over 44100 is the speed in multiples of real time.
BENCHMARK(BM_CopyWithLibsndfile)
    ->Arg(2)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithLibsndfileAndFsync)
    ->Arg(2)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)
    ->ArgsProduct({{2, 20}, {0, 1}})
    ->ArgNames({"minutes", "double"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPassThrough)
    ->ArgsProduct({{2, 20}, {0, 1}})
    ->ArgNames({"minutes", "double"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
