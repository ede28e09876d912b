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

// FPCR's FZ bit takes denormal operands and results of single and double precision as zero,
// which on x86 takes both MXCSR bits.
class AUDenormalFlush {
public:
    AUDenormalFlush() : mSaved(readControl()) { writeControl(mSaved | kFlushToZero); }
    ~AUDenormalFlush() { writeControl(mSaved); }
    AUDenormalFlush(const AUDenormalFlush&) = delete;
    AUDenormalFlush& operator=(const AUDenormalFlush&) = delete;

private:
    static constexpr uint64_t kFlushToZero = uint64_t(1) << 24;
    static uint64_t readControl() {
        uint64_t value;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void writeControl(uint64_t value) {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
    }
    const uint64_t mSaved;
};
#else
#error "AUDenormalFlush: no denormal flush for this processor"
#endif
