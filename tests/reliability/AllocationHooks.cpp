#include "AllocationHooks.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvanexa::reliability {
namespace {

// A sanitizer runtime calls these hooks while it sets itself up, before its shadow memory
// exists: they and their helpers must not be instrumented.
#define TOLVANEXA_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
// The build hides symbols by default, and <pthread.h>, unlike <stdlib.h>, declares nothing
// visible: a replacement must say so itself, or loaded modules keep calling the C library's.
#define TOLVANEXA_REPLACEMENT __attribute__((visibility("default")))

thread_local bool watching = false;
thread_local WatchedCalls counted;

TOLVANEXA_UNINSTRUMENTED void note(size_t WatchedCalls::*what) {
    if (watching)
        ++(counted.*what);
}

// The next definitions after this program's: the C library's, or a sanitizer runtime's.
struct RealFunctions {
    void* (*malloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void (*free)(void*);
    void* (*alignedAlloc)(size_t, size_t);
    int (*posixMemalign)(void**, size_t, size_t);
    void* (*memalign)(size_t, size_t);
    int (*mutexLock)(pthread_mutex_t*);
    int (*mutexTrylock)(pthread_mutex_t*);
};

// Until the program's own constructors run, the real functions are not looked up: a sanitizer
// runtime or the C++ runtime may allocate while they set themselves up, and dlsym itself may
// allocate. Those early requests are served from this arena and never given back.
constexpr size_t kArenaBytes = size_t(1) << 20;
constexpr size_t kArenaHeader = alignof(std::max_align_t);
alignas(std::max_align_t) unsigned char arena[kArenaBytes];
size_t arenaUsed = 0;
RealFunctions realFunctions;
bool resolved = false;

TOLVANEXA_UNINSTRUMENTED void* arenaAllocate(size_t size,
                                             size_t alignment = alignof(std::max_align_t)) {
    if (alignment < kArenaHeader)
        alignment = kArenaHeader;
    size_t start = (arenaUsed + kArenaHeader + alignment - 1) & ~(alignment - 1);
    if (start + size > kArenaBytes)
        return nullptr;
    std::memcpy(arena + start - sizeof(size_t), &size, sizeof size);
    arenaUsed = start + size;
    return arena + start;  // zero-filled: the arena is never reused
}

TOLVANEXA_UNINSTRUMENTED bool inArena(const void* p) {
    const auto* byte = static_cast<const unsigned char*>(p);
    return byte >= arena && byte < arena + kArenaBytes;
}

TOLVANEXA_UNINSTRUMENTED size_t arenaBlockSize(const void* p) {
    size_t size;
    std::memcpy(&size, static_cast<const unsigned char*>(p) - sizeof(size_t), sizeof size);
    return size;
}

template <typename Function>
TOLVANEXA_UNINSTRUMENTED Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor(101))) void resolveRealFunctions() {
    RealFunctions f{};
    f.malloc = next<decltype(f.malloc)>("malloc");
    f.calloc = next<decltype(f.calloc)>("calloc");
    f.realloc = next<decltype(f.realloc)>("realloc");
    f.free = next<decltype(f.free)>("free");
    f.alignedAlloc = next<decltype(f.alignedAlloc)>("aligned_alloc");
    f.posixMemalign = next<decltype(f.posixMemalign)>("posix_memalign");
    f.memalign = next<decltype(f.memalign)>("memalign");
    f.mutexLock = realFunctions.mutexLock;
    f.mutexTrylock = realFunctions.mutexTrylock;
    realFunctions = f;
    resolved = true;
}

}  // namespace

CallWatch::CallWatch() {
    counted = WatchedCalls{};
    watching = true;
}

CallWatch::~CallWatch() {
    watching = false;
}

WatchedCalls CallWatch::seen() const {
    return counted;
}

}  // namespace tolvanexa::reliability

using tolvanexa::reliability::WatchedCalls;
using namespace tolvanexa::reliability;

extern "C" {

TOLVANEXA_UNINSTRUMENTED void* malloc(size_t size) {
    if (!resolved)
        return arenaAllocate(size);
    note(&WatchedCalls::allocations);
    return realFunctions.malloc(size);
}

TOLVANEXA_UNINSTRUMENTED void* calloc(size_t count, size_t size) {
    if (!resolved)
        return arenaAllocate(count * size);
    note(&WatchedCalls::allocations);
    return realFunctions.calloc(count, size);
}

TOLVANEXA_UNINSTRUMENTED void* realloc(void* p, size_t size) {
    if (!resolved || inArena(p)) {
        void* moved = resolved ? malloc(size) : arenaAllocate(size);
        if (moved && p)
            std::memcpy(moved, p, std::min(size, arenaBlockSize(p)));
        return moved;
    }
    note(&WatchedCalls::allocations);
    return realFunctions.realloc(p, size);
}

TOLVANEXA_UNINSTRUMENTED void free(void* p) {
    if (p && !inArena(p))
        realFunctions.free(p);
}

TOLVANEXA_UNINSTRUMENTED void* aligned_alloc(size_t alignment, size_t size) {
    if (!resolved)
        return arenaAllocate(size, alignment);
    note(&WatchedCalls::allocations);
    return realFunctions.alignedAlloc(alignment, size);
}

TOLVANEXA_UNINSTRUMENTED int posix_memalign(void** result, size_t alignment, size_t size) {
    if (!resolved) {
        *result = arenaAllocate(size, alignment);
        return *result ? 0 : ENOMEM;
    }
    note(&WatchedCalls::allocations);
    return realFunctions.posixMemalign(result, alignment, size);
}

TOLVANEXA_UNINSTRUMENTED void* memalign(size_t alignment, size_t size) {
    if (!resolved)
        return arenaAllocate(size, alignment);
    note(&WatchedCalls::allocations);
    return realFunctions.memalign(alignment, size);
}

// Locks may be taken before the program's constructors run: looked up at the first call
// (dlsym's own allocations then come from the arena).
TOLVANEXA_REPLACEMENT TOLVANEXA_UNINSTRUMENTED int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (!realFunctions.mutexLock)
        realFunctions.mutexLock = next<decltype(realFunctions.mutexLock)>("pthread_mutex_lock");
    note(&WatchedCalls::locks);
    return realFunctions.mutexLock(mutex);
}

TOLVANEXA_REPLACEMENT TOLVANEXA_UNINSTRUMENTED int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (!realFunctions.mutexTrylock)
        realFunctions.mutexTrylock =
            next<decltype(realFunctions.mutexTrylock)>("pthread_mutex_trylock");
    note(&WatchedCalls::locks);
    return realFunctions.mutexTrylock(mutex);
}

}  // extern "C"

// operator new and delete go through the malloc family above, so they are counted there.

void* operator new(size_t size) {
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size) {
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}

void* operator new(size_t size, std::align_val_t alignment) {
    void* p = nullptr;
    if (posix_memalign(&p, size_t(alignment), size ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}

void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    free(p);
}
