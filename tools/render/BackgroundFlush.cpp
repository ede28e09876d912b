/*
 * Runs fdatasync on one descriptor from a worker thread. request() and finish() only set a flag
 * under the lock and wake run(), which lets go of the lock during the disk call so that request()
 * need not wait for it. Requests made before the worker clears the flag merge into one flush.
 */
#include "BackgroundFlush.h"

#include <unistd.h>
#include <cerrno>

#include "PendingFile.h"

namespace tolvanexa::render {

BackgroundFlush::BackgroundFlush(int descriptor) : fd(descriptor) {
    // Started with the interrupt signals blocked, so the cleanup handler never runs here.
    const InterruptGuard inheritedByWorker;
    worker = std::thread([this] { run(); });
}

BackgroundFlush::~BackgroundFlush() {
    finish();
}

void BackgroundFlush::request() {
    {
        const std::lock_guard<std::mutex> held(lock);
        wanted = true;
    }
    wake.notify_one();
}

int BackgroundFlush::finish() {
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
    // Read without the lock, since the join has ended its only writer.
    return firstError;
}

void BackgroundFlush::run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        wake.wait(held, [this] { return wanted || stopping; });
        // Tested before wanted, so a request still waiting at finish() is dropped.
        if (stopping)
            return;
        wanted = false;
        held.unlock();
        const int error = fdatasync(fd) == 0 ? 0 : errno;
        held.lock();
        if (firstError == 0)
            firstError = error;
    }
}

}  // namespace tolvanexa::render
