// The chroma reconstruction stage (ChromaColumnsOver in reconstruction_primitives.h) for
// the scalar twins, the SSE3 kernels and the AVX2 kernels.
#include <cstdint>

#include "temporal/reconstruction_primitives.h"
#include "temporal/temporal_kernels.h"

KERNEL_ENTRY void ReconstructChromaColumnsSse3(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                               int16_t* outPlane, RingSlots slots, const float* thresholds,
                                               int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    ChromaColumnsOver<kSse3Primitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                       rowScratch);
}

KERNEL_ENTRY void ReconstructChromaColumnsScalar(const PlaneGeometry* g, const float* lowRing,
                                                 const float* highRing, int16_t* outPlane, RingSlots slots,
                                                 const float* thresholds, int32_t firstColumn, int32_t endColumn,
                                                 float* rowScratch) {
    ChromaColumnsOver<kScalarPrimitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                         rowScratch);
}

// The chain itself needs no AVX code: the AVX2 primitives do the work, each leaving the
// upper vector state clean.
KERNEL_ENTRY void ReconstructChromaColumnsAvx2(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                               int16_t* outPlane, RingSlots slots, const float* thresholds,
                                               int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    ChromaColumnsOver<kAvx2Primitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                       rowScratch);
}
