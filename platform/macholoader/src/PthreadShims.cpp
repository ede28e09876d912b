#include "PthreadShims.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "ShimTable.h"

namespace macholoader {

namespace {

// Signatures macOS writes into its objects; the static initializers carry the *Init forms.
// The plain and first-fit mutex initializers need no conversion (glibc's zeros are the plain
// kind), so only the two typed ones are named.
constexpr long kMutexSig = 0x4D555458;  // "MUTX"
constexpr long kErrorCheckMutexInit = 0x32AAABA1;
constexpr long kRecursiveMutexInit = 0x32AAABA2;
constexpr long kMutexConverting = 0x32AAAB00;  // ours: a static recursive mutex being set up
constexpr long kMutexAttrSig = 0x4D545841;     // "MTXA"
constexpr long kCondInit = 0x3CB0B1BB;
constexpr long kCondAttrSig = 0x434E4441;  // "CNDA"
constexpr long kRwlockSig = 0x2DA8B3B4;

// macOS mutex types.
constexpr int kMacMutexNormal = 0, kMacMutexErrorCheck = 1, kMacMutexRecursive = 2;

struct MacMutex {
    std::atomic<long> sig;
    pthread_mutex_t mutex;  // 40 (x86_64) or 48 (aarch64) of the 56 opaque bytes
};
struct MacMutexAttr {
    long sig;
    pthread_mutexattr_t attr;  // 4 (x86_64) or 8 (aarch64) of 8
};
struct MacOnce {
    long sig;
    pthread_once_t once;  // 4 of 8; zero in the macOS initializer
};
struct MacRwlock {
    long sig;
    pthread_rwlock_t lock;  // 56 of 192 on both
};
static_assert(sizeof(MacMutex) <= 64 && sizeof(MacMutexAttr) <= 16 && sizeof(MacOnce) <= 16 &&
                  sizeof(MacRwlock) <= 200,
              "glibc's objects fit inside macOS's");
// macOS's condition variable is 48 bytes in all, glibc's 48 alone: glibc's takes the whole
// object, and the signature of the static initializer is cleared on first use (glibc's
// initializer is all zeros).
static_assert(sizeof(pthread_cond_t) == 48, "glibc's condition variable fills macOS's");

int glibcMutexType(int macType) {
    switch (macType) {
        case kMacMutexErrorCheck:
            return PTHREAD_MUTEX_ERRORCHECK;
        case kMacMutexRecursive:
            return PTHREAD_MUTEX_RECURSIVE;
        default:
            return PTHREAD_MUTEX_NORMAL;
    }
}

// glibc's mutex inside a macOS one, set up first if a static initializer of another type than
// the plain one left it (glibc's zeros are the plain kind).
pthread_mutex_t* glibcMutex(void* object) {
    auto* m = static_cast<MacMutex*>(object);
    long sig = m->sig.load(std::memory_order_acquire);
    if (sig == kRecursiveMutexInit || sig == kErrorCheckMutexInit) {
        if (m->sig.compare_exchange_strong(sig, kMutexConverting, std::memory_order_acquire)) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_settype(&attr, sig == kRecursiveMutexInit ? PTHREAD_MUTEX_RECURSIVE
                                                                        : PTHREAD_MUTEX_ERRORCHECK);
            pthread_mutex_init(&m->mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            m->sig.store(kMutexSig, std::memory_order_release);
        }
        while (m->sig.load(std::memory_order_acquire) == kMutexConverting)
            sched_yield();
    }
    return &m->mutex;
}

pthread_cond_t* glibcCond(void* object) {
    auto* sig = static_cast<std::atomic<long>*>(object);
    long expected = kCondInit;
    if (sig->load(std::memory_order_relaxed) == kCondInit)
        sig->compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    return static_cast<pthread_cond_t*>(object);
}

int mutexInit(void* m, const void* attr) {
    auto* mutex = static_cast<MacMutex*>(m);
    const int result = pthread_mutex_init(
        &mutex->mutex, attr ? &static_cast<const MacMutexAttr*>(attr)->attr : nullptr);
    mutex->sig.store(kMutexSig, std::memory_order_release);
    return result;
}
int mutexDestroy(void* m) {
    return pthread_mutex_destroy(glibcMutex(m));
}
int mutexLock(void* m) {
    return pthread_mutex_lock(glibcMutex(m));
}
int mutexTrylock(void* m) {
    return pthread_mutex_trylock(glibcMutex(m));
}
int mutexUnlock(void* m) {
    return pthread_mutex_unlock(glibcMutex(m));
}

int mutexattrInit(void* a) {
    auto* attr = static_cast<MacMutexAttr*>(a);
    attr->sig = kMutexAttrSig;
    return pthread_mutexattr_init(&attr->attr);
}
int mutexattrDestroy(void* a) {
    return pthread_mutexattr_destroy(&static_cast<MacMutexAttr*>(a)->attr);
}
int mutexattrSettype(void* a, int type) {
    if (type < kMacMutexNormal || type > kMacMutexRecursive)
        return EINVAL;
    return pthread_mutexattr_settype(&static_cast<MacMutexAttr*>(a)->attr, glibcMutexType(type));
}

int condInit(void* c, const void*) {
    std::memset(c, 0, sizeof(pthread_cond_t));
    return pthread_cond_init(static_cast<pthread_cond_t*>(c), nullptr);
}
int condDestroy(void* c) {
    return pthread_cond_destroy(glibcCond(c));
}
int condSignal(void* c) {
    return pthread_cond_signal(glibcCond(c));
}
int condBroadcast(void* c) {
    return pthread_cond_broadcast(glibcCond(c));
}
int condWait(void* c, void* m) {
    return pthread_cond_wait(glibcCond(c), glibcMutex(m));
}
int condTimedwait(void* c, void* m, const timespec* t) {
    const int result = pthread_cond_timedwait(glibcCond(c), glibcMutex(m), t);
    return result == ETIMEDOUT ? 60 : result;  // macOS's ETIMEDOUT
}
int condattrInit(void* a) {
    *static_cast<long*>(a) = kCondAttrSig;
    return 0;
}
int condattrDestroy(void*) {
    return 0;
}

int once(void* o, void (*routine)()) {
    return pthread_once(&static_cast<MacOnce*>(o)->once, routine);
}

// macOS keys are unsigned long, glibc's unsigned int: the value is widened on the way out
// (the other calls take a key by value, whose low half glibc reads).
int keyCreate(unsigned long* key, void (*destructor)(void*)) {
    pthread_key_t k = 0;
    const int result = pthread_key_create(&k, destructor);
    if (result == 0)
        *key = k;
    return result;
}

int rwlockInit(void* l, const void*) {
    auto* lock = static_cast<MacRwlock*>(l);
    lock->sig = kRwlockSig;
    return pthread_rwlock_init(&lock->lock, nullptr);
}
pthread_rwlock_t* glibcRwlock(void* l) {
    return &static_cast<MacRwlock*>(l)->lock;
}
int rwlockDestroy(void* l) {
    return pthread_rwlock_destroy(glibcRwlock(l));
}
int rwlockRdlock(void* l) {
    return pthread_rwlock_rdlock(glibcRwlock(l));
}
int rwlockWrlock(void* l) {
    return pthread_rwlock_wrlock(glibcRwlock(l));
}
int rwlockUnlock(void* l) {
    return pthread_rwlock_unlock(glibcRwlock(l));
}

// A Mach thread port stands for a thread in macOS-only calls; the kernel thread id serves.
unsigned machThreadNp(pthread_t) {
    return unsigned(syscall(SYS_gettid));
}

// os_unfair_lock: one 32-bit word, 0 when free; taken with a compare-and-swap, yielding while
// another thread holds it.
void unfairLockLock(uint32_t* lock) {
    auto* word = reinterpret_cast<std::atomic<uint32_t>*>(lock);
    uint32_t expected = 0;
    while (!word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        sched_yield();
    }
}
bool unfairLockTrylock(uint32_t* lock) {
    uint32_t expected = 0;
    return reinterpret_cast<std::atomic<uint32_t>*>(lock)->compare_exchange_strong(
        expected, 1, std::memory_order_acquire);
}
void unfairLockUnlock(uint32_t* lock) {
    reinterpret_cast<std::atomic<uint32_t>*>(lock)->store(0, std::memory_order_release);
}

const Shim kShims[] = {
    {"pthread_mutex_init", shimAddress(mutexInit)},
    {"pthread_mutex_destroy", shimAddress(mutexDestroy)},
    {"pthread_mutex_lock", shimAddress(mutexLock)},
    {"pthread_mutex_trylock", shimAddress(mutexTrylock)},
    {"pthread_mutex_unlock", shimAddress(mutexUnlock)},
    {"pthread_mutexattr_init", shimAddress(mutexattrInit)},
    {"pthread_mutexattr_destroy", shimAddress(mutexattrDestroy)},
    {"pthread_mutexattr_settype", shimAddress(mutexattrSettype)},
    {"pthread_cond_init", shimAddress(condInit)},
    {"pthread_cond_destroy", shimAddress(condDestroy)},
    {"pthread_cond_signal", shimAddress(condSignal)},
    {"pthread_cond_broadcast", shimAddress(condBroadcast)},
    {"pthread_cond_wait", shimAddress(condWait)},
    {"pthread_cond_timedwait", shimAddress(condTimedwait)},
    {"pthread_condattr_init", shimAddress(condattrInit)},
    {"pthread_condattr_destroy", shimAddress(condattrDestroy)},
    {"pthread_once", shimAddress(once)},
    {"pthread_key_create", shimAddress(keyCreate)},
    {"pthread_rwlock_init", shimAddress(rwlockInit)},
    {"pthread_rwlock_destroy", shimAddress(rwlockDestroy)},
    {"pthread_rwlock_rdlock", shimAddress(rwlockRdlock)},
    {"pthread_rwlock_wrlock", shimAddress(rwlockWrlock)},
    {"pthread_rwlock_unlock", shimAddress(rwlockUnlock)},
    {"pthread_mach_thread_np", shimAddress(machThreadNp)},
    {"os_unfair_lock_lock", shimAddress(unfairLockLock)},
    {"os_unfair_lock_trylock", shimAddress(unfairLockTrylock)},
    {"os_unfair_lock_unlock", shimAddress(unfairLockUnlock)},
};

}  // namespace

void* FindPthreadShim(std::string_view name) {
    return findShim(kShims, name);
}

}  // namespace macholoader
