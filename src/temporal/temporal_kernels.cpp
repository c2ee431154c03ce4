/*
 * Fills the kernel table in layers, scalar first, then SSE3, then AVX2, so the last layer that the
 * level reaches decides each entry.
 */
#include "temporal/temporal_kernels.h"


void FillTemporalKernels(platform::KernelLevel level, TemporalKernels* table) {
    // Set without a test, so these five entries hold a callable kernel even when both checks below
    // fail.
    table->TemporalFit = TemporalFitScalar;
    table->ConvertChromaSamples = ConvertChromaSamplesScalar;
    table->ReconstructLumaRows = ReconstructLumaRowsScalar;
    table->ReconstructChromaColumns = ReconstructChromaColumnsScalar;
    table->SynthesizeColumns = SynthesizeColumnsScalar;
    if (platform::AtLeast(level, platform::KernelLevel::Sse3)) {
        table->TemporalFit = TemporalFitSse3;
        table->ConvertChromaSamples = ConvertChromaSamplesSse3;
        table->ReconstructLumaRows = ReconstructLumaRowsSse3;
        table->ReconstructChromaColumns = ReconstructChromaColumnsSse3;
        table->SynthesizeColumns = SynthesizeColumnsSse3;
    }
    // Must stay after the SSE3 block: a level that passes both tests is assigned twice, and in the
    // opposite order the SSE3 kernels would win.
    if (platform::AtLeast(level, platform::KernelLevel::Avx2)) {
        table->TemporalFit = TemporalFitAvx2;
        table->ConvertChromaSamples = ConvertChromaSamplesAvx2;
        table->ReconstructLumaRows = ReconstructLumaRowsAvx2;
        table->ReconstructChromaColumns = ReconstructChromaColumnsAvx2;
        table->SynthesizeColumns = SynthesizeColumnsAvx2;
    }
    // Avx512: the AVX2 entries above, each replaced here once an AVX-512 kernel is written for it.
}
