// The chroma reconstruction stage: each chroma column (R samples, column-major rings) is
// rebuilt from its four-level bands in the current slot after the coarsest approximation
// band A4 has been fused over the previous, current and next frame, then converted to
// 16 bits into the output plane.
#include <cstddef>
#include <cstdint>

#include "temporal/reconstruction_primitives.h"
#include "temporal/temporal.h"

namespace {

template <const ReconstructionPrimitives& P>
void ChromaColumns(const PlaneGeometry* g, const float* lowRing, const float* highRing, int16_t* outPlane,
                   RingSlots slots, const float* thresholds, int32_t firstColumn, int32_t endColumn,
                   float* rowScratch) {
    const int r = g->R;
    const float* previousA = lowRing + g->ChromaSlotOffset(slots.previous);
    const float* currentA = lowRing + g->ChromaSlotOffset(slots.current);
    const float* nextA = lowRing + g->ChromaSlotOffset(slots.next);
    const float* currentB = highRing + g->ChromaSlotOffset(slots.current);
    float* row0 = ScratchRow(g, rowScratch, 0);
    float* row1 = ScratchRow(g, rowScratch, 1);
    for (int32_t k = firstColumn; k < endColumn; ++k) {
        const size_t columnStart = size_t(k) * size_t(r);
        const float* a = currentA + columnStart;
        const float* b = currentB + columnStart;
        P.fit(previousA + columnStart, a, nextA + columnStart, r / 16, row0, thresholds);
        P.synthesize(row0, a, b, r / 16, row1);
        P.synthesize(row1, a, b, r / 8, row0);
        P.synthesize(row0, a, b, r / 4, row1);
        P.synthesize(row1, a, b, r / 2, row0);
        P.convert(row0, r, outPlane + columnStart);
    }
}

}  // namespace

TEMPORAL_ENTRY void ReconstructChromaColumnsSse3(const PlaneGeometry* g, const float* lowRing, const float* highRing,
                                                 int16_t* outPlane, RingSlots slots, const float* thresholds,
                                                 int32_t firstColumn, int32_t endColumn, float* rowScratch) {
    ChromaColumns<kSse3Primitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                   rowScratch);
}

TEMPORAL_ENTRY void ReconstructChromaColumnsScalar(const PlaneGeometry* g, const float* lowRing,
                                                   const float* highRing, int16_t* outPlane, RingSlots slots,
                                                   const float* thresholds, int32_t firstColumn, int32_t endColumn,
                                                   float* rowScratch) {
    ChromaColumns<kScalarPrimitives>(g, lowRing, highRing, outPlane, slots, thresholds, firstColumn, endColumn,
                                     rowScratch);
}
