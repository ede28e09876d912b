// Output that appears only when complete: written to a hidden temporary file beside its final
// name, renamed over it on success, removed on failure or interrupt.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

namespace tolvanexa::render {

class BackgroundFlush;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Every catchable signal that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM and the like) removes every pending temporary file, then ends the program by the same
// signal. Signals the program started with ignored stay ignored. Call once, before the first
// PendingFile and before any other thread starts.
void installInterruptCleanup();

// Holds those signals back on the calling thread for its lifetime, all but the faults a thread
// raises itself (SIGSEGV and the like). Threads started meanwhile keep them blocked for good, so
// the cleanup runs on them only for such a fault of their own.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    sigset_t previous;
};

// Throws RenderError(kExitOutput) when path names the input (by device and inode, so links
// and other spellings are caught), is not a regular file, or exists and force is off.
void checkOutputTarget(const std::string& path, const FileIdentity& input, bool force);

// Directory made absolute and without links, plus the file name: two spellings of one target
// compare equal.
std::string canonicalTarget(const std::string& path);

class PendingFile {
public:
    // Creates the temporary file; throws RenderError(kExitOutput) if the folder refuses it.
    explicit PendingFile(const std::string& finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int descriptor() const { return fd; }
    const std::string& temporaryPath() const { return temporary; }
    const std::string& finalPath() const { return target; }

    void writeAll(const std::vector<unsigned char>& bytes);

    // Every few megabytes written, has them flushed to the disk on a thread of its own, so the
    // flush before the rename has little left to wait for. Errors show at that flush.
    void flushAhead();

private:
    friend void commitPendingFiles(const std::vector<PendingFile*>& files);
    void discard();

    std::string target;
    std::string temporary;
    int fd = -1;
    bool committed = false;
    std::unique_ptr<BackgroundFlush> flusher;
    off_t flushAsked = 0;  // the length written when a flush was last asked for
};

// Flushes each file to disk, then renames all of them into place with the interrupt signals
// held back, so an interrupt cannot leave one half-renamed set.
void commitPendingFiles(const std::vector<PendingFile*>& files);

}  // namespace tolvanexa::render
