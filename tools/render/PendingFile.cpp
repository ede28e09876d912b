#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "BackgroundFlush.h"
#include "RenderError.h"

namespace tolvanexa::render {

namespace {

constexpr int kMaximumPending = 8;
constexpr off_t kFlushStep = off_t(16) << 20;

// Read by the signal handler, so plain static storage the handler can walk without locks.
char pendingPaths[kMaximumPending][PATH_MAX];
volatile sig_atomic_t pendingUsed[kMaximumPending];

// Limited to calls that are permitted in a signal handler. Restoring the default action and
// raising the signal again lets the parent process see a death by that signal; it is delivered
// when the handler returns, being blocked until then.
extern "C" void removePendingAndExit(int signalNumber) {
    for (int i = 0; i < kMaximumPending; ++i)
        if (pendingUsed[i])
            unlink(pendingPaths[i]);
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Every signal a handler can catch whose default action ends the program. SIGPIPE is not one
// here: the program ignores it, so a plot child that dies shows up as a write error.
const sigset_t& terminatingSignals() {
    static const sigset_t signals = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber :
             {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
              SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS})
            sigaddset(&set, signalNumber);
#ifdef SIGSTKFLT
        sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
        sigaddset(&set, SIGPWR);
#endif
        for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
            sigaddset(&set, signalNumber);
        return set;
    }();
    return signals;
}

// Those the guards hold back: all but the ones that report a fault of the very thread that gets
// them (a bad address, a bad instruction). Blocked, those would not wait, only lose the thread's
// handler, a sanitizer's report among them.
const sigset_t& heldBackSignals() {
    static const sigset_t signals = [] {
        sigset_t set = terminatingSignals();
        for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
            sigdelset(&set, signalNumber);
        return set;
    }();
    return signals;
}

void registerPending(const std::string& path) {
    for (int i = 0; i < kMaximumPending; ++i) {
        if (!pendingUsed[i]) {
            // The path is complete before the flag is set, so the handler never reads a
            // half-written name. It fits because the constructor rejects names of PATH_MAX or
            // more.
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i] = 1;
            return;
        }
    }
}

void unregisterPending(const std::string& path) {
    for (int i = 0; i < kMaximumPending; ++i)
        if (pendingUsed[i] && path == pendingPaths[i])
            pendingUsed[i] = 0;
}

// A replaced file keeps its permission bits. A new one gets the usual default: a mask of 022 gives
// 0644. The mask can only be read by setting it, hence the second call to restore it.
mode_t modeForNewFile(const std::string& finalPath) {
    struct stat existing;
    if (stat(finalPath.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// ".NAME.partial-XXXXXX" beside the final name, NAME cut short where the whole would pass the
// folder's limit on the length of a name, so any name the folder takes has a temporary one.
std::string temporaryPattern(const std::filesystem::path& finalPath) {
    static const std::string kSuffix = ".partial-XXXXXX";
    const std::filesystem::path folder =
        finalPath.parent_path().empty() ? std::filesystem::path(".") : finalPath.parent_path();
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = std::size_t(limit > 0 ? limit : NAME_MAX);
    std::string name = finalPath.filename().string();
    if (1 + name.size() + kSuffix.size() > longest)
        name.resize(longest - 1 - kSuffix.size());
    return (finalPath.parent_path() / ("." + name + kSuffix)).string();
}

[[noreturn]] void outputError(const std::string& path, const std::string& what) {
    throw RenderError(kExitOutput, "cannot write '" + path + "': " + what);
}

}  // namespace

InterruptGuard::InterruptGuard() {
    pthread_sigmask(SIG_BLOCK, &heldBackSignals(), &previous);
}

InterruptGuard::~InterruptGuard() {
    // Restores the saved mask instead of unblocking, so an inner guard cannot end an outer one's
    // protection. A signal that arrived meanwhile is delivered now.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = removePendingAndExit;
    action.sa_mask = terminatingSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&action.sa_mask, signalNumber) != 1)
            continue;
        // A signal ignored when the program started (under nohup, in a script's background
        // job) stays ignored, as the shell meant; one a runtime already handles (a sanitizer's
        // fault handler) stays with it.
        struct sigaction inherited {};
        if (sigaction(signalNumber, nullptr, &inherited) == 0 &&
            (inherited.sa_flags & SA_SIGINFO) == 0 && inherited.sa_handler == SIG_DFL)
            sigaction(signalNumber, &action, nullptr);
    }
}

