/*
 * Runs the renderer as a child process and reports how it ended and what it printed, and makes the
 * files and signals the tests feed it. startRenderer() sends the child's output to two files named
 * after the running test, and the wait functions read those files back once the child has ended.
 * Start and wait therefore belong in the same test, and a second start overwrites the first one's
 * captured text. Other helpers feed a named pipe and watch for the hidden partial output, so that
 * a test can act while a render is under way.
 */
#include "RenderTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace tolvanexa::render::test {

namespace {

std::string currentTestName() {
    // This is null when no test is running, so everything that builds a path from it must be
    // called from inside a test.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would otherwise be taken as folders:
    // "Renders/RenderMatchesEngine" becomes "Renders_RenderMatchesEngine".
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Captured streams live beside the scratch folder so they never show up in its listing.
std::string captureBase() {
    return std::string(TOLVANEXA_RENDER_SCRATCH) + "/" + currentTestName();
}

}  // namespace

// Returns the child's process id without waiting; the caller must pass it to one of the wait
// functions, or the ended child stays behind as a zombie.
int startRenderer(const std::vector<std::string>& arguments, const RunSettings& settings) {
    std::vector<std::string> all = {TOLVANEXA_RENDER_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, so nothing may be added to or removed from it
    // until the child has been started.
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The prefix keeps its equals sign, so a given "PATH=/x" replaces the inherited PATH but
        // not a variable whose name merely begins with those letters.
        const std::string prefix = text.substr(0, text.find('=') + 1);
        if (std::none_of(
                settings.environment.begin(), settings.environment.end(),
                [&prefix](const std::string& given) { return given.rfind(prefix, 0) == 0; }))
            environment.push_back(text);
    }
    environment.insert(environment.end(), settings.environment.begin(), settings.environment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string outPath = captureBase() + ".stdout";
    const std::string errPath = captureBase() + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sigset_t defaults;
    // Each signal goes back to its default action in the child, except those to be ignored:
    // resetting them too would undo the SIG_IGN set below.
    sigfillset(&defaults);
    for (int signalNumber : settings.ignoredSignals)
        sigdelset(&defaults, signalNumber);
    // With an empty mask the child starts with no signal blocked, whatever this thread has
    // blocked.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // An ignored signal passes to a child only by inheritance, so this program ignores those
    // while it starts the child; and the child writes no core file for the signals tests send.
    struct Restore {
        std::vector<std::pair<int, struct sigaction>> actions;
        rlimit coreLimit{};
        ~Restore() {
            for (const auto& [signalNumber, action] : actions)
                sigaction(signalNumber, &action, nullptr);
            setrlimit(RLIMIT_CORE, &coreLimit);
        }
    };
    pid_t child = 0;
    int failed = 0;
    {
        // Its destructor runs at the end of this block, also when an exception leaves it, so this
        // process gets its signal actions and core limit back.
        Restore restore;
        getrlimit(RLIMIT_CORE, &restore.coreLimit);
        rlimit noCore = restore.coreLimit;
        // Only the soft limit is lowered. An ordinary process may raise it again up to the hard
        // limit, but could not undo a lowered hard limit.
        noCore.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int signalNumber : settings.ignoredSignals) {
            struct sigaction previous {};
            sigaction(signalNumber, &ignore, &previous);
            restore.actions.emplace_back(signalNumber, previous);
        }
        // posix_spawn returns the error number instead of setting errno, hence strerror(failed)
        // below.
        failed = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start the renderer: " + std::string(strerror(failed)));
    return child;
}

namespace {

// Sets either the exit code or the signal, depending on how the child ended; the other keeps the
// default from RunResult.
RunResult resultOf(int status) {
    RunResult result;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = readText(captureBase() + ".stdout");
    result.err = readText(captureBase() + ".stderr");
    return result;
}

}  // namespace

RunResult waitRenderer(int processId) {
    int status = 0;
    // A signal that arrives in this process can interrupt the wait; the child is still there, so
    // wait again.
    while (waitpid(processId, &status, 0) < 0 && errno == EINTR) {
    }
    return resultOf(status);
}

// Polls every 5 ms and gives no result if the child is still running at the limit. By then the
// child has been killed, so its id must not be used again.
std::optional<RunResult> waitRendererWithin(int processId, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG makes this return 0 at once while the child is still running, which leads on to
        // the deadline check.
        const pid_t ended = waitpid(processId, &status, WNOHANG);
        if (ended == processId)
            return resultOf(status);
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("cannot wait for the renderer: " +
                                     std::string(strerror(errno)));
        if (std::chrono::steady_clock::now() > deadline) {
            kill(processId, SIGKILL);
            // Collects the killed child so that no zombie is left; its result is dropped.
            waitRenderer(processId);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RunResult runRenderer(const std::vector<std::string>& arguments, const RunSettings& settings) {
    return waitRenderer(startRenderer(arguments, settings));
}

RunResult runRendererWithFileLimit(long long maxBytes, const std::vector<std::string>& arguments) {
    // The child inherits the limit, and with SIGXFSZ ignored a write past it fails with EFBIG
    // instead of ending the renderer; this process has the limit only while it starts the child.
    struct Restore {
        rlimit limit{};
        ~Restore() { setrlimit(RLIMIT_FSIZE, &limit); }
    };
    int child = 0;
    {
        Restore restore;
        getrlimit(RLIMIT_FSIZE, &restore.limit);
        rlimit limited = restore.limit;
        // The limit holds for each file the child writes, the captured stdout and stderr included.
        limited.rlim_cur = rlim_t(maxBytes);
        setrlimit(RLIMIT_FSIZE, &limited);
        child = startRenderer(arguments, {{SIGXFSZ}, {}});
    }
    return waitRenderer(child);
}

// mkfifo fails if the path already exists, so the pipe needs a name not yet used in the folder.
InputPipe::InputPipe(const std::string& path) : pipePath(path) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the pipe " + path + ": " + strerror(errno));
}

InputPipe::~InputPipe() {
    close();
}

// Opens the pipe on the first call and keeps it open, so several calls write one continuous
// stream. The reader sees the end of its input only after close(). Returns false if no reader
// comes within 20 seconds or a write fails.
bool InputPipe::feed(const std::vector<uint8_t>& bytes) {
    if (fd < 0) {
        // Opening without a reader fails at once instead of blocking: try until one comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((fd = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               errno == ENXIO && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0)
            return false;
        // Back to blocking mode: a full pipe now makes write() wait for the reader instead of
        // failing with EAGAIN.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // A renderer that ended early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    // A write may take only part of the bytes, so go on from where it stopped.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return true;
}

void InputPipe::close() {
    if (fd >= 0)
        ::close(fd);
    // Makes a second close harmless, such as the destructor's after a test has closed the pipe
    // itself.
    fd = -1;
}

// For "out.wav" this looks for a name that starts with ".out.wav.partial-", whatever follows.
bool partialOutputExists(const std::string& folder, const std::string& outputName) {
    for (const std::string& name : listFolder(folder))
        if (name.rfind("." + outputName + ".partial-", 0) == 0)
            return true;
    return false;
}

bool waitForPartialOutput(const std::string& folder, const std::string& outputName) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!partialOutputExists(folder, outputName) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Looks once more, so a file that appeared just as the time ran out still counts.
    return partialOutputExists(folder, outputName);
}

// Empties the folder on each call, so call it once per test: a second call would delete what the
// test has written so far.
std::string scratchFolder() {
    const std::string folder = captureBase();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified; sorting lets tests compare the listing
    // with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeSound(const std::string& path, int format, int channels, int sampleRate,
                const std::vector<double>& interleaved) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write test sound " + path + ": " + sf_strerror(nullptr));
    const sf_count_t frames = sf_count_t(interleaved.size()) / channels;
    const int sub = format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32) {
        // Left-justified integers are taken exactly, unlike libsndfile's float scaling.
        std::vector<int> integers(interleaved.size());
        // Scales to the full 32 bits, of which the file keeps the top ones: 0.5 becomes
        // 0x40000000, stored in 16 bits as 0x4000. A sample of 1.0 would give 2147483648, one more
        // than an int holds, so it is clamped.
        for (std::size_t i = 0; i < interleaved.size(); ++i)
            integers[i] = int(std::clamp(std::llround(interleaved[i] * 2147483648.0), -2147483648LL,
                                         2147483647LL));
        sf_writef_int(file, integers.data(), frames);
    } else {
        sf_writef_double(file, interleaved.data(), frames);
    }
    sf_close(file);
}

Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    sound.samples.resize(std::size_t(sound.info.frames) * std::size_t(sound.info.channels));
    // Integer samples come back scaled to -1..1, so 0x4000 in a 16-bit file reads as 0.5 again.
    sf_readf_double(file, sound.samples.data(), sound.info.frames);
    sf_close(file);
    return sound;
}

