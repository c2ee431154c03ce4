// The horizontal luma chain of one plane row at the AVX2 level: the steps of
// AnalyzeLumaRowSse3 (see analyze_luma_row.cpp) with the AVX2 primitives.
#include <immintrin.h>

#include <cstdint>

#include "wavelet/wavelet.h"

namespace {

// Leaves the upper halves of the vector registers clean on every way out: the SSE
// kernels that run next on this worker would otherwise wait on them at every instruction.
// (A tail call into a helper that uses 128-bit forms only ends without it.)
struct CleanUpperState {
    ~CleanUpperState() { _mm256_zeroupper(); }
};

}  // namespace

WAVELET_ENTRY void AnalyzeLumaRowAvx2(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                      const float* thresholds, uint8_t animation, float* x0, float* x1) {
    const CleanUpperState clean;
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
