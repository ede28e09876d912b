// Stand-ins for imports that nothing provides: each is a few instructions of its own that
// report which import was called and abort, so a missing function is named, not a crash at
// some address.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace macholoader {

class TrapStubs {
public:
    TrapStubs() = default;
    ~TrapStubs();
    TrapStubs(const TrapStubs&) = delete;
    TrapStubs& operator=(const TrapStubs&) = delete;

    // Queues a stub that prints message when called; returns its index for Address.
    size_t Add(std::string message);
    // Makes the code of every queued stub; false if memory for it cannot be had.
    bool Build();
    void* Address(size_t index) const;

private:
    std::vector<std::string> mMessages;
    void* mCode = nullptr;
    size_t mCodeSize = 0;
};

}  // namespace macholoader
