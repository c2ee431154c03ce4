// The luma reconstruction stage (LumaRowsOver in reconstruction_primitives.h) for the
// scalar twins and the SSE3 kernels.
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