// The same arguments give the same samples on each call, since the generator is seeded anew.
// `gridBits` is the sample width to round to, or 0 for none.
std::vector<double> testSignal(int channels, int frames, int gridBits, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Steps per unit: 16 bits give 2^15 = 32768.
    const double grid = gridBits > 0 ? std::ldexp(1.0, gridBits - 1) : 0.0;
    std::vector<double> samples(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // 0.25 s bursts every 0.5 s at rising levels, a low noise floor between them.
        const double t = double(i) / 44100.0;
        // Time is counted at 44100 frames a second whatever rate the file will have, so a burst is
        // 11025 frames long.
        const double inBurst = std::fmod(t, 0.5) < 0.25 ? 1.0 : 0.0;
        // The levels of the first bursts are 0.2, 0.422 and 0.644; then the fraction wraps and the
        // fourth is 0.266. They stay below 0.8.
        const double level = 0.2 + 0.6 * std::fmod(std::floor(t / 0.5) * 0.37, 1.0);
        for (int c = 0; c < channels; ++c) {
            // Each channel has its own pitch, 110 Hz and then 165 Hz, so swapped or mixed channels
            // would show.
            const double tone = std::sin(2.0 * 3.141592653589793 * (110.0 + 55.0 * c) * t);
            double x = inBurst * level * (0.7 * tone + 0.3 * noise(random)) + 0.003 * noise(random);
            // Puts the sample on a value the integer format can hold, so writing it to a file of
            // that width loses nothing.
            if (grid > 0.0)
                x = std::round(x * grid) / grid;
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = x;
        }
    }
    return samples;
}

// Shows the exact bits, as two values that differ only in the last one can look the same in
// decimal; 1.0f gives 0x3f800000.
std::string hexBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

std::string hexBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", (unsigned long long)bits);
    return text;
}

}  // namespace tolvanexa::render::test
