// Makes operator new fail on purpose, on the calling thread only, so tests reach the
// allocation-failure paths of the component (which shares this process's operator new, or,
// built for macOS with its own, has its malloc routed to FailingMalloc).
#pragma once

#include <cstddef>

// The allocation after `allocationsToPass` successful ones throws std::bad_alloc; 0 fails the
// very next one. Disarmed by the failure itself or by DisarmAllocationFailure.
void ArmAllocationFailure(size_t allocationsToPass);
void DisarmAllocationFailure();
// Whether the armed failure happened since it was armed.
bool AllocationFailureHappened();

// malloc under the same armed failure (answering null instead of throwing), for a component
// whose operator new is its own.
void* FailingMalloc(size_t size);
