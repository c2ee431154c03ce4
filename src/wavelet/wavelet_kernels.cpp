/*
 * Selects one implementation per table entry by letting each higher kernel level overwrite the
 * pointers stored by the lower ones.
 */
#include "wavelet/wavelet_kernels.h"


void FillWaveletKernels(platform::KernelLevel level, WaveletKernels* table) {
    // These seven assignments are unconditional, so the table may arrive uninitialised; a field
    // added to WaveletKernels needs a line here, or it stays unset at the lowest level.
    table->AnalyzeLevel = AnalyzeLevelScalar;
    table->ShrinkBands = ShrinkBandsScalar;
    table->RecoverLowBand = RecoverLowBandScalar;
    table->SynthesizeLevel = SynthesizeLevelScalar;
    table->TransformColumns = TransformColumnsScalar;
    table->AnalyzeLumaRow = AnalyzeLumaRowScalar;
    table->WriteOutputRows = WriteOutputRowsScalar;
    // The level tests are separate ifs, not an else chain, and must stay in ascending order: moved
    // below the AVX2 block, this one would put the SSE3 pointers back.
    if (platform::AtLeast(level, platform::KernelLevel::Sse3)) {
        table->AnalyzeLevel = AnalyzeLevelSse3;
        table->ShrinkBands = ShrinkBandsSse3;
        table->RecoverLowBand = RecoverLowBandSse3;
        table->SynthesizeLevel = SynthesizeLevelSse3;
        table->TransformColumns = TransformColumnsSse3;
        table->AnalyzeLumaRow = AnalyzeLumaRowSse3;
        table->WriteOutputRows = WriteOutputRowsSse3;
    }
    // For Avx512 the six entries other than TransformColumns keep the values set here.
    if (platform::AtLeast(level, platform::KernelLevel::Avx2)) {
        table->AnalyzeLevel = AnalyzeLevelAvx2;
        table->ShrinkBands = ShrinkBandsAvx2;
        table->RecoverLowBand = RecoverLowBandAvx2;
        table->SynthesizeLevel = SynthesizeLevelAvx2;
        table->TransformColumns = TransformColumnsAvx2;
        table->AnalyzeLumaRow = AnalyzeLumaRowAvx2;
        table->WriteOutputRows = WriteOutputRowsAvx2;
    }
    // Avx512: the AVX2 entries above, each replaced here once an AVX-512 kernel is written for it.
    if (platform::AtLeast(level, platform::KernelLevel::Avx512)) table->TransformColumns = TransformColumnsAvx512;
}
