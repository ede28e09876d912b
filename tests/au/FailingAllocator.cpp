#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local bool failed = false;
thread_local size_t remaining = 0;

}  // namespace

void ArmAllocationFailure(size_t allocationsToPass) {
    remaining = allocationsToPass;
    failed = false;
    armed = true;
}

void DisarmAllocationFailure() {
    armed = false;
}

bool AllocationFailureHappened() {
    return failed;
}

namespace {

// Counts one allocation against the armed failure; false for the one that fails.
bool allocationPasses() {
    if (armed) {
        if (remaining == 0) {
            armed = false;
            failed = true;
            return false;
        }
        --remaining;
    }
    return true;
}

}  // namespace

void* FailingMalloc(size_t size) {
    return allocationPasses() ? std::malloc(size) : nullptr;
}

void* operator new(std::size_t size) {
    if (!allocationPasses())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Not failed on purpose, but from the same heap as the delete below frees to (the stand-in
// allocates its component records this way and frees them with delete).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
