// Flushes denormal operands and results to zero while a render runs, as hosts expect of a
// unit, and restores the caller's floating-point mode afterwards.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

class AUDenormalFlush {
public:
    AUDenormalFlush() : mSaved(_mm_getcsr()) {
        _mm_setcsr(mSaved | kFlushToZeroAndDenormalsAreZero);
    }
    ~AUDenormalFlush() { _mm_setcsr(mSaved); }
    AUDenormalFlush(const AUDenormalFlush&) = delete;
    AUDenormalFlush& operator=(const AUDenormalFlush&) = delete;

private:
    static constexpr unsigned int kFlushToZeroAndDenormalsAreZero = 0x8040;
    const unsigned int mSaved;
};
#elif defined(__aarch64__)
#include <cstdint>

// FPCR.FZ flushes denormal operands and results alike, the one bit for both of x86's.
class AUDenormalFlush {
public:
    AUDenormalFlush() : mSaved(read()) { write(mSaved | kFlushToZero); }
    ~AUDenormalFlush() { write(mSaved); }
    AUDenormalFlush(const AUDenormalFlush&) = delete;
    AUDenormalFlush& operator=(const AUDenormalFlush&) = delete;

private:
    static constexpr uint64_t kFlushToZero = uint64_t(1) << 24;
    static uint64_t read() {
        uint64_t value;
        __asm__ volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void write(uint64_t value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }
    const uint64_t mSaved;
};
#else
class AUDenormalFlush {};
#endif
