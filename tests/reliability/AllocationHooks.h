// Counts heap allocations and mutex locks made on one thread while a watch is open. The
// program that links AllocationHooks.cpp replaces operator new and delete, the malloc family
// and pthread_mutex_lock for the whole process, loaded plug-ins included; outside a watch
// every call goes straight through.
#pragma once

#include <cstddef>

namespace tolvanexa::reliability {

struct WatchedCalls {
    size_t allocations = 0;
    size_t locks = 0;
};

// Counts the calls of the thread that opens it, until it is closed.
class CallWatch {
public:
    CallWatch();
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // What the thread called since the watch opened.
    WatchedCalls seen() const;
};

// The calls that work() makes on this thread. Report failures only after it returns: a test
// framework's own reporting locks and allocates.
template <typename Work>
WatchedCalls callsMadeBy(Work&& work) {
    CallWatch watch;
    work();
    return watch.seen();
}

}  // namespace tolvanexa::reliability
