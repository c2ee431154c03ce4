// The horizontal luma chain of one plane row: four analysis levels, levels 3 and 4
// shrunk with the luma thresholds (levels 1 and 2 are not shrunk), every band stored where
// the row's A and B ring rows keep it: [A4 | C4 | C3 | C2 | C1] and [not written | H4 |
// H3 | H2 | H1]. The plane row is only read.
#include <cstdint>

#include "wavelet/primitive_set.h"
#include "wavelet/wavelet_kernels.h"

namespace {

using wavelet_detail::Limit;
using wavelet_detail::PrimitiveSet;
using wavelet_detail::Threshold;

void LumaRowChain(const PrimitiveSet& k, const float* planeRow, int stride, float* ringA, float* ringB,
                  const float* luma, uint8_t animation, float* x0, float* x1) {
    k.analyze(planeRow, stride / 2, x1, ringA, ringB);
    k.analyze(x1, stride / 4, x0, ringA, ringB);
    k.analyze(x0, stride / 8, x1, ringA, ringB);
    k.shrink(stride / 8, ringA, ringB, Threshold(luma, 3), Limit(luma, 3), animation);
    k.analyze(x1, stride / 16, ringA, ringA, ringB);
    k.shrink(stride / 16, ringA, ringB, Threshold(luma, 4), Limit(luma, 4), animation);
}

}  // namespace

KERNEL_ENTRY void AnalyzeLumaRowSse3(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                     const float* thresholds, uint8_t animation, float* x0, float* x1) {
    LumaRowChain(wavelet_detail::kSse3Primitives, planeRow, stride, ringARow, ringBRow, thresholds, animation, x0,
                 x1);
}

// The chain itself needs no AVX code: the AVX2 primitives do the work, each leaving the
// upper vector state clean.
KERNEL_ENTRY void AnalyzeLumaRowAvx2(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                     const float* thresholds, uint8_t animation, float* x0, float* x1) {
    LumaRowChain(wavelet_detail::kAvx2Primitives, planeRow, stride, ringARow, ringBRow, thresholds, animation, x0,
                 x1);
}

KERNEL_ENTRY void AnalyzeLumaRowScalar(const float* planeRow, int stride, float* ringARow, float* ringBRow,
                                       const float* thresholds, uint8_t animation, float* x0, float* x1) {
    LumaRowChain(wavelet_detail::kScalarPrimitives, planeRow, stride, ringARow, ringBRow, thresholds, animation, x0,
                 x1);
}
