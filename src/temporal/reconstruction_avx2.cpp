// The two reconstruction stages (reconstruction_primitives.h) over the AVX2 primitives:
// the eight-lane fit and conversion, and the wavelet area's AVX2 synthesis level (eight
// outputs per step, the bits of the SSE3 level and of the scalar twin; it leaves the upper
// vector state clean itself).
#include <immintrin.h>

#include <cstdint>

#include "temporal/reconstruction_primitives.h"
#include "temporal/temporal_kernels.h"
#include "wavelet/wavelet_kernels.h"

namespace {

constexpr ReconstructionPrimitives kAvx2Primitives{TemporalFitAvx2, SynthesizeLevelAvx2, ConvertChromaSamplesAvx2};

}  // namespace

KERNEL_ENTRY void ReconstructLumaRowsAvx2(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                            float* lumaPlane, RingSlots slots, const float* thresholds,
                                            int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRowsOver<kAvx2Primitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow,
                                  rowScratch);
}

KERNEL_ENTRY void ReconstructChromaColumnsAvx2(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                                 int16_t* outPlane, RingSlots slots, const float* thresholds,
                                                 int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    ChromaColumnsOver<kAvx2Primitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                       rowScratch);
}
