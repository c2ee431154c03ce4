/*
 * Has each stage area fill its own table for one level and returns the set by value.
 */
#include "driver/kernel_tables.h"

KernelTables KernelTablesAt(platform::KernelLevel level) {
    KernelTables t;
    t.level = level;
    FillWaveletKernels(level, &t.wavelet);
    FillTemporalKernels(level, &t.temporal);
    FillPrefilterKernels(level, &t.prefilter);
    FillRoundingKernels(level, &t.rounding);
    return t;
}
