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
#else
class AUDenormalFlush {};
#endif
