#include "prefilter/prefilter_kernels.h"


void FillPrefilterKernels(platform::KernelLevel level, PrefilterKernels* table) {
    table->MpegNoiseFilter = &MpegNoiseFilterScalar;
    table->MosquitoNoiseFilter = &MosquitoNoiseFilterScalar;
    if (platform::AtLeast(level, platform::KernelLevel::Sse3)) {
        table->MpegNoiseFilter = &MpegNoiseFilterSse3;
        table->MosquitoNoiseFilter = &MosquitoNoiseFilterSse3;
    }
    if (platform::AtLeast(level, platform::KernelLevel::Avx2)) {
        table->MpegNoiseFilter = &MpegNoiseFilterAvx2;
        table->MosquitoNoiseFilter = &MosquitoNoiseFilterAvx2;
    }
    // Avx512: the AVX2 entries above, each replaced here once an AVX-512 kernel is written for it.
    if (platform::AtLeast(level, platform::KernelLevel::Avx512)) table->MpegNoiseFilter = &MpegNoiseFilterAvx512;
}
