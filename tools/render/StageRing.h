// Hands numbered slots through the stages of a pipeline in order: slot n goes from stage 0 to
// stage 1 and so on, and back to stage 0 as slot n + slots once the last stage is done with it.
// So memory is the fixed slots whatever the length of the stream.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace tolvanexa::render {

class StageRing {
public:
    StageRing(int stages, long long slots);

    // Waits until stage may work on slot n (n counts from 0, each stage takes every n in
    // turn). False when the stream ends before n; the stage then stops.
    bool acquire(int stage, long long n);
    void release(int stage, long long n);

    // The stream holds slots 0 .. n-1 only: later stages still finish those, nothing goes past.
    void end(long long n);

    // The stage threw on slot n, which keeps the blocks it finished before that: later stages
    // still take slots up to n, as far as a single loop would have gone, and nothing goes
    // further. Of several failures the first in that single loop's order is kept.
    void fail(int stage, long long n, std::exception_ptr error);

    // After every stage has returned: rethrows the kept failure, if any.
    void rethrowFailure() const;

private:
    bool ready(int stage, long long n) const;

    const long long slotCount;
    std::vector<long long> finished;  // per stage, slots done so far
    long long limit;
    long long failedAt;
    int failedStage = 0;
    std::exception_ptr failure;
    mutable std::mutex lock;
    std::condition_variable changed;
};

}  // namespace tolvanexa::render
