// The luma reconstruction stage (LumaRowsOver in reconstruction_primitives.h) for the
// scalar twins, the SSE3 kernels and the AVX2 kernels.
#include <cstdint>

#include "temporal/reconstruction_primitives.h"
#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void ReconstructLumaRowsSse3(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                          float* lumaPlane, RingSlots slots, const float* thresholds,
                                          int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRowsOver<kSse3Primitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow,
                                  rowScratch);
}

KERNEL_ENTRY void ReconstructLumaRowsScalar(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                            float* lumaPlane, RingSlots slots, const float* thresholds,
                                            int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRowsOver<kScalarPrimitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow,
                                    rowScratch);
}

// The chain itself needs no AVX code: the AVX2 primitives do the work, each leaving the
// upper vector state clean.
KERNEL_ENTRY void ReconstructLumaRowsAvx2(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                          float* lumaPlane, RingSlots slots, const float* thresholds,
                                          int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRowsOver<kAvx2Primitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow,
                                  rowScratch);
}
