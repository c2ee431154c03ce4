/*
 * Chooses both rounding entries by overwriting: the highest level reached wins, and below Sse3 the
 * scalar twins remain. Levels are compared as integers, so Sse3 must rank below Avx2.
 */
#include "output/rounding_kernels.h"

#include "output/correct_rounding.h"

void FillRoundingKernels(platform::KernelLevel level, RoundingKernels* table) {
    table->CorrectRoundingMode1 = &CorrectRoundingMode1Scalar;
    table->CorrectRoundingMode2 = &CorrectRoundingMode2Scalar;
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Sse3)) {
        table->CorrectRoundingMode1 = &CorrectRoundingMode1Sse3;
        table->CorrectRoundingMode2 = &CorrectRoundingMode2Sse3;
    }
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Avx2)) {
        table->CorrectRoundingMode1 = &CorrectRoundingMode1Avx2;
        table->CorrectRoundingMode2 = &CorrectRoundingMode2Avx2;
    }
}
