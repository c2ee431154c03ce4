// The horizontal luma chain of one plane row at the AVX2 level: the steps of
// AnalyzeLumaRowSse3 (see analyze_luma_row.cpp) with the AVX2 primitives.
#include <cstdint>

#include "wavelet/wavelet.h"

WAVELET_ENTRY void AnalyzeLumaRowAvx2(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                      const float* thresholds, uint8_t animation, float* x0, float* x1) {
    // Thresholds of levels 3 and 4 and their structure limits (group layout: the four
    // zeroing thresholds, then the four limits).
    const float* luma = thresholds;
    AnalyzeLevelAvx2(planeRow, stride / 2, x1, ringARow, ringBRow);
    AnalyzeLevelAvx2(x1, stride / 4, x0, ringARow, ringBRow);
    AnalyzeLevelAvx2(x0, stride / 8, x1, ringARow, ringBRow);
    ShrinkBandsAvx2(stride / 8, ringARow, ringBRow, luma[2], luma[6], animation);
    AnalyzeLevelAvx2(x1, stride / 16, ringARow, ringARow, ringBRow);
    ShrinkBandsAvx2(stride / 16, ringARow, ringBRow, luma[3], luma[7], animation);
}
