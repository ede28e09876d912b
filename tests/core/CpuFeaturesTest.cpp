// The AVX2 and AVX-512 checks the frame loops choose by, against the compiler's own processor
// model, which the Linux runtime has (the macOS one does not, hence our own check).
#include <gtest/gtest.h>

#include "CpuFeatures.h"

#if defined(TOLVANEXA_X86_LOOPS) && (defined(__x86_64__) || defined(__i386__))
TEST(CpuFeaturesTest, Avx2AnswerMatchesTheCompilersProcessorModel) {
    __builtin_cpu_init();
    EXPECT_EQ(tolvanexa::cpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
}

TEST(CpuFeaturesTest, Avx512AnswerMatchesTheCompilersProcessorModel) {
    __builtin_cpu_init();
    const bool model = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    EXPECT_EQ(tolvanexa::cpuHasAvx512(), model);
}
#endif
