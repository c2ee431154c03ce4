/*
 * Fills the table with the scalar kernels, then lets each vector level that is reached overwrite
 * both pointers, so the last match stays.
 */
#include "prefilter/prefilter_kernels.h"

#include "prefilter/prefilter.h"

void FillPrefilterKernels(platform::KernelLevel level, PrefilterKernels* table) {
    table->MpegNoiseFilter = &MpegNoiseFilterScalar;
    table->MosquitoNoiseFilter = &MosquitoNoiseFilterScalar;
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Sse3)) {
        table->MpegNoiseFilter = &MpegNoiseFilterSse3;
        table->MosquitoNoiseFilter = &MosquitoNoiseFilterSse3;
    }
    // Must come after the Sse3 block: a level passing both tests would otherwise end with the Sse3
    // pointers.
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Avx2)) {
        table->MpegNoiseFilter = &MpegNoiseFilterAvx2;
        table->MosquitoNoiseFilter = &MosquitoNoiseFilterAvx2;
    }
}
