// The luma reconstruction stage: each plane row is rebuilt from its four-level row bands
// in the current slot after the coarsest approximation band A4 has been fused over the
// previous, current and next frame; the last level writes straight into the plane.
#include <cstddef>
#include <cstdint>

#include "temporal/reconstruction_primitives.h"
#include "temporal/temporal.h"

namespace {

template <const ReconstructionPrimitives& P>
void LumaRows(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB, float* lumaPlane,
              RingSlots slots, const float* thresholds, int32_t firstRow, int32_t endRow, float* rowScratch) {
    const int s = g->S;
    const float* previousA = lumaRingA + g->LumaSlotOffset(slots.previous);
    const float* currentA = lumaRingA + g->LumaSlotOffset(slots.current);
    const float* nextA = lumaRingA + g->LumaSlotOffset(slots.next);
    const float* currentB = lumaRingB + g->LumaSlotOffset(slots.current);
    float* row0 = ScratchRow(g, rowScratch, 0);
    float* row1 = ScratchRow(g, rowScratch, 1);
    for (int32_t y = firstRow; y < endRow; ++y) {
        const size_t rowStart = size_t(y) * size_t(s);
        const float* a = currentA + rowStart;
        const float* b = currentB + rowStart;
        P.fit(previousA + rowStart, a, nextA + rowStart, s / 16, row0, thresholds);
        P.synthesize(row0, a, b, s / 16, row1);
        P.synthesize(row1, a, b, s / 8, row0);
        P.synthesize(row0, a, b, s / 4, row1);
        P.synthesize(row1, a, b, s / 2, lumaPlane + rowStart);
    }
}

}  // namespace

TEMPORAL_ENTRY void ReconstructLumaRowsSse3(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                            float* lumaPlane, RingSlots slots, const float* thresholds,
                                            int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRows<kSse3Primitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow, rowScratch);
}

TEMPORAL_ENTRY void ReconstructLumaRowsScalar(const PlaneGeometry* g, const float* lumaRingA, const float* lumaRingB,
                                              float* lumaPlane, RingSlots slots, const float* thresholds,
                                              int32_t firstRow, int32_t endRow, float* rowScratch) {
    LumaRows<kScalarPrimitives>(g, lumaRingA, lumaRingB, lumaPlane, slots, thresholds, firstRow, endRow,
                                rowScratch);
}
