#include "rounding/rounding_kernels.h"


void FillRoundingKernels(platform::KernelLevel level, RoundingKernels* table) {
    table->CorrectRoundingMode1 = &CorrectRoundingMode1Scalar;
    table->CorrectRoundingMode2 = &CorrectRoundingMode2Scalar;
    if (platform::AtLeast(level, platform::KernelLevel::Sse3)) {
        table->CorrectRoundingMode1 = &CorrectRoundingMode1Sse3;
        table->CorrectRoundingMode2 = &CorrectRoundingMode2Sse3;
    }
    if (platform::AtLeast(level, platform::KernelLevel::Avx2)) {
        table->CorrectRoundingMode1 = &CorrectRoundingMode1Avx2;
        table->CorrectRoundingMode2 = &CorrectRoundingMode2Avx2;
    }
    // Avx512: the AVX2 entries above, each replaced here once an AVX-512 kernel is written for it.
}
