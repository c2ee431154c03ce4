// The kernel tables of every stage area, filled for one kernel level. The filled tables
// live in the module state (chosen in InitFilter) and reach the workers through the job
// records; tests that record calls install tables of recorders of the same types.
#pragma once

#include "rounding/rounding_kernels.h"
#include "platform/kernel_level.h"
#include "prefilter/prefilter_kernels.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/wavelet_kernels.h"

struct KernelTables {
    platform::KernelLevel level = platform::KernelLevel::Scalar;
    WaveletKernels wavelet{};
    TemporalKernels temporal{};
    PrefilterKernels prefilter{};
    RoundingKernels rounding{};
};

// Every table at `level`: the scalar twins first, then each level's kernels up to it.
KernelTables KernelTablesAt(platform::KernelLevel level);
