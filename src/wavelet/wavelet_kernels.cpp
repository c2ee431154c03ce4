/*
 * Fills a caller's table of function pointers with one implementation of each wavelet kernel,
 * picked by the level passed in; the processor itself is not queried here.
 */
#include "wavelet/wavelet_kernels.h"

#include "wavelet/wavelet.h"

void FillWaveletKernels(platform::KernelLevel level, WaveletKernels* table) {
    // Set unconditionally, so a level below Sse3 still leaves these seven entries filled.
    table->AnalyzeLevel = AnalyzeLevelScalar;
    table->ShrinkBands = ShrinkBandsScalar;
    table->RecoverLowBand = RecoverLowBandScalar;
    table->SynthesizeLevel = SynthesizeLevelScalar;
    table->TransformColumns = TransformColumnsScalar;
    table->AnalyzeLumaRow = AnalyzeLumaRowScalar;
    table->WriteOutputRows = WriteOutputRowsScalar;
    // Levels compare as numbers, so this relies on the enum values rising with the instruction
    // set.
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Sse3)) {
        table->AnalyzeLevel = AnalyzeLevelSse3;
        table->ShrinkBands = ShrinkBandsSse3;
        table->RecoverLowBand = RecoverLowBandSse3;
        table->SynthesizeLevel = SynthesizeLevelSse3;
        table->TransformColumns = TransformColumnsSse3;
        table->AnalyzeLumaRow = AnalyzeLumaRowSse3;
        table->WriteOutputRows = WriteOutputRowsSse3;
    }
    // Must follow the Sse3 block: an Avx2 level passes both tests, and the last assignment wins.
    if (static_cast<int32_t>(level) >= static_cast<int32_t>(platform::KernelLevel::Avx2)) {
        table->AnalyzeLevel = AnalyzeLevelAvx2;
        table->ShrinkBands = ShrinkBandsAvx2;
        table->RecoverLowBand = RecoverLowBandAvx2;
        table->SynthesizeLevel = SynthesizeLevelAvx2;
        table->TransformColumns = TransformColumnsAvx2;
        table->AnalyzeLumaRow = AnalyzeLumaRowAvx2;
        table->WriteOutputRows = WriteOutputRowsAvx2;
    }
}
