/*
 * Builds a table of kernel pointers in layers: scalar entries are stored unconditionally, then
 * faster ones overwrite them as the requested level allows.
 */
#include "temporal/temporal_kernels.h"

#include "temporal/temporal.h"

// The level is taken as given, without asking the processor; table must point to writable storage.
void FillTemporalKernels(platform::KernelLevel level, TemporalKernels* table) {
    table->TemporalFit = TemporalFitScalar;
    table->ConvertChromaSamples = ConvertChromaSamplesScalar;
    table->ReconstructLumaRows = ReconstructLumaRowsScalar;
    table->ReconstructChromaColumns = ReconstructChromaColumnsScalar;
    table->SynthesizeColumns = SynthesizeColumnsScalar;
    // Compares numeric values, so the enumerators must stay ordered from slowest to fastest.
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Sse3)) {
        table->TemporalFit = TemporalFitSse3;
        table->ConvertChromaSamples = ConvertChromaSamplesSse3;
        table->ReconstructLumaRows = ReconstructLumaRowsSse3;
        table->ReconstructChromaColumns = ReconstructChromaColumnsSse3;
        table->SynthesizeColumns = SynthesizeColumnsSse3;
    }
    // A kernel left out of this block would keep its SSE3 entry.
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Avx2)) {
        table->TemporalFit = TemporalFitAvx2;
        table->ConvertChromaSamples = ConvertChromaSamplesAvx2;
        table->ReconstructLumaRows = ReconstructLumaRowsAvx2;
        table->ReconstructChromaColumns = ReconstructChromaColumnsAvx2;
        table->SynthesizeColumns = SynthesizeColumnsAvx2;
    }
}