void checkOutputTarget(const std::string& path, const FileIdentity& input, bool force) {
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0)
        return;
    // Tested before force, so --force cannot replace the input.
    if (existing.st_dev == input.device && existing.st_ino == input.inode)
        throw RenderError(kExitOutput, "'" + path + "' is the input file; choose another output");
    if (!S_ISREG(existing.st_mode))
        throw RenderError(kExitOutput, "'" + path + "' exists and is not a regular file");
    if (!force)
        throw RenderError(kExitOutput, "'" + path + "' exists (use --force to replace it)");
}

// Only the folder is resolved. The last component stays as given, because rename replaces a link
// itself and not what it points to.
std::string canonicalTarget(const std::string& path) {
    const std::filesystem::path given(path);
    std::filesystem::path folder = given.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ignored;
    return (std::filesystem::weakly_canonical(folder, ignored) / given.filename()).string();
}

PendingFile::PendingFile(const std::string& finalPath) : target(finalPath) {
    const std::filesystem::path given(finalPath);
    if (given.filename().empty())
        outputError(finalPath, "not a file name");
    std::string name = temporaryPattern(given);
    if (name.size() >= PATH_MAX)
        outputError(finalPath, "path too long");
    const mode_t mode = modeForNewFile(finalPath);
    {
        InterruptGuard guard;
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            outputError(finalPath, std::strerror(errno));
        registerPending(name);
    }
    temporary = name;
    fchmod(fd, mode);
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() {
    if (committed || fd < 0)
        return;
    // The flusher works on this descriptor, so it goes before the descriptor is closed and its
    // number can be reused.
    flusher.reset();
    InterruptGuard guard;
    close(fd);
    fd = -1;
    unlink(temporary.c_str());
    unregisterPending(temporary);
}

void PendingFile::writeAll(const std::vector<unsigned char>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw RenderError(kExitRenderFailed,
                              "writing '" + target + "' failed: " + std::strerror(errno));
        written += std::size_t(n);
    }
}

void PendingFile::flushAhead() {
    // The distance counts from the last request: after one at 20 MiB, the next comes at 36 MiB or
    // later.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end - flushAsked < kFlushStep)
        return;
    flushAsked = end;
    if (!flusher)
        flusher = std::make_unique<BackgroundFlush>(fd);
    flusher->request();
}

void commitPendingFiles(const std::vector<PendingFile*>& files) {
    // Every file is flushed before the first rename, so a disk error here leaves all existing
    // targets untouched.
    for (PendingFile* file : files) {
        const int early = file->flusher ? file->flusher->finish() : 0;
        const int error = early != 0 ? early : fsync(file->fd) == 0 ? 0 : errno;
        if (error != 0)
            throw RenderError(kExitRenderFailed,
                              "writing '" + file->target + "' failed: " + std::strerror(error));
    }
    InterruptGuard guard;
    for (PendingFile* file : files) {
        // On failure, files already moved stay in place; this one and the later ones remain
        // uncommitted, and their destructors remove them.
        if (rename(file->temporary.c_str(), file->target.c_str()) != 0)
            throw RenderError(kExitRenderFailed, "cannot move the finished file to '" +
                                                     file->target + "': " + std::strerror(errno));
        close(file->fd);
        file->fd = -1;
        file->committed = true;
        unregisterPending(file->temporary);
    }
}

}  // namespace tolvanexa::render
