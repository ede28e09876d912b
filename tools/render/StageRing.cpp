/*
 * Keeps, under one mutex, how many slots each stage has finished, and lets a stage take slot n
 * once the stage before it is past n. release moves that count on, while end and fail lower a
 * limit from which acquire answers false.
 */
#include "StageRing.h"

#include <algorithm>
#include <limits>

namespace tolvanexa::render {

namespace {

constexpr long long kUnbounded = std::numeric_limits<long long>::max();

}  // namespace

StageRing::StageRing(int stages, long long slots)
    : slotCount(slots), finished(std::size_t(stages), 0), limit(kUnbounded), failedAt(kUnbounded) {}

bool StageRing::ready(int stage, long long n) const {
    // Stage 0 waits on the last stage: with 3 slots and 2 blocks finished there, n = 4 may start
    // (4 - 2 < 3), n = 5 may not.
    if (stage == 0)
        return n - finished.back() < slotCount;
    return finished[std::size_t(stage - 1)] > n;
}

bool StageRing::acquire(int stage, long long n) {
    std::unique_lock<std::mutex> held(lock);
    // Reaching the limit also ends the wait, or a stage whose slot never comes would sleep
    // forever.
    changed.wait(held, [&] { return n >= limit || ready(stage, n); });
    return n < limit;
}

void StageRing::release(int stage, long long n) {
    {
        const std::lock_guard<std::mutex> held(lock);
        finished[std::size_t(stage)] = n + 1;
    }
    changed.notify_all();
}

void StageRing::end(long long n) {
    {
        const std::lock_guard<std::mutex> held(lock);
        limit = std::min(limit, n);
    }
    changed.notify_all();
}

void StageRing::fail(int stage, long long n, std::exception_ptr error) {
    {
        const std::lock_guard<std::mutex> held(lock);
        finished[std::size_t(stage)] = n + 1;
        limit = std::min(limit, n + 1);
        // On one slot a later stage works on earlier blocks than the stage before it failed on.
        if (n < failedAt || (n == failedAt && stage > failedStage)) {
            failedAt = n;
            failedStage = stage;
            failure = error;
        }
    }
    changed.notify_all();
}

void StageRing::rethrowFailure() const {
    const std::lock_guard<std::mutex> held(lock);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace tolvanexa::render
